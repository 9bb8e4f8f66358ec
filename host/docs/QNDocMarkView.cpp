/*
 * Runs the strip of marking tools, colour swatches, page buttons and zoom buttons that goes with a
 * document page. The strip keeps the shown document's id, page and page count, while the tool, its
 * colour and width and the zoom factor are read from and set on the content view, which is looked
 * up at each use. A page turn is written to the document's shared record and then posted to the
 * view manager as a request to show the page. Tables at the top tie control ids, palette indexes
 * and picker items together by position, so they must change in step.
 */
#include "QNDocMarkView.h"

#include <cstring>
#include <string>

#include "CanvasStatic.h"
#include "DocMessages.h"
#include "DocText.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNDocContentView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"
#include "WndMessages.h"

namespace {
constexpr char kTag[] = "CQNDocMarkView";
constexpr int kButtonSize = 24;
// The row from the left: its first button's place and the step to the next.
constexpr int kRowLeft = 12, kRowStep = 44;
constexpr int kToolCount = 7;  // the six tools and clear
// The group on the right: next, the page count and the page labels,
// previous, a gap, zoom in, fitted size and zoom out 12 apart.
constexpr int kCountWidth = 30, kPageWidth = 24, kZoomGap = 46, kZoomStep = 12;
// Adds up the steps Layout takes from the right edge: 24 + 30 + 24 + 24 + 46 + 72 + 24 = 244
// pixels. A change to the spacing there has to be made here too, or LeastWidth goes wrong.
constexpr int kRightGroupWidth = kButtonSize + kCountWidth + kPageWidth + kButtonSize + kZoomGap +
                                 3 * kButtonSize + 2 * kZoomStep;
constexpr int kPickerWidth = 246, kPickerHeight = 37, kTextPickerOffset = 180;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// The swatches: colour, palette index, handler name.
struct SwatchSpec {
  UINT id;
  COLORREF colour;
  int index;
  const char* handler;
};
// Entry i belongs to m_swatches[i], and index must be the place of the same colour in kPalette:
// red is 13, yellow 6, blue 8 and green 7. OnColorSelected uses that index to find the swatch for
// a colour chosen in the picker.
constexpr SwatchSpec kSwatches[] = {
    {CQNDocMarkView::IDC_RED, RGB(251, 56, 56), 13, "OnRedButtonClick"},
    {CQNDocMarkView::IDC_YELLOW, RGB(247, 136, 58), 6, "OnYellowButtonClick"},
    {CQNDocMarkView::IDC_BLUE, RGB(56, 90, 211), 8, "OnBlueButtonClick"},
    {CQNDocMarkView::IDC_GREEN, RGB(48, 132, 48), 7, "OnGreenButtonClick"},
};

// The index is the one the picker reports. Places 0 to 2 stand for widths and hold no real colour;
// the 16 colours start at 3.
constexpr COLORREF kPalette[CQNDocMarkView::kPaletteSize] = {
    0, 0, 0,  // the pen widths
    RGB(0, 0, 0),       RGB(128, 128, 128), RGB(128, 0, 0),    RGB(247, 136, 58),
    RGB(48, 132, 48),   RGB(56, 90, 211),   RGB(128, 0, 128),  RGB(0, 153, 153),
    RGB(255, 255, 255), RGB(192, 192, 192), RGB(251, 56, 56),  RGB(255, 255, 0),
    RGB(153, 204, 0),   RGB(56, 148, 228),  RGB(243, 27, 243), RGB(22, 220, 220),
};
}  // namespace

// The image buttons in the order they stand, with their icons (pointer out,
// and pointer in or pressed) under res/icon.
struct CQNDocMarkView::ButtonSpec {
  UINT id;
  const wchar_t* tooltip;
  int iconOut, iconIn;
};

// Entry i describes m_buttons[i], and ToolButton depends on that pairing. The place on the strip
// comes from the ids listed in Layout, so a new button needs an entry here, an element in
// m_buttons and a position there.
const CQNDocMarkView::ButtonSpec CQNDocMarkView::kButtons[] = {
    {IDC_PEN, L"画笔", 5001, 5021},      {IDC_RECTANGLE, L"矩形", 5002, 5022},
    {IDC_ROUND, L"圆", 5003, 5023},      {IDC_LINE, L"直线", 5004, 5024},
    {IDC_FONT, L"文字", 5005, 5025},     {IDC_ERASE, L"擦除", 5006, 5026},
    {IDC_CLEAR, L"清除", 5007, 5027},    {IDC_PREV, L"前一页", 5008, 5028},
    {IDC_NEXT, L"下一页", 5009, 5029},   {IDC_ZOOM_IN, L"放大", 5010, 5030},
    {IDC_ZOOM_OUT, L"缩小", 5011, 5031}, {IDC_ZOOM_100, L"还原", 5012, 5032},
};

// An index outside the palette gives 0, which is black, as do the three width places.
COLORREF CQNDocMarkView::PaletteColor(int index) {
  return index >= 0 && index < kPaletteSize ? kPalette[index] : 0;
}

BEGIN_MESSAGE_MAP(CQNDocMarkView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_DOC_MARK_SHOW_DOC, OnShowDocContent)
ON_MESSAGE(WM_MARK_COLOR_SELECTED, OnMarkColorSelected)
ON_BN_CLICKED(IDC_PEN, OnPicPenButtonClick)
ON_BN_CLICKED(IDC_RECTANGLE, OnPicRectangleButtonClick)
ON_BN_CLICKED(IDC_ROUND, OnPicRoundButtonClick)
ON_BN_CLICKED(IDC_LINE, OnPicLineButtonClick)
ON_BN_CLICKED(IDC_FONT, OnPicFontButtonClick)
ON_BN_CLICKED(IDC_ERASE, OnPicEraseButtonClick)
ON_BN_CLICKED(IDC_CLEAR, OnPicClearButtonClick)
ON_BN_CLICKED(IDC_PREV, OnPicPrevButtonClick)
ON_BN_CLICKED(IDC_NEXT, OnPicNextButtonClick)
ON_BN_CLICKED(IDC_ZOOM_IN, OnPicZoomInButtonClick)
ON_BN_CLICKED(IDC_ZOOM_OUT, OnPicZoomOutButtonClick)
ON_BN_CLICKED(IDC_ZOOM_100, OnPicZoom100ButtonClick)
ON_BN_CLICKED(IDC_RED, OnRedButtonClick)
ON_BN_CLICKED(IDC_YELLOW, OnYellowButtonClick)
ON_BN_CLICKED(IDC_BLUE, OnBlueButtonClick)
ON_BN_CLICKED(IDC_GREEN, OnGreenButtonClick)
END_MESSAGE_MAP()

CQNDocMarkView::CQNDocMarkView() : m_markDocId(new char[ShareDocInfo::kTextSize]()) {
  // The font and brush are members because the labels and OnCtlColor hand out their handles and go
  // on using them while the window lives.
  m_font.CreateFont(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  m_brush.CreateSolidBrush(kBackground);
}

CQNDocMarkView::~CQNDocMarkView() {
  // The window has to go here, while the object is still a CQNDocMarkView: in the base destructor
  // this class's OnDestroy would no longer be reached.
  if (m_hWnd) DestroyWindow();
}

BOOL CQNDocMarkView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

// Null while no content view is registered, so callers test the result at each use and do not
// store it.
CQNDocContentView* CQNDocMarkView::PageView() { return Mgr()->GetDocContentView(); }

int CQNDocMarkView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  // The frame is stripped whatever style CreatePane was given; SWP_FRAMECHANGED makes the window
  // work out its client area again.
  ModifyStyle(WS_BORDER | WS_CAPTION | WS_THICKFRAME, 0, SWP_FRAMECHANGED);
  Mgr()->SetDocMarkView(this);
  CreateControls();
  BuildPickerItems();
  return 0;
}

void CQNDocMarkView::OnDestroy() {
  // Registration is undone first, so that nobody gets this view from the manager while it is being
  // taken down. Queued document messages are dropped while the window handle is still valid, and
  // the picker goes before the base class finishes.
  CQNWndMgr::Withdraw(this);
  doccopy::DropQueuedDocMessages(m_hWnd);
  if (m_picker && m_picker->m_hWnd) m_picker->DestroyWindow();
  m_picker.reset();
  CWnd::OnDestroy();
}

void CQNDocMarkView::CreateControls() {
  // A placeholder: the controls are created on top of each other at the origin and get their
  // places from Layout when the window is sized.
  const CRect none(0, 0, kButtonSize, kButtonSize);
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    CButtonST& b = m_buttons[i];
    // A control that already has a window is left alone, so a second call creates just what is
    // absent.
    if (b.m_hWnd) continue;
    b.Create(L"", WS_CHILD | WS_VISIBLE, none, this, kButtons[i].id);
    for (BYTE state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                       CButtonST::BTNST_COLOR_BK_FOCUS})
      b.SetColor(state, kBackground);
    b.SetIcon(kButtons[i].iconIn, kButtons[i].iconOut);
    b.SetTooltipText(kButtons[i].tooltip);
  }
  for (size_t i = 0; i < std::size(kSwatches); ++i) {
    CColorButton& s = m_swatches[i];
    if (s.m_hWnd) continue;
    s.Create(L"", WS_CHILD | WS_VISIBLE, none, this, kSwatches[i].id);
    s.SetColors(kSwatches[i].colour);
  }
  // The first swatch, red, is shown as chosen at the start. This marks the swatch alone and sets
  // no colour on the content view.
  m_swatches[0].SetSelected(true);
  for (CStatic* label : {&m_currentPageLabel, &m_pageCountLabel}) {
    if (label->m_hWnd) continue;
    label->Create(L"", WS_CHILD | WS_VISIBLE | SS_CENTER, none, this,
                  label == &m_currentPageLabel ? IDC_CURRENT_PAGE : IDC_PAGE_COUNT);
    label->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
  }
  UpdateLabels();
}

void CQNDocMarkView::BuildPickerItems() {
  // The order of the pictures follows kPalette: 17 to 19 are the three widths at places 0 to 2,
  // then 1 to 16 are the colours at places 3 to 18. Picture 11, for example, stands at place 13,
  // the red of the swatch.
  m_pickerItems.clear();
  const std::wstring dir = GetExeDirectory();
  // Wide text put together as it is: a wide format's "%s" takes narrow text
  // here, which made every path a bare "/" and the picker blank.
  for (int n : {17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
    m_pickerItems.push_back((dir + L"color/color_" + std::to_wstring(n) + L".bmp").c_str());
}

// Null for an id outside the table. A result that is not null may still have no window yet, which
// is why callers that change its state also test m_hWnd.
CButtonST* CQNDocMarkView::ToolButton(UINT id) {
  for (size_t i = 0; i < std::size(kButtons); ++i)
    if (kButtons[i].id == id) return &m_buttons[i];
  return nullptr;
}

CColorButton* CQNDocMarkView::Swatch(UINT id) {
  for (size_t i = 0; i < std::size(kSwatches); ++i)
    if (kSwatches[i].id == id) return &m_swatches[i];
  return nullptr;
}

// A picker whose window has been closed counts as none, though its object may still be held;
// OpenPicker then replaces it.
CQNColorSelectDlg* CQNDocMarkView::Picker() const {
  return m_picker && m_picker->m_hWnd ? m_picker.get() : nullptr;
}

// ---- layout and paint ----

void CQNDocMarkView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout(cx);
}

void CQNDocMarkView::Layout(int cx) {
  auto place = [](CWnd& w, int x, int y, int width, int height) {
    // A size change can come before the controls exist, since OnCreate alters the frame ahead of
    // CreateControls. Moves are made without repainting; the Invalidate at the end draws the strip
    // once.
    if (w.m_hWnd) w.MoveWindow(x, y, width, height, FALSE);
  };
  // From the left: the six tools and clear, then the swatches, 44 apart.
  int x = kRowLeft;
  // Ties the count used by LeastWidth to the seven ids listed below.
  static_assert(kToolCount == 7);
  for (UINT id : {IDC_PEN, IDC_RECTANGLE, IDC_ROUND, IDC_LINE, IDC_FONT, IDC_ERASE, IDC_CLEAR}) {
    place(*ToolButton(id), x, 15, kButtonSize, kButtonSize);
    x += kRowStep;
  }
  for (CColorButton& s : m_swatches) {
    place(s, x, 15, kButtonSize, kButtonSize);
    x += kRowStep;
  }
  // From the right: next, the count, the page, previous, then zoom.
  x = cx - kButtonSize;
  place(*ToolButton(IDC_NEXT), x, 18, kButtonSize, kButtonSize);
  x -= kCountWidth;
  place(m_pageCountLabel, x, 20, kCountWidth, 22);
  x -= kPageWidth;
  place(m_currentPageLabel, x, 20, kPageWidth, 22);
  x -= kButtonSize;
  place(*ToolButton(IDC_PREV), x, 18, kButtonSize, kButtonSize);
  x -= kZoomGap + kButtonSize;
  place(*ToolButton(IDC_ZOOM_IN), x, 18, kButtonSize, kButtonSize);
  x -= kZoomStep + kButtonSize;
  place(*ToolButton(IDC_ZOOM_100), x, 18, kButtonSize, kButtonSize);
  x -= kZoomStep + kButtonSize;
  place(*ToolButton(IDC_ZOOM_OUT), x, 18, kButtonSize, kButtonSize);
  Invalidate(FALSE);
}

int CQNDocMarkView::LeastWidth(bool allSwatches) {
  // With all four swatches this gives 12 + 11 * 44 + 244 = 740, and with two 12 + 9 * 44 + 244 =
  // 652. At 740 the last swatch ends at 476 and zoom out starts at 496; below the least width the
  // left row and the right group run into each other.
  const int shownLeft = kToolCount + (allSwatches ? 4 : 2);
  // The row's last button and the step's gap after it, then the right group.
  return kRowLeft + shownLeft * kRowStep + kRightGroupWidth;
}

void CQNDocMarkView::ShowSmallSwatches(bool show) {
  // Blue and green are the last two swatches in the row, so hiding them leaves no hole and frees
  // the 88 pixels that LeastWidth(false) leaves out.
  for (UINT id : {IDC_BLUE, IDC_GREEN})
    if (CColorButton* s = Swatch(id); s && s->m_hWnd) s->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CQNDocMarkView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
}

HBRUSH CQNDocMarkView::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  // The current page number is drawn in red and other text in white. The returned brush must
  // outlive this call, so it is the member brush and not a local one.
  const int id = wnd ? wnd->GetDlgCtrlID() : 0;
  dc->SetTextColor(id == IDC_CURRENT_PAGE ? RGB(255, 0, 0) : RGB(255, 255, 255));
  dc->SetBkColor(kBackground);
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

void CQNDocMarkView::UpdateLabels() {
  // Page 3 of 12 reads "3" and "/12" in two labels, which lets OnCtlColor colour the page number
  // by itself.
  CString text;
  text.Format(L"%d", m_currentDocPage);
  if (m_currentPageLabel.m_hWnd) m_currentPageLabel.SetWindowText(text);
  text.Format(L"/%d", m_nPageCount);
  if (m_pageCountLabel.m_hWnd) m_pageCountLabel.SetWindowText(text);
}

// ---- pages and tools ----

void CQNDocMarkView::UnselectTools() {
  // Counts on the six tool ids being consecutive from IDC_PEN to IDC_ERASE. Clear is left out
  // because it is an action and does not stay pressed.
  for (UINT id = IDC_PEN; id <= IDC_ERASE; ++id)
    if (CButtonST* b = ToolButton(id); b && b->m_hWnd) b->SetCheck(BST_UNCHECKED);
}

void CQNDocMarkView::UpdatePageAndTools() {
  UpdateLabels();
  UnselectTools();
  CQNDocContentView* page = PageView();
  // Without a content view the tool is -1, and for a value outside 0 to 5 no button is checked.
  const int tool = page ? page->GetToolType() : -1;
  if (tool >= 0 && tool <= 5)
    if (CButtonST* b = ToolButton(IDC_PEN + UINT(tool)); b && b->m_hWnd) b->SetCheck(BST_CHECKED);
}

void CQNDocMarkView::ResetPageInfo() {
  // With page and count both at 1, TurnPage refuses either direction until a document's own
  // numbers are taken in.
  m_currentDocPage = 1;
  m_nPageCount = 1;
  UpdateLabels();
  UnselectTools();
  OnPicZoom100ButtonClick();
}

LRESULT CQNDocMarkView::OnShowDocContent(WPARAM, LPARAM lp) {
  // The id arrives as a heap string in lParam, and taking it into the unique_ptr frees it on each
  // way out, including the early return for an empty id.
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (!id || id->empty()) return 0;
  doctext::CopyBounded(m_markDocId.get(), ShareDocInfo::kTextSize, id->c_str());
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnShowDocContent docId = %s", m_markDocId.get());
  if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_markDocId.get())) {
    m_currentDocPage = doc->currentPage;
    m_nPageCount = doc->pageCount;
    UpdatePageAndTools();
  }
  return 0;
}

// Applies a page turn received as a message, unlike TurnPage, which serves the local buttons. With
// page "3" and hasstroke "1" the record gets currentPage 3, remoteDriven 1 and hasServerMarks 1.
// Without a stroke the marks flag keeps its value, and a document with no record is not posted for
// showing.
void CQNDocMarkView::TurnShareFile(const FlatMap& action) {
  const std::string docid = doctext::Value(action, "docid");
  doctext::CopyBounded(m_markDocId.get(), ShareDocInfo::kTextSize, docid.c_str());
  m_currentDocPage = doctext::DecimalPrefix(doctext::Value(action, "page"));
  const bool stroke = doctext::Value(action, "hasstroke") == "1";
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "TurnShareFile m_markDocId = %s, m_currentDocPage = %d",
                 m_markDocId.get(), m_currentDocPage);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_markDocId.get());
  if (!doc) return;
  doc->currentPage = m_currentDocPage;
  doc->remoteDriven = 1;
  if (stroke) doc->hasServerMarks = 1;
  CQNDocViewMgr::GetInstance()->PostShowDocContent(m_markDocId.get(), false, false, true);
}

void CQNDocMarkView::TurnPage(int step, const char* handler) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s m_markDocId = %s, m_currentDocPage = %d", handler,
                 m_markDocId.get(), m_currentDocPage);
  // Stops at both ends: on page 1 a step of -1 does nothing, and on page 5 of 5 a step of +1 does
  // nothing.
  if (step < 0 ? m_currentDocPage <= 1 : m_currentDocPage >= m_nPageCount) return;
  if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_markDocId.get())) {
    m_currentDocPage += step;
    doc->currentPage = m_currentDocPage;
    // Marks the turn as made here; TurnShareFile sets the same field to 1.
    doc->remoteDriven = 0;
  }
  CQNDocViewMgr::GetInstance()->PostShowDocContent(m_markDocId.get(), false, false, true);
}

void CQNDocMarkView::OnPicPrevButtonClick() { TurnPage(-1, "OnPicPrevButtonClick"); }
void CQNDocMarkView::OnPicNextButtonClick() { TurnPage(1, "OnPicNextButtonClick"); }

// The tool number is also the button's distance from IDC_PEN: 0 pen, 1 rectangle, 2 round, 3 line,
// 4 text, 5 erase. Without a content view the checked button stays as it was, so the strip does
// not show a tool that nobody took.
void CQNDocMarkView::SelectTool(int tool, const char* handler) {
  CQNDocContentView* page = PageView();
  if (!page) return;
  page->SetToolType(tool);
  UnselectTools();
  if (CButtonST* b = ToolButton(IDC_PEN + UINT(tool)); b && b->m_hWnd) b->SetCheck(BST_CHECKED);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s", handler);
}

void CQNDocMarkView::OpenPicker(BYTE mode, int xOffset) {
  CQNDocContentView* page = PageView();
  if (!page) return;
  const int tool = page->GetToolType();
  if (!Picker()) {
    // Made anew at each opening, so its mode follows the button.
    m_picker = std::make_unique<CQNColorSelectDlg>();
    m_picker->SetMode(mode);
    if (!m_picker->CreatePicker(this)) {
      // A picker that could not be created is dropped at once, so the next click starts afresh.
      m_picker.reset();
      return;
    }
    m_picker->SetItems(m_pickerItems);
    // Opens with the current tool's own colour and size marked, which is why the button handlers
    // select the tool before they open the picker.
    m_picker->SetCurSel(page->GetToolColorIndex(tool), page->GetToolSizeIndex(tool));
  }
  // The picker is placed in screen coordinates, right above the strip. With the strip's corner at
  // (100, 500), the text picker at offset 180 goes to (280, 463), as it is 37 high.
  CRect r;
  GetWindowRect(&r);
  m_picker->MoveWindow(r.left + xOffset, r.top - kPickerHeight, kPickerWidth, kPickerHeight);
  m_picker->ShowWindow(SW_SHOW);
}

void CQNDocMarkView::OnPicPenButtonClick() {
  SelectTool(0, "OnPicPenButtonClick");
  OpenPicker(0, 0);
}
void CQNDocMarkView::OnPicRectangleButtonClick() { SelectTool(1, "OnPicRectangleButtonClick"); }
void CQNDocMarkView::OnPicRoundButtonClick() { SelectTool(2, "OnPicRoundButtonClick"); }
void CQNDocMarkView::OnPicLineButtonClick() { SelectTool(3, "OnPicLineButtonClick"); }
void CQNDocMarkView::OnPicFontButtonClick() {
  SelectTool(4, "OnPicFontButtonClick");
  OpenPicker(1, kTextPickerOffset);
}
void CQNDocMarkView::OnPicEraseButtonClick() { SelectTool(5, "OnPicEraseButtonClick"); }

void CQNDocMarkView::OnPicClearButtonClick() {
  // Clears the marks on the current canvas and leaves the chosen tool as it is; with no page or
  // canvas there is nothing to do.
  if (CQNDocContentView* page = PageView())
    if (CCanvasStatic* canvas = page->GetCurrentCanvas()) canvas->ClearMarks(true);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnPicClearButtonClick");
}

// ---- colours ----

void CQNDocMarkView::SelectSwatch(UINT id, const char* handler) {
  // One pass both moves the selection to the swatch asked for and finds its entry. The colour then
  // goes to the content view's current tool; without a content view just the swatch changes.
  const SwatchSpec* spec = nullptr;
  for (size_t i = 0; i < std::size(kSwatches); ++i) {
    m_swatches[i].SetSelected(kSwatches[i].id == id);
    if (kSwatches[i].id == id) spec = &kSwatches[i];
  }
  if (CQNDocContentView* page = PageView(); page && spec) {
    page->EnsureToolSettings(page->GetToolType());
    page->SetToolColor(spec->colour, spec->index);
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s", handler);
}

void CQNDocMarkView::OnRedButtonClick() { SelectSwatch(IDC_RED, "OnRedButtonClick"); }
void CQNDocMarkView::OnYellowButtonClick() { SelectSwatch(IDC_YELLOW, "OnYellowButtonClick"); }
void CQNDocMarkView::OnBlueButtonClick() { SelectSwatch(IDC_BLUE, "OnBlueButtonClick"); }
void CQNDocMarkView::OnGreenButtonClick() { SelectSwatch(IDC_GREEN, "OnGreenButtonClick"); }

// Takes a choice from the picker: value is a palette index in modes 0 (pen) and 1 (text), and a
// font size in mode 2.
LRESULT CQNDocMarkView::OnColorSelected(WPARAM mode, LPARAM value) {
  const int index = int(value);
  CQNDocContentView* page = PageView();
  if (index < 0 || !page) return 0;
  const int tool = page->GetToolType();
  // A font size from the text picker's list is for the text tool alone: taken
  // as a palette index it would recolour or resize another tool.
  if (mode == 2) {
    // The size itself is passed as the width, with 0 as the size index.
    if (tool == 4) page->SetToolWidth(index, 0);
    return 0;
  }
  // Guards the kPalette lookup at the end; negative values were turned away above.
  if (index >= kPaletteSize) return 0;
  if (mode == 0)
    for (CColorButton& s : m_swatches) s.SetSelected(false);
  if (index <= 2) {
    // Places 0, 1 and 2 give widths of 2, 4 and 6, and the index is passed along so the picker can
    // mark it at its next opening.
    page->SetToolWidth(2 + 2 * index, index);
    return 0;
  }
  // A pen colour that also has a swatch goes through SelectSwatch, so the strip shows it as
  // chosen: 8 selects blue. A colour without one, such as 14, is set directly below, as are the
  // text picker's colours, which leave the swatches untouched.
  if (mode == 0)
    for (const SwatchSpec& s : kSwatches)
      if (s.index == index) {
        SelectSwatch(s.id, s.handler);
        return 0;
      }
  page->SetToolColor(kPalette[index], index);
  return 0;
}

// ---- zoom ----

void CQNDocMarkView::Zoom(double step, const char* handler) {
  CQNDocContentView* page = PageView();
  if (!page) return;
  const double z = page->GetZoomFactor();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s zoomscale = %f", handler, z);
  // Zooming in is allowed while the whole part is below 4, so 3.95 can still become 4.05 and then
  // stops. Zooming out goes from 0.6 to about 0.5 and stops there; the limit of 0.51 allows for
  // the rounding left by repeated steps of 0.1.
  if (step > 0 ? int(z) < 4 : z > 0.51) CQNDocViewMgr::GetInstance()->SetZoomScale(z + step);
}

void CQNDocMarkView::OnPicZoomInButtonClick() { Zoom(0.1, "OnPicZoomInButtonClick"); }
void CQNDocMarkView::OnPicZoomOutButtonClick() { Zoom(-0.1, "OnPicZoomOutButtonClick"); }

// Fits the page to the view instead of setting a fixed scale. ResetPageInfo calls this too, at
// times when there may be no content view.
void CQNDocMarkView::OnPicZoom100ButtonClick() {
  if (CQNDocContentView* page = PageView()) {
    page->SetRepaintBackground(true);
    page->ZoomToFit();
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnPicZoom100ButtonClick");
}

// Ends text being typed on the current canvas and closes the title bar's popup; each half is
// skipped when its view is absent.
void CQNDocMarkView::CommitTextAndHidePopup() {
  if (CQNDocContentView* page = PageView())
    if (CCanvasStatic* canvas = page->GetCurrentCanvas()) canvas->EndTextInput();
  if (CQNTitleBtnView* buttons = Mgr()->GetTitleBtnView()) buttons->HidePopup();
}

BOOL CQNDocMarkView::PreTranslateMessage(MSG* msg) {
  // Messages for the child buttons pass through here before they are dispatched, so typed text is
  // ended before the click can change the tool, the page or the zoom.
  if (msg->message == WM_LBUTTONDOWN) {
    CommitTextAndHidePopup();
  } else if (msg->message == WM_MOUSEMOVE && m_bReactivate && !Picker()) {
    // Works once per setting of m_bReactivate: the first mouse move activates the top-level window
    // and clears the flag. While the picker is open the flag waits, since activating another
    // window would take the activation from the picker.
    if (CWnd* top = GetTopLevelParent()) top->SetActiveWindow();
    m_bReactivate = 0;
  }
  return CWnd::PreTranslateMessage(msg);
}
