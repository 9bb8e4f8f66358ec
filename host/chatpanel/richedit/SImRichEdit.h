#pragma once
// "imrichedit": the chat rich edit. A window-less rich edit whose text is a
// sequence of RichEditContent blocks; it hosts their objects, routes mouse
// messages to them, follows the newest line while at the bottom, shows a
// cue text when empty and raises the chat's three rich-edit events.
#include <memory>
#include <vector>

#include "RichEditEvents.h"
#include "RichEditObj.h"
#include "SRichEdit.h"

class RichEditOleCallback;

class SImRichEdit : public dui::SRichEdit, public IRichEditObjHost, public dui::ITimelineHandler {
 public:
  static constexpr const wchar_t* kClassName = L"imrichedit";
  // Animation redraws wait for more than this since the last one.
  static constexpr uint64_t kAnimationGapMs = 60;
  SImRichEdit();
  ~SImRichEdit() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;
  LRESULT SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  BOOL OnUpdateToolTip(POINT pt, dui::SwndToolTipInfo& info) override;

  // ---- IRichEditObjHost ----
  dui::ISwndContainer* GetHostContainer() override { return container_; }
  BOOL GetHostRect(RECT* out) override;
  BOOL GetTextRect(RECT* out) override;
  int GetContentLength() override;
  void DirectDraw(const RECT& rc) override;
  void DelayDraw(const RECT& rc) override;
  HRESULT SendHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  ITextDocument* GetTextDocument() override { return textDoc_; }
  ITextServices* GetTextServices() override { return services_; }
  bool FireQueryAccept(void* data) override;
  bool NotifyHost(RichEditObj* obj, UINT code, WPARAM wp, LPARAM lp) override;
  void EnableDrawing(bool enable) override { drawingEnabled_ = enable; }
  void UpdateObject(RichEditObj* obj) override;
  int GetTextLimit() override { return int(SendMessage(EM_GETLIMITTEXT)); }
  bool CanEdit() override;
  void SetHostFocus() override { SetFocus(); }
  int InsertContent(const std::wstring& xml, int index) override;
  void DeleteContent(int index) override;
  int GetContentCount() override { return int(contents_.size()); }
  std::wstring SaveContent(int start, int end) override;
  void ClearContent() override;
  void ScrollToBottom() override;
  bool IsScrollAtTop() override;
  bool IsScrollAtBottom() override { return atBottom_; }

  // ---- the chat panel's further operations ----
  RichEditContent* GetContent(int index) const;
  RichEditContent* FindContent(const wchar_t* id) const;
  int RemoveContent(RichEditContent* block);
  // Blocks made from `xmls`, in their order, put in before the block at
  // `index` (at the end for -1 or an index not below the count) as one
  // change: the blocks behind move once, the visible ranges are found and
  // the repaint asked for once. Markup that does not make a block is left
  // out. Returns how many blocks went in.
  int InsertContents(const std::vector<std::wstring>& xmls, int index);
  // The `count` blocks from `index` removed as one change (one replace of
  // their text, the blocks behind moved once).
  void DeleteContents(int index, int count);
  void SetUserMuteSkin(int state, const std::wstring& userId);
  void GetSelection(long* start, long* end);
  void SetSelection(long start, long end);
  void SelectAll();
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void PasteText() { SendMessage(EM_PASTESPECIAL, CF_TEXT); }
  void EmptyUndo() { SendMessage(EM_EMPTYUNDOBUFFER); }
  int GetFirstVisibleLine() { return int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  int GetLineIndex(int line) { return int(SendMessage(EM_LINEINDEX, WPARAM(line))); }
  int GetCharFromPos(POINT pt);
  RichEditObj* GetSelectedObject(int cp);
  int GetTextRange(const CHARRANGE& range, std::wstring* out);
  void SetShowCaret(bool show) { showCaret_ = show; }
  void SetSingleHover(bool single) { singleHover_ = single; }
  const std::wstring& GetCueText() const { return cueText_; }
  RichEditObj* GetHoveredObject() const { return hovered_; }
  // First and last visible character and embedded-object indexes.
  void GetVisibleRanges(int* firstChar, int* lastChar, int* firstObj, int* lastObj) const;
  // The IME's composition and candidate points as last set.
  POINT GetCompositionPos() const { return compositionPos_; }
  POINT GetCandidatePos() const { return candidatePos_; }

  // The scroll handler with a scrollbar code, as the bar drives it.
  BOOL DoScroll(UINT code, int pos) { return OnScroll(TRUE, code, pos); }
  int PendingAnimationRects() const { return int(animation_.size()); }
  // Whether a copy of what lies behind the control is still to be taken.
  bool IsBackgroundPending() const { return backgroundPending_; }

  // ---- ITimelineHandler ----
  void OnNextFrame() override;

  // ---- unit helpers of the text runs ----
  static bool GetScreenDpi(bool vertical, int* dpi);
  static float PointsToPixels(float points, int dpi) { return points * float(dpi) / 72.0f; }
  static bool PixelsToTwips(int pixels, float* twips);

 protected:
  void RegisterDropTarget() override;
  BOOL OnScroll(BOOL vertical, UINT code, int pos) override;
  void OnMouseWheel(int delta) override;
  void OnResizing() override;
  void OnResized(SIZE oldSize) override;
  // The configured inset again, less the vertical scrollbar's width on the
  // right: the text keeps the bar's room, so the bar stands in the inset.
  void ApplyInset();
  void OnTextServicesScrolled() override;
  void OnFocusChanged(bool focused) override;
  void OnCreated() override;
  void OnDestroy() override;
  void OnPaint(dui::SRenderTarget* rt) override;
  void OnPaintBeforeText(dui::SRenderTarget* rt) override;
  void OnPaintAfterText(dui::SRenderTarget* rt) override;
  void TxSetCaret(bool show, int x, int y, int height) override;
  // While the control scrolls the text itself it draws the result at once;
  // the text services' own repaint requests would only draw it again.
  void TxInvalidate() override;
  void TxScrollChanged() override;

 private:
  // Lifts read-only around a change the control makes itself.
  class Lift {
   public:
    explicit Lift(SImRichEdit* e);
    ~Lift();

   private:
    SImRichEdit* e_;
    bool wasReadOnly_;
    bool scrollBar_;
  };
  void UpdateVisibleRanges();
  // Draws the animation rectangles at once: the saved background, the
  // blocks' decorations and the pictures, without the text.
  void DrawAnimationsNow();
  // `rc` limited to the control's client area and the saved background.
  bool DirectTarget(const RECT& rc, RECT* out) const;
  void Relayout();
  // Follows the host's frame timer (on) or stops following it.
  void FollowTimeline(bool on);
  RichEditObj* HitTest(POINT pt) const;
  LRESULT RouteMouse(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  void FireScroll(int wheel, bool atTop, bool atBottom);
  void HideNewMessageTip();
  // The OLE object at `cp`, or null.
  bool ObjectAt(int cp, REOBJECT* out);

  std::vector<RichEditContent*> contents_;
  RichEditObj* hovered_ = nullptr;
  ITextDocument* textDoc_ = nullptr;
  RichEditOleCallback* callback_ = nullptr;
  std::vector<RECT> animation_;
  // A copy of the control's backdrop (its window rectangle), taken by the
  // first paint after a resize; the direct drawing starts from it.
  std::unique_ptr<dui::SRenderTarget> background_;
  bool backgroundPending_ = false;
  bool animationRegion_ = false;
  uint64_t lastTick_ = 0;
  int firstVisibleChar_ = 0, lastVisibleChar_ = 0;
  int firstVisibleObj_ = -1, lastVisibleObj_ = -1;
  bool drawingEnabled_ = true;
  bool relayoutPending_ = false;
  // The inset as configured; the scrollbar's room comes out of its right part.
  RECT savedInset_{0, 0, 0, 0};
  bool insetSaved_ = false;
  bool atBottom_ = true;
  bool inMouseMove_ = false;
  bool readOnlyBeforeMove_ = false;
  int lifted_ = 0;  // changes in progress that lifted read-only
  bool compositionStarted_ = false;
  bool showCaret_ = false;
  bool singleHover_ = false;
  bool inPanelScroll_ = false;
  bool resizing_ = false;
  bool resizeAtBottom_ = true;
  int resizePos_ = 0;
  bool timelineRegistered_ = false;
  RECT caretRect_{};
  POINT compositionPos_{0, 0}, candidatePos_{0, 0};
  uint32_t cueColor_ = 0xFF484338;
  std::wstring cueText_;
};
