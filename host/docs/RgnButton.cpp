#include "RgnButton.h"

#include <cstdio>
#include <vector>

#include "PathFunctions.h"
#include "winbase/codepage.h"

// The decoder is this file's own: PNG only, and no larger than the layer's
// own image reader allows.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS (1 << 15)
#include <stb/stb_image.h>

namespace {
constexpr long kMaxFileBytes = 64L << 20;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// The whole file, or nothing; a short read is tried once more.
bool ReadWhole(const std::wstring& path, std::vector<unsigned char>* out) {
  const std::string name = winbase::WideToUtf8(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size <= 0 || size > kMaxFileBytes) {
      std::fclose(f);
      return false;
    }
    out->assign(size_t(size), 0);
    const size_t got = std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    if (got == out->size()) return true;
  }
  return false;
}

std::wstring ProgramFile(const std::wstring& relative) {
  std::wstring path = GetExeDirectory() + relative;
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  return path;
}
}  // namespace

HBITMAP LoadPremultipliedPng(const std::wstring& path, DWORD colourKey) {
  std::vector<unsigned char> file;
  if (!ReadWhole(path, &file)) return nullptr;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &channels) || w <= 0 ||
      h <= 0 || int64_t(w) * h > kMaxPixels)
    return nullptr;
  unsigned char* rgba = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4);
  if (!rgba) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    auto* px = static_cast<uint32_t*>(bits);
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      const unsigned char* s = rgba + i * 4;
      const uint32_t a = s[3];
      // Each channel weighted by the pixel's own alpha (c * a / 255); an
      // opaque pixel keeps its colour.
      auto ch = [a](uint32_t c) { return a == 255 ? c : c * a / 255; };
      uint32_t v = (a << 24) | (ch(s[0]) << 16) | (ch(s[1]) << 8) | ch(s[2]);
      if (v == colourKey) v = 0;
      px[i] = v;
    }
  }
  stbi_image_free(rgba);
  return bitmap;
}

BEGIN_MESSAGE_MAP(CRgnButton, CButton)
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

void CRgnButton::SetImage(const std::wstring& path, int kind, CWnd* owner) {
  m_strImage = path;
  m_nKind = kind;
  m_pOwner = owner;
}

void CRgnButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW | WS_CLIPSIBLINGS);
}

int CRgnButton::OnCreate(LPCREATESTRUCT cs) {
  if (CButton::OnCreate(cs) == -1) return -1;
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW | WS_CLIPSIBLINGS);
  return 0;
}

void CRgnButton::DrawTo(HDC dc) {
  if (m_strImage.empty() || !m_hWnd) return;
  HBITMAP bitmap = LoadPremultipliedPng(ProgramFile(m_strImage));
  if (!bitmap) return;
  BITMAP bm{};
  ::GetObjectW(bitmap, sizeof bm, &bm);
  CRect r;
  GetClientRect(&r);
  const int w = std::min<int>(r.Width(), bm.bmWidth), h = std::min<int>(r.Height(), bm.bmHeight);
  HDC src = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(src, bitmap);
  ::SetStretchBltMode(dc, HALFTONE);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(dc, r.left, r.top, w, h, src, 0, 0, w, h, blend);
  ::SelectObject(src, old);
  ::DeleteDC(src);
  ::DeleteObject(bitmap);
}

void CRgnButton::OnMouseMove(UINT flags, CPoint point) {
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, m_hWnd, 10};
  TrackMouseEvent(&tme);
  CButton::OnMouseMove(flags, point);
}

void CRgnButton::ChangeImage(const std::wstring& path) {
  m_strImage = path;
  if (m_pOwner && m_pOwner->m_hWnd) m_pOwner->Invalidate();
}

LRESULT CRgnButton::OnMouseHover(WPARAM, LPARAM) {
  // Only the page buttons light up; the panel buttons keep their picture.
  if (m_nKind == kPrevPage) ChangeImage(L"res\\png\\doclist\\indent_left_btn_in.png");
  if (m_nKind == kNextPage) ChangeImage(L"res\\png\\doclist\\indent_right_btn_in.png");
  return 0;
}

LRESULT CRgnButton::OnMouseLeave(WPARAM, LPARAM) {
  if (m_nKind == kPrevPage) ChangeImage(L"res\\png\\doclist\\indent_left_btn.png");
  if (m_nKind == kNextPage) ChangeImage(L"res\\png\\doclist\\indent_right_btn.png");
  // A panel button's window shows only while the pointer is on it; the page
  // view hides it on its own moves, but the pointer may go straight onto a
  // window of another tree (the answer sheet, a popup) or off the program.
  if ((m_nKind == kShrinkLeft || m_nKind == kShrinkRight) && m_pOwner && m_pOwner->m_hWnd &&
      m_pOwner->IsWindowVisible()) {
    CPoint at;
    ::GetCursorPos(&at);
    CRect r;
    m_pOwner->GetWindowRect(&r);
    if (!r.PtInRect(at)) m_pOwner->ShowWindow(SW_HIDE);
  }
  return 0;
}
