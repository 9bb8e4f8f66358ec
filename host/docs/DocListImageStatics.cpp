/*
 * Paints the entries of the document list and of the page thumbnails onto a DC the caller hands
 * in; their own windows draw nothing. Both kinds start with DrawItemPicture, which takes the page
 * picture from PagePictures and keeps a copy scaled to the item, then lay their marks over it,
 * round the corners and add the frame of a selected item last. The setters fill in the path, id,
 * name and type that painting reads. DeleteDoc asks the user before it passes the deletion to the
 * document list view.
 */
#include "DocListImageStatics.h"

#include <algorithm>
#include <cstring>

#include "MainFrame.h"
#include "PathFunctions.h"
#include "QNDocListView.h"
#include "QNWndMgr.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "gdiplus.h"

namespace {

const Gdiplus::Color kListBackground(255, 38, 43, 48);
// Alpha 200 of 255 lets the picture show through the bar behind the name.
const Gdiplus::Color kNameBar(200, 75, 84, 95);
const Gdiplus::Color kDocFrame(255, 74, 151, 247);
const Gdiplus::Color kThumbFrame(255, 47, 179, 255);
// A COLORREF holds blue in the high byte and red in the low one, so 0xFFB32F is red 0x2F, green
// 0xB3, blue 0xFF, the same colour as kThumbFrame.
constexpr COLORREF kTagSelected = 0xFFB32F;  // RGB(47, 179, 255)
constexpr COLORREF kTagPlain = 0xA09F9D;     // RGB(157, 159, 160)
constexpr int kNameBarHeight = 24;
constexpr int kTypeIconWidth = 48;
constexpr int kMaxNameWidth = 160;
constexpr int kShortNameLength = 10;

// Draws the picture file stretched into the rectangle; a file that does not
// load draws nothing.
void DrawPicture(Gdiplus::Graphics& g, const CString& path, int x, int y, int w, int h) {
  if (path.IsEmpty()) return;
  Gdiplus::Image image(path);
  if (image.GetLastStatus() != Gdiplus::Ok) return;
  g.DrawImage(&image, x, y, w, h);
}

std::wstring DocListFile(const wchar_t* name) {
  return GetExeDirectory() + L"res\\png\\doclist\\" + name;
}

// The item's picture, then its rounded corners on the list's background.
void DrawCorners(Gdiplus::Graphics& g, int l, int t, int r, int b) {
  RECT rc{l, t, r, b};
  FillRoundCorners(&g, rc, kListBackground);
}

}  // namespace

// ---- the list items ----

BEGIN_MESSAGE_MAP(CListImageItem, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CListImageItem::CListImageItem() : m_pDocId(new char[kDocIdBufferSize]()) {
  m_font.CreateFont(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"微软雅黑");
}

CListImageItem::~CListImageItem() = default;

void CListImageItem::DrawItemPicture(HDC hdc, int l, int t, int w, int h) {
  if (m_strImagePath.IsEmpty() || w <= 0 || h <= 0) return;
  const std::wstring path = m_strImagePath.GetString();
  const PictureStamp stamp = StampOfPicture(path);
  // The kept copy serves only while path, size and stamp all match; a resized item or a file
  // replaced on disk fails the test and the picture is asked for again.
  if (!m_picture || m_pictureFile != m_strImagePath || m_pictureSize != CSize(w, h) ||
      m_pictureStamp != stamp) {
    m_picture.reset();
    // A page picture is far bigger than its item: decoded (on a worker)
    // only as big as the decoder must to fill it, and shared with the
    // page's other views. The list that paints the item paints it again
    // once it is there.
    PictureLook look = PagePictures::Get().Picture(path, stamp, UINT(w), UINT(h),
                                         m_hWnd ? ::GetParent(m_hWnd) : nullptr);
    // Nothing is cached on this path, so the next paint asks again.
    if (!look.image || look.state != PictureState::kReady) {
      DrawPicturePlaceholder(hdc, l, t, w, h, look.state == PictureState::kRefused);
      return;
    }
    ++m_nPictureLoads;
    auto scaled = std::make_unique<Gdiplus::Bitmap>(w, h);
    if (scaled->GetLastStatus() != Gdiplus::Ok) return;
    {
      // The inner scope ends the Graphics before the bitmap it draws on is moved and used.
      Gdiplus::Graphics g(scaled.get());
      g.DrawImage(look.image.get(), 0, 0, w, h);
    }
    m_picture = std::move(scaled);
    m_pictureFile = m_strImagePath;
    m_pictureSize = CSize(w, h);
    m_pictureStamp = stamp;
  }
  Gdiplus::Graphics g(hdc);
  g.DrawImage(m_picture.get(), l, t, w, h);
}

// A plain grey page with one word: the picture loads, or cannot be shown.
void CListImageItem::DrawPicturePlaceholder(HDC hdc, int l, int t, int w, int h, bool refused) {
  RECT rc{l, t, l + w, t + h};
  HBRUSH fill = CreateSolidBrush(RGB(74, 80, 88));
  FillRect(hdc, &rc, fill);
  DeleteObject(fill);
  const wchar_t* text = refused ? L"无法显示" : L"加载中…";
  COLORREF oldColor = SetTextColor(hdc, refused ? RGB(255, 150, 140) : RGB(200, 204, 210));
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(hdc, m_font);
  DrawTextW(hdc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
}

void CListImageItem::SetDocId(const char* id) {
  if (!id) return;
  // Leaves one byte for the terminator: at most 10239 bytes are copied.
  size_t n = strnlen(id, kDocIdBufferSize - 1);
  std::memcpy(m_pDocId.get(), id, n);
  m_pDocId[n] = '\0';
}

// Marks the window as painted without drawing; otherwise Windows would keep sending WM_PAINT.
void CListImageItem::OnPaint() { ValidateRect(m_hWnd, nullptr); }

BEGIN_MESSAGE_MAP(CDocListImageStatic, CListImageItem)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CDocListImageStatic::SetDocType(CString type) {
  // TypeIconPath compares exactly against lower-case names, so PDF must be stored as pdf.
  type.MakeLower();
  m_strDocType = type;
}

std::wstring CDocListImageStatic::TypeIconPath() const {
  struct Row {
    const wchar_t* type;
    const wchar_t* file;
  };
  static const Row rows[] = {
      {L"pdf", L"doclist_pdf.png"},   {L"ppt", L"doclist_ppt.png"},  {L"pptx", L"doclist_ppt.png"},
      {L"doc", L"doclist_doc.png"},   {L"docx", L"doclist_doc.png"}, {L"jpg", L"doclist_jpg.png"},
      {L"jpeg", L"doclist_jpeg.png"}, {L"png", L"doclist_png.png"},
  };
  for (const Row& row : rows)
    if (m_strDocType == row.type) return DocListFile(row.file);
  // An empty or unlisted type gets the same icon as doc.
  return DocListFile(L"doclist_doc.png");
}

CString CDocListImageStatic::GetDisplayName(HDC hdc) {
  SIZE size{0, 0};
  // Measures with the font selected in hdc, so the caller selects m_font first, as DrawNameBar
  // does. A name of up to 160 pixels stays whole; a wider one becomes its first 10 characters and
  // three dots.
  GetTextExtentPoint32W(hdc, m_strDocName, m_strDocName.GetLength(), &size);
  if (size.cx <= kMaxNameWidth) return m_strDocName;
  return m_strDocName.Left(kShortNameLength) + L"...";
}

void CDocListImageStatic::DrawItem(HDC hdc, int l, int t, int r, int b) {
  int w = r - l, h = b - t;
  // The order matters: the corners are painted over picture and bar to cut them round, and the
  // frame comes after so the corners do not cover it.
  DrawItemPicture(hdc, l, t, w, h);
  if (!m_bPlainImage) {
    DrawNameBar(hdc, l, r, b, w);
    DrawTypeIcon(hdc, l, b);
    // An item without a document id gets no delete button.
    if (m_pDocId[0] && m_bSelected) DrawDeleteButton(hdc, r, t);
  }
  {
    Gdiplus::Graphics g(hdc);
    DrawCorners(g, l, t, r, b);
  }
  if (m_bSelected) DrawSelectionFrame(hdc, l, t, w, h);
}

void CDocListImageStatic::DrawNameBar(HDC hdc, int l, int r, int b, int w) {
  {
    // The Graphics ends with this scope, before plain GDI draws text on the same DC. For an
    // unselected item from x 0 to 200 the bar runs from 48 to 200; a selected one stops at 199.
    Gdiplus::Graphics g(hdc);
    Gdiplus::SolidBrush bar(kNameBar);
    g.FillRectangle(&bar, l + kTypeIconWidth, b - kNameBarHeight,
                    w - kTypeIconWidth - (m_bSelected ? 1 : 0), kNameBarHeight);
  }
  COLORREF oldColor = SetTextColor(hdc, RGB(255, 255, 255));
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(hdc, m_font);
  CString name = GetDisplayName(hdc);
  RECT rc{l + kTypeIconWidth, b - kNameBarHeight, r, b};
  DrawTextW(hdc, name, name.GetLength(), &rc, DT_VCENTER | DT_SINGLELINE);
  // The DC belongs to the caller, so font, mode and colour go back as they were.
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
}

void CDocListImageStatic::DrawTypeIcon(HDC hdc, int l, int b) {
  Gdiplus::Graphics g(hdc);
  DrawPicture(g, TypeIconPath().c_str(), l, b - kNameBarHeight, kTypeIconWidth, kNameBarHeight);
}

void CDocListImageStatic::DrawDeleteButton(HDC hdc, int r, int t) {
  Gdiplus::Graphics g(hdc);
  // The icon is 24 pixels square, 5 from the top and right edges: with r 200 it spans x 171 to
  // 195.
  DrawPicture(g, DocListFile(L"doclist_delete.png").c_str(), r - 29, t + 5, 24, 24);
}

void CDocListImageStatic::DrawSelectionFrame(HDC hdc, int l, int t, int w, int h) {
  DrawRoundRectangle(hdc, l + 1, t + 1, w - 3, h - 3, 3, 3, kDocFrame, 3.0f);
}

void CDocListImageStatic::DeleteDoc() {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (!frame) return;
  // The list may reset, or a delete result remove this item, while the
  // question is open: only the copy taken now is used afterwards.
  std::string docId = m_pDocId.get();
  CTipInfoDlg tip(frame);
  tip.InitDlgInfo(L"是否确定删除该文档？", L"提示", 1);
  if (tip.DoModal() != IDOK) return;
  // Looked up only after the question has closed, since the view may have gone meanwhile; an empty
  // id deletes nothing.
  CQNDocListView* list = CQNWndMgr::GetInstance()->GetDocListView();
  if (list && !docId.empty()) list->DeleteShareDoc(docId.c_str(), 1);
}

// ---- the thumbnails ----

void CThumblistImageStatic::SetSelected(bool selected) {
  m_bSelected = selected;
  if (m_hWnd) Invalidate();
}

void CThumblistImageStatic::DrawItem(HDC hdc, int l, int t, int r, int b) {
  int w = r - l, h = b - t;
  DrawItemPicture(hdc, l, t, w, h);
  // Drawn before the corners, so the tag's bottom left corner is rounded with the picture.
  DrawPageTag(hdc, l, b);
  {
    Gdiplus::Graphics g(hdc);
    DrawCorners(g, l, t, r, b);
  }
  if (m_bSelected) DrawRoundRectangle(hdc, l + 1, t + 1, w - 3, h - 3, 3, 3, kThumbFrame, 3.0f);
}

void CThumblistImageStatic::DrawPageTag(HDC hdc, int l, int b) {
  CString text;
  text.Format(L"%d", m_nPageNumber);
  RECT tag{l, b - 20, l + 25, b};
  HBRUSH fill = CreateSolidBrush(m_bSelected ? kTagSelected : kTagPlain);
  FillRect(hdc, &tag, fill);
  DeleteObject(fill);
  COLORREF oldColor = SetTextColor(hdc, RGB(255, 255, 255));
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(hdc, m_font);
  DrawTextW(hdc, text, text.GetLength(), &tag, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
}
