// The icon button: draws itself from its parent's WM_DRAWITEM and follows
// the pointer for its hover colours and its hover owner.
#include "BtnST.h"

IMPLEMENT_DYNAMIC(CButtonST, CWnd)  // the button class has no run-time class of its own

CButtonST::CButtonST() {
  COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
  for (int i = 0; i < BTNST_MAX_COLORS; ++i) colors_[i] = (i % 2) ? text : face;
}

CButtonST::~CButtonST() {
  if (bitmapIn_) DeleteObject(bitmapIn_);
  if (bitmapOut_ && bitmapOut_ != bitmapIn_) DeleteObject(bitmapOut_);
}

BOOL CButtonST::Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CButton::Create(caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, r, parent, id);
}

DWORD CButtonST::SetColor(BYTE which, COLORREF color, BOOL repaint) {
  if (which >= BTNST_MAX_COLORS) return 1;
  colors_[which] = color;
  if (repaint && m_hWnd) Invalidate();
  return 0;
}

DWORD CButtonST::SetBitmaps(UINT in, COLORREF transparentIn, UINT out, COLORREF transparentOut) {
  auto load = [](UINT id) {
    return id ? LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)) : nullptr;
  };
  HBITMAP bin = load(in);
  if (in && !bin) return 1;
  return SetBitmaps(bin, transparentIn, load(out), transparentOut);
}

DWORD CButtonST::SetBitmaps(HBITMAP in, COLORREF transparentIn, HBITMAP out, COLORREF) {
  for (HBITMAP old : {bitmapIn_, bitmapOut_ != bitmapIn_ ? bitmapOut_ : nullptr})
    if (old && old != in && old != out) DeleteObject(old);
  bitmapIn_ = in, bitmapOut_ = out;
  transparent_ = transparentIn;
  if (m_hWnd) Invalidate();
  return 0;
}

BOOL CButtonST::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (msg != WM_DRAWITEM) return CButton::OnChildNotify(msg, wp, lp, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  if (result) *result = TRUE;
  return TRUE;
}

void CButtonST::DrawItem(LPDRAWITEMSTRUCT di) {
  if (!di) return;
  CDC* dc = CDC::FromHandle(di->hDC);
  CRect r(di->rcItem);
  bool focus = (di->itemState & ODS_FOCUS) != 0;
  int bk = hovering_ ? BTNST_COLOR_BK_IN : focus ? BTNST_COLOR_BK_FOCUS : BTNST_COLOR_BK_OUT;
  dc->FillSolidRect(&r, colors_[bk]);
  HBITMAP bmp = hovering_ || !bitmapOut_ ? bitmapIn_ : bitmapOut_;
  if (bmp) {
    BITMAP info{};
    GetObjectW(bmp, sizeof info, &info);
    HDC mem = CreateCompatibleDC(di->hDC);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    int x = r.left + (r.Width() - info.bmWidth) / 2, y = r.top + (r.Height() - info.bmHeight) / 2;
    if (di->itemState & ODS_SELECTED) ++x, ++y;  // pressed: the picture sinks a pixel
    TransparentBlt(di->hDC, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, info.bmWidth,
                   info.bmHeight, transparent_);
    ::SelectObject(mem, old);
    DeleteDC(mem);
  }
  CString text;
  GetWindowText(text);
  if (!text.IsEmpty()) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(colors_[bk + 1]);
    HGDIOBJ old = dc->SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old) dc->SelectObject(old);
  }
}

void CButtonST::SetHover(bool on) {
  if (hovering_ == on) return;
  hovering_ = on;
  Invalidate();
  if (hoverOwner_ && hoverEnabled_) hoverOwner_->ShowHideQRCodeDlg(on ? SW_SHOW : SW_HIDE);
}

LRESULT CButtonST::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!hovering_) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&t);
        SetHover(true);
      }
      break;
    case WM_MOUSELEAVE:
      SetHover(false);
      break;
    case WM_NCDESTROY:
      hovering_ = false;  // no word to the owner from a window going away
      break;
  }
  return CButton::DefWindowProc(msg, wp, lp);
}
