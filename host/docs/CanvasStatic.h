#pragma once
// The canvas over one shown document page: paints the page picture with its
// marks, turns the presenter's mouse into marks (pen, rectangle, circle,
// line, text box, eraser) and applies the marks other clients send.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MarkList.h"
#include "PagePictures.h"
#include "ToolsFunction.h"
#include "afxwin.h"
#include "gdiplus.h"

// The text box's identifier, and the 16 bits its notifications carry.
inline constexpr UINT kCanvasTextBoxId = 130007;
inline constexpr UINT kCanvasTextBoxNotifyId = kCanvasTextBoxId & 0xFFFF;

class CCanvasStatic : public CStatic {
 public:
  CCanvasStatic();
  ~CCanvasStatic() override;

  // Must come before the document id.
  void SetPage(int page) { m_page = page; }
  int GetPage() const { return m_page; }
  void SetImagePath(const std::wstring& path) { m_imagePath = path; }
  // Whether the page's picture is being fetched, or its fetch failed: until
  // the file is there the canvas says so (a click on a failed page asks
  // `retry`).
  enum class Fetch { kNone, kFetching, kFailed };
  void SetFetch(Fetch fetch);
  Fetch GetFetch() const { return m_fetch; }
  void SetRetry(std::function<void()> retry) { m_retry = std::move(retry); }
  // What the canvas shows of its page now (for tests).
  PictureState ShownState() const { return m_pictureState; }
  bool HoldsPicture() const { return m_image != nullptr; }
  // The folder the pen and eraser cursor files are read from when the window
  // is made ('/' at its end): beside the program unless set.
  void SetCursorFolder(const std::wstring& folder) { m_cursorFolder = folder; }
  void SetDocId(const char* docid);
  const char* GetDocId() const { return m_docid; }
  void SetShown(bool shown);
  bool IsShown() const { return m_shown != 0; }
  void SetScale(double scale) { m_marks.SetScale(scale); }
  void SetTool(int tool);
  int GetTool() const { return m_tool; }
  void SetColors(COLORREF pen, COLORREF text);
  void SetSizes(int penWidth, int fontSize);
  void SetColorForTool(COLORREF colour);
  void SetSizeForTool(int size);

  // A pushed mark message from `sender`: "1" adds (not under an id a mark of
  // another sender on the page holds), "3" deletes (the room's assistants
  // any mark with the id, anyone else only the marks it sent), "0" clears
  // the page (the room's assistants only).
  void OpRecvMark(const FlatMap& map, const std::string& sender);
  // One stored mark of the page.
  void DrawMark(const FlatMap& map);
  // The stored marks of the page, already read, in their order.
  void DrawMarks(std::vector<std::unique_ptr<MarkItem>> marks);
  size_t MarkCount() const { return m_marks.GetMarks().size(); }
  void ClearMarks(bool send);
  void SendAllMarks();
  void EndTextInput();

  MarkList& Marks() { return m_marks; }
  CEdit* TextBox() const { return m_textBox.get(); }
  int GetFontSize() const { return m_fontSize; }
  COLORREF GetTextColor() const { return m_textColor; }

  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  void OnShowWindow(BOOL show, UINT status);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnCaptureChanged(CWnd* other);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  void OnTextBoxUpdate();
  DECLARE_MESSAGE_MAP()

 private:
  void OpenTextBox(int x, int y);
  void CommitTextBox();
  void CloseTextBox();
  HCURSOR ToolCursor() const;
  void ReleaseCursors();
  Gdiplus::Image* PageImage(CSize size);
  // The page's place while it has no picture: that it loads, that it could
  // not be fetched (a click tries again), or that it cannot be shown.
  void DrawPlaceholder(CDC& dc, const CRect& client);
  bool ScalePicture(CSize size);
  void DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* image, CSize size, const RECT& part) const;
  bool UpdateLayer(CSize size, const CRect& shown);
  void DropLayer();

  std::wstring m_imagePath;
  std::wstring m_cursorFolder;
  std::wstring m_loadedPath;
  PictureStamp m_loadedStamp;
  std::shared_ptr<Gdiplus::Image> m_image;
  CSize m_decodedFor;  // the least size m_image was asked for
  PictureState m_pictureState = PictureState::kNoFile;
  Fetch m_fetch = Fetch::kNone;
  std::function<void()> m_retry;
  // m_image at m_scaledSize, in bands from the top.
  std::vector<std::unique_ptr<Gdiplus::Bitmap>> m_scaled;
  CSize m_scaledSize;
  // The picture and the settled marks of the part shown, in bands from its
  // top; what it was drawn for, and how many marks it holds.
  std::vector<std::unique_ptr<Gdiplus::Bitmap>> m_layer;
  CRect m_layerRect;
  CSize m_layerSize;
  std::shared_ptr<Gdiplus::Image> m_layerImage;
  uint64_t m_layerRevision = 0;
  size_t m_layerMarks = 0;
  int m_page = 0;
  std::unique_ptr<CFont> m_textFont;
  unsigned char m_shown = 0;
  char* m_docid;
  MarkList m_marks;
  HCURSOR m_penCursor = nullptr;
  HCURSOR m_crossCursor = nullptr;
  HCURSOR m_eraserCursor = nullptr;
  int m_tool = 0;
  std::unique_ptr<CEdit> m_textBox;
  int m_fontSize = 13;
  COLORREF m_textColor = kDefaultMarkColor;
  HBRUSH m_whiteBrush;
  bool m_releasingCapture = false;
};
