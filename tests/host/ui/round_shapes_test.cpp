// The rounded shapes: pixels where the geometry puts them, and a picture of the
// three shapes in the test output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RoundShapes.h"
#include "winbase/process.h"
#include "wingdi.h"
#include "winui/test.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A white 32-bit bitmap selected into a memory DC, read back pixel by pixel.
class Surface {
 public:
  Surface(int w, int h) : w_(w), h_(h) {
    dc = CreateCompatibleDC(nullptr);
    bmp_ = CreateBitmap(w, h, 1, 32, nullptr);
    old_ = SelectObject(dc, bmp_);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, w, h};
    FillRect(dc, &all, white);
    DeleteObject(white);
  }
  ~Surface() {
    SelectObject(dc, old_);
    DeleteObject(bmp_);
    DeleteDC(dc);
  }
  // 0xAARRGGBB of an opaque pixel.
  uint32_t At(int x, int y) const {
    COLORREF c = GetPixel(dc, x, y);
    return 0xFF000000u | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
  }
  // How far a pixel moved from white towards `ink` on its strongest channel
  // (0 untouched, 255 fully inked).
  int Ink(int x, int y, uint32_t ink) const {
    int most = 0;
    for (int shift : {0, 8, 16}) {
      int from = 255, to = int(ink >> shift & 0xFF), now = int(At(x, y) >> shift & 0xFF);
      if (from != to) most = std::max(most, (from - now) * 255 / (from - to));
    }
    return most;
  }
  test::Image Picture() const {
    test::Image img;
    img.width = w_, img.height = h_;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        uint32_t p = At(x, y);
        img.rgba.insert(img.rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
      }
    return img;
  }

  HDC dc = nullptr;

 private:
  int w_, h_;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string folder = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(RoundShapes, OutlineFillAndCornerPieces) {
  Surface s(240, 130);
  const uint32_t red = 0xFFD02020u, blue = 0xFF2040C0u, green = 0xFF20A040u;
  {
    Gdiplus::Graphics g(s.dc);
    RECT box{10, 10, 110, 60};
    // The picture the corners are cut from.
    Gdiplus::SolidBrush grey(Gdiplus::Color(0xFF808080u));
    g.FillRectangle(&grey, 10, 10, 100, 50);
    FillRoundCorners(&g, box, Gdiplus::Color(red));
  }
  DrawRoundRectangle(s.dc, 10, 75, 100, 40, 8, 8, Gdiplus::Color(blue), 2.0f);
  FillRoundRectangle(s.dc, 130, 10, 90, 50, 12, 12, Gdiplus::Color(green));
  FillRoundCorners(s.dc, 130, 75, 90, 40, 6, 6, green, 0.0f);

  const std::string path = OutputFolder() + "/tools_round_shapes.png";
  ASSERT_TRUE(s.Picture().SavePng(path)) << path;

  // FillRoundCorners: the corner pieces of the box (9, 9) - (110, 60), each
  // bounded by an arc of radius 5; the picture inside stays as it was.
  struct Corner {
    int x, y;
  } corners[] = {{10, 10}, {109, 10}, {109, 59}, {10, 59}};
  for (const Corner& c : corners) EXPECT_GE(s.Ink(c.x, c.y, red), 128) << c.x << "," << c.y;
  for (const Corner& c : {Corner{13, 13}, Corner{106, 13}, Corner{106, 56}, Corner{13, 56},
                          Corner{60, 35}, Corner{15, 10}, Corner{10, 15}})
    EXPECT_EQ(s.At(c.x, c.y), 0xFF808080u) << c.x << "," << c.y;
  for (const Corner& c : {Corner{7, 7}, Corner{112, 7}, Corner{112, 62}, Corner{7, 62}})
    EXPECT_EQ(s.At(c.x, c.y), kWhite) << c.x << "," << c.y;

  // DrawRoundRectangle: the edges inked, the inside and the cut corner not.
  for (const Corner& c : {Corner{60, 75}, Corner{60, 115}, Corner{10, 95}, Corner{110, 95}})
    EXPECT_GE(s.Ink(c.x, c.y, blue), 128) << c.x << "," << c.y;
  for (const Corner& c : {Corner{60, 95}, Corner{10, 75}, Corner{110, 115}})
    EXPECT_EQ(s.At(c.x, c.y), kWhite) << c.x << "," << c.y;

  // FillRoundRectangle and its ARGB form: filled inside, corners left out.
  for (const Corner& c : {Corner{175, 35}, Corner{131, 35}, Corner{175, 11}, Corner{175, 95}})
    EXPECT_EQ(s.At(c.x, c.y), green) << c.x << "," << c.y;
  for (const Corner& c : {Corner{131, 11}, Corner{219, 59}, Corner{131, 76}, Corner{219, 114}})
    EXPECT_LT(s.Ink(c.x, c.y, green), 64) << c.x << "," << c.y;
}

}  // namespace
