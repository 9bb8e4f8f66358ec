// The device-context and GDI object wrappers.
#include <map>
#include <memory>

#include "afxwin.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {
// Wrappers made for handles the framework hands to a handler; dropped once
// their handle is gone. Per thread, as handlers run on their window's thread.
template <class T, class H>
T* Temporary(std::map<H, std::unique_ptr<T>>& temps, H h, bool (*alive)(H)) {
  if (temps.size() > 32) std::erase_if(temps, [alive](const auto& kv) { return !alive(kv.first); });
  auto& slot = temps[h];
  if (!slot) {
    slot = std::make_unique<T>();
    slot->Attach(h);
  }
  return slot.get();
}

struct TempDCs {
  std::map<HDC, std::unique_ptr<CDC>> m;
  ~TempDCs() {
    for (auto& kv : m) kv.second->Detach();  // never ours to delete
  }
};
struct TempObjects {
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> m;
  ~TempObjects() {
    for (auto& kv : m) kv.second->Detach();
  }
};
thread_local TempDCs t_dcs;
thread_local TempObjects t_objects;
}  // namespace

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  auto alive = [](HDC h) { return GetObjectType(h) != 0; };
  // Stale temporaries give up their handle before they go.
  for (auto& kv : t_dcs.m)
    if (!alive(kv.first)) kv.second->Detach();
  CDC* d = Temporary<CDC, HDC>(t_dcs.m, dc, +alive);
  d->temporary_ = true;
  return d;
}

CDC* afx::TempDC(HDC dc) { return CDC::FromHandle(dc); }

CDC::~CDC() {
  if (!temporary_) DeleteDC();
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

CGdiObject* CDC::SelectObject(CGdiObject* obj) {
  HGDIOBJ old = ::SelectObject(m_hDC, obj ? obj->m_hObject : nullptr);
  if (!old) return nullptr;
  for (auto& kv : t_objects.m)
    if (!GetObjectType(kv.first)) kv.second->Detach();
  return Temporary<CGdiObject, HGDIOBJ>(
      t_objects.m, old, +[](HGDIOBJ h) { return GetObjectType(h) != 0; });
}

CGdiObject* CDC::SelectStockObject(int which) {
  HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(which));
  if (!old) return nullptr;
  return Temporary<CGdiObject, HGDIOBJ>(
      t_objects.m, old, +[](HGDIOBJ h) { return GetObjectType(h) != 0; });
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
  FillSolidRect(r->left, r->top, w - 1, 1, tl);
  FillSolidRect(r->left, r->top, 1, h - 1, tl);
  FillSolidRect(r->right - 1, r->top, 1, h, br);
  FillSolidRect(r->left, r->bottom - 1, w, 1, br);
}

void CDC::DrawFocusRect(const RECT* r) {
  HPEN pen = ::CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = ::SelectObject(m_hDC, pen);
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
  if (rect_.Width() <= 0 || rect_.Height() <= 0) return;
  bitmap_.CreateCompatibleBitmap(&target_, rect_.Width(), rect_.Height());
  old_ = ::SelectObject(m_hDC, bitmap_.m_hObject);
  // Drawing keeps the target's coordinates.
  ::SetViewportOrgEx(m_hDC, -rect_.left, -rect_.top, nullptr);
}

CMemDC::~CMemDC() {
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
  HDC h = dc->m_hDC;
  return ::ReleaseDC(m_hWnd, h);
}

BOOL CBrush::CreatePatternBrush(CBitmap* bmp) { return bmp && Attach(::CreatePatternBrush(*bmp)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

CBitmap* CBitmap::FromHandle(HBITMAP h) {
  static thread_local std::map<HBITMAP, std::unique_ptr<CBitmap>> temps;
  static thread_local struct Release {
    ~Release() {
      for (auto& kv : temps) kv.second->Detach();
    }
  } release;
  if (!h) return nullptr;
  for (auto& kv : temps)
    if (!GetObjectType(kv.first)) kv.second->Detach();
  return Temporary<CBitmap, HBITMAP>(
      temps, h, +[](HBITMAP b) { return GetObjectType(b) != 0; });
}

BOOL CFont::CreatePointFont(int tenths, LPCWSTR face, CDC*) {
  LOGFONTW lf{};
  // 96 pixels per inch, 72 points per inch.
  lf.lfHeight = -((tenths * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (face) wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }

CMenu* CMenu::FromHandle(HMENU h) {
  static thread_local std::map<HMENU, std::unique_ptr<CMenu>> temps;
  static thread_local struct Release {
    ~Release() {
      for (auto& kv : temps) kv.second->Detach();
    }
  } release;
  if (!h) return nullptr;
  for (auto& kv : temps)
    if (!IsMenu(kv.first)) kv.second->Detach();
  return Temporary<CMenu, HMENU>(
      temps, h, +[](HMENU m) { return IsMenu(m) != 0; });
}
