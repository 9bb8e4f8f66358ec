#include "annot_window.h"

#include <algorithm>
#include <new>

#include "Drastelle.h"
#include "cursors.h"

namespace drastelle {

namespace {

// Black with alpha 1, not 0: in a drawing mode the whole overlay must still
// take the mouse, and a pixel of alpha 0 would let clicks through.
constexpr Gdiplus::ARGB kBackground = 0x01000000u;

// Box spanned by two points, normalised and grown by `margin` on each side.
RECT Span(POINT a, POINT b, int margin) {
  RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  ::InflateRect(&r, margin, margin);
  return r;
}

}  // namespace

// ---- canvas ----

CAnnotCanvas::~CAnnotCanvas() { ReleaseSurface(); }

int CAnnotCanvas::CreateSurface(HWND hwnd, int width, int height) {
  ReleaseSurface();
  m_nWidth = width;
  m_nHeight = height;
  HDC screen = ::GetDC(hwnd);
  m_hMemDC = ::CreateCompatibleDC(screen);
  ::ReleaseDC(hwnd, screen);
  if (!m_hMemDC) return 0;
  BITMAPINFOHEADER& h = m_dib.info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = -height;  // rows run top-down
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  m_dib.hBitmap =
      ::CreateDIBSection(m_hMemDC, &m_dib.info, DIB_RGB_COLORS, &m_dib.pBits, nullptr, 0);
  if (!m_dib.hBitmap) return 0;
  m_hOldBitmap = static_cast<HBITMAP>(::SelectObject(m_hMemDC, m_dib.hBitmap));
  m_pGraphics = new (std::nothrow) Gdiplus::Graphics(m_hMemDC);
  return 1;
}

void CAnnotCanvas::ReleaseSurface() {
  delete m_pGraphics;
  m_pGraphics = nullptr;
  if (m_hMemDC && m_hOldBitmap) ::SelectObject(m_hMemDC, m_hOldBitmap);
  m_hOldBitmap = nullptr;
  if (m_hMemDC) ::DeleteDC(m_hMemDC);
  m_hMemDC = nullptr;
  if (m_dib.hBitmap) ::DeleteObject(m_dib.hBitmap);
  m_dib.hBitmap = nullptr;
  m_dib.pBits = nullptr;
  m_dib.info = BITMAPINFO{};
  ClearStrokes();
  m_nWidth = 0;
  m_nHeight = 0;
}

void CAnnotCanvas::BeginStroke(int x, int y) {
  auto* stroke = new (std::nothrow) SANNOT_STROKE;
  if (!stroke) return;
  stroke->width = m_nCurWidth;
  stroke->color = m_nCurColor;
  stroke->kind = m_nCurKind;
  stroke->points.push_back(POINT{x, y});
  m_strokes.emplace_back(stroke);
  m_pCurrent = stroke;
}

void CAnnotCanvas::Redraw(HWND hwnd) {
  if (m_pGraphics) {
    m_pGraphics->Clear(Gdiplus::Color(kBackground));
    for (auto& stroke : m_strokes) DrawStroke(stroke.get());
  }
  if (!m_hMemDC || !hwnd) return;
  // The screen's DC, as the push wants: the window's own would count as
  // painted all over when it is released.
  HDC screen = ::GetDC(nullptr);
  RECT wr{};
  ::GetWindowRect(hwnd, &wr);
  POINT pos{wr.left, wr.top};
  SIZE size{wr.right - wr.left, wr.bottom - wr.top};
  POINT src{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(hwnd, screen, &pos, &size, m_hMemDC, &src, 0, &blend, ULW_ALPHA);
  ::ReleaseDC(nullptr, screen);
}

void CAnnotCanvas::DrawStroke(SANNOT_STROKE* stroke) {
  if (!stroke || stroke->points.empty() || !m_pGraphics) return;
  Gdiplus::Pen pen(Gdiplus::Color(stroke->color), Gdiplus::REAL(stroke->width));
  const std::vector<POINT>& pts = stroke->points;
  if (stroke->kind == kAnnotPen) {
    std::vector<Gdiplus::Point> line;
    line.reserve(pts.size());
    for (const POINT& p : pts) line.emplace_back(p.x, p.y);
    m_pGraphics->DrawLines(&pen, line.data(), int(line.size()));
  } else if (stroke->kind == kAnnotRectangle) {
    // Only the corners matter; the drag's other points are kept but unused.
    const POINT a = pts.front(), b = pts.back();
    m_pGraphics->DrawLine(&pen, a.x, a.y, b.x, a.y);
    m_pGraphics->DrawLine(&pen, b.x, a.y, b.x, b.y);
    m_pGraphics->DrawLine(&pen, b.x, b.y, a.x, b.y);
    m_pGraphics->DrawLine(&pen, a.x, b.y, a.x, a.y);
  }
}

void CAnnotCanvas::DeleteStrokeAt(int x, int y) {
  const POINT click{x, y};
  // A snapshot: the pen test logs through the debugger output, and nothing
  // it calls may disturb the walk.
  std::vector<SANNOT_STROKE*> snapshot;
  for (auto& s : m_strokes) snapshot.push_back(s.get());
  for (size_t i = 0; i < snapshot.size(); ++i) {
    SANNOT_STROKE* s = snapshot[i];
    bool hit = false;
    if (s->kind == kAnnotPen) {
      hit = LookupSelectPen(x, y, s) != 0;
    } else if (s->kind == kAnnotRectangle && !s->points.empty()) {
      // Anywhere inside the rectangle or within 10 pixels of its border.
      RECT r = Span(s->points.front(), s->points.back(), 10);
      hit = ::PtInRect(&r, click) != 0;
    }
    if (hit) {
      RemoveStroke(int(i));
      Redraw(m_hTarget);
      return;
    }
  }
}

int CAnnotCanvas::RemoveStroke(int index) {
  if (index < 0 || index >= int(m_strokes.size())) return 0;
  if (m_strokes[size_t(index)].get() == m_pCurrent) m_pCurrent = nullptr;
  m_strokes.erase(m_strokes.begin() + index);
  return 1;
}

void CAnnotCanvas::ClearStrokes() {
  m_strokes.clear();
  m_pCurrent = nullptr;
}

int CAnnotCanvas::LookupSelectPen(int x, int y, SANNOT_STROKE* stroke) {
  if (!stroke) return 0;
  const POINT click{x, y};
  const std::vector<POINT>& pts = stroke->points;
  const int n = int(pts.size());
  for (int i = 0; i < n; ++i) {
    const POINT p = pts[size_t(i)];
    // Each segment's box with a margin of 5; the end gets a square of 10 around it.
    RECT r = i < n - 1 ? Span(p, pts[size_t(i) + 1], 5) : Span(p, p, 10);
    DrastelleDebugLog(
        "LookupSelectPen(...), nCount = [%d], i = [%d], rectPoint.left = %d, rectPoint.top = %d, "
        "rectPoint.right = %d, rectPoint.bottom = %d; point.x = %d, point.y = %d, pointCursor.x = "
        "%d, pointCursor.y = %d",
        n, i, r.left, r.top, r.right, r.bottom, p.x, p.y, x, y);
    if (::PtInRect(&r, click)) return 1;
  }
  return 0;
}

// ---- window ----

IMPLEMENT_DYNAMIC(CAnnotWindow, CWnd)

BEGIN_MESSAGE_MAP(CAnnotWindow, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CAnnotWindow::~CAnnotWindow() { DestroyWindow(); }

HWND CAnnotWindow::CreateAnnotWindow() {
  if (m_hWnd && ::IsWindow(m_hWnd)) return m_hWnd;
  // A window destroyed behind our back leaves its cursors and surface here.
  ReleaseResources();
  const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
  const RECT rect{0, 0, cx, cy};
  LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_LAYERED, cls, L"", WS_POPUP, rect, nullptr, 0))
    return nullptr;
  // No taskbar button.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  if (!m_hWnd || !::IsWindow(m_hWnd)) return m_hWnd;
  m_canvas.CreateSurface(m_hWnd, cx, cy);
  m_hPenCursor = LoadBoardCursor("PenCursor.cur");
  m_hCrossCursor = ::LoadCursorW(nullptr, IDC_CROSS);
  m_hDelCursor = LoadBoardCursor("DelCursor.cur");
  ApplyClickThrough();
  m_canvas.m_hTarget = m_hWnd;
  m_canvas.Redraw(m_hWnd);  // the screen shows through everywhere
  ShowWindow(SW_SHOW);
  UpdateWindow();
  return m_hWnd;
}

BOOL CAnnotWindow::DestroyWindow() {
  HWND hwnd = m_hWnd;
  BOOL done = FALSE;
  if (hwnd && ::IsWindow(hwnd)) done = CWnd::DestroyWindow();
  m_hWnd = nullptr;
  ReleaseResources();
  return done;
}

void CAnnotWindow::ReleaseResources() {
  // The cross cursor is the shared system one and is not ours to destroy.
  if (m_hPenCursor) ::DestroyCursor(m_hPenCursor);
  if (m_hDelCursor) ::DestroyCursor(m_hDelCursor);
  m_hPenCursor = m_hDelCursor = m_hCrossCursor = nullptr;
  m_canvas.ReleaseSurface();
  m_canvas.m_hTarget = nullptr;
}

void CAnnotWindow::SetAnnotTool(int mode, int toolIndex) {
  switch (toolIndex) {
    case 0:  // the mouse passes through; the drawing mode stays for later
      m_bClickThrough = 1;
      ApplyClickThrough();
      m_canvas.m_nCurKind = 0;
      break;
    case 1:
    case 2:
    case 3:
      m_nMode = mode;
      m_bClickThrough = 0;
      ApplyClickThrough();
      if (toolIndex != 3) m_canvas.m_nCurKind = toolIndex;
      break;
    case 4:
      m_canvas.ClearStrokes();
      m_canvas.Redraw(m_hWnd);
      break;
    default:
      break;
  }
}

void CAnnotWindow::ApplyClickThrough() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  const LONG ex = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
  const LONG want = m_bClickThrough ? (ex | WS_EX_TRANSPARENT) : (ex & ~LONG(WS_EX_TRANSPARENT));
  if (want != ex) ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, want);
}

int CAnnotWindow::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  return 0;
}

void CAnnotWindow::OnDestroy() { CWnd::OnDestroy(); }

void CAnnotWindow::OnLButtonDown(UINT, CPoint pt) {
  SetCapture();
  if (Drawing())
    m_canvas.BeginStroke(pt.x, pt.y);
  else if (m_nMode == kModeDelete)
    m_canvas.DeleteStrokeAt(pt.x, pt.y);
  Default();
}

void CAnnotWindow::OnMouseMove(UINT, CPoint pt) {
  // The stroke being drawn alone decides; the button state is not read.
  if (Drawing() && m_canvas.m_pCurrent) {
    m_canvas.m_pCurrent->points.push_back(POINT{pt.x, pt.y});
    m_canvas.Redraw(m_canvas.m_hTarget);
  }
  Default();
}

void CAnnotWindow::OnLButtonUp(UINT, CPoint pt) {
  if (Drawing() && m_canvas.m_pCurrent) {
    m_canvas.m_pCurrent->points.push_back(POINT{pt.x, pt.y});
    m_canvas.Redraw(m_canvas.m_hTarget);
    m_canvas.m_pCurrent = nullptr;
  }
  // In every mode; releasing also ends a stroke left open by a tool switched
  // mid-drag (OnCaptureChanged).
  ::ReleaseCapture();
  Default();
}

void CAnnotWindow::OnCaptureChanged(CWnd* wnd) {
  // The mouse is no longer ours (another window took it, or the button came
  // up): a stroke still open must not follow the pointer afterwards.
  if (wnd != this) m_canvas.m_pCurrent = nullptr;
  Default();
}

BOOL CAnnotWindow::OnSetCursor(CWnd* wnd, UINT, UINT) {
  if (wnd == this) {
    POINT pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    RECT client;
    GetClientRect(&client);
    if (::PtInRect(&client, pt)) {
      HCURSOR cursor = m_nMode == kModePen         ? m_hPenCursor
                       : m_nMode == kModeRectangle ? m_hCrossCursor
                       : m_nMode == kModeDelete    ? m_hDelCursor
                                                   : nullptr;
      if (cursor) {
        ::SetCursor(cursor);
        return TRUE;
      }
    }
  }
  return BOOL(Default());
}

}  // namespace drastelle
