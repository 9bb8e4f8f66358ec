#pragma once
// A fresh virtual desktop with fixed text metrics, the UI layer's
// application object and a resource folder the test fills with layouts and
// pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DuiApp.h"
#include "DuiHostWnd.h"
#include "winbase/process.h"
#include "winui/test.h"

namespace duitest {

class DuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitOptions o;
    o.fixedFont = {7, 12, 16};
    test::Init(o);
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("dui_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    app_ = std::make_unique<dui::SApplication>(nullptr, L"DUITEST");
    app_->AddResProvider(std::make_unique<dui::SFolderResProvider>(folder_.string()));
  }
  void TearDown() override {
    app_.reset();
    test::Init();
    std::filesystem::remove_all(folder_);
  }
  // Writes <folder>/<type>/<name>.
  void Put(const std::string& type, const std::string& name, const std::string& content) {
    std::filesystem::create_directories(folder_ / type);
    std::ofstream(folder_ / type / name, std::ios::binary) << content;
  }
  // A strip of `states` flat pictures of w x h, one colour each (0xAARRGGBB),
  // with a 1-pixel darker edge, saved as img/<name>.png.
  void PutStrip(const std::string& name, int w, int h, const std::vector<uint32_t>& colors) {
    int states = int(colors.size());
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * states; ++x) {
        uint32_t c = colors[x / w];
        int lx = x % w;
        bool edge = lx == 0 || lx == w - 1 || y == 0 || y == h - 1;
        auto ch = [&](int shift) { return uint8_t(((c >> shift) & 0xFF) * (edge ? 3 : 4) / 4); };
        px.insert(px.end(), {ch(16), ch(8), ch(0), uint8_t(c >> 24)});
      }
    std::filesystem::create_directories(folder_ / "img");
    ASSERT_TRUE(
        test::Image(w * states, h, px).SavePng((folder_ / "img" / (name + ".png")).string()));
  }

  std::filesystem::path folder_;
  std::unique_ptr<dui::SApplication> app_;
  static inline int counter_ = 0;
};

// The folder the window pictures go to, made when missing.
inline std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(out);
  return out;
}

}  // namespace duitest
