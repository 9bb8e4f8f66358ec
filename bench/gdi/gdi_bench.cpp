// Drawing costs of the GDI layer: the whiteboard's full-screen stroke frame
// through GDI+ (and the same strokes on bare Cairo, the floor it stands on),
// the CJK labels of the lists through DrawText, and the board's
// segment-by-segment pen strokes on a 24-bit DIB.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gdiplus.h"
#include "wingdi.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Screen {
  explicit Screen(int bpp) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = bpp == 32 ? -kH : kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = WORD(bpp);
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
  }
  ~Screen() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  void* bits = nullptr;
};

std::vector<std::vector<Gdiplus::Point>> Strokes(int count, int points) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> start(100, 1800), step(-12, 12);
  std::vector<std::vector<Gdiplus::Point>> out(static_cast<size_t>(count));
  for (auto& s : out) {
    int x = start(rng), y = start(rng) % 1000;
    for (int i = 0; i < points; ++i) {
      x = std::clamp(x + step(rng), 0, kW - 1);
      y = std::clamp(y + step(rng), 0, kH - 1);
      s.emplace_back(x, y);
    }
  }
  return out;
}

// One frame of the screen annotation: clear to alpha 1, then every stroke.
void StrokeFrame(benchmark::State& state) {
  Screen screen(32);
  auto strokes = Strokes(200, 100);
  Gdiplus::Pen pen(Gdiplus::Color(255, 255, 0, 0), 3);
  for (auto _ : state) {
    Gdiplus::Graphics g(screen.dc);
    const Gdiplus::SmoothingMode modes[] = {Gdiplus::SmoothingModeNone,
                                            Gdiplus::SmoothingModeAntiAlias,
                                            Gdiplus::SmoothingModeHighQuality};
    g.SetSmoothingMode(modes[state.range(0)]);
    g.Clear(Gdiplus::Color(0x01000000));
    for (const auto& s : strokes) g.DrawLines(&pen, s.data(), int(s.size()));
    benchmark::DoNotOptimize(screen.bits);
  }
}
// smoothing: 0 none (what the overlay uses), 1 AntiAlias, 2 HighQuality.
BENCHMARK(StrokeFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("smoothing")->Unit(benchmark::kMillisecond);

// The same frame on a bare Cairo image surface: one context, the pen's
// width, caps and joins, no layer in between. Smoothing 0 is
// CAIRO_ANTIALIAS_NONE, 1 FAST, 2 GRAY, as the layer maps them.
void StrokeFrameBareCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  auto strokes = Strokes(200, 100);
  const cairo_antialias_t modes[] = {CAIRO_ANTIALIAS_NONE, CAIRO_ANTIALIAS_FAST,
                                     CAIRO_ANTIALIAS_GRAY};
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, modes[state.range(0)]);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1 / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_translate(cr, 0.5, 0.5);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    for (const auto& s : strokes) {
      cairo_move_to(cr, s[0].X, s[0].Y);
      for (size_t i = 1; i < s.size(); ++i) cairo_line_to(cr, s[i].X, s[i].Y);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(StrokeFrameBareCairo)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("smoothing")
    ->Unit(benchmark::kMillisecond);

void CjkLabels(benchmark::State& state) {
  Screen screen(32);
  HFONT font =
      CreateFontW(18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, L"微软雅黑");
  HGDIOBJ old = SelectObject(screen.dc, font);
  SetBkMode(screen.dc, TRANSPARENT);
  std::vector<std::wstring> labels;
  const wchar_t* words[] = {L"直播课堂", L"白板", L"屏幕共享", L"学生名单", L"讨论区"};
  for (int i = 0; i < 1000; ++i) labels.push_back(words[i % 5] + std::to_wstring(i));
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      RECT r{(i % 10) * 190, (i / 10) * 10, (i % 10) * 190 + 180, (i / 10) * 10 + 24};
      DrawTextW(screen.dc, labels[size_t(i)].c_str(), -1, &r,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
  }
  SelectObject(screen.dc, old);
  DeleteObject(font);
}
BENCHMARK(CjkLabels)->Unit(benchmark::kMillisecond);

// The board draws a stroke one LineTo per mouse move on a 24-bit DIB.
void BoardSegments(benchmark::State& state) {
  Screen board(24);
  HPEN pen = CreatePen(PS_SOLID, int(state.range(0)), RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(board.dc, pen);
  auto strokes = Strokes(1, 100);
  for (auto _ : state) {
    MoveToEx(board.dc, strokes[0][0].X, strokes[0][0].Y, nullptr);
    for (const auto& p : strokes[0]) LineTo(board.dc, p.X, p.Y);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  SelectObject(board.dc, old);
  DeleteObject(pen);
}
BENCHMARK(BoardSegments)->Arg(1)->Arg(4)->ArgName("width")->Unit(benchmark::kMicrosecond);

}  // namespace
