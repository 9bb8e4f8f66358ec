#pragma once
// The embedded kinds of the chat rich edits, each an OLE object with a small
// layout of its own: the picture (and animated face), the file card, the
// file-icon card, the bar that fetches more messages, the history
// separator, the framed reminder and the metafile card.
#include <string>

#include "DuiApp.h"
#include "DuiWidgets.h"
#include "RichEditOleBase.h"

class SImageView;

// Class IDs; the picture and the reminder also answer theirs as an
// interface ID.
extern const CLSID CLSID_ImageOle;
extern const CLSID CLSID_FileOle;
extern const CLSID CLSID_FileHBOle;
extern const CLSID CLSID_FetchMoreOle;
extern const CLSID CLSID_SeparatorBar;
extern const CLSID CLSID_ReminderOle;
extern const CLSID CLSID_MetaFileOle;

// Notification codes of the embedded kinds.
enum : UINT {
  NOTIFY_PICTURE_CLICKED = 0,
  NOTIFY_METAFILE_DBLCLK = 2,
  NOTIFY_FILE_LINK = 4,
  NOTIFY_FETCH_MORE = 5,
  NOTIFY_OPEN_HISTORY = 6,
};

// The seven kinds join the content factory and the OLE callback's admitted
// class IDs; the label class of their layouts joins `app` (when given).
void RegisterRichEditOleKinds(dui::SApplication* app);

// A label with a background, a border of its own colour and an inner margin
// (the reminder's face).
class SBorderLabel : public dui::SWindow {
 public:
  static constexpr const wchar_t* kClassName = L"borderlabel";
  const wchar_t* GetObjectClass() const override { return kClassName; }
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;
  void SetColors(uint32_t text, uint32_t bkgnd, uint32_t border);
  void SetBorder(int width, const RECT& margin);
  void SetFontDesc(const dui::SStringW& font);
  RECT GetMargin() const { return margin_; }
  uint32_t GetBorderColor() const { return border_; }

 protected:
  void DrawBackground(dui::SRenderTarget* rt) override;
  void DrawText(dui::SRenderTarget* rt) override;

 private:
  uint32_t border_ = 0;
  int borderWidth_ = 0;
  RECT margin_{0, 0, 0, 0};
};

class RichEditImageOle : public RichEditOleBase {
 public:
  RichEditImageOle();
  ~RichEditImageOle() override;
  const wchar_t* GetObjectClass() const override { return L"img"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  BOOL LoadOleLayout(IRichEditObjHost* host) override;
  std::wstring ToContentXml() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT Close(DWORD option) override;
  HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC targetDC,
               HDC dc, const RECTL* bounds, const RECTL* window, BOOL (*cont)(ULONG_PTR),
               ULONG_PTR contArg) override;

  // A picture address to a local file: "https" is never fetched, "http" is
  // downloaded into the picture folder, a file address becomes its path.
  static bool ResolvePicturePath(const std::wstring& path, std::wstring* local);
  bool LoadPicture(const std::wstring& path, const std::wstring& skinName);
  // Sizes the object to `skin` within the bound and shows it.
  void FitSkin(dui::ISkinObj* skin);
  void ShowMagnifier(bool show);

  const std::wstring& GetPath() const { return path_; }
  // The name of the picture in the pool: "face:" and the path for the
  // program's own still pictures, which every line showing them shares.
  std::wstring GetSkinName() const;
  SImageView* GetPlayer();
  bool IsPaused() const { return paused_; }
  bool HasWindow() const { return windowBuilt_; }

 protected:
  void EnsureWindow() override;
  RichEditObj* CloneLeaf() const override;

 private:
  void ShowSkin();
  int maxW_ = 22, maxH_ = 22;
  std::wstring path_, skinName_, type_, encoding_, subid_, imgcursor_, imgname_;
  int showMagnifier_ = 1;
  int imgidx_ = 0;
  SImageView* player_ = nullptr;
  dui::ISkinObj* skin_ = nullptr;  // the picture shown (held)
  bool windowBuilt_ = false;
  bool paused_ = false;
  bool faceSkin_ = false;  // pooled under FaceSkinKey(path_), not skinName_
};

// The two file cards: the file's path, size, state and address, and which of
// the card's links show. A press on a card is the card's.
class RichEditFileCardOle : public RichEditOleBase {
 public:
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;

 protected:
  using RichEditOleBase::RichEditOleBase;
  std::wstring path_, size_, state_, url_;
  int links_ = 0;
};

class RichEditFileOle : public RichEditFileCardOle {
 public:
  RichEditFileOle();
  const wchar_t* GetObjectClass() const override { return L"file"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  BOOL LoadOleLayout(IRichEditObjHost* host) override;

  // "%.2f %s" of the byte count.
  static std::wstring FormatFileSize(long long bytes);
  // The file's name, shortened to 10 characters and "..." when the part
  // before its extension is longer than that.
  static std::wstring ShortFileName(const std::wstring& path);
  const std::wstring& GetLocalFile() const { return localFile_; }

 private:
  std::wstring localFile_;
  int isDownload_ = 0;
};

class RichEditFileHBOle : public RichEditFileCardOle {
 public:
  RichEditFileHBOle();
  const wchar_t* GetObjectClass() const override { return L"fileHB"; }
  BOOL LoadOleLayout(IRichEditObjHost* host) override;
};

// The bars whose width follows the host's.
class RichEditHostWideOle : public RichEditOleBase {
 public:
  void FitToHost() override;
  BOOL LoadOleLayout(IRichEditObjHost* host) override;

 protected:
  using RichEditOleBase::RichEditOleBase;
  // Places the bar's children for its width.
  virtual void LayoutBar() {}
};

class RichEditFetchMoreOle : public RichEditHostWideOle {
 public:
  enum State { kIdle = 0, kLoading = 1, kHistory = 2 };
  RichEditFetchMoreOle();
  const wchar_t* GetObjectClass() const override { return L"fetchmore"; }
  BOOL LoadOleLayout(IRichEditObjHost* host) override;
  int GetState() const { return state_; }

 private:
  void LayoutBar() override;
  void FetchMore();
  void OpenHistory();
  int state_ = kIdle;
};

class RichEditSeparatorBar : public RichEditHostWideOle {
 public:
  RichEditSeparatorBar();
  const wchar_t* GetObjectClass() const override { return L"split"; }

 protected:
  void LayoutBar() override;
};

class RichEditReminderOle : public RichEditOleBase {
 public:
  RichEditReminderOle();
  const wchar_t* GetObjectClass() const override { return L"remainder"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  BOOL LoadOleLayout(IRichEditObjHost* host) override;
  std::wstring ToContentXml() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  const std::wstring& GetText() const { return text_; }

 protected:
  void TakeElementText(pugi::xml_node node) override;

 private:
  std::wstring text_, font_ = L"size:12";
  uint32_t border_ = 0x00FFFFFF, bkgnd_ = 0x00FFFFFF, textColor_ = 0x00FFFFFF;
  int borderWidth_ = 0;
  int maxW_ = 150, maxH_ = 150;
  int fixedHeight_ = 0;
};

class RichEditMetaFileOle : public RichEditOleBase {
 public:
  RichEditMetaFileOle();
  const wchar_t* GetObjectClass() const override { return L"metafile"; }
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  BOOL LoadOleLayout(IRichEditObjHost* host) override;
  std::wstring ToContentXml() override;

 private:
  std::wstring file_, font_ = L"size:12";
};
