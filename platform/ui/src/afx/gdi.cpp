// The device-context and GDI object wrappers.
#include <map>
#include <memory>

#include "afxwin.h"

// Wraps device contexts and drawing objects in two ways. A handle obtained elsewhere gets a pooled
// temporary wrapper from TempFor, the common end of FromHandle, SelectObject and CWnd::GetDC. The
// client, window, paint and memory DCs instead acquire a DC in the constructor and finish with it
// in the destructor, so their scope bounds the drawing. A pooled pointer belongs to its thread's
// pool and may vanish in a later lookup once its handle is dead, so callers must not delete or
// keep it.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {
// Wrappers made for handles the framework hands out (to a handler, or from
// SelectObject); each gives up its handle once the handle is gone, and the
// wrappers of dead handles are dropped now and then. Per thread, as
// handlers run on their window's thread. Never deletes the handle.
template <class T, class H>
T* TempFor(H h, bool (*alive)(H)) {
  struct Pool {
    std::map<H, std::unique_ptr<T>> m;
    ~Pool() {
      for (auto& kv : m) kv.second->Detach();
    }
  };
  static thread_local Pool pool;
  if (!h) return nullptr;
  // Dead handles are detached before the pruning below can destroy their wrappers, so no pruned
  // wrapper's destructor runs with a dead handle still in it.
  for (auto& kv : pool.m)
    if (!alive(kv.first)) kv.second->Detach();
  if (pool.m.size() > 32)
    std::erase_if(pool.m, [alive](const auto& kv) { return !alive(kv.first); });
  auto& slot = pool.m[h];
  if (!slot) {
    slot = std::make_unique<T>();
    slot->Attach(h);
  }
  return slot.get();
}

bool LiveDC(HDC h) { return GetObjectType(h) != 0; }
bool LiveObject(HGDIOBJ h) { return GetObjectType(h) != 0; }
bool LiveBitmap(HBITMAP h) { return GetObjectType(h) != 0; }
bool LiveMenu(HMENU h) { return IsMenu(h) != 0; }
}  // namespace

CDC* CDC::FromHandle(HDC dc) {
  CDC* d = TempFor<CDC, HDC>(dc, &LiveDC);
  if (d) d->temporary_ = true;
  return d;
}

CDC* afx::TempDC(HDC dc) { return CDC::FromHandle(dc); }

CDC::~CDC() {
  // A pooled wrapper must leave its DC alone. The client, window and paint DCs have detached
  // theirs before this runs, so DeleteDC finds null and does nothing.
  if (!temporary_) DeleteDC();
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

namespace {
// The wrapper of a handle a selection gave back is of the handle's own kind,
// so callers may take it as the pen, brush, font or bitmap it is.
CGdiObject* TempGdiObject(HGDIOBJ h) {
  if (!h) return nullptr;
  switch (GetObjectType(h)) {
    case OBJ_PEN:
      return TempFor<CPen, HGDIOBJ>(h, &LiveObject);
    case OBJ_BRUSH:
      return TempFor<CBrush, HGDIOBJ>(h, &LiveObject);
    case OBJ_FONT:
      return TempFor<CFont, HGDIOBJ>(h, &LiveObject);
    case OBJ_BITMAP:
      return TempFor<CBitmap, HGDIOBJ>(h, &LiveObject);
    default:
      return TempFor<CGdiObject, HGDIOBJ>(h, &LiveObject);
  }
}
}  // namespace

CGdiObject* CDC::SelectObject(CGdiObject* obj) {
  return TempGdiObject(::SelectObject(m_hDC, obj ? obj->m_hObject : nullptr));
}

CGdiObject* CDC::SelectStockObject(int which) {
  return TempGdiObject(::SelectObject(m_hDC, ::GetStockObject(which)));
}

void CDC::FillSolidRect(const RECT* r, COLORREF c) {
  if (!r) return;
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(m_hDC, r, b);
  ::DeleteObject(b);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, c);
}

void CDC::Draw3dRect(const RECT* r, COLORREF tl, COLORREF br) {
  int w = r->right - r->left, h = r->bottom - r->top;
  // The right and bottom lines win the shared corners. For 0,0,10,5 the top line covers x 0 to 8
  // and the left line y 0 to 3, while column x = 9 and row y = 4 run full length in br.
  FillSolidRect(r->left, r->top, w - 1, 1, tl);
  FillSolidRect(r->left, r->top, 1, h - 1, tl);
  FillSolidRect(r->right - 1, r->top, 1, h, br);
  FillSolidRect(r->left, r->bottom - 1, w, 1, br);
}

void CDC::DrawFocusRect(const RECT* r) {
  HPEN pen = ::CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = ::SelectObject(m_hDC, pen);
  // The null brush keeps Rectangle off the inside. The old pen must be selected again before the
  // new one is deleted.
  HGDIOBJ oldBrush = ::SelectObject(m_hDC, ::GetStockObject(NULL_BRUSH));
  int oldRop = ::SetROP2(m_hDC, R2_XORPEN);
  ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom);
  ::SetROP2(m_hDC, oldRop);
  ::SelectObject(m_hDC, oldBrush);
  ::SelectObject(m_hDC, oldPen);
  ::DeleteObject(pen);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  Attach(::GetWindowDC(m_hWnd));
}
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  Attach(::BeginPaint(m_hWnd, &m_ps));
}
CPaintDC::~CPaintDC() {
  // Detached first, so that ~CDC does not delete a DC that EndPaint releases.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

CMemDC::CMemDC(CDC& target, const RECT& rect) : target_(target) { Init(rect); }

CMemDC::CMemDC(CDC& target, CWnd* wnd) : target_(target) {
  CRect r;
  if (wnd) wnd->GetClientRect(&r);
  Init(r);
}

void CMemDC::Init(const RECT& rect) {
  rect_ = rect;
  CreateCompatibleDC(&target_);
  // An empty area gets no bitmap and leaves old_ unset, which tells the destructor there is
  // nothing to copy.
  if (rect_.Width() <= 0 || rect_.Height() <= 0) return;
  bitmap_.CreateCompatibleBitmap(&target_, rect_.Width(), rect_.Height());
  old_ = ::SelectObject(m_hDC, bitmap_.m_hObject);
  // Drawing keeps the target's coordinates.
  ::SetViewportOrgEx(m_hDC, -rect_.left, -rect_.top, nullptr);
}

CMemDC::~CMemDC() {
  // With the origin back at 0,0 the copy starts at the bitmap's corner. The bitmap is then
  // deselected because bitmap_, a member, is destroyed before the base class deletes the DC. The
  // target's DC must still exist here.
  if (old_) {
    ::SetViewportOrgEx(m_hDC, 0, 0, nullptr);
    ::BitBlt(target_.m_hDC, rect_.left, rect_.top, rect_.Width(), rect_.Height(), m_hDC, 0, 0,
             SRCCOPY);
    ::SelectObject(m_hDC, old_);
  }
}

CDC* CWnd::GetDC() {
  HDC dc = ::GetDC(m_hWnd);
  return dc ? CDC::FromHandle(dc) : nullptr;
}

CDC* CWnd::GetWindowDC() {
  HDC dc = ::GetWindowDC(m_hWnd);
  return dc ? CDC::FromHandle(dc) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) {
  if (!dc) return 0;
  // The wrapper stays in the pool; a later lookup detaches it once the handle is dead.
  HDC h = dc->m_hDC;
  return ::ReleaseDC(m_hWnd, h);
}

BOOL CBrush::CreatePatternBrush(CBitmap* bmp) { return bmp && Attach(::CreatePatternBrush(*bmp)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempFor<CBitmap, HBITMAP>(h, &LiveBitmap); }

// The size is in tenths of a point, rounded to whole pixels: 90 gives (8640 + 360) / 720 = 12, so
// lfHeight is -12. The minus sign asks for character height, not cell height. The DC has no
// influence.
BOOL CFont::CreatePointFont(int tenths, LPCWSTR face, CDC*) {
  LOGFONTW lf{};
  // 96 pixels per inch, 72 points per inch.
  lf.lfHeight = -((tenths * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // The structure was zeroed, so stopping one character short leaves a terminator.
  if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }

CMenu* CMenu::FromHandle(HMENU h) { return TempFor<CMenu, HMENU>(h, &LiveMenu); }
