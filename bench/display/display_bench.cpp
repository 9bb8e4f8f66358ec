// What showing the virtual screen costs: a 1920x1080 frame changed every time,
// uploaded and presented by the backend's presenter, against bare SDL2 doing
// the same with the same buffer; and a frame where only 200x200 changed.
// Runs on its own Xvfb (the real desktop's figures differ with its driver).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "presenter.h"
#include "xvfb.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Frames {
  std::vector<uint32_t> shown = std::vector<uint32_t>(kW * kH, 0xFF204060u);
  std::vector<uint32_t> next = shown;
  uint32_t tick = 0;
  // Changes every pixel of the frame (or only the square at (x, y)).
  void Change(int x = 0, int y = 0, int w = kW, int h = kH) {
    ++tick;
    for (int r = y; r < y + h; ++r)
      std::fill_n(next.data() + static_cast<size_t>(r) * kW + x, w,
                  0xFF000000u | (tick * 2654435761u >> 8));
  }
};

void BM_PresenterFullFrame(benchmark::State& state) {
  winui::display::Presenter p;
  if (!p.Open(kW, kH, kW, kH)) return state.SkipWithError("no window");
  Frames f;
  for (auto _ : state) {
    f.Change();
    RECT damage = winui::display::DamageOf(f.shown, f.next, kW, kH);
    p.Present(f.next.data(), damage);
    std::swap(f.shown, f.next);
  }
}
BENCHMARK(BM_PresenterFullFrame)->Unit(benchmark::kMillisecond);

void BM_BareSdlFullFrame(benchmark::State& state) {
  SDL_Window* w = SDL_CreateWindow("bare", 0, 0, kW, kH, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, 0);
  SDL_Texture* t =
      SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kW, kH);
  SDL_RenderSetLogicalSize(r, kW, kH);
  Frames f;
  for (auto _ : state) {
    f.Change();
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

void BM_PresenterDamaged200(benchmark::State& state) {
  winui::display::Presenter p;
  if (!p.Open(kW, kH, kW, kH)) return state.SkipWithError("no window");
  Frames f;
  for (auto _ : state) {
    f.Change(800, 400, 200, 200);
    RECT damage = winui::display::DamageOf(f.shown, f.next, kW, kH);
    p.Present(f.next.data(), damage);
    f.shown = f.next;
  }
}
BENCHMARK(BM_PresenterDamaged200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testsupport::Xvfb xvfb;
  if (!testsupport::Xvfb::Installed() || !xvfb.Start()) {
    std::fprintf(stderr, "%s\n", testsupport::kNoXvfb);
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
