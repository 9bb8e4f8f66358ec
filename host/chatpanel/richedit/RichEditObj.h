#pragma once
// The content objects of the chat rich edits: one RichEditContent block per
// chat line, built from its XML, holding paragraphs, text runs, background
// elements and embedded objects. They insert their text at the rich edit's
// caret, lay themselves out over the positions the rich edit reports, draw
// what the rich edit does not and take the mouse messages routed to them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DuiObject.h"
#include "DuiPos.h"
#include "DuiSkin.h"
#include "RichEditObjHost.h"

class RichEditObj : public dui::SObjectImpl {
 public:
  RichEditObj();
  // ---- the platform object's operations ----
  ~RichEditObj() override;
  BOOL IsClass(const wchar_t* name) const override;
  const wchar_t* GetObjectClass() const override { return L"richeditobj"; }
  int GetObjectType() const override { return dui::OT_CONTENT; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  int GetID() const override { return 0; }
  std::wstring GetName() const override { return name_; }
  BOOL InitFromXml(pugi::xml_node node) override;

  // ---- the content objects' own operations ----
  virtual void DrawObject(dui::SRenderTarget* rt);
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  virtual bool UpdateToolTip(int x, int y, dui::SwndToolTipInfo& info);
  virtual bool InsertIntoHost(IRichEditObjHost* host);
  virtual void FitToHost();
  virtual void SetDirty(bool dirty);
  virtual void OffsetCharRange(int delta, bool relayout);
  virtual void AdjustCharRange(int pos, int delta, int extra);
  virtual bool IsInteractive() const { return true; }
  virtual bool IsHitTestable() const { return true; }
  virtual int GetAlign() const { return align_; }
  virtual void SetAlign(int align);
  virtual RECT GetRect();
  virtual bool PointInObject(POINT pt);
  virtual const wchar_t* GetTypeName() const { return SObjectImpl::GetObjectClass(); }

  // ---- tree ----
  // Marker for InsertChild: put the child first.
  static RichEditObj* const kFirst;
  void InsertChild(RichEditObj* child, RichEditObj* after = nullptr);
  RichEditObj* FindChildByUserId(const std::wstring& userId) const;
  RichEditObj* GetParent() const { return parent_; }
  RichEditObj* GetFirstChild() const { return firstChild_; }
  RichEditObj* GetLastChild() const { return lastChild_; }
  RichEditObj* GetNext() const { return next_; }
  RichEditObj* GetPrev() const { return prev_; }
  int GetChildCount() const { return childCount_; }
  long AddRef() { return ++refs_; }
  long Release();
  int RefCount() const { return refs_; }

  // ---- fields ----
  const std::wstring& GetId() const { return id_; }
  const std::wstring& GetData() const { return tags_ ? tags_->data : NoText(); }
  void SetData(const std::wstring& d) { Tags().data = d; }
  // "arrow" unless the markup names one (an empty name sets none).
  const std::wstring& GetCursorName() const {
    return tags_ && tags_->cursorNamed ? tags_->cursor : ArrowCursor();
  }
  const std::wstring& GetMsgId() const { return tags_ ? tags_->msgid : NoText(); }
  const std::wstring& GetUserId() const { return tags_ ? tags_->userid : NoText(); }
  const std::wstring& GetUserName() const { return tags_ ? tags_->username : NoText(); }
  IRichEditObjHost* GetHost() const { return host_; }
  int GetCharStart() const { return start_; }
  int GetCharEnd() const { return end_; }
  RECT GetMargin() const { return margin_; }
  bool IsDirty() const { return dirty_ != 0; }

 protected:
  // Applies the attributes and builds the children of `node`, `depth`
  // levels below the block's root.
  void InitAt(pugi::xml_node node, int depth);
  // A new object as this one was read from an element with attributes and
  // no content, for an element just like it (a line's hundred pictures are
  // read once); null when this kind is read from each element. A kind that
  // makes one copies every field its attributes set.
  virtual RichEditObj* CloneLeaf() const { return nullptr; }
  // What this class's own attributes set, from `o`.
  void CopyAttributesFrom(const RichEditObj& o);
  virtual void TakeElementText(pugi::xml_node) {}
  void Unlink(RichEditObj* child);
  HRESULT Done(const std::wstring& n, const std::wstring& v, BOOL loading, HRESULT hr) {
    return AfterAttribute(n, v, loading, hr);
  }
  // The caret's selection end through EM_EXGETSEL.
  int SelectionEnd() const;
  // The rectangle of display line `line`; false when the document cannot
  // give its range.
  bool LineRect(int line, RECT* out) const;
  // From the start point of [first, last) to its end point.
  bool RangeRect(int first, int last, RECT* out) const;
  // The left button on the object: a press captures the mouse for the host
  // window, a release after a press raises `clickCode`. False for other
  // messages.
  bool TrackClick(UINT msg, int& pressed, UINT clickCode);
  int LineFromChar(int cp) const;
  RECT TextRect() const;

  RichEditObj* parent_ = nullptr;
  RichEditObj* firstChild_ = nullptr;
  RichEditObj* lastChild_ = nullptr;
  RichEditObj* next_ = nullptr;
  RichEditObj* prev_ = nullptr;
  int childCount_ = 0;
  int refs_ = 1;
  std::wstring id_, name_;
  // What few objects carry (a line's ids and sender, a cursor of its own),
  // made with the first of them: a page of pictures holds none.
  struct ObjTags {
    std::wstring data, cursor, msgid, userid, username;
    bool cursorNamed = false;
  };
  std::unique_ptr<ObjTags> tags_;
  ObjTags& Tags() {
    if (!tags_) tags_ = std::make_unique<ObjTags>();
    return *tags_;
  }
  static const std::wstring& ArrowCursor();
  static const std::wstring& NoText();
  IRichEditObjHost* host_ = nullptr;
  int start_ = -1, end_ = -1;
  RECT margin_{0, 0, 0, 0};
  RECT rect_{0, 0, 0, 0};
  int dirty_ = 0;
  int align_ = 0;
};

class RichEditContent : public RichEditObj {
 public:
  const wchar_t* GetObjectClass() const override { return L"RichEditContent"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  void FitToHost() override;
  RECT GetRect() override;
  const wchar_t* GetTypeName() const override { return L"RichEditContent"; }
  const std::wstring& GetType() const { return type_; }
  int GetAutoLayout() const { return autoLayout_; }
  int64_t GetTimestamp() const { return timestamp_; }

 private:
  std::wstring type_;
  int autoLayout_ = 0;
  int64_t timestamp_ = 0;
};

class RichEditPara : public RichEditObj {
 public:
  RichEditPara() { dirty_ = 1; }
  const wchar_t* GetObjectClass() const override { return L"para"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  bool InsertIntoHost(IRichEditObjHost* host) override;
  void FitToHost() override;
  void OffsetCharRange(int delta, bool relayout) override;
  bool IsHitTestable() const override { return false; }
  void SetAlign(int align) override;
  RECT GetRect() override;
  int GetBreak() const { return break_; }
  int GetHardLines() const { return hardLines_; }
  bool IsWrapped() const { return wrapped_ != 0; }

 private:
  int wrapped_ = 0;
  int indentsPending_ = 1;
  int simulateAlign_ = 0;
  int break_ = 1;
  int hardLines_ = 1;
  int formatApplied_ = 0;
  int disableLayout_ = 0;
};

class RichEditText : public RichEditObj {
 public:
  const wchar_t* GetObjectClass() const override { return L"text"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  void DrawObject(dui::SRenderTarget* rt) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  bool InsertIntoHost(IRichEditObjHost* host) override;
  void FitToHost() override;
  bool IsInteractive() const override { return link_ != 0; }
  bool IsHitTestable() const override { return link_ != 0; }
  RECT GetRect() override;
  bool PointInObject(POINT pt) override;
  const std::wstring& GetText() const { return text_; }
  void SetText(const std::wstring& t) { text_ = t; }
  int GetHardLines() const { return hardLines_; }
  COLORREF GetColor() const { return color_; }
  const std::wstring& GetFontFace() const { return fontFace_; }
  int GetFontSize() const { return fontSize_; }
  const std::wstring& GetLinkData() const { return linkData_; }
  const std::vector<RECT>& GetLinkRects() const { return linkRects_; }

 protected:
  void TakeElementText(pugi::xml_node node) override;

 private:
  void RefreshLinkRects();
  std::vector<RECT> linkRects_;
  int pressed_ = 0;
  COLORREF color_ = 0;
  std::wstring fontFace_, text_, linkData_, textType_;
  int hardLines_ = 1;
  int underline_ = 0, bold_ = 0, italic_ = 0, link_ = 0;
  int fontSize_ = -1;
};

class RichEditBkElement : public RichEditObj {
 public:
  ~RichEditBkElement() override;
  const wchar_t* GetObjectClass() const override { return L"bkele"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  void DrawObject(dui::SRenderTarget* rt) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  bool IsInteractive() const override { return visible_ && interactive_; }
  bool IsHitTestable() const override { return visible_ && hittestable_; }
  RECT GetRect() override;
  bool IsVisible() const { return visible_ != 0; }
  int GetBtnClick() const { return btnClick_; }
  int GetOpType() const { return optype_; }
  // Switches the skin of every alignment (the mute button's switch).
  bool SetSkinByName(const std::wstring& name);
  dui::ISkinObj* GetSkin() const { return skins_[align_ < 0 || align_ > 2 ? 0 : align_]; }
  const std::wstring& GetText() const { return text_; }

 private:
  void UpdateLayout();
  bool SetSkins(const std::wstring& value, int which);  // -1: all three
  int textFormat_ = 0;
  std::wstring font_ = L"size:12";
  std::wstring text_;
  COLORREF textColor_ = 0xFFFFFF;
  int visible_ = 1;
  int optype_ = -1;
  int pressed_ = 0;
  int interactive_ = 0;
  int hittestable_ = 1;
  int btnClick_ = 0;
  dui::PosSpec pos_[3];
  dui::ISkinObj* skins_[3] = {nullptr, nullptr, nullptr};
};

// A new object for a factory tag (reference count 1), or null.
RichEditObj* CreateRichEditObj(const std::wstring& tag);
// Adds a tag to the factory (the embedded-object kinds join this way).
void RegisterRichEditObj(const std::wstring& tag, std::function<RichEditObj*()> create);
// The element's text: every text and CDATA section of it joined.
std::wstring ElementText(pugi::xml_node node);
// `text` elements of font size `size` whose joined text is `text`.
std::wstring BuildCDataTextRun(const std::wstring& text, int size);
// Pixels to points at the screen's horizontal DPI.
float PixelToPoint(int px);
// The screen's pixels per inch (LOGPIXELSY when `vertical`), read once.
int GetScreenDpi(bool vertical);
