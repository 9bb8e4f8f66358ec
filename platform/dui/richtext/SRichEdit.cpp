/*
 * Hosts a rich-text engine inside a window that has no system handle of its own. Attributes fill
 * the fields, some reaching the engine at once, and OnInitFinished then gives it the default
 * format, the property bits and any starting text. After that SwndProc splits input between the
 * scrollbar, handled here, and the engine, reached through SendMessage, while the engine calls
 * back through the Tx methods for caret, capture and repaints. The engine owns the scroll state,
 * so bar visibility, thumb and range are asked for afresh each time. Both painting and input call
 * SyncViewRect first, so that the engine works with the current size.
 */
#include "SRichEdit.h"

#include <algorithm>

#include "DuiApp.h"
#include "DuiSkin.h"

namespace dui {

SRichEdit::SRichEdit() {
  services_ = winui::richtext::CreateTextServices(this);
  cursor_ = LoadCursorByName(L"ibeam");
}

// The drop target came from the engine, so it is revoked and released while the engine still
// exists; the engine's own reference goes last.
SRichEdit::~SRichEdit() {
  SetDropTarget(nullptr);
  if (sbSkin_) sbSkin_->Release();
  services_->Release();
}

BOOL SRichEdit::IsClass(const wchar_t* name) const {
  return wcscmp(name, kClassName) == 0 || SWindow::IsClass(name);
}

HRESULT SRichEdit::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  // Stores a boolean attribute and, when `bit` is not zero, tells the engine about that one
  // property. A zero bit is for settings that only this window keeps, such as the scrollbar
  // switch.
  auto flag = [&](bool& f, DWORD bit) {
    f = ParseInt(value) != 0;
    if (bit) services_->OnTxPropertyBitsChange(bit, f ? bit : 0);
    return AfterAttribute(name, value, loading, S_OK);
  };
  if (EqualsNoCase(name, L"readOnly")) {
    HRESULT hr = flag(readOnly_, TXTBIT_READONLY);
    // Before creation there is nothing to redo, since OnInitFinished registers the target once all
    // attributes are in.
    if (created_) RegisterDropTarget();
    return hr;
  }
  if (EqualsNoCase(name, L"enableDragdrop")) {
    HRESULT hr = flag(dragDrop_, 0);
    if (created_) RegisterDropTarget();
    return hr;
  }
  if (EqualsNoCase(name, L"multiLines")) return flag(multiLines_, TXTBIT_MULTILINE);
  if (EqualsNoCase(name, L"wordWrap")) return flag(wordWrap_, TXTBIT_WORDWRAP);
  if (EqualsNoCase(name, L"wantReturn")) return flag(wantReturn_, TXTBIT_WANTRETURN);
  if (EqualsNoCase(name, L"autoWordSel")) return flag(autoWordSel_, TXTBIT_AUTOWORDSEL);
  if (EqualsNoCase(name, L"autoVscroll")) {
    HRESULT hr = flag(autoVScroll_, 0);
    // The style word mirrors the flag, so both have to change together.
    richStyle_ = autoVScroll_ ? richStyle_ | ES_AUTOVSCROLL : richStyle_ & ~DWORD(ES_AUTOVSCROLL);
    return hr;
  }
  if (EqualsNoCase(name, L"vscrollBar")) return flag(vscrollBar_, 0);
  if (EqualsNoCase(name, L"autoSel")) return flag(autoSel_, 0);
  if (EqualsNoCase(name, L"hscrollBar") || EqualsNoCase(name, L"autoHscroll") ||
      EqualsNoCase(name, L"bkgndBlend"))
    return AfterAttribute(name, value, loading, S_OK);
  if (EqualsNoCase(name, L"scrollSpeed")) {
    scrollSpeed_ = std::max(1, ParseInt(value));
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (EqualsNoCase(name, L"maxBuf")) {
    int n = ParseInt(value);
    // Zero or a negative number leaves the engine's present limit as it is.
    if (n > 0) SendMessage(EM_EXLIMITTEXT, 0, n);
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (EqualsNoCase(name, L"inset")) {
    int v[4] = {0, 0, 0, 0};
    ParseIntList(value, v, 4);
    SetInset(RECT{v[0], v[1], v[2], v[3]});
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (EqualsNoCase(name, L"sbSkin") || EqualsNoCase(name, L"sbskin")) {
    ISkinObj* s = GetSkin(value);
    if (!s) return E_INVALIDARG;
    // The new skin is referenced before the old one is released, so naming the skin already in use
    // cannot drop its last reference in between. An unknown skin name has returned above and keeps
    // the old skin.
    s->AddRef();
    if (sbSkin_) sbSkin_->Release();
    sbSkin_ = s;
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (EqualsNoCase(name, L"sbWid")) {
    sbWidth_ = std::max(1, ParseInt(value));
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// The default format goes in before the text, so that the text starts out with it. `created_` is
// set just ahead of the first drop target registration; from then on attribute changes register
// again by themselves.
void SRichEdit::OnInitFinished(pugi::xml_node) {
  // The window's font and colour are the text's default format.
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
  FontDesc f = font_;
  // One pixel at 96 DPI is 0.75 point, or 15 twips: a 12 pixel font gives 180 twips, which is 9
  // points.
  cf.yHeight = LONG(f.size) * 15;  // pixels at 96 DPI to twips
  cf.crTextColor = ColorRgb(textColor_);
  cf.dwEffects =
      (f.bold ? CFE_BOLD : 0) | (f.italic ? CFE_ITALIC : 0) | (f.underline ? CFE_UNDERLINE : 0);
  if (!f.face.empty()) {
    cf.dwMask |= CFM_FACE;
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminator when
    // a name is cut.
    wcsncpy(cf.szFaceName, f.face.c_str(), LF_FACESIZE - 1);
  }
  SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
  services_->OnTxPropertyBitsChange(
      TXTBIT_READONLY | TXTBIT_MULTILINE | TXTBIT_WORDWRAP | TXTBIT_WANTRETURN,
      (readOnly_ ? DWORD(TXTBIT_READONLY) : 0) | (multiLines_ ? DWORD(TXTBIT_MULTILINE) : 0) |
          (wordWrap_ ? DWORD(TXTBIT_WORDWRAP) : 0) | (wantReturn_ ? DWORD(TXTBIT_WANTRETURN) : 0));
  if (!text_.empty()) SetWindowText(text_);
  created_ = true;
  RegisterDropTarget();
  OnCreated();
}

// The old target is revoked before its reference is released, because the container could
// otherwise be left with a dangling pointer. Without a container the new target is held but not
// registered.
void SRichEdit::SetDropTarget(IDropTarget* target) {
  if (container_) container_->RevokeDragDrop(this);
  if (dropTarget_) dropTarget_->Release();
  dropTarget_ = target;
  if (target && container_) container_->RegisterDragDrop(this, target);
}

// The reference obtained from the engine passes on to SetDropTarget. With drag and drop off, or no
// container, the pointer stays null and the call just removes the present target.
void SRichEdit::RegisterDropTarget() {
  IDropTarget* t = nullptr;
  if (dragDrop_ && container_) services_->TxGetDropTarget(&t);
  SetDropTarget(t);
}

LRESULT SRichEdit::SendMessage(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  services_->TxSendMessage(msg, wp, lp, &r);
  return r;
}

void SRichEdit::SetWindowText(const SStringW& text) {
  text_ = text;
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  Invalidate();
}

SStringW SRichEdit::GetWindowTextW() {
  int n = GetTextLength();
  std::wstring buf(size_t(n) + 1, L'\0');
  // WM_GETTEXT counts the terminator in the buffer size but not in its result: for three
  // characters the buffer has four, the call returns 3 and the string is cut to 3.
  LRESULT got = SendMessage(WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(size_t(got));
  return buf;
}

void SRichEdit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  services_->OnTxPropertyBitsChange(TXTBIT_READONLY, readOnly ? DWORD(TXTBIT_READONLY) : 0);
}

bool SRichEdit::HasFocus() const {
  SwndContainerImpl* c = GetContainerImpl();
  return c && c->GetFocus() == this;
}

bool SRichEdit::IsVScrollVisible() const {
  if (!vscrollBar_) return false;
  LONG max = 0, page = 0;
  services_->TxGetVScroll(nullptr, &max, nullptr, &page, nullptr);
  // Content exactly as high as the page needs no bar, hence the strict comparison.
  return max > page;
}

RECT SRichEdit::GetClientRect() const {
  RECT r = rect_;
  // Unlike GetTextRect, this gives up the bar's width only while the bar is really showing. The
  // lower bound keeps a window narrower than the bar from getting an inverted rectangle.
  if (IsVScrollVisible()) r.right = std::max(r.left, r.right - sbWidth_);
  return r;
}

RECT SRichEdit::GetTextRect() const {
  // The scrollbar comes and goes with the content; the text width must not
  // follow it within one layout pass, so the text rectangle keeps the room
  // of the bar whenever the bar is enabled.
  RECT r = rect_;
  if (vscrollBar_) r.right = std::max(r.left, r.right - sbWidth_);
  r.left += inset_.left;
  r.top += inset_.top;
  r.right = std::max(r.left, r.right - inset_.right);
  r.bottom = std::max(r.top, r.bottom - inset_.bottom);
  return r;
}

void SRichEdit::SetInset(const RECT& inset) {
  inset_ = inset;
  // Text laid out for the old rectangle goes again; text not laid out yet
  // (the layout's attributes being applied, the window without its size)
  // takes the rectangle as it is at its first layout.
  if (winui::richtext::StatsOf(services_).layoutsBuilt > 0) services_->OnTxViewChange();
  Invalidate();
}

int SRichEdit::GetScrollPos() const {
  LONG pos = 0;
  services_->TxGetVScroll(nullptr, nullptr, &pos, nullptr, nullptr);
  return int(pos);
}

void SRichEdit::GetScrollRange(int* min, int* max, int* page) const {
  LONG a = 0, b = 0, p = 0;
  services_->TxGetVScroll(&a, &b, nullptr, &p, nullptr);
  if (min) *min = int(a);
  if (max) *max = int(b);
  if (page) *page = int(p);
}

// The thumb's share of the track is the page's share of the range, but at least 16 pixels so it
// can still be grabbed. With a track of 200, a range of 0 to 1000 and a page of 200, the thumb is
// 40 high; position 400 of the 800 scrollable puts it 160 * 400 / 800 = 80 below the top.
RECT SRichEdit::GetVScrollThumb() const {
  if (!IsVScrollVisible()) return RECT{0, 0, 0, 0};
  int min = 0, max = 0, page = 0;
  GetScrollRange(&min, &max, &page);
  int track = rect_.bottom - rect_.top;
  int thumb = std::max(16, track * page / std::max(1, max - min));
  int room = std::max(1, max - min - page);
  int top = (track - thumb) * GetScrollPos() / room;
  return RECT{rect_.right - sbWidth_, rect_.top + top, rect_.right, rect_.top + top + thumb};
}

void SRichEdit::SyncViewRect() {
  SIZE size{rect_.right - rect_.left, rect_.bottom - rect_.top};
  // Only the size counts here; a plain move returns early. The starting value of -1 by -1 makes
  // the first real size count as a change.
  if (size.cx == lastSize_.cx && size.cy == lastSize_.cy) return;
  SIZE old = lastSize_;
  // Recorded before the hooks run, so a nested call from one of them finds the size unchanged and
  // returns.
  lastSize_ = size;
  OnResizing();
  services_->OnTxViewChange();
  OnResized(old);
}

void SRichEdit::OnResized(SIZE) { OnTimer(kTimerId); }

void SRichEdit::OnTimer(UINT) {}

void SRichEdit::DrawScrollBar(SRenderTarget* rt) {
  if (!IsVScrollVisible()) return;
  RECT track{rect_.right - sbWidth_, rect_.top, rect_.right, rect_.bottom};
  RECT thumb = GetVScrollThumb();
  if (sbSkin_ && sbSkin_->IsClass(SSkinVScrollbar::kClassName)) {
    // The rail over the whole bar, then the thumb, each from its own row of
    // the bar's picture (the arrows' rows stretched there would leave steps
    // down the bar's edge that look like thumbs of other lengths).
    sbSkin_->DrawByState(rt, track, SSkinVScrollbar::kRail * 4);
    // The state index is the row times four plus a column; dragging picks the column two further
    // on.
    sbSkin_->DrawByState(rt, thumb, SSkinVScrollbar::kThumb * 4 + (thumbDrag_ ? 2 : 0));
    return;
  }
  if (sbSkin_) {
    sbSkin_->DrawByState(rt, track, 0);
    // A skin with a single state serves for both track and thumb, as the index falls back to 0.
    sbSkin_->DrawByState(rt, thumb, std::min(1, sbSkin_->GetStates() - 1));
    return;
  }
  rt->FillSolidRect(track, 0xFFF2F2F2);
  RECT t = thumb;
  InflateRect(&t, -2, -1);
  rt->FillSolidRect(t, 0xFFC4C4C4);
}

void SRichEdit::OnPaint(SRenderTarget* rt) {
  SyncViewRect();
  PaintState st;
  BeforePaint(rt, st);
  DrawBackground(rt);
  OnPaintBeforeText(rt);
  // The text comes after the background and the before-text hook, and the scrollbar is drawn last
  // so that nothing here covers it.
  services_->TxDraw(TxSurface{rt->GetDC(), rt->Bits(), rt->Width(), rt->Height()}, rect_);
  OnPaintAfterText(rt);
  DrawScrollBar(rt);
  AfterPaint(rt, st);
}

BOOL SRichEdit::OnScroll(BOOL vertical, UINT code, int pos) {
  if (!vertical) return FALSE;
  // The position travels whole in the last parameter; the high word beside the code would hold
  // only 16 bits.
  SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), pos);
  Invalidate();
  return TRUE;
}

void SRichEdit::OnMouseWheel(int delta) {
  // A positive delta scrolls towards the start: from position 100 at speed 20, a delta of 240 is
  // two notches and leads to 60. The result stops at 0.
  int pos = std::max(0, GetScrollPos() - delta / WHEEL_DELTA * scrollSpeed_);
  OnScroll(TRUE, SB_THUMBTRACK, pos);
}

void SRichEdit::OnFocusChanged(bool focused) {
  if (!focused) {
    // The caret is hidden only if this window still owns it; another window may already have taken
    // it over.
    if (SwndContainerImpl* c = GetContainerImpl(); c && c->GetCaret().owner == this)
      c->OnShowCaret(FALSE);
    caretShown_ = false;
  }
  services_->TxSendMessage(EM_SCROLLCARET, 0, 0, nullptr);
  Invalidate();
}

void SRichEdit::TxNotify(UINT code) {
  // Once the content changes, the stored copy is out of date, so it is dropped; GetWindowTextW
  // reads from the engine instead.
  if (code == EN_CHANGE) text_.clear();
}

void SRichEdit::TxSetCaret(bool show, int x, int y, int height) {
  ISwndContainer* c = container_;
  if (!c || !HasFocus()) return;
  c->OnCreateCaret(this, nullptr, 1, height);
  c->OnSetCaretPos(x, y);
  RECT tr = GetTextRect();
  // A caret partly inside the text rectangle still counts: with the top at 10, a caret at 0 of
  // height 16 ends at 16 and is shown. One scrolled fully out is created and placed but hidden.
  bool inside = y + height > tr.top && y < tr.bottom;
  c->OnShowCaret(show && inside ? TRUE : FALSE);
  caretShown_ = show && inside;
}

void SRichEdit::TxSetCapture(bool capture) {
  if (capture)
    SetCapture();
  else
    ReleaseCapture();
}

void SRichEdit::TxScrollChanged() {
  Invalidate();
  OnTextServicesScrolled();
}

POINT SRichEdit::TxScreenToClient(POINT pt) {
  if (container_ && container_->GetHostHwnd()) ScreenToClient(container_->GetHostHwnd(), &pt);
  return pt;
}

LRESULT SRichEdit::SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  SyncViewRect();
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  handled = TRUE;
  switch (msg) {
    case WM_LBUTTONDOWN: {
      SetFocus();
      RECT thumb = GetVScrollThumb();
      if (IsVScrollVisible() && pt.x >= rect_.right - sbWidth_) {
        if (PtInRect(&thumb, pt)) {
          thumbDrag_ = true;
          // Remembers where the thumb was gripped, so that it does not jump under the pointer on
          // the first move.
          thumbDragOffset_ = pt.y - thumb.top;
          SetCapture();
        } else {
          OnScroll(TRUE, pt.y < thumb.top ? SB_PAGEUP : SB_PAGEDOWN, 0);
        }
        return 0;
      }
      return SendMessage(msg, wp, lp);
    }
    case WM_MOUSEMOVE:
      if (thumbDrag_) {
        int min = 0, max = 0, page = 0;
        GetScrollRange(&min, &max, &page);
        RECT thumb = GetVScrollThumb();
        int track = rect_.bottom - rect_.top - (thumb.bottom - thumb.top);
        int y = pt.y - thumbDragOffset_ - rect_.top;
        // The reverse of the calculation in GetVScrollThumb: `track` is the free travel without
        // the thumb. With 160 pixels of travel and 800 to scroll, a thumb top at 80 gives position
        // 400. A thumb that fills the track has no travel, and the position stays 0.
        int pos = track > 0 ? y * std::max(0, max - min - page) / track : 0;
        OnScroll(TRUE, SB_THUMBTRACK, std::max(0, pos));
        return 0;
      }
      return SendMessage(msg, wp, lp);
    case WM_LBUTTONUP:
      // The engine never saw the press that began a thumb drag, so the matching release is kept
      // from it too.
      if (thumbDrag_) {
        thumbDrag_ = false;
        ReleaseCapture();
        return 0;
      }
      return SendMessage(msg, wp, lp);
    case WM_LBUTTONDBLCLK:
    case WM_CHAR:
    case WM_KEYDOWN:
      return SendMessage(msg, wp, lp);
    case WM_MOUSEWHEEL:
      OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    case WM_VSCROLL:
      OnScroll(TRUE, LOWORD(wp), int(lp));
      return 0;
    case WM_SETFOCUS:
      OnFocusChanged(true);
      return 0;
    case WM_KILLFOCUS:
      OnFocusChanged(false);
      return 0;
    case WM_TIMER:
      OnTimer(UINT(wp));
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture ends the drag; otherwise later mouse moves would go on scrolling
      // instead of reaching the text.
      thumbDrag_ = false;
      return 0;
    case WM_SETCURSOR:
      if (IsVScrollVisible() && pt.x >= rect_.right - sbWidth_) {
        ::SetCursor(LoadCursorByName(L"arrow"));
        return TRUE;
      }
      return SWindow::SwndProc(msg, wp, lp, handled);
    default:
      // Editing, clipboard and text messages, and those from WM_USER up, where the rich edit
      // messages lie, belong to the engine. The rest gets the base window's handling.
      if (msg >= WM_USER || (msg >= EM_GETSEL && msg <= EM_GETLIMITTEXT) || msg == WM_COPY ||
          msg == WM_CUT || msg == WM_PASTE || msg == WM_UNDO || msg == WM_GETTEXT ||
          msg == WM_GETTEXTLENGTH || msg == WM_SETTEXT)
        return SendMessage(msg, wp, lp);
      return SWindow::SwndProc(msg, wp, lp, handled);
  }
}

}  // namespace dui
