// What showing the virtual screen costs: a 1920x1080 frame changed every time,
// uploaded and presented by the backend's presenter, against bare SDL2 doing
// the same with the same buffer; and a frame where only 200x200 changed.
// Then the displays end to end, from the layer's paint to the pixel the X
// server shows: the main frame's 1280x740 repainted whole, a square of it and
// two far corners of it on the x11 display against the screen display, and an
// annotation pen move (a full-screen layered window updated, a short stroke
// added) on the x11 display. These end-to-end cases are timed by the
// product's CPU time; the wall time until the X server shows the change,
// which the display's pacing rounds up to a refresh, is the wall_ms counter.
// Runs on its own Xvfb (the real desktop's figures differ with its driver).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_windows.h"
#include "presenter.h"
#include "wingdi.h"
#include "winui/display.h"
#include "winui/layer.h"
#include "xvfb.h"
// Xlib last: its macros would otherwise meet the layer's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kW = 1920, kH = 1080;

// SDL's video for the presenter's cases alone: the displays start their own.
struct SdlVideo {
  bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  ~SdlVideo() { SDL_Quit(); }
};

// The frame the presenter uploads from. Changing it is the harness's work,
// timed apart from the product's: the upload and the present.
struct Frames {
  std::vector<uint32_t> next = std::vector<uint32_t>(kW * kH, 0xFF204060u);
  uint32_t tick = 0;
  // Changes every pixel of the frame (or only the rectangle at (x, y)) and
  // returns the changed rectangle, as the layer reports it.
  RECT Change(benchmark::State& state, int x = 0, int y = 0, int w = kW, int h = kH) {
    state.PauseTiming();
    ++tick;
    for (int r = y; r < y + h; ++r)
      std::fill_n(next.data() + static_cast<size_t>(r) * kW + x, w,
                  0xFF000000u | (tick * 2654435761u >> 8));
    state.ResumeTiming();
    return RECT{x, y, x + w, y + h};
  }
};

// Frames through the backend's presenter: each changed whole, or only in a
// 200x200 square.
void PresentFrames(benchmark::State& state, bool square) {
  SdlVideo sdl;
  if (!sdl.ok) return state.SkipWithError("no SDL video");
  winui::display::Presenter p;
  if (!p.Open(kW, kH, kW, kH)) return state.SkipWithError("no window");
  Frames f;
  for (auto _ : state)
    p.Present(f.next.data(), square ? f.Change(state, 800, 400, 200, 200) : f.Change(state));
}

void BM_PresenterFullFrame(benchmark::State& state) { PresentFrames(state, false); }
BENCHMARK(BM_PresenterFullFrame)->Unit(benchmark::kMillisecond);

void BM_BareSdlFullFrame(benchmark::State& state) {
  SdlVideo sdl;
  if (!sdl.ok) return state.SkipWithError("no SDL video");
  SDL_Window* w = SDL_CreateWindow("bare", 0, 0, kW, kH, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, 0);
  SDL_Texture* t =
      SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
  SDL_RenderSetLogicalSize(r, kW, kH);
  Frames f;
  for (auto _ : state) {
    f.Change(state);
    SDL_UpdateTexture(t, nullptr, f.next.data(), kW * 4);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
  }
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
}
BENCHMARK(BM_BareSdlFullFrame)->Unit(benchmark::kMillisecond);

void BM_PresenterDamaged200(benchmark::State& state) { PresentFrames(state, true); }
BENCHMARK(BM_PresenterDamaged200)->Unit(benchmark::kMillisecond);

// The bench's own connection, reading what the X server shows.
Display* g_x = nullptr;

uint32_t RootPixel(int x, int y) {
  XImage* img = XGetImage(g_x, DefaultRootWindow(g_x), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

// Runs this (the GUI) thread's messages until `shown` holds; false after 5 s.
// The X server is asked a quarter of a millisecond apart: asking without a
// pause kept it (and the display's connection to it) busy answering.
double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// This thread's CPU time spent asking the X server what it shows: the bench's
// own, left out of the product's.
double g_askingCpuMs = 0;

bool PumpUntil(const std::function<bool()>& shown) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    const double asking = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const bool done = shown();
    g_askingCpuMs += CpuMs(CLOCK_THREAD_CPUTIME_ID) - asking;
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return false;
}

// The display's own CPU time: every thread of the process but this one, which
// paints and then only waits for the X server to show the paint.
double DisplayCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID) - CpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Times each iteration by the product's CPU time (the display's threads and
// this thread's painting, without its asking the X server), not by the wall
// time until the X server shows the change: that waits for the display's
// pacing (one upload a refresh, about 16.5 ms) whatever the work. The wall
// time stays a counter (wall_ms).
template <class Step>
void TimeDisplayWork(benchmark::State& state, Step step) {
  double wallMs = 0;
  for (auto _ : state) {
    const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID), asking0 = g_askingCpuMs;
    const auto t0 = std::chrono::steady_clock::now();
    if (!step()) return state.SkipWithError("a frame never showed");
    wallMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (g_askingCpuMs - asking0);
    state.SetIterationTime(cpu / 1e3);
  }
  state.counters["wall_ms"] = benchmark::Counter(wallMs, benchmark::Counter::kAvgIterations);
}

COLORREF g_fill = 0;
LRESULT FillProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED) {  // its picture is its image
      EndPaint(h, &ps);
      return 0;
    }
    HBRUSH b = CreateSolidBrush(g_fill);
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(DWORD ex, int x, int y, int w, int h) {
  return CreateWindowExW(ex, BenchWindowClass(L"BenchFill", FillProc), L"bench", WS_POPUP, x, y, w,
                         h, nullptr, nullptr, nullptr, nullptr);
}

// What a repaint of the main frame changes: all of it (its layout redrawn),
// a 200x200 square (a video preview), or two 20x20 squares in opposite
// corners drawn at once (a clock and a button).
enum class Paint { Whole, Square, Corners };

// The desktop's scale the x11 display runs at (GDK_SCALE, as a desktop sets
// it), from the case's argument in percent; the X server's pixel of the
// layer's (x, y) at it.
double g_scale = 1;
void UseScale(benchmark::State& state) {
  g_scale = state.range(0) / 100.0;
  setenv("GDK_SCALE", std::to_string(g_scale).c_str(), 1);
}
int AtScale(int v) { return static_cast<int>(std::lround(v * g_scale)); }
uint32_t ScaledPixel(int x, int y) { return RootPixel(AtScale(x), AtScale(y)); }
// The scales a case runs at: 1, 1.5 and 2.
void Scales(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(150)->Arg(200); }

// The main frame's size, part of it repainted each time, until the X server
// shows it: on the given display (the x11 one at the case's scale).
void FrameRepaint(benchmark::State& state, winui::display::Mode mode, Paint paint) {
  winui::display::Options o;
  o.mode = mode;
  g_scale = 1;
  if (mode == winui::display::Mode::X11) UseScale(state);
  if (winui::display::Start(o) != mode) return state.SkipWithError("no display");
  constexpr int kX = 320, kY = 170, kFw = 1280, kFh = 740;
  HWND frame = MakeWindow(0, kX, kY, kFw, kFh);
  ShowWindow(frame, SW_SHOW);
  std::vector<RECT> parts;
  if (paint == Paint::Square) parts = {RECT{540, 270, 740, 470}};
  if (paint == Paint::Corners)
    parts = {RECT{10, 10, 30, 30}, RECT{kFw - 30, kFh - 30, kFw - 10, kFh - 10}};
  uint32_t tick = 0;
  auto repaint = [&](bool whole) {
    ++tick;
    g_fill = RGB(tick & 0xFF, (tick >> 8) & 0xFF, 0x80);
    uint32_t want = ((tick & 0xFF) << 16) | (((tick >> 8) & 0xFF) << 8) | 0x80;
    std::vector<POINT> looks;
    if (whole) {
      InvalidateRect(frame, nullptr, FALSE);
      UpdateWindow(frame);
      looks = {POINT{kFw / 2, kFh / 2}};
    } else {
      HDC dc = GetDC(frame);
      HBRUSH b = CreateSolidBrush(g_fill);
      for (const RECT& r : parts) {
        FillRect(dc, &r, b);
        looks.push_back(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      }
      DeleteObject(b);
      ReleaseDC(frame, dc);
    }
    // Both displays show the frame there: the screen display's window is
    // the whole (unscaled) desktop.
    return PumpUntil([&] {
      for (POINT p : looks)
        if (ScaledPixel(kX + p.x, kY + p.y) != want) return false;
      return true;
    });
  };
  if (!repaint(true)) state.SkipWithError("the frame never showed");
  double before = DisplayCpuMs();
  TimeDisplayWork(state, [&] { return repaint(paint == Paint::Whole); });
  state.counters["display_cpu_ms"] =
      benchmark::Counter(DisplayCpuMs() - before, benchmark::Counter::kAvgIterations);
  DestroyWindow(frame);
  winui::display::Stop();
  unsetenv("GDK_SCALE");
}

void BM_X11FrameRepaint(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::X11, Paint::Whole);
}
BENCHMARK(BM_X11FrameRepaint)->Apply(Scales)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScreenFrameRepaint(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::Screen, Paint::Whole);
}
BENCHMARK(BM_ScreenFrameRepaint)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_X11FrameSquare(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::X11, Paint::Square);
}
BENCHMARK(BM_X11FrameSquare)->Apply(Scales)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScreenFrameSquare(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::Screen, Paint::Square);
}
BENCHMARK(BM_ScreenFrameSquare)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_X11FrameCorners(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::X11, Paint::Corners);
}
BENCHMARK(BM_X11FrameCorners)->Apply(Scales)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScreenFrameCorners(benchmark::State& state) {
  FrameRepaint(state, winui::display::Mode::Screen, Paint::Corners);
}
BENCHMARK(BM_ScreenFrameCorners)->Unit(benchmark::kMillisecond)->UseManualTime();

// An annotation overlay over the whole screen (alpha 1 where nothing is
// drawn, as the annotation window keeps it); each move adds a short red
// segment, the whole image goes to the layer as the annotation window's
// redraw sends it, and the time runs until the X server shows the segment.
void BM_X11AnnotationPenMove(benchmark::State& state) {
  winui::display::Options o;
  o.mode = winui::display::Mode::X11;
  UseScale(state);
  if (winui::display::Start(o) != winui::display::Mode::X11)
    return state.SkipWithError("no display");
  constexpr int kW = 1920, kH = 1080;
  HWND overlay = MakeWindow(WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW, 0, 0, kW, kH);
  std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, 0x01000000u);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  int pen = 0;
  auto move = [&] {
    int x = 100 + (pen % 1700), y = 100 + (pen / 1700) * 8 % 900;
    ++pen;
    for (int r = y; r < y + 4; ++r)
      for (int c = x; c < x + 4; ++c) px[static_cast<size_t>(r) * kW + c] = 0xFFFF0000u;
    winui::LayeredImage img;
    img.pixels = reinterpret_cast<const uint8_t*>(px.data());
    img.width = kW;
    img.height = kH;
    img.stride = kW * 4;
    winui::UpdateLayeredWindowImage(overlay, nullptr, nullptr, img, 0, &blend, ULW_ALPHA);
    return PumpUntil([&] { return ScaledPixel(x + 1, y + 1) == 0xFF0000; });
  };
  ShowWindow(overlay, SW_SHOWNA);
  if (!move()) state.SkipWithError("the overlay never showed");
  double before = DisplayCpuMs();
  TimeDisplayWork(state, move);
  state.counters["display_cpu_ms"] =
      benchmark::Counter(DisplayCpuMs() - before, benchmark::Counter::kAvgIterations);
  DestroyWindow(overlay);
  winui::display::Stop();
  unsetenv("GDK_SCALE");
}
BENCHMARK(BM_X11AnnotationPenMove)->Apply(Scales)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  testsupport::Xvfb xvfb;
  // Room for the main frame at each scale the x11 cases run at (2x: the
  // layer's 1920x1080 on 3840x2160, as a 4K screen at 200 %).
  if (!testsupport::Xvfb::Installed() || !xvfb.Start("3840x2160x24")) {
    std::fprintf(stderr, "%s\n", testsupport::kNoXvfb);
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  // Plain X drawing for the screen display, as on a machine without GL.
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  g_x = XOpenDisplay(xvfb.display().c_str());
  if (!g_x) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(g_x);
  return 0;
}
