/*
 * Paints statics whose picture is built afresh at each WM_PAINT. The two picture classes share
 * PaintStretched, which opens the file on each call and keeps no image between paints, so GDI+ has
 * to be running by then. The QR class instead keeps its encoded symbol, which SetQRText replaces
 * and OnPaint enlarges.
 */
#include "ImageStatics.h"

#include "UiHost.h"
#include "gdiplus.h"

namespace {

// Paints the picture over the whole client area through a bitmap of it.
void PaintStretched(CWnd* wnd, const CString& path) {
  // Made before the path is tested: constructing it validates the update region, and without that
  // Windows would keep sending WM_PAINT.
  CPaintDC dc(wnd);
  if (path.IsEmpty()) return;
  Gdiplus::Image image(path);
  CRect rc;
  wnd->GetClientRect(&rc);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
  CBitmap* old = mem.SelectObject(&bitmap);
  mem.SetBkMode(TRANSPARENT);
  {
    // The inner block ends the Graphics object before the copy, so that its drawing has reached
    // the bitmap.
    Gdiplus::Graphics g(mem.GetSafeHdc());
    if (image.GetLastStatus() == Gdiplus::Ok) g.DrawImage(&image, 0, 0, rc.Width(), rc.Height());
  }
  dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}

}  // namespace

// ---- pictures ----

BEGIN_MESSAGE_MAP(CImageStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CImageStatic::SetImagePath(CString path) {
  m_strImagePath = path;
  if (m_hWnd) Invalidate();
}

void CImageStatic::OnPaint() { PaintStretched(this, m_strImagePath); }

BEGIN_MESSAGE_MAP(CVideoStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CVideoStatic::OnPaint() { PaintStretched(this, m_strImagePath); }

// ---- the QR code ----

BEGIN_MESSAGE_MAP(CIstreamStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CIstreamStatic::~CIstreamStatic() {
  if (m_pQRcode) QRcode_free(m_pQRcode);
}

void CIstreamStatic::SetQRText(std::string text) {
  if (m_pQRcode) QRcode_free(m_pQRcode);
  // Version 0 lets the library choose a symbol size that fits the text. A failed encoding leaves a
  // null pointer: the previous code is already gone, GetSymbolWidth gives 0 and OnPaint draws
  // nothing.
  m_pQRcode = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  // The text may carry a login token: only its outcome is logged.
  if (m_pQRcode && m_pQRcode->width > 0)
    UiLog(UiLogLevel::Debug, "CIstreamStatic", "QRcode_encodeString success, QRC_width = %d",
          m_pQRcode->width);
  else
    UiLog(UiLogLevel::Debug, "CIstreamStatic", "QRcode_encodeString fail");
  // A new code shows at once, whatever the owner invalidates of itself.
  if (GetSafeHwnd()) Invalidate(FALSE);
}

int CIstreamStatic::GetSymbolWidth() const {
  return m_pQRcode && m_pQRcode->width > 0 ? m_pQRcode->width : 0;
}

void CIstreamStatic::OnPaint() {
  CPaintDC dc(this);
  int n = GetSymbolWidth();
  if (n <= 0) return;
  CRect rc;
  GetClientRect(&rc);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  // One pixel stands for one module here, and StretchBlt does the enlarging: 25 modules on a
  // client 200 wide become 8 pixels each.
  bitmap.CreateCompatibleBitmap(&dc, n, n);
  CBitmap* old = mem.SelectObject(&bitmap);
  mem.PatBlt(0, 0, n, n, WHITENESS);
  // Only the lowest bit of a data byte holds the module's colour, so the others are masked off.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      mem.SetPixel(x, y, (m_pQRcode->data[y * n + x] & 1) ? RGB(0, 0, 0) : RGB(255, 255, 255));
  dc.StretchBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, n, n, SRCCOPY);
  mem.SelectObject(old);
}
