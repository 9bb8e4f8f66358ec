#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "atlimage.h"
#include "gdi_fixture.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kWhite = RGB(255, 255, 255);

std::string TempPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

// A PNG of w x h with every pixel `argb` (premultiplied as Cairo keeps it).
void WritePng(const std::string& path, int w, int h, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  std::fill(px, px + size_t(cairo_image_surface_get_stride(s) / 4) * h, argb);
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

TEST(CImage, DrawsThroughItsDCAndSavesAndLoadsPngAndBmp) {
  size_t start = winui::gdi::ObjectCount();
  {
    CImage img;
    ASSERT_TRUE(img.Create(5, 3, 24));
    EXPECT_EQ(img.GetPitch(), -16) << "bottom-up rows, padded to four bytes";
    HDC dc = img.GetDC();
    EXPECT_EQ(img.GetDC(), dc) << "nested calls share the DC";
    RECT r{0, 0, 5, 3};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetPixel(dc, 4, 0, kRed);
    img.ReleaseDC();
    img.ReleaseDC();
    auto* top = static_cast<uint8_t*>(img.GetBits());
    EXPECT_EQ(top[4 * 3 + 2], 255);  // the top row's last pixel is red
    EXPECT_EQ(top[4 * 3 + 0], 0);
    static_cast<uint8_t*>(img.GetPixelAddress(0, 2))[1] = 0;  // (0, 2) becomes magenta
    for (const char* ext : {".png", ".bmp"}) {
      SCOPED_TRACE(ext);
      std::string path = TempPath(std::string("cimage") + ext);
      ASSERT_EQ(img.Save(path.c_str()), S_OK);
      CImage back;
      ASSERT_EQ(back.Load(path.c_str()), S_OK);
      EXPECT_EQ(back.GetWidth(), 5);
      EXPECT_EQ(back.GetHeight(), 3);
      EXPECT_EQ(back.GetBPP(), 24);
      EXPECT_EQ(back.GetPixel(4, 0), kRed);
      EXPECT_EQ(back.GetPixel(0, 2), RGB(255, 0, 255));
      EXPECT_EQ(back.GetPixel(2, 1), kWhite);
      std::remove(path.c_str());
    }
    EXPECT_EQ(img.Save(TempPath("cimage.jpg").c_str()), E_FAIL) << "no JPEG encoder";
    CImage missing;
    EXPECT_EQ(missing.Load(TempPath("no-such.png").c_str()), E_FAIL);
    EXPECT_TRUE(missing.IsNull());
  }
  EXPECT_EQ(winui::gdi::ObjectCount(), start);
}

TEST(CImage, AlphaImagesBlendOncePremultiplied) {
  std::string path = TempPath("cimage-alpha.png");
  WritePng(path, 4, 2, 0x80800000);  // red at half alpha
  CImage img;
  ASSERT_EQ(img.Load(path.c_str()), S_OK);
  EXPECT_EQ(img.GetBPP(), 32);
  EXPECT_TRUE(img.HasAlphaChannel());
  auto* p = static_cast<uint8_t*>(img.GetBits());
  EXPECT_EQ(p[2], 255) << "loaded with straight alpha";
  EXPECT_EQ(p[3], 128);
  // The caller premultiplies, then Draw blends.
  for (int y = 0; y < img.GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(img.GetPixelAddress(0, y));
    for (int x = 0; x < img.GetWidth(); ++x, row += 4)
      for (int c = 0; c < 3; ++c) row[c] = uint8_t(row[c] * row[3] / 255);
  }
  Surface s(8, 4, kWhite);
  RECT dest{0, 0, 8, 4};
  ASSERT_TRUE(img.Draw(s.dc, dest));
  COLORREF c = s.At(3, 3);
  EXPECT_EQ(GetRValue(c), 255);
  EXPECT_NEAR(GetGValue(c), 127, 2);
  // A part of the image (the nine-grid form) lands only in its box.
  s.Fill(kWhite);
  img.Draw(s.dc, 2, 1, 2, 2, 0, 0, 1, 1);
  EXPECT_EQ(s.At(1, 1), kWhite);
  EXPECT_NE(s.At(2, 1), kWhite);
  EXPECT_NE(s.At(3, 2), kWhite);
  EXPECT_EQ(s.At(4, 2), kWhite);
  std::remove(path.c_str());
}

TEST(CImage, MalformedFilesAreRefused) {
  std::string good = TempPath("one-pixel.png");
  WritePng(good, 1, 1, 0xFF112233);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 40u);
  struct Case {
    const char* name;
    std::string content;
  };
  std::string huge = bytes;
  huge[16] = 0, huge[17] = 1, huge[18] = 0, huge[19] = 0;  // IHDR width 65536
  huge[20] = 0, huge[21] = 1, huge[22] = 0, huge[23] = 0;  // and height
  const Case cases[] = {
      {"truncated", bytes.substr(0, 30)},
      {"absurd dimensions", huge},
      {"empty", ""},
      {"text", "<html>not a picture</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath("malformed.png");
    std::ofstream(path, std::ios::binary) << c.content;
    CImage img;
    EXPECT_EQ(img.Load(path.c_str()), E_FAIL);
    EXPECT_TRUE(img.IsNull());
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    std::remove(path.c_str());
  }
  CImage ok;
  EXPECT_EQ(ok.Load(good.c_str()), S_OK);
  EXPECT_EQ(ok.GetPixel(0, 0), RGB(0x11, 0x22, 0x33));
  std::remove(good.c_str());
}

TEST(Resources, BitmapsAndIconsById) {
  std::string root = TempPath("res-test");
  mkdir(root.c_str(), 0755);
  mkdir((root + "/bitmap").c_str(), 0755);
  mkdir((root + "/icon").c_str(), 0755);
  WritePng(root + "/bitmap/628.png", 18, 18, 0xFF00FF00);
  WritePng(root + "/icon/602.png", 16, 16, 0x80000080);
  winui::gdi::SetResourceFolder(root);
  size_t start = winui::gdi::ObjectCount();

  HBITMAP logo = LoadBitmapW(nullptr, MAKEINTRESOURCEW(628));
  ASSERT_NE(logo, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(logo, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 18);
  EXPECT_EQ(bm.bmHeight, 18);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(629)), nullptr);
  // A file by path, scaled to the size asked for.
  HANDLE scaled =
      LoadImageA(nullptr, (root + "/bitmap/628.png").c_str(), IMAGE_BITMAP, 9, 6, LR_LOADFROMFILE);
  ASSERT_NE(scaled, nullptr);
  GetObjectW(scaled, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 9);
  EXPECT_EQ(bm.bmHeight, 6);
  EXPECT_EQ(LoadImageA(nullptr, (root + "/none.png").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
            nullptr);

  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(602));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  {
    Surface s(16, 16, kWhite);
    ASSERT_TRUE(DrawIcon(s.dc, 0, 0, icon));
    // Blue at half alpha over white.
    EXPECT_NEAR(GetBValue(s.At(5, 5)), 255, 1);
    EXPECT_NEAR(GetRValue(s.At(5, 5)), 127, 2);
  }

  DeleteObject(logo);
  DeleteObject(scaled);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(winui::gdi::ObjectCount(), start);
  winui::gdi::SetResourceFolder("");
}

}  // namespace
