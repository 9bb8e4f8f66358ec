/*
 * Holds, scrolls and paints a list whose rows carry text, pictures and a user id, and passes
 * clicks on the second and third columns to a handler. Rows own their cells, and a row's id sits
 * in its first cell. The scroll bars hold the positions; ScrollBy copies them, negated, into the
 * two offsets that painting and hit testing share, so offsets are zero or negative. OnPaint refits
 * the bars before it draws, so a changed row count reaches them there at the latest. Columns have
 * to be inserted before InsertItem accepts a row.
 */
#include "SkinListCtrl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "SkinManager.h"
#include "commctrl.h"

namespace {

// Both bars live in one window and OnTimer hands each timer id to both, so the two must differ.
constexpr UINT kVertBarId = 1, kHorzBarId = 2;
constexpr UINT kVertTimer = 1, kHorzTimer = 2;
constexpr int kLineStep = 20;
constexpr COLORREF kActionText = RGB(0x00, 0x94, 0xD1);  // COLORREF 0xD19400
constexpr COLORREF kNameText = RGB(0x80, 0x80, 0x80);
// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

const SkinListLook kParticipantLook = {
    18,
    RGB(0x26, 0x2B, 0x30),  // COLORREF 0x302B26
    14,
    L"ScrollBar\\scrollbar_bkg.png",
    L"ScrollBar\\scrollbar_bar_down.png",
    {L"ScrollBar\\scrollbar_arrowup_normal.png", L"ScrollBar\\scrollbar_arrowup_highlight.png",
     L"ScrollBar\\scrollbar_arrowup_down.png"},
    {L"ScrollBar\\scrollbar_arrowdown_normal.png", L"ScrollBar\\scrollbar_arrowdown_highlight.png",
     L"ScrollBar\\scrollbar_arrowdown_down.png"},
};

// Sums of rows times height are made in 64 bits and pinned here, so a very long list ends at a far
// coordinate instead of wrapping round to a negative one.
int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

// The cell is its picture's sole owner: InsertItem loads a separate bitmap for each cell, so no
// two cells delete the same one.
SkinListCell::~SkinListCell() { delete pImage; }

BEGIN_MESSAGE_MAP(CSkinListCtrl, CWnd)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_TIMER()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
ON_MESSAGE(WM_VSCROLL, OnVScrollMsg)
ON_MESSAGE(WM_HSCROLL, OnHScrollMsg)
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_DESTROY()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CSkinListCtrl::CSkinListCtrl()
    : m_pHoverImage(nullptr),
      m_pSelectedImage(nullptr),
      m_bShowHeader(TRUE),
      m_nHeaderHeight(20),
      m_nItemHeight(20),
      m_szImage(16, 16),
      m_nSelectedItem(-1),
      m_nHoverItem(-1),
      m_nHOffset(0),
      m_nVOffset(0),
      m_bTracking(FALSE),
      m_bPressedOnRow(false) {}

// OnDestroy does this too, but it does not run for a list whose window was never made.
CSkinListCtrl::~CSkinListCtrl() {
  DeleteAllColumns();
  ReleaseSkinImage(&m_pHoverImage);
  ReleaseSkinImage(&m_pSelectedImage);
}

const SkinListLook& CSkinListCtrl::Look() const { return kParticipantLook; }

BOOL CSkinListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Without CS_DBLCLKS the window would get no double-click messages.
  return CWnd::CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW)), L"",
                        style, rect, parent, id);
}

// ---- records ----

BOOL CSkinListCtrl::SetHoverItemImage(LPCWSTR name) {
  // The old picture goes first, so a null name or a failed load leaves none, and OnPaint then
  // draws the row without a backdrop.
  ReleaseSkinImage(&m_pHoverImage);
  m_pHoverImage = GetSkinManager() && name ? GetSkinManager()->GetImage(name) : nullptr;
  return m_pHoverImage != nullptr;
}

BOOL CSkinListCtrl::SetSelectedItemImage(LPCWSTR name) {
  ReleaseSkinImage(&m_pSelectedImage);
  m_pSelectedImage = GetSkinManager() && name ? GetSkinManager()->GetImage(name) : nullptr;
  return m_pSelectedImage != nullptr;
}

void CSkinListCtrl::SetImageSize(int width, int height) {
  // At least 1 by 1, since LoadCellImage creates bitmaps of this size. Pictures already loaded are
  // not scaled again; they are stretched to the new size when drawn.
  m_szImage = CSize(std::max(width, 1), std::max(height, 1));
}

int CSkinListCtrl::InsertColumn(LPCWSTR title, LPCWSTR imageName, int format, int width) {
  auto column = std::make_unique<SkinListColumn>();
  column->strTitle = title ? title : L"";
  column->pImage = GetSkinManager() && imageName ? GetSkinManager()->GetImage(imageName) : nullptr;
  column->nFormat = format;
  column->nWidth = std::max(width, 0);
  m_columns.push_back(std::move(column));
  // Existing rows get an empty cell for the new column, which keeps the cells of a row in step
  // with the columns.
  for (auto& row : m_rows) row->push_back(std::make_unique<SkinListCell>());
  return int(m_columns.size()) - 1;
}

BOOL CSkinListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= int(m_columns.size())) return FALSE;
  m_columns[size_t(column)]->nWidth = std::max(width, 0);
  UpdateScrollBars();
  RepaintIfVisible();
  return TRUE;
}

// The one bounds check behind the text and data accessors: outside the list it gives null, which
// they turn into FALSE, an empty text or null. SetItemText may cast the const away because the
// cells themselves are not const.
const SkinListCell* CSkinListCtrl::Cell(int row, int column) const {
  if (!IsRow(row) || column < 0 || column >= int(m_rows[size_t(row)]->size())) return nullptr;
  return (*m_rows[size_t(row)])[size_t(column)].get();
}

BOOL CSkinListCtrl::SetItemText(int row, int column, LPCWSTR text) {
  auto* cell = const_cast<SkinListCell*>(Cell(row, column));
  if (!cell) return FALSE;
  cell->strText = text ? text : L"";
  RepaintIfVisible();
  return TRUE;
}

CString CSkinListCtrl::GetItemText(int row, int column) const {
  const SkinListCell* cell = Cell(row, column);
  return cell ? cell->strText : CString();
}

// The pointer belongs to the row and dies with it; copy the text before calling anything that may
// change the rows.
const char* CSkinListCtrl::GetItemData(int row, int column) const {
  const SkinListCell* cell = Cell(row, column);
  return cell ? cell->pData.get() : nullptr;
}

// Frees the rows with their cells, pictures and data. It asks for no repaint and leaves the
// selected and hovered indexes as they are.
void CSkinListCtrl::DeleteRows() { m_rows.clear(); }

void CSkinListCtrl::DeleteAllItems() { DeleteRows(); }

void CSkinListCtrl::DeleteAllColumns() {
  DeleteAllItems();
  for (auto& column : m_columns) ReleaseSkinImage(&column->pImage);
  m_columns.clear();
}

CSkinListCtrl::Row CSkinListCtrl::MakeRow() const {
  Row row;
  for (size_t i = 0; i < m_columns.size(); ++i) row.push_back(std::make_unique<SkinListCell>());
  return row;
}

// The index must lie from 0 to the row count; InsertItem checks this before it calls.
void CSkinListCtrl::InsertRow(int index, Row row) {
  m_rows.insert(m_rows.begin() + index, std::make_unique<Row>(std::move(row)));
  RepaintIfVisible();
}

// Copies the terminator too. Null stays null, while an empty text becomes a one-byte copy, which
// is why the click code tests the first character as well as the pointer.
std::unique_ptr<char[]> CSkinListCtrl::CopyData(const char* data) {
  if (!data) return nullptr;
  const size_t n = std::strlen(data);
  auto copy = std::make_unique<char[]>(n + 1);
  std::memcpy(copy.get(), data, n + 1);
  return copy;
}

CString CSkinListCtrl::DataText(const char* data) {
  // Row data is text in the system's narrow code page, UTF-8 here.
  return data ? CString(data) : CString();
}

// The caller owns the bitmap returned. No path, a file that can't be read or a picture of zero
// width gives null, and the cell then counts as one without a picture.
Gdiplus::Bitmap* CSkinListCtrl::LoadCellImage(LPCWSTR path, BOOL grey) const {
  if (!path || !*path) return nullptr;
  Gdiplus::Bitmap* loaded = Gdiplus::Bitmap::FromFile(path);
  if (!loaded || loaded->GetLastStatus() != Gdiplus::Ok || loaded->GetWidth() == 0) {
    delete loaded;
    return nullptr;
  }
  if (int(loaded->GetWidth()) != m_szImage.cx || int(loaded->GetHeight()) != m_szImage.cy) {
    auto* thumb = new Gdiplus::Bitmap(m_szImage.cx, m_szImage.cy, Gdiplus::PixelFormat32bppARGB);
    {
      // The inner block ends the drawing object before the thumbnail is locked for greying or
      // handed out.
      Gdiplus::Graphics g(thumb);
      g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      g.DrawImage(loaded, 0, 0, m_szImage.cx, m_szImage.cy);
    }
    delete loaded;
    loaded = thumb;
  }
  if (grey) {
    Gdiplus::Rect all(0, 0, int(loaded->GetWidth()), int(loaded->GetHeight()));
    Gdiplus::BitmapData bits{};
    if (loaded->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                         Gdiplus::PixelFormat32bppARGB, &bits) == Gdiplus::Ok) {
      // Blue 200, green 100 and red 50 give (200 + 200 + 350) / 10 = 75. The weights add up to 10,
      // so the result stays within a byte. Stride is the distance in bytes from one line to the
      // next. If the lock fails, the picture keeps its colours.
      for (UINT y = 0; y < bits.Height; ++y) {
        auto* px = reinterpret_cast<BYTE*>(bits.Scan0) + y * bits.Stride;
        for (UINT x = 0; x < bits.Width; ++x, px += 4) {
          // 0.1 blue + 0.2 green + 0.7 red, the fraction dropped; alpha stays.
          const BYTE v = BYTE((px[0] + 2 * px[1] + 7 * px[2]) / 10);
          px[0] = px[1] = px[2] = v;
        }
      }
      loaded->UnlockBits(&bits);
    }
  }
  return loaded;
}

// ---- the participant list ----

int CSkinListCtrl::AddItem(LPCWSTR text0, LPCWSTR text1, LPCWSTR text2, LPCWSTR imagePath,
                           BOOL grey, int format, const char* data) {
  return InsertItem(GetItemCount(), text0, text1, text2, imagePath, grey, format, data);
}

int CSkinListCtrl::InsertItem(int index, LPCWSTR text0, LPCWSTR text1, LPCWSTR text2,
                              LPCWSTR imagePath, BOOL grey, int format, const char* data) {
  // An index equal to the row count appends, which is how AddItem works. With fewer than three
  // columns or an index out of range nothing is added and the result is -1.
  if (m_columns.size() < 3 || index < 0 || index > GetItemCount()) return -1;
  Row row = MakeRow();
  const LPCWSTR texts[3] = {text0, text1, text2};
  for (int i = 0; i < 3; ++i) {
    SkinListCell& cell = *row[size_t(i)];
    cell.strText = texts[i] ? texts[i] : L"";
    cell.pImage = LoadCellImage(imagePath, grey);
    cell.nFormat = format;
  }
  // Just the first cell gets the id; the lookups by user and the click code read column 0.
  row[0]->pData = CopyData(data);
  InsertRow(index, std::move(row));
  return index;
}

void CSkinListCtrl::SetItemMuteText(const CString& userId, bool muted) {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (DataText(GetItemData(i, 0)) != userId) continue;
    // The label names what a click would do next, not the present state: a muted user's row offers
    // to lift the mute.
    SetItemText(i, 1, muted ? L"取消禁言" : L"禁止发言");
    break;
  }
  RepaintIfVisible();
}

bool CSkinListCtrl::DeleteActorItem(const CString& userId) {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (DataText(GetItemData(i, 0)) != userId) continue;
    m_rows.erase(m_rows.begin() + i);
    // The rows below move up: the selected and hovered ones move with them.
    for (int* row : {&m_nSelectedItem, &m_nHoverItem}) {
      // Deleting row 3 turns an index of 3 into -1 and an index of 5 into 4; an index of 2 stays.
      if (*row == i)
        *row = -1;
      else if (*row > i)
        --*row;
    }
    RepaintIfVisible();
    return true;
  }
  return false;
}

void CSkinListCtrl::OprateActor(const char* userId, int column) {
  // The handler may replace itself while it runs: it runs from a copy.
  if (ActorHandler handler = m_actorHandler) handler(userId, column);
}

// ---- geometry ----

CRect CSkinListCtrl::HeaderRect() const {
  if (!m_bShowHeader || !m_hWnd) return CRect(0, 0, 0, 0);
  CRect client;
  GetClientRect(&client);
  CRect r(0, 0, client.right, m_nHeaderHeight);
  if (m_vBar.IsVisible()) r.right -= Look().barThickness;
  return r;
}

// The area left for rows between the header and the visible bars. It changes as soon as a bar is
// shown or hidden, so a rectangle taken before UpdateScrollBars may be out of date after it.
CRect CSkinListCtrl::RowsRect() const {
  CRect client(0, 0, 0, 0);
  if (m_hWnd) GetClientRect(&client);
  CRect r(0, m_bShowHeader ? m_nHeaderHeight : 0, client.right, client.bottom);
  if (m_vBar.IsVisible()) r.right -= Look().barThickness;
  if (m_hBar.IsVisible()) r.bottom -= Look().barThickness;
  return r;
}

CRect CSkinListCtrl::RowRect(int row) const {
  CRect client(0, 0, 0, 0);
  if (m_hWnd) GetClientRect(&client);
  // With the rows starting at 20, an offset of -30 and a height of 20, row 3 runs from 20 - 30 +
  // 60 = 50 to 70. The width is the whole client area, including what lies under the vertical bar.
  const int64_t top = int64_t(RowsRect().top) + m_nVOffset + int64_t(row) * m_nItemHeight;
  return CRect(0, ClampToInt(top), client.right, ClampToInt(top + m_nItemHeight));
}

int CSkinListCtrl::HitRow(CPoint pt) const {
  const CRect rows = RowsRect();
  if (!rows.PtInRect(pt)) return -1;
  // Rows follow each other without gaps, so the row under the point is
  // found by division rather than by walking from the first visible one.
  const int64_t y = int64_t(pt.y) - rows.top - m_nVOffset;
  if (y < 0) return -1;
  const int64_t row = y / m_nItemHeight;
  return row < GetItemCount() ? int(row) : -1;
}

int CSkinListCtrl::HitColumn(int row, CPoint pt) const {
  if (!IsRow(row)) return -1;
  const CRect rr = RowRect(row);
  // Scrolled sideways, the cells lie where they are drawn: from the offset.
  int64_t x = m_nHOffset;
  for (size_t c = 0; c < m_rows[size_t(row)]->size() && c < m_columns.size(); ++c) {
    // With an offset of -40 and widths of 100 and 60, column 0 covers -40 to 60 and column 1
    // covers 60 to 120. The right edge is left out, so a border belongs to one cell and a column
    // of no width is never hit.
    const int64_t right = x + m_columns[c]->nWidth;
    if (pt.x >= x && pt.x < right && pt.y >= rr.top && pt.y < rr.bottom) return int(c);
    x = right;
  }
  return -1;
}

void CSkinListCtrl::MakeVisible(int row) {
  if (!IsRow(row)) return;
  // The bars are refitted first, so that the scroll below works with the range for the present
  // rows.
  UpdateScrollBars();
  const CRect r = RowRect(row), R = RowsRect();
  if (r.top >= R.top && r.bottom < R.bottom) return;
  // With rows shown from 20 to 120, a row at 110 to 130 scrolls by 10, and one at 5 to 25 by -15.
  // Either way the row moves just far enough to come into view.
  int dy = r.top < R.top ? r.top - R.top : 0;
  if (r.bottom > R.bottom) dy = r.bottom - R.bottom;
  ScrollBy(0, dy);
}

void CSkinListCtrl::Notify(UINT code) {
  CWnd* parent = GetParent();
  if (!parent) return;
  // A bare NMHDR goes out for each code, LVN_ITEMCHANGED included, so the parent must not read it
  // as an NMLISTVIEW. It carries no row; the callers set the selected row first. SendMessage waits
  // for the parent, so the local struct lives long enough.
  NMHDR nm{m_hWnd, UINT_PTR(GetDlgCtrlID()), code};
  parent->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), LPARAM(&nm));
}

void CSkinListCtrl::RepaintIfVisible() {
  if (m_hWnd && IsWindowVisible()) Invalidate();
}

// ---- scrolling ----

void CSkinListCtrl::LayoutScrollBars() {
  if (!m_hWnd) return;
  CRect c;
  GetClientRect(&c);
  const int T = Look().barThickness;
  const bool v = m_vBar.IsVisible(), h = m_hBar.IsVisible();
  // When both bars show, each stops short of the corner. For a client area of 200 by 100 and a
  // thickness of 10, the vertical one takes 190 to 200 across and 0 to 90 down, the horizontal one
  // 0 to 190 across and 90 to 100 down.
  if (v && h) {
    CRect vr(c.right - T, 0, c.right, c.bottom - T), hr(0, c.bottom - T, c.right - T, c.bottom);
    m_vBar.SetRect(&vr);
    m_hBar.SetRect(&hr);
  } else if (v) {
    CRect vr(c.right - T, 0, c.right, c.bottom);
    m_vBar.SetRect(&vr);
  } else if (h) {
    CRect hr(0, c.bottom - T, c.right, c.bottom);
    m_hBar.SetRect(&hr);
  }
}

void CSkinListCtrl::UpdateScrollBars() {
  const int T = Look().barThickness;
  const CRect rows = RowsRect();
  int64_t w = rows.Width(), h = rows.Height();
  int64_t C = 0;
  for (const auto& column : m_columns) C += column->nWidth;
  const int64_t NR = int64_t(GetItemCount()) * m_nItemHeight;

  // RowsRect has already left out the bars now visible, so room is taken off only for a bar about
  // to appear and given back for one about to go. For an area of 200 by 100, bars 10 thick,
  // columns 220 wide and rows 95 high in all, the horizontal bar cuts the height to 90, which
  // calls for the vertical one too and cuts the width to 190. The ranges become 220 - 190 = 30 and
  // 95 - 90 = 5.
  if (w < C) {
    if (!m_hBar.IsVisible()) h -= T;
  } else if (m_hBar.IsVisible()) {
    h += T;
  }
  if (h < NR) {
    if (!m_vBar.IsVisible()) w -= T;
  } else if (m_vBar.IsVisible()) {
    w += T;
  }

  FitBar(m_hBar, &m_nHOffset, C, w);
  FitBar(m_vBar, &m_nVOffset, NR, h);
  LayoutScrollBars();
}

void CSkinListCtrl::FitBar(CSkinScrollBar& bar, int* offset, int64_t content, int64_t room) {
  if (room < content) {
    bar.SetRange(ClampToInt(content - room));
    ScrollBy(0, 0);  // re-reads the offsets from the positions
    bar.SetVisible(TRUE);
  } else {
    *offset = 0;
    // Position and offset return to 0 together; otherwise the list could stay shifted with no bar
    // to move it back.
    bar.SetPos(0);
    bar.SetVisible(FALSE);
  }
}

// Positive amounts move the content left or up. The offset is read back from the bar, not computed
// from the amount, so it agrees with whatever position the bar accepted. A hidden or disabled bar
// leaves its offset alone.
void CSkinListCtrl::ScrollBy(int dx, int dy) {
  if (m_hBar.IsVisible() && m_hBar.IsEnabled()) {
    m_hBar.SetPos(ClampToInt(int64_t(m_hBar.GetPos()) + dx));
    m_nHOffset = -m_hBar.GetPos();
  }
  if (m_vBar.IsVisible() && m_vBar.IsEnabled()) {
    m_vBar.SetPos(ClampToInt(int64_t(m_vBar.GetPos()) + dy));
    m_nVOffset = -m_vBar.GetPos();
  }
}

namespace {
// How far a scroll code moves (the same codes serve both directions); false
// for codes that do nothing. Code 5 moves by 0, which re-reads the position
// a thumb drag left in the bar.
bool ScrollAmount(WPARAM code, int page, int* amount) {
  switch (code) {
    case SB_LINEUP:
      return *amount = -kLineStep, true;
    case SB_LINEDOWN:
      return *amount = kLineStep, true;
    case SB_PAGEUP:
      return *amount = -page, true;
    case SB_PAGEDOWN:
      return *amount = page, true;
    case SB_THUMBTRACK:
      return *amount = 0, true;
  }
  return false;
}
}  // namespace

LRESULT CSkinListCtrl::OnVScrollMsg(WPARAM code, LPARAM) {
  int amount = 0;
  if (!ScrollAmount(code, RowsRect().Height(), &amount)) return 0;
  // Refitted before the step, so that it is taken against the range for the present rows and
  // window size.
  UpdateScrollBars();
  ScrollBy(0, amount);
  Invalidate();
  return 0;
}

LRESULT CSkinListCtrl::OnHScrollMsg(WPARAM code, LPARAM) {
  int amount = 0;
  if (!ScrollAmount(code, RowsRect().Width(), &amount)) return 0;
  UpdateScrollBars();
  ScrollBy(amount, 0);
  Invalidate();
  return 0;
}

BOOL CSkinListCtrl::OnMouseWheel(UINT, short delta, CPoint) {
  UpdateScrollBars();
  if (m_vBar.IsVisible()) {
    ScrollBy(0, WheelScrollPixels(delta, m_nItemHeight, RowsRect().Height()));
    Invalidate();
  }
  // Reported as handled even when nothing scrolled, so the wheel message goes no further.
  return TRUE;
}

// ---- painting ----

void CSkinListCtrl::OnPaint() {
  // Made before the early returns: it marks the window as painted, and without it Windows would
  // keep sending WM_PAINT.
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  CDC mem;
  CBitmap bitmap;
  if (!mem.CreateCompatibleDC(&paint) ||
      !bitmap.CreateCompatibleBitmap(&paint, client.Width(), client.Height()))
    return;
  CBitmap* oldBitmap = mem.SelectObject(&bitmap);
  mem.SetStretchBltMode(HALFTONE);

  // Comes before RowsRect is read, because showing or hiding a bar changes the area the rows get.
  UpdateScrollBars();
  mem.FillSolidRect(&client, Look().background);

  // The rows from the first visible one until the first outside the area
  // being painted.
  CRect rows = RowsRect();
  CRect area;
  area.IntersectRect(&rows, &paint.m_ps.rcPaint);
  if (!area.IsRectEmpty() && m_nItemHeight > 0) {
    // The clip keeps partly scrolled rows off the header and the bars. Restoring the state lifts
    // it again, so the bars can be drawn afterwards.
    const int saved = mem.SaveDC();
    mem.IntersectClipRect(&area);
    CFont* oldFont = mem.SelectObject(&m_font);
    mem.SetBkMode(TRANSPARENT);
    Gdiplus::Graphics g(mem.GetSafeHdc());
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    // An offset of -45 with rows 20 high starts at row 45 / 20 = 2, the first one still partly in
    // view, so a long list costs no time for the rows scrolled past.
    for (int i = std::max(0, -m_nVOffset / m_nItemHeight); i < GetItemCount(); ++i) {
      const CRect rc = RowRect(i);
      if (rc.top >= area.bottom) break;
      if (rc.bottom <= area.top) continue;
      // The selected look wins when the pointer is also over that row.
      CImageEx* look = i == m_nSelectedItem ? m_pSelectedImage
                       : i == m_nHoverItem  ? m_pHoverImage
                                            : nullptr;
      if (look && !look->IsNull()) look->Draw(mem, rc);
      DrawCells(mem, g, i, rc);
    }
    mem.SelectObject(oldFont);
    mem.RestoreDC(saved);
  }
  m_hBar.Draw(mem);
  m_vBar.Draw(mem);

  paint.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the device context before it is destroyed, which happens first as the
  // function ends.
  mem.SelectObject(oldBitmap);
}

void CSkinListCtrl::DrawCellText(CDC& dc, const SkinListCell& cell, CRect rc, COLORREF colour) {
  dc.SetTextColor(colour);
  dc.DrawText(cell.strText, &rc, UINT(cell.nFormat) | kTextFlags);
}

void CSkinListCtrl::DrawCells(CDC& dc, Gdiplus::Graphics& g, int row, const CRect& rc) {
  const Row& cells = *m_rows[size_t(row)];
  // Without pictures, the first cell always shows its text, while the further cells, which hold
  // the actions, show theirs just on the selected or hovered row.
  const bool active = row == m_nSelectedItem || row == m_nHoverItem;
  int x = m_nHOffset;
  for (size_t c = 0; c < cells.size() && c < m_columns.size(); ++c) {
    const SkinListCell& cell = *cells[c];
    const CRect cellRc(x, rc.top, x + m_columns[c]->nWidth, rc.bottom);
    if (cell.pImage) {
      // A row with pictures shows its first cell only, the picture after
      // the text; the other cells take no room.
      if (c != 0) continue;
      DrawCellText(dc, cell, cellRc, kActionText);
      const int textWidth = dc.GetTextExtent(cell.strText).cx;
      // The picture starts 3 pixels after the text and is centred in the row: a height of 20 and a
      // picture of 16 put it (20 - 16 + 1) / 2 = 2 pixels down. The added 1 rounds an odd gap up.
      g.DrawImage(cell.pImage, cellRc.left + textWidth + 3,
                  rc.top + (m_nItemHeight - m_szImage.cy + 1) / 2, m_szImage.cx, m_szImage.cy);
    } else if (c == 0) {
      DrawCellText(dc, cell, cellRc, kNameText);
    } else if (active) {
      DrawCellText(dc, cell, cellRc, kActionText);
    }
    x = cellRc.right;
  }
}

// ---- mouse and keys ----

BOOL CSkinListCtrl::PreTranslateMessage(MSG* msg) {
  if (m_toolTip.m_hWnd && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST)
    m_toolTip.RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

// Matches what DrawCells shows: a row whose first cell has a picture displays no action cells, so
// it gets no hand cursor.
bool CSkinListCtrl::WantsHand(int row, int column) const {
  const SkinListCell* first = Cell(row, 0);
  return column >= 1 && first && !first->pImage;
}

void CSkinListCtrl::OnMouseMove(UINT flags, CPoint pt) {
  // Windows sends WM_MOUSELEAVE once per request, so it is asked for once each time the pointer
  // enters; OnMouseLeave clears the flag for the next visit.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    m_bTracking = TrackMouseEvent(&tme);
  }
  int hover = -1;
  if (RowsRect().PtInRect(pt)) {
    hover = HitRow(pt);
    if (hover >= 0 && WantsHand(hover, HitColumn(hover, pt)))
      ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
  }
  if (hover != m_nHoverItem) {
    m_nHoverItem = hover;
    Invalidate();
  }
  m_vBar.OnMouseMove(flags, pt.x, pt.y);
  m_hBar.OnMouseMove(flags, pt.x, pt.y);
}

void CSkinListCtrl::OnMouseLeave() {
  m_bTracking = FALSE;
  if (m_nHoverItem != -1) {
    m_nHoverItem = -1;
    Invalidate();
  }
  m_vBar.OnMouseLeave();
  m_hBar.OnMouseLeave();
}

void CSkinListCtrl::OnLButtonDown(UINT flags, CPoint pt) {
  SetFocus();
  // With the capture held, the button's release and the moves of a thumb drag still arrive when
  // the pointer has left the window.
  SetCapture();
  m_bPressedOnRow = false;
  if (RowsRect().PtInRect(pt)) {
    m_bPressedOnRow = HitRow(pt) >= 0;
    OnRowsLButtonDown(pt);
  }
  m_vBar.OnLButtonDown(flags, pt.x, pt.y);
  m_hBar.OnLButtonDown(flags, pt.x, pt.y);
}

void CSkinListCtrl::OnRowsLButtonDown(CPoint pt) {
  const int before = m_nSelectedItem;
  // A click below the last row gives -1 and so clears the selection; column and data then come out
  // as -1 and null, and the handler is not called.
  m_nSelectedItem = HitRow(pt);
  // The cell drawn under the pointer, before making the row visible moves it.
  const int column = HitColumn(m_nSelectedItem, pt);
  MakeVisible(m_nSelectedItem);
  const char* data = GetItemData(m_nSelectedItem, 0);
  if ((column == 1 || column == 2) && data && *data) {
    // The confirmation runs a modal loop in which the periodic refresh may
    // replace every row: the view gets an id that outlives the row.
    const std::string userId(data);
    OprateActor(userId.c_str(), column);
  }
  Invalidate();
  // Compared after the handler has run, so a selection it moved, by deleting a row for instance,
  // counts as well. A click on the row already selected sends nothing.
  if (m_nSelectedItem != before) Notify(LVN_ITEMCHANGED);
}

void CSkinListCtrl::OnLButtonUp(UINT flags, CPoint pt) {
  // Releasing sends WM_CAPTURECHANGED at once, so the bars hear that the capture is gone before
  // they hear of the button.
  if (GetCapture() == this) ReleaseCapture();
  if (m_bPressedOnRow) Invalidate();
  m_bPressedOnRow = false;
  m_vBar.OnLButtonUp(flags, pt.x, pt.y);
  m_hBar.OnLButtonUp(flags, pt.x, pt.y);
}

void CSkinListCtrl::OnLButtonDblClk(UINT, CPoint pt) {
  if (RowsRect().PtInRect(pt)) OnRowsDoubleClick(pt);
}

// Windows sends this message in place of the second button-down, so a double click calls the actor
// handler at most once, from its first press.
void CSkinListCtrl::OnRowsDoubleClick(CPoint pt) {
  m_nSelectedItem = HitRow(pt);
  MakeVisible(m_nSelectedItem);
  Invalidate();
  Notify(NM_DBLCLK);
}

void CSkinListCtrl::OnRButtonDown(UINT, CPoint pt) {
  SetFocus();
  if (RowsRect().PtInRect(pt)) OnRowsRButtonDown(pt);
}

void CSkinListCtrl::OnRowsRButtonDown(CPoint pt) {
  // A right click selects the row first, so the parent can act on it when NM_RCLICK arrives; no
  // LVN_ITEMCHANGED goes out for the change.
  m_nSelectedItem = HitRow(pt);
  MakeVisible(m_nSelectedItem);
  Invalidate();
  Notify(NM_RCLICK);
}

void CSkinListCtrl::OnTimer(UINT_PTR id) {
  m_vBar.OnTimer(id);
  m_hBar.OnTimer(id);
}

void CSkinListCtrl::OnCaptureChanged(CWnd* gaining) {
  m_vBar.OnCaptureChanged(gaining ? gaining->m_hWnd : nullptr);
  m_hBar.OnCaptureChanged(gaining ? gaining->m_hWnd : nullptr);
}

LRESULT CSkinListCtrl::OnCancelMode(WPARAM, LPARAM) {
  m_vBar.OnCancelMode();
  m_hBar.OnCancelMode();
  return 0;
}

void CSkinListCtrl::OnKeyDown(UINT key, UINT, UINT) {
  if (GetItemCount() == 0) return;
  OnListKey(key);
}

// The selection stops at both ends without wrapping. With nothing selected, Down picks row 0 and
// Up changes nothing. Home, End, Left and Right just bring the selected row back into view. The
// parent is not notified of a move by key.
void CSkinListCtrl::OnListKey(UINT key) {
  switch (key) {
    case VK_UP:
      if (m_nSelectedItem > 0) --m_nSelectedItem;
      break;
    case VK_DOWN:
      if (m_nSelectedItem < GetItemCount() - 1) ++m_nSelectedItem;
      break;
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
      break;
    default:
      return;
  }
  MakeVisible(m_nSelectedItem);
  Invalidate();
}

// ---- lifecycle ----

int CSkinListCtrl::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  const SkinListLook& look = Look();
  // OnDestroy keeps the font, so a window created again for the same object reuses it.
  if (!m_font.GetSafeHandle())
    m_font.CreateFont(look.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0x20, L"微软雅黑");

  m_vBar.Create(m_hWnd, kVertBarId, nullptr, kVertTimer, FALSE, FALSE);
  m_vBar.SetBkImages(look.vertBk, look.vertBk, look.vertBk, look.vertBk);
  if (look.upArrow[0]) {
    m_vBar.SetFirstArrowImages(look.upArrow[0], look.upArrow[1], look.upArrow[2], look.upArrow[0]);
    m_vBar.SetSecondArrowImages(look.downArrow[0], look.downArrow[1], look.downArrow[2],
                                look.downArrow[0]);
  }
  const RECT vertMargins{0, 1, 0, 1};
  m_vBar.SetThumbImages(look.vertThumb, look.vertThumb, look.vertThumb, look.vertThumb,
                        &vertMargins);
  m_vBar.ShowFirstArrow(FALSE);
  m_vBar.ShowSecondArrow(FALSE);

  m_hBar.Create(m_hWnd, kHorzBarId, nullptr, kHorzTimer, TRUE, FALSE);
  m_hBar.SetBkImages(L"ScrollBar\\scrollbar_horz_bkg.png", L"ScrollBar\\scrollbar_horz_bkg.png",
                     L"ScrollBar\\scrollbar_horz_bkg.png", L"ScrollBar\\scrollbar_horz_bkg.png");
  m_hBar.SetFirstArrowImages(
      L"ScrollBar\\scrollbar_arrowleft_normal.png", L"ScrollBar\\scrollbar_arrowleft_highlight.png",
      L"ScrollBar\\scrollbar_arrowleft_down.png", L"ScrollBar\\scrollbar_arrowleft_normal.png");
  m_hBar.SetSecondArrowImages(L"ScrollBar\\scrollbar_arrowright_normal.png",
                              L"ScrollBar\\scrollbar_arrowright_highlight.png",
                              L"ScrollBar\\scrollbar_arrowright_down.png",
                              L"ScrollBar\\scrollbar_arrowright_normal.png");
  const RECT horzMargins{1, 0, 1, 0};
  m_hBar.SetThumbImages(L"ScrollBar\\scrollbar_horzbar_normal.png",
                        L"ScrollBar\\scrollbar_horzbar_highlight.png",
                        L"ScrollBar\\scrollbar_horzbar_down.png",
                        L"ScrollBar\\scrollbar_horzbar_normal.png", &horzMargins);
  m_hBar.ShowFirstArrow(FALSE);
  m_hBar.ShowSecondArrow(FALSE);

  // The object may be given a second window; indexes and offsets from the first must not carry
  // over.
  m_nSelectedItem = m_nHoverItem = -1;
  m_nHOffset = m_nVOffset = 0;

  // Skinned and ready for the owner-draw messages; nothing fills or shows it.
  m_menu.CreateMenu();
  m_menu.SetBgImages(L"Menu\\menu_left_bg.png", L"Menu\\menu_right_bg.png");
  m_menu.SetSelectedImage(L"Menu\\menu_selected.png");
  m_menu.SetSeparatorImage(L"Menu\\menu_separtor.png");
  m_menu.SetArrowImage(L"Menu\\menu_arrow.png");
  m_menu.SetCheckImage(L"Menu\\menu_check.png");
  m_menu.SetTextColor(RGB(0x00, 0x14, 0x23));  // COLORREF 0x231400
  m_menu.SetSelectedTextColor(RGB(0xFE, 0xFE, 0xFE));

  // Tips never get a text, so nothing shows; the control is kept ready.
  if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
    m_toolTip.SetMaxTipWidth(500);
    m_toolTip.Activate(TRUE);
  }
  return 0;
}

void CSkinListCtrl::OnSize(UINT, int, int) {
  // This just places the bars that are visible now; whether they are still needed, and their
  // ranges, is settled in the repaint asked for next.
  LayoutScrollBars();
  Invalidate();
}

void CSkinListCtrl::OnDestroy() {
  m_vBar.Destroy();
  m_hBar.Destroy();
  m_menu.Destroy();
  ReleaseSkinImage(&m_pHoverImage);
  ReleaseSkinImage(&m_pSelectedImage);
  // The rows and columns go with the window, so a list created again starts empty and needs its
  // columns inserted anew.
  DeleteAllColumns();
  if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
  CWnd::OnDestroy();
}
