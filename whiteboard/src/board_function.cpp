/*
 * Turns the board window's mouse, keyboard and cursor events into board items and keeps the
 * composed picture current. A press starts a stroke in m_record and m_points, moves draw feedback
 * straight on the window, and the release builds an item from that state and passes it to
 * AddNewItem. Text goes another way: a floating edit lies over the board while the user types, and
 * its content becomes an item when the entry ends. UpdateDC composes the current page and the
 * selection into the locked surface and repaints the window. Attach has to run before any drawing,
 * because it creates the surface and stores the window that the edit is created in.
 */
#include "board_function.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Drastelle.h"
#include "board_window.h"
#include "cursors.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/process.h"

namespace drastelle {

namespace {

// A COLORREF keeps red in its low byte, so this value is pure blue.
constexpr COLORREF kDefaultColour = 0x00FF0000;
constexpr int kDefaultLineWidth = 3;

// Moves a rectangle to the origin and keeps its size: {100, 50, 900, 650} becomes {0, 0, 800,
// 600}.
RECT ZeroBased(RECT r) { return RECT{0, 0, r.right - r.left, r.bottom - r.top}; }

// The kinds recorded as a list of points; the other drag kinds need only the two corners in
// m_record.rect.
bool IsPenKind(int tool) { return tool == kKindAlphaPen || tool == kKindPen || tool == kKindArrow; }

// Selects a GDI object by handle for the life of the scope.
struct Selected {
  // With a null object nothing is selected and nothing is restored, so drawing goes on with
  // whatever the DC already holds.
  Selected(HDC dc, HGDIOBJ obj) : dc(dc), old(obj ? ::SelectObject(dc, obj) : nullptr) {}
  ~Selected() {
    if (old) ::SelectObject(dc, old);
  }
  HDC dc;
  HGDIOBJ old;
};

}  // namespace

HCURSOR LoadBoardCursor(const char* name) {
  // The program folder may hold any character: widened as UTF-8, not byte by byte.
  std::string path = winbase::ProgramFolder() + "/res/cursor/" + name;
  return ::LoadCursorFromFileW(winbase::Utf8ToWide(path).c_str());
}

CFunction::CFunction() {
  m_pages.m_current = 0;
  m_textTracker.m_nStyle = CRectTracker::dottedLine | CRectTracker::resizeOutside;
  m_textTracker.m_rect.SetRectEmpty();
  m_textTracker.m_nHandleSize = 5;
  // m_record has no initialisers of its own, so it is zeroed before the defaults go in.
  std::memset(&m_record, 0, sizeof(m_record));
  m_record.color = kDefaultColour;
  m_record.lineWidth = kDefaultLineWidth;
  m_record.kind = kKindPen;
  LOGFONTW lf{};
  lf.lfHeight = 20;
  lf.lfWeight = 400;
  static const char16_t kFace[] = u"Fixedsys";
  // Copies the terminating zero as well, since sizeof counts it.
  std::memcpy(m_textBlock.font.lfFaceName, kFace, sizeof(kFace));
  m_textBlock.font.lfHeight = lf.lfHeight;
  m_textBlock.font.lfWeight = lf.lfWeight;
  char temp[261] = {};
  // GetTempPath ends its result with a separator, which SaveBoardAsBmp relies on when it appends
  // the file name directly.
  if (::GetTempPathA(sizeof(temp) - 1, temp)) m_tempFolder = temp;
  // Comes last because the pen is built from the kind, colour and width set above.
  CreateCurrentPen();
}

// The edit goes before its font, which must outlive the control using it. The header only forward
// declares CFloatingEdit, so this destructor has to stay where the full type is known.
CFunction::~CFunction() {
  if (m_pEdit && m_pEdit->GetSafeHwnd()) m_pEdit->DestroyWindow();
  m_pEdit.reset();
  if (m_hEditFont) ::DeleteObject(m_hEditFont);
  if (m_hPen) ::DeleteObject(m_hPen);
  m_surface.ReleaseLocked();
}

// May be called again: cursors already loaded are kept, and one that failed to load is tried once
// more. A null or empty owner leaves the earlier name in the record.
void CFunction::InitWorkspace(const wchar_t* owner) {
  // Cursor files ship beside the program; the current folder is whatever the
  // host happens to run in. Loaded once: each load would leak the previous one.
  if (!m_hPenCursor) m_hPenCursor = LoadBoardCursor("PenCursor.cur");
  if (!m_hDelCursor) m_hDelCursor = LoadBoardCursor("DelCursor.cur");
  if (!m_hCrossCursor) m_hCrossCursor = ::LoadCursorW(nullptr, IDC_CROSS);
  if (owner && *owner) {
    char ansi[kOwnerSize] = {};
    ::WideCharToMultiByte(CP_ACP, 0, owner, -1, ansi, kOwnerChars, nullptr, nullptr);
    ansi[kOwnerChars] = 0;
    if (*ansi) {
      // The name and the zeros after it, the whole field.
      static_assert(sizeof ansi == sizeof m_record.owner);
      std::memcpy(m_record.owner, ansi, sizeof m_record.owner);
    }
  }
  m_record.ids[0] = int32_t(::GetTickCount());
  m_record.idCount = 1;
  m_pages.SetOwnerName(m_record.owner, int(std::strlen(m_record.owner)));
}

// Resets zoom and rotation before making the pen, so the pen starts at its unscaled width. FALSE
// means the surface could not be made; the record then carries a board size of 0 by 0.
BOOL CFunction::Attach(CWnd* wnd, int l, int t, int r, int b) {
  m_transform = CViewTransform();
  m_tracker.m_bResizeMode = TRUE;
  CreateCurrentPen();
  m_pWnd = wnd;
  BOOL ok = FALSE;
  {
    // This scope ends the surface lock before UpdateDC, which takes the lock itself for its copy.
    CClientDC dc(wnd);
    CSingleLock lock(&m_surface.m_cs, TRUE);
    ok = m_surface.m_dc.Create(&dc, 0xFFFFFF, RECT{l, t, r, b});
    m_record.width = ok ? r - l : 0;
    m_record.height = ok ? b - t : 0;
  }
  UpdateDC(wnd, TRUE);
  return ok;
}

// Must run after each change of kind, colour, width or zoom, since MouseMove draws with the
// finished pen. The old pen is deleted first, so it must not be selected into a DC at that moment.
void CFunction::CreateCurrentPen() {
  if (m_hPen) ::DeleteObject(m_hPen), m_hPen = nullptr;
  if (m_record.kind == kKindAlphaPen) {
    // A highlighter of (near) black or white would hide what it marks or
    // vanish on the board.
    const int r = GetRValue(m_record.color), g = GetGValue(m_record.color),
              b = GetBValue(m_record.color);
    // All three channels must be extreme, so pure red passes unchanged. (44, 44, 44) becomes (45,
    // 45, 45), which no longer meets the test. The new colour is written to the record, so items
    // made later carry it too.
    if (r < 45 && g < 45 && b < 45) m_record.color = 0x2D2D2D;
    if (r > 245 && g > 245 && b > 245) m_record.color = 0xF5F5F5;
  }
  int width = m_record.lineWidth;
  // Adding 0.5 rounds to the nearest pixel: width 3 at zoom 1.5 gives 4.5 + 0.5, so 5.
  if (m_transform.Zoomed()) width = int(float(width) * m_transform.m_fZoom + 0.5f);
  m_hPen = ::CreatePen(PS_SOLID, width, m_record.color);
}

// Gathers the mapping between view and document from its separate owners: the window for the view,
// the surface for the document, m_transform for zoom and rotation, the pages for scrolling.
// Without a live window the view rectangle stays empty.
void CFunction::FillTransform(CWnd* wnd, CViewTransform* out) {
  if (!out) return;
  RECT view{0, 0, 0, 0};
  if (wnd && wnd->GetSafeHwnd()) wnd->GetClientRect(&view);
  out->m_rcView = view;
  out->m_rcDoc = m_surface.GetRect();
  out->m_nRotate = m_transform.m_nRotate;
  out->m_fZoom = m_transform.m_fZoom;
  int page = 0;
  m_pages.GetPageState(&page, &out->m_nScrollX, &out->m_nScrollY);
}

// With bReDraw the picture is composed anew from the items; without it the surface stays as it is
// and the window is merely repainted. A null wnd still allows composing, with m_pWnd supplying the
// DC, but repaints nothing.
void CFunction::UpdateDC(CWnd* wnd, BOOL bReDraw) {
  DrastelleDebugLog("DRASTELLE-SDK: CFunction::UpdateDC(pWnd = %p, bReDraw = %d)",
                    static_cast<void*>(wnd), bReDraw);
  if (bReDraw) {
    const RECT rect = ZeroBased(m_surface.GetRect());
    CClientDC client(wnd ? wnd : m_pWnd);
    // The picture is built off to the side and copied in one go, so the surface lock is held just
    // for the copy and nobody holding it sees a half-drawn page.
    auto temp = std::make_unique<CMemDC>();
    if (temp->Create(&client, 0xFFFFFF, rect)) {
      m_pages.ForEachCurrent([&](CBaseItem* item) { item->Draw(temp.get()); });
      CViewTransform t;
      FillTransform(wnd, &t);
      // Drawn after the items so that the selection marks lie on top of them.
      m_tracker.DrawSelection(temp.get(), &t);
      CSingleLock lock(&m_surface.m_cs, TRUE);
      if (m_surface.m_dc.GetSafeHdc()) m_surface.m_dc.CopyFromDC(temp.get(), rect, rect);
    }
  }
  if (wnd && wnd->GetSafeHwnd()) {
    DrastelleDebugLog("DRASTELLE-SDK: CFunction::UpdateDC(...) - pWnd->RedrawWindow(...)");
    wnd->RedrawWindow(nullptr, nullptr,
                      RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

void CFunction::ResetStroke() {
  m_nPoints = 0;
  m_record.rect = RECT{0, 0, 0, 0};
}

// Returns 1 when a drag has begun. Text and unknown tools return 0, and the eraser returns whether
// it deleted something. A press during a running stroke is ignored, so its points are not
// overwritten.
int CFunction::LButtonDown(CWnd* wnd, UINT flags, RECT clientRect, int x, int y) {
  DrastelleDebugLog("DRASTELLE-SDK: CFunction::LButtonDown(pWnd = %p, nFlags = %u, x = %d, y = %d)",
                    static_cast<void*>(wnd), flags, x, y);
  if (m_bDrawing || !wnd || !wnd->GetSafeHwnd() || flags == 0) return 0;
  const int tool = m_record.kind;
  switch (tool) {
    case kKindAlphaPen:
    case kKindPen:
    case kKindArrow: {
      CClientDC dc(wnd);
      ::SetPixel(dc.GetSafeHdc(), x, y, m_record.color);
      m_points[0] = POINT{x, y};
      m_nPoints = 1;
      break;
    }
    case kKindLine:
      m_points[0] = POINT{x, y};
      m_nPoints = 1;
      break;
    case kKindEllipse:
    case kKindRectangle:
      break;
    case kKindText:
      TextClick(wnd, x, y);
      return 0;
    case kToolEraser:
      return EraseAt(wnd, x, y);
    default:
      return 0;
  }
  // Both corners start at the press; MouseMove then moves just the right and bottom, which keeps
  // the direction of the drag.
  m_record.rect = RECT{x, y, x, y};
  RECT clip = clientRect;
  // ClipCursor expects screen coordinates.
  wnd->ClientToScreen(&clip);
  ::ClipCursor(&clip);
  // Capture keeps the moves and the button release coming to this window.
  wnd->SetCapture();
  m_bDrawing = TRUE;
  UpdateDC(wnd, FALSE);
  return 1;
}

// Items are hit in document coordinates, so the click is converted first. The surface is
// recomposed only when something was deleted.
BOOL CFunction::EraseAt(CWnd* wnd, int x, int y) {
  CViewTransform t;
  FillTransform(wnd, &t);
  const POINT doc = t.ViewPointToDoc(x, y);
  const RECT surface = m_surface.GetRect();
  // The hit joins whatever is selected, and the whole selection goes.
  CSelectList hit;
  m_pages.HitTestSelect(&m_tracker, &hit, doc.x, doc.y, surface.right - surface.left,
                        surface.bottom - surface.top);
  m_tracker.AddSelection(&hit, nullptr);
  const BOOL result = DeleteSelection();
  UpdateDC(wnd, result);
  return result;
}

void CFunction::MouseMove(CWnd* wnd, int x, int y) {
  DrastelleDebugLog("DRASTELLE-SDK: CFunction::MouseMove(pWnd = %p, x = %d, y = %d)",
                    static_cast<void*>(wnd), x, y);
  if (!m_bDrawing || !wnd || !wnd->GetSafeHwnd()) return;
  CClientDC client(wnd);
  HDC dc = client.GetSafeHdc();
  if (!dc) return;
  // Declared after the client DC and so destroyed before it: the old pen is back in place before
  // the DC is released.
  Selected pen(dc, m_hPen);
  const int oldRop = ::GetROP2(dc);
  ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  RECT& r = m_record.rect;
  auto lineFromLast = [&] {
    const POINT last = m_points[std::max(m_nPoints - 1, 0)];
    ::MoveToEx(dc, last.x, last.y, nullptr);
    ::LineTo(dc, x, y);
  };
  switch (m_record.kind) {
    case kKindAlphaPen:
    case kKindPen: {
      // Combines pen and screen bits with AND, so dark marks under the highlighter stay visible.
      if (m_record.kind == kKindAlphaPen) ::SetROP2(dc, R2_MASKPEN);
      lineFromLast();
      // Once the stroke is full, each new point replaces the last one so the
      // stroke still ends where the mouse let go.
      const int at = std::min(m_nPoints, kMaxPoints - 1);
      m_points[at] = POINT{x, y};
      m_nPoints = at + 1;
      break;
    }
    case kKindArrow:
      // Unlike the pens, a full arrow stroke ignores further points and keeps its last one.
      if (m_nPoints >= 1 && m_nPoints < kMaxPoints) {
        lineFromLast();
        m_points[m_nPoints++] = POINT{x, y};
      }
      break;
    case kKindEllipse:
    case kKindRectangle:
      ::SetROP2(dc, R2_NOTXORPEN);
      // NOTXOR drawing undoes itself when repeated: the first pass wipes the outline at the old
      // corner, the second draws it at the new one.
      for (int pass = 0; pass < 2; ++pass) {
        if (m_record.kind == kKindEllipse)
          ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
        else
          ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        if (pass == 0) r.right = x, r.bottom = y;
      }
      break;
    case kKindLine:
      ::SetROP2(dc, R2_NOTXORPEN);
      for (int pass = 0; pass < 2; ++pass) {
        ::MoveToEx(dc, r.left, r.top, nullptr);
        ::LineTo(dc, r.right, r.bottom);
        if (pass == 0) r.right = x, r.bottom = y;
      }
      break;
    default:
      break;
  }
  ::SetROP2(dc, oldRop);
}

BOOL CFunction::LButtonUp(CWnd* wnd, UINT flags, int x, int y) {
  DrastelleDebugLog("DRASTELLE-SDK: CFunction::LButtonUp(pWnd = %p, nFlags = %u, x = %d, y = %d)",
                    static_cast<void*>(wnd), flags, x, y);
  // Cleared before the capture goes, so the capture change that follows is
  // not taken for a stroke broken off.
  const BOOL wasDrawing = m_bDrawing;
  m_bDrawing = FALSE;
  ::ReleaseCapture();
  // Only a stroke that began here ends here; a stray button-up (one with a
  // modifier held, say) must not turn the last stroke's leftovers into an item.
  if (!wasDrawing) return FALSE;
  const int tool = m_record.kind;
  // The factory counts from zero, hence the subtraction. The item stays owned here and is freed on
  // return, so AddNewItem must not hold on to the pointer.
  std::unique_ptr<CBaseItem> item(
      tool >= kKindFirst && tool <= kKindLast ? CreateItemByKind(tool - kKindFirst) : nullptr);
  bool made = false;
  if (item && IsPenKind(tool)) {
    // A press without a move leaves a single point and makes no item.
    if (m_nPoints >= 2) {
      item->SetRecord(m_record);
      // Layout is the count followed by x, y pairs: points (1, 2) and (3, 4) give {2, 1, 2, 3, 4}.
      std::vector<int32_t> raw(1 + 2 * size_t(m_nPoints));
      raw[0] = m_nPoints;
      std::memcpy(raw.data() + 1, m_points, sizeof(POINT) * size_t(m_nPoints));
      RECT bounds;
      static_cast<CItemPen*>(item.get())->SetPoints(&bounds, raw.data());
      made = true;
    }
  } else if (item && tool != kKindText) {
    item->SetRecord(m_record);
    // Normalised for the size test alone; the item keeps the corners as dragged. One side of 3
    // pixels is enough, so a flat line from (10, 10) to (40, 10) is kept while a twitch to (12,
    // 11) is dropped.
    CRect r(m_record.rect);
    r.NormalizeRect();
    made = r.Width() >= 3 || r.Height() >= 3;
  }
  ::ClipCursor(nullptr);
  if (made) AddNewItem(wnd, item.get());
  // Wipes the feedback MouseMove drew straight on the window, also when no item was made.
  UpdateDC(wnd, FALSE);
  ResetStroke();
  return FALSE;
}

// A click on the box around the text moves or resizes it. A click elsewhere ends the entry, and if
// that added no text item, the same click starts a new box.
void CFunction::TextClick(CWnd* wnd, int x, int y) {
  CViewTransform t;
  FillTransform(wnd, &t);
  const RECT doc = t.DocRectInView();
  const POINT pt{x, y};
  const bool onBox = !m_textTracker.m_rect.IsRectEmpty() && m_textTracker.HitTest(pt) >= 0;
  if (!onBox) {
    if (!CommitText(wnd, 0, x, y) && ::PtInRect(&doc, pt)) {
      CRectTracker band;
      band.TrackRubberBand(wnd, pt, TRUE);
      CRect r = band.m_rect;
      r.NormalizeRect();
      // Gives a plain click a usable box: 0 by 0 becomes 25 by 15, and a width of 8 becomes 33.
      if (r.Width() <= 10) r.right += 25;
      if (r.Height() <= 10) r.bottom += 15;
      PlaceEdit(r, L"", 0);
      m_textBlock.rotation = m_transform.m_nRotate;
      m_textBlock.format = DT_WORDBREAK | DT_EDITCONTROL;
      m_record.rect = r;
      m_textTracker.m_rect = r;
    }
  } else {
    // While the flag is set, LButtonDown turns away new strokes during the tracking.
    m_bDrawing = TRUE;
    StoreEditText();
    m_textTracker.Track(wnd, pt, FALSE);
    // StoreEditText has hidden the edit and saved its content, so the text is put back at the new
    // place.
    std::wstring text(m_textBlock.text, m_textBlock.text + m_textBlock.length);
    PlaceEdit(m_textTracker.m_rect, text, m_textBlock.length);
    m_bDrawing = FALSE;
    m_record.rect = m_textTracker.m_rect;
  }
  UpdateDC(wnd, TRUE);
}

// Creates the edit on first use and afterwards moves and shows the same one. If creation fails the
// pointer is cleared, so the next call tries again.
void CFunction::PlaceEdit(RECT rect, const std::wstring& text, int length) {
  if (!m_pWnd || !m_pWnd->GetSafeHwnd()) return;
  if (m_pEdit && m_pEdit->GetSafeHwnd()) {
    m_pEdit->MoveWindow(rect, TRUE);
    m_pEdit->ShowWindow(SW_SHOW);
  } else {
    m_pEdit = std::make_unique<CFloatingEdit>();
    if (!m_pEdit->Create(
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | ES_MULTILINE,
            rect, m_pWnd, kEditId)) {
      m_pEdit.reset();
      return;
    }
    LOGFONTW lf{};
    lf.lfHeight = m_textBlock.font.lfHeight;
    lf.lfWeight = m_textBlock.font.lfWeight;
    // Copied one unit at a time because wchar_t may be wider than the stored 16-bit units.
    // Stopping at 31 leaves the final zero of the 32-unit name.
    for (int i = 0; i < 31 && m_textBlock.font.lfFaceName[i]; ++i)
      lf.lfFaceName[i] = wchar_t(m_textBlock.font.lfFaceName[i]);
    if (!m_hEditFont) m_hEditFont = ::CreateFontIndirectW(&lf);
    m_pEdit->SetFont(m_hEditFont, TRUE);
    m_pEdit->m_nLimit = kEditLimit;
    m_pEdit->SetLimitText(kEditLimit);
  }
  m_pEdit->SetWindowText(text.c_str());
  m_pEdit->m_nLength = length;
  // An empty selection at the end puts the caret behind the text.
  m_pEdit->SetSel(length, length);
  m_pEdit->SetFocus();
}

// A visible edit means an entry is under way; a hidden one leaves the stored text block untouched.
void CFunction::StoreEditText() {
  if (!m_pEdit || !m_pEdit->GetSafeHwnd() || !m_pEdit->IsWindowVisible()) return;
  m_pEdit->ShowWindow(SW_HIDE);
  m_pEdit->m_nLength = 0;
  CString text;
  m_pEdit->GetWindowText(text);
  std::wstring s(text.GetString());
  // Cuts the text to the limit, so the terminator below lands at index kEditLimit at most.
  const int n = std::min<int>(int(s.size()), kEditLimit);
  for (int i = 0; i < n; ++i) m_textBlock.text[i] = char16_t(s[size_t(i)]);
  m_textBlock.text[n] = 0;
  m_textBlock.length = n;
}

// Closes the entry whether or not the text is kept. StoreEditText hides the edit, so a second call
// finds it hidden and returns FALSE without adding the text twice.
BOOL CFunction::EndText(CWnd* wnd, bool keep) {
  if (!m_pEdit || !m_pEdit->GetSafeHwnd() || !m_pEdit->IsWindowVisible()) return FALSE;
  StoreEditText();
  const std::u16string text(m_textBlock.text, m_textBlock.text + m_textBlock.length);
  BOOL added = FALSE;
  // A lone line break counts as no text.
  if (keep && !text.empty() && text != u"\r\n") {
    AddTextItem(wnd);
    added = TRUE;
  }
  m_pEdit->SetWindowText(L"");
  m_textTracker.m_rect.SetRectEmpty();
  UpdateDC(m_pWnd, TRUE);
  return added;
}

BOOL CFunction::CommitText(CWnd* wnd, UINT flags, int x, int y) {
  // m_record.rect is the text box, as TextClick left it. PtInRect excludes the right and bottom
  // edges, so a click exactly there counts as outside.
  const bool outside = !::PtInRect(&m_record.rect, POINT{x, y});
  return EndText(wnd, outside && flags != 2);
}

BOOL CFunction::FinishText(CWnd* wnd, bool keep) { return EndText(wnd, keep); }

void CFunction::AddTextItem(CWnd* wnd) {
  auto item = std::make_unique<CItemTextTag>();
  item->SetRecord(m_record);
  // The record may name another tool by the time the text is committed, so the kind is set
  // explicitly.
  item->m_record.kind = kKindText;
  item->m_text = m_textBlock;
  item->m_record.extraLen = TextExtraLen(m_textBlock.length);
  AddNewItem(wnd, item.get());
}

void CFunction::CancelDrawing(CWnd* wnd) {
  // LButtonUp clears the flag before releasing the capture, so a normal release ends here without
  // effect.
  if (!m_bDrawing) return;
  ::ClipCursor(nullptr);
  m_bDrawing = FALSE;
  ResetStroke();
  UpdateDC(wnd ? wnd : m_pWnd, FALSE);
}

// With Ctrl held only D and S act. Saving leaves the result FALSE, as the picture has not changed;
// a TRUE result recomposes the board.
BOOL CFunction::OnKeyDown(CWnd* wnd, UINT key, SHORT ctrlState) {
  BOOL result = FALSE;
  if (ctrlState != 0) {
    if (key == 'D') {
      ClearCurrentPage();
      result = TRUE;
    } else if (key == 'S') {
      SaveBoardAsBmp("");
    }
  } else if (key == VK_RETURN || key == VK_ESCAPE) {
    // Enter and Esc count as handled even when no text is being typed.
    result = TRUE;
    if (m_pEdit && m_pEdit->GetSafeHwnd() && m_pEdit->IsWindowVisible()) m_pEdit->EndKey(key);
  } else if (key == VK_DELETE) {
    result = DeleteSelection();
  }
  if (result) UpdateDC(wnd, TRUE);
  return result;
}

BOOL CFunction::OnSetCursor(CWnd* wnd, UINT hitTest) {
  // The selection has first say, so its cursor wins over that of the current tool.
  if (m_tracker.SetCursorOver(wnd, hitTest)) return TRUE;
  HCURSOR cursor = nullptr;
  switch (m_record.kind) {
    case kKindPen:
    case kKindArrow:
      cursor = m_hPenCursor;
      break;
    case kKindEllipse:
    case kKindRectangle:
    case kKindLine:
    case kKindText:
      cursor = m_hCrossCursor;
      break;
    case kToolEraser:
      cursor = m_hDelCursor;
      break;
    case kKindAlphaPen:
      cursor = m_hAlphaCursor;
      break;
    default:
      break;
  }
  // A tool without a loaded cursor reports FALSE, leaving the choice to the caller.
  if (!cursor) return FALSE;
  ::SetCursor(cursor);
  return TRUE;
}

BOOL CFunction::SaveBoardAsBmp(std::string path, std::string* savedPath) {
  if (path.empty()) {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d_%02d%02d%02d", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond);
    // Two saves in one second get distinct names, and the name is claimed
    // exclusively so an existing file (or a planted link) is never written over.
    for (int n = 0; n < 1000 && path.empty(); ++n) {
      std::string candidate = m_tempFolder + stamp;
      if (n) candidate += "_" + std::to_string(n);
      candidate += ".bmp";
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (fd >= 0) ::close(fd), path = candidate;
    }
    if (path.empty()) {
      DrastelleDebugLog("DRASTELLE-SDK: CFunction::SaveBoardAsBmp() - no free file name in %s",
                        m_tempFolder.c_str());
      return FALSE;
    }
  }
  BOOL ok = m_surface.SaveToFile(path);
  if (!ok) DrastelleDebugLog("DRASTELLE-SDK: CFunction::SaveBoardAsBmp(%s) failed", path.c_str());
  // Set even when the save failed, so callers must check the return value; it stays untouched when
  // no free name was found.
  if (savedPath) *savedPath = path;
  return ok;
}

}  // namespace drastelle
