// 20 animated faces (24 x 24, three frames) in one window: the timeline tick
// on which they all step, with the repaint it causes; and a 4000 x 3000 JPEG
// decoded, turned and fitted into a picture skin.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DuiApp.h"
#include "DuiHostWnd.h"
#include "richedit/PictureSkinPool.h"
#include "richedit/SAntialiasSkin.h"
#include "richedit/SImageView.h"
#include "winui/test.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<uint8_t>;

// A three-frame GIF of w x h solid frames (red, green, blue), delays 0.
Bytes Gif(int w, int h) {
  Bytes g = {'G',  'I', 'F', '8', '9',  'a', uint8_t(w), 0, uint8_t(h), 0,    0x91, 0,   0,
             0xFF, 0,   0,   0,   0xFF, 0,   0,          0, 0xFF,       0xFF, 0xFF, 0xFF};
  for (uint8_t color = 0; color < 3; ++color) {
    g.insert(g.end(), {0x21, 0xF9, 4, 0x04, 0, 0, 0, 0});
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, 0, 2});
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= uint32_t(code) << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
    };
    for (int i = 0; i < w * h; ++i) {
      if (i % 2 == 0) put(4);
      put(color);
    }
    put(5);
    if (bits) data.push_back(uint8_t(acc));
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      g.push_back(uint8_t(n));
      g.insert(g.end(), data.begin() + at, data.begin() + at + n);
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

void AnimationTick20(benchmark::State& state) {
  test::Init();
  {
    dui::SApplication app(nullptr, L"BENCH");
    app.RegisterWindowClass<SImageView>();
    auto mem = std::make_unique<dui::SMemResProvider>();
    std::string layout = R"(<SOUI size="400,300"><root colorBkgnd="#ffffff">)";
    for (int i = 0; i < 20; ++i) {
      std::string name = "face" + std::to_string(i);
      Bytes gif = Gif(24, 24);
      auto* skin = new SAntialiasSkin;
      skin->LoadFromMemory(gif.data(), gif.size());
      AddPictureSkin(dui::Utf8ToWide(name.c_str()).c_str(), skin);
      skin->Release();
      layout += "<image pos=\"" + std::to_string(10 + (i % 10) * 36) + "," +
                std::to_string(10 + (i / 10) * 36) + "\" skin=\"" + name + "\"/>";
    }
    layout += "</root></SOUI>";
    mem->Add(L"LAYOUT", L"faces", Bytes(layout.begin(), layout.end()));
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
  Bytes rgb(size_t(4000) * 3000 * 3), jpg;
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint8_t((i / 3 % 4000) * 255 / 4000 + i % 3 * 40);
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* out = static_cast<Bytes*>(ctx);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &jpg, 4000, 3000, 3, rgb.data(), 85);
  for (auto _ : state) {
    auto* skin = new SAntialiasSkin;
    benchmark::DoNotOptimize(skin->LoadFromMemory(jpg.data(), jpg.size()));
    skin->Release();
  }
}
BENCHMARK(DecodeAndFitPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
