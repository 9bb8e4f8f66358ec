/*
 * Draws a bitmap picker whose cells are plain rectangles, not child windows. One vector of paths
 * holds the tool cells (0 to 2) and the grid items (from 3 on); CellRect turns an index into a
 * place and HitTest turns a point back into an index. Mouse moves change the hovered index and the
 * preview path and ask for a repaint, while clicks and size choices go to the parent as messages.
 * The mode has to be set before creation, because OnCreate builds the font-size list only in mode
 * 1.
 */
#include "FaceCtrl.h"

#include <cwchar>

#include "UiFont.h"
#include "UiHost.h"

namespace {

constexpr int kToolCells = 3;
constexpr int kToolSize = 24;
constexpr int kToolPitch = 25;
constexpr int kToolLeft = 5, kToolTop = 5;
constexpr int kSeparatorX = 81;
const CRect kPreviewBox(88, 4, 116, 32);
constexpr int kCellSize = 13;
constexpr int kCellPitch = 15;
constexpr int kGridLeft = 120, kGridTop = 3;
// The item the preview starts from when no grid item is chosen.
constexpr int kDefaultPreviewItem = 13;
const wchar_t* const kFontSizes[] = {L"15", L"20", L"24", L"28", L"36", L"48", L"56"};
constexpr int kDefaultFontSize = 2;  // "24"

// The pitch is one pixel more than the size, which leaves a one-pixel gap between tools. Tool 2
// starts at 5 + 25 * 2 = 55 and ends at 79, just left of the separator at 81.
CRect ToolRect(int i) {
  return CRect(CPoint(kToolLeft + kToolPitch * i, kToolTop), CSize(kToolSize, kToolSize));
}

}  // namespace

BEGIN_MESSAGE_MAP(CFaceCtrl, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_DESTROY()
ON_CBN_SELCHANGE(IDC_FACECTRL_FONT_SIZE, OnFontSizeChange)
END_MESSAGE_MAP()

CFaceCtrl::CFaceCtrl()
    : m_crBack(0xFFFFFF),
      m_crLine(0xF6E6DF),
      m_crFrame(0xFF0000),
      m_nRows(8),
      m_nColumns(15),
      m_nItemWidth(28),
      m_nItemHeight(28),
      m_bTracking(false),
      m_nHover(-1),
      m_nCurTool(0),
      m_nMode(0) {
  CreateUiFont(m_font, 18);
  m_strPreview = GetItem(kDefaultPreviewItem);
}

CFaceCtrl::~CFaceCtrl() {
  // The list and the window go before the font the list uses.
  if (m_hWnd) DestroyWindow();
}

int CFaceCtrl::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (m_nMode == 1 && !m_comboFontSize.m_hWnd &&
      m_comboFontSize.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_HASSTRINGS | CBS_DROPDOWNLIST,
                             CRect(15, 4, 65, 34), this, IDC_FACECTRL_FONT_SIZE)) {
    m_comboFontSize.SetFont(m_font);
    for (const wchar_t* size : kFontSizes) m_comboFontSize.AddString(size);
    m_comboFontSize.SetCurSel(kDefaultFontSize);
    m_comboFontSize.ShowWindow(SW_SHOW);
  }
  return 0;
}

// The preview path is copied here, so SetItems has to come first, and a later item list does not
// change the preview. In mode 1 the size is ignored until the list window exists.
void CFaceCtrl::SetCurSel(int index, int value) {
  m_strPreview = GetItem(index >= kToolCells ? index : kDefaultPreviewItem);
  if (m_nMode == 0) {
    m_nCurTool = value;
    return;
  }
  if (!m_comboFontSize.m_hWnd) return;
  // A size that is not in the table leaves -1, which clears the list's selection; 24 gives entry
  // 2.
  int entry = -1;
  for (int i = 0; i < int(std::size(kFontSizes)); ++i)
    if (std::wcstol(kFontSizes[i], nullptr, 10) == value) entry = i;
  m_comboFontSize.SetCurSel(entry);
}

CString CFaceCtrl::GetItem(int index) const {
  if (index < kToolCells || index >= int(m_vecItems.size())) return CString();
  return m_vecItems[size_t(index)];
}

// Grid items fill the rows from left to right. With 15 columns item 20 has k = 17, so it lies in
// row 1, column 2, at x = 150, y = 18. An item past the last row has no place, and the column test
// comes first so that a zero count never reaches the division.
CRect CFaceCtrl::CellRect(int index) const {
  if (index < kToolCells) return m_nMode == 0 && index >= 0 ? ToolRect(index) : CRect();
  int k = index - kToolCells;
  if (m_nColumns <= 0 || k / m_nColumns >= m_nRows) return CRect();
  CPoint at(kGridLeft + kCellPitch * (k % m_nColumns), kGridTop + kCellPitch * (k / m_nColumns));
  return CRect(at, CSize(kCellSize, kCellSize));
}

// Uses the same rectangles as OnPaint, so what is drawn and what is hit agree. A tool cell is
// reported even when the item list is too short to hold it, so a caller must check the index
// before reading the list.
int CFaceCtrl::HitTest(CPoint point) const {
  if (m_nMode == 0)
    for (int i = 0; i < kToolCells; ++i)
      if (ToolRect(i).PtInRect(point)) return i;
  for (int i = kToolCells; i < int(m_vecItems.size()); ++i) {
    CRect cell = CellRect(i);
    // Items are laid out in order, so once one has no place, none after it has one either.
    if (cell.IsRectEmpty()) break;
    if (cell.PtInRect(point)) return i;
  }
  return -1;
}

// Composes the whole control in a memory bitmap and copies it over in one step. OnEraseBkgnd
// erases nothing, so this copy has to cover the entire client area.
void CFaceCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  CBitmap* oldCanvas = mem.SelectObject(&canvas);
  mem.FillSolidRect(&client, m_crBack);
  if (m_nMode == 0)
    for (int i = 0; i < kToolCells; ++i) {
      if (i < int(m_vecItems.size())) DrawItemImage(&mem, m_vecItems[size_t(i)], ToolRect(i));
      // A tool is framed when hovered or chosen, whereas a grid cell is framed only while hovered.
      if (i == m_nHover || i == m_nCurTool) DrawCellFrame(&mem, ToolRect(i), 1);
    }
  {
    CPen line(PS_SOLID, 1, m_crLine);
    CPen* oldPen = mem.SelectObject(&line);
    ::MoveToEx(mem.m_hDC, kSeparatorX, 4, nullptr);
    ::LineTo(mem.m_hDC, kSeparatorX, 33);
    mem.SelectObject(oldPen);
  }
  if (!m_strPreview.IsEmpty()) DrawItemImage(&mem, m_strPreview, kPreviewBox);
  for (int i = kToolCells; i < int(m_vecItems.size()); ++i) {
    CRect cell = CellRect(i);
    if (cell.IsRectEmpty()) break;
    DrawItemImage(&mem, m_vecItems[size_t(i)], cell);
    if (i == m_nHover) DrawCellFrame(&mem, cell, 2);
  }
  dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  // The canvas is destroyed before the memory DC, and GDI does not delete a bitmap that is still
  // selected.
  mem.SelectObject(oldCanvas);
}

void CFaceCtrl::DrawItemImage(CDC* dc, const CString& path, const CRect& cell) {
  // Loaded at each paint at the cell's size, and freed at once: a handle
  // kept per paint would use up the drawing objects within hours. A file
  // that does not load leaves the background.
  auto bitmap = static_cast<HBITMAP>(
      ::LoadImageW(nullptr, path, IMAGE_BITMAP, cell.Width(), cell.Height(), LR_LOADFROMFILE));
  if (!bitmap) return;
  HDC src = ::CreateCompatibleDC(dc->m_hDC);
  HGDIOBJ old = ::SelectObject(src, bitmap);
  ::BitBlt(dc->m_hDC, cell.left, cell.top, cell.Width(), cell.Height(), src, 0, 0, SRCCOPY);
  ::SelectObject(src, old);
  ::DeleteDC(src);
  ::DeleteObject(bitmap);
}

// The hollow brush keeps the picture inside the frame. Rectangle leaves out the right and bottom
// edges, so a frame grown by the gap width stays within the gap: a grid cell from 120 to 133 grown
// by 2 has its sides at 118 and 134, and the next cell starts at 135.
void CFaceCtrl::DrawCellFrame(CDC* dc, const CRect& cell, int grow) {
  CRect frame = cell;
  frame.InflateRect(grow, grow);
  CPen pen(PS_SOLID, 1, m_crFrame);
  CPen* oldPen = dc->SelectObject(&pen);
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(HOLLOW_BRUSH));
  dc->Rectangle(&frame);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

void CFaceCtrl::OnMouseMove(UINT flags, CPoint point) {
  // A TME_LEAVE request ends once WM_MOUSELEAVE has been sent. OnMouseLeave therefore clears the
  // flag, and the next move asks again.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
  }
  int index = HitTest(point);
  if (index != m_nHover) {
    m_nHover = index;
    // Over a tool or an empty spot the last preview stays.
    if (index >= kToolCells) m_strPreview = m_vecItems[size_t(index)];
    Invalidate();
  }
  ::SetCursor(::LoadCursorW(nullptr, index >= 0 ? IDC_HAND : IDC_ARROW));
  CWnd::OnMouseMove(flags, point);
}

void CFaceCtrl::OnMouseLeave() {
  m_bTracking = false;
  m_nHover = -1;
  Invalidate();
  SendToParent(WM_FACECTRL_LEAVE, 0, 0);
}

// A tool becomes the current one even when its path is empty, but the parent hears only of cells
// that have a path.
void CFaceCtrl::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  int index = HitTest(point);
  if (index < 0 || index >= int(m_vecItems.size())) return;
  UiLog(UiLogLevel::Debug, "CFaceCtrl", "OnLButtonDown nIndex = %d", index);
  if (index < kToolCells) m_nCurTool = index;
  if (!m_vecItems[size_t(index)].IsEmpty()) SendToParent(WM_FACECTRL_SELECT, m_nMode, index);
  Invalidate();
}

void CFaceCtrl::OnDestroy() {
  m_nHover = -1;
  CWnd::OnDestroy();
}

// The value 2 in wParam tells a font size from a cell index, which comes with mode 0 or 1. With
// nothing selected the text stays empty and the size sent is 0.
void CFaceCtrl::OnFontSizeChange() {
  CString text;
  int sel = m_comboFontSize.GetCurSel();
  if (sel >= 0) m_comboFontSize.GetLBText(sel, text);
  int size = int(std::wcstol(text, nullptr, 10));
  SendToParent(WM_FACECTRL_SELECT, 2, size);
  SendToParent(WM_FACECTRL_LEAVE, 0, 0);
}

// The send is synchronous: the parent has finished handling the message when this returns.
void CFaceCtrl::SendToParent(UINT msg, WPARAM wp, LPARAM lp) {
  if (CWnd* parent = GetParent()) parent->SendMessage(msg, wp, lp);
}
