// 20 animated faces (24 x 24, three frames) in one window: the timeline tick
// on which they all step, with the repaint it causes; and a 4000 x 3000 JPEG
// decoded, turned and fitted into a picture skin.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DuiApp.h"
#include "DuiHostWnd.h"
#include "picture_fixtures.h"
#include "richedit/PictureSkinPool.h"
#include "richedit/SAntialiasSkin.h"
#include "richedit/SImageView.h"
#include "winui/test.h"

namespace {

void AnimationTick20(benchmark::State& state) {
  test::Init();
  {
    dui::SApplication app(nullptr, L"BENCH");
    app.RegisterWindowClass<SImageView>();
    auto mem = std::make_unique<dui::SMemResProvider>();
    std::string layout = R"(<SOUI size="400,300"><root colorBkgnd="#ffffff">)";
    for (int i = 0; i < 20; ++i) {
      std::string name = "face" + std::to_string(i);
      picfix::Bytes gif = picfix::Gif(24, 24, {0, 1, 2}, {0, 0, 0});
      auto* skin = new SAntialiasSkin;
      skin->LoadFromMemory(gif.data(), gif.size());
      AddPictureSkin(dui::Utf8ToWide(name.c_str()).c_str(), skin);
      skin->Release();
      layout += "<image pos=\"" + std::to_string(10 + (i % 10) * 36) + "," +
                std::to_string(10 + (i / 10) * 36) + "\" skin=\"" + name + "\"/>";
    }
    layout += "</root></SOUI>";
    mem->Add(L"LAYOUT", L"faces", picfix::Bytes(layout.begin(), layout.end()));
    app.AddResProvider(std::move(mem));
    dui::SHostWnd host(L"faces");
    host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100);
    test::RunUntilIdle();
    test::Advance(80);  // past the first frame's longer wait
    for (auto _ : state) {
      state.PauseTiming();
      test::Advance(70);
      state.ResumeTiming();
      test::Advance(10);  // every face steps and is drawn again
    }
  }
  test::Init();
}
BENCHMARK(AnimationTick20)->Unit(benchmark::kMillisecond);

void DecodeAndFitPhoto(benchmark::State& state) {
  picfix::Bytes rgb = picfix::Rgb(4000, 3000, [](int x, int) {
    const uint32_t v = uint32_t(x * 255 / 4000);
    return (v << 16) | (uint8_t(v + 40) << 8) | uint8_t(v + 80);
  });
  picfix::Bytes jpg;
  stbi_write_jpg_to_func(picfix::Collect, &jpg, 4000, 3000, 3, rgb.data(), 85);
  for (auto _ : state) {
    auto* skin = new SAntialiasSkin;
    benchmark::DoNotOptimize(skin->LoadFromMemory(jpg.data(), jpg.size()));
    skin->Release();
  }
}
BENCHMARK(DecodeAndFitPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
