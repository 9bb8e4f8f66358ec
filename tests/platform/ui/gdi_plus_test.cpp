#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gdi/gdi_core.h"
#include "gdi_fixture.h"
#include "gdiplus.h"
#include "hostile_pictures.h"
// After <cstdio>, which it needs.
#include <jpeglib.h>
#include <png.h>

namespace {

using namespace Gdiplus;

std::string TempPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A 3x2 PNG: opaque red, green at half alpha, clear; blue, white, black.
std::string WriteSamplePng() {
  // Each test runs in a process of its own beside the others: the name is
  // the process's, or one test's clean-up removes another's picture.
  std::string path = TempPath("gdiplus-sample-" + std::to_string(getpid()) + ".png");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  px[0] = 0xFFFF0000, px[1] = 0x80008000, px[2] = 0;
  px[stride] = 0xFF0000FF, px[stride + 1] = 0xFFFFFFFF, px[stride + 2] = 0xFF000000;
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

TEST(GdiPlus, StartupIsCountedPerToken) {
  ULONG_PTR a = 0, b = 0;
  GdiplusStartupInput in;
  ASSERT_EQ(GdiplusStartup(&a, &in, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&b, &in, nullptr), Ok);
  EXPECT_NE(a, b);
  GdiplusShutdown(a);
  GdiplusShutdown(b);
  in.GdiplusVersion = 9;
  EXPECT_EQ(GdiplusStartup(&a, &in, nullptr), UnsupportedGdiplusVersion);
}

TEST(GdiPlus, ThreePixelRedLinesOnAnAlphaOneBackground) {
  Surface s(20, 12);
  Graphics g(s.dc);
  ASSERT_EQ(g.GetLastStatus(), Ok);
  g.Clear(Color(0x01000000));
  Pen pen(Color(255, 255, 0, 0), 3);
  Point pts[] = {{2, 5}, {17, 5}};
  ASSERT_EQ(g.DrawLines(&pen, pts, 2), Ok);
  // Pixel centres at integers: a 3-px line at y = 5 covers rows 4 to 6.
  for (int y : {4, 5, 6}) EXPECT_EQ(s.bits[y * 20 + 10], 0xFFFF0000u) << y;
  EXPECT_EQ(s.bits[3 * 20 + 10], 0x01000000u);
  EXPECT_EQ(s.bits[7 * 20 + 10], 0x01000000u);
  EXPECT_EQ(s.bits[0], 0x01000000u) << "alpha 1 left where nothing was drawn";
  LOOK_ON_FAILURE(s, "lines");
}

TEST(GdiPlus, AliasedShapesFollowIntegerPixelCentres) {
  Bitmap bmp(12, 10);
  Graphics g(&bmp);
  SolidBrush brush(Color(255, 0, 0, 255));
  g.FillRectangle(&brush, 2, 2, 4, 3);
  Pen pen(Color(255, 255, 0, 0), 1);
  g.DrawLine(&pen, 0, 8, 11, 8);
  Color c;
  auto alpha = [&](int x, int y) {
    bmp.GetPixel(x, y, &c);
    return c.GetA();
  };
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(alpha(x, y), (x >= 2 && x < 6 && y >= 2 && y < 5) ? 255 : 0) << x << "," << y;
  for (int x = 0; x < 11; ++x) EXPECT_EQ(alpha(x, 8), 255) << x;
  EXPECT_EQ(alpha(5, 7), 0);
  EXPECT_EQ(alpha(5, 9), 0);
}

TEST(GdiPlus, AntialiasedRoundedRectangleStaysInsideItsBounds) {
  Bitmap bmp(40, 30);
  Graphics g(&bmp);
  g.SetSmoothingMode(SmoothingModeHighQuality);
  // The rounded outline the program draws: arcs joined by lines.
  const int x = 5, y = 5, w = 20, h = 12, d = 8;
  GraphicsPath path;
  path.AddArc(x, y, d, d, 180, 90);
  path.AddLine(x + d / 2, y, x + w - d / 2, y);
  path.AddArc(x + w - d, y, d, d, 270, 90);
  path.AddLine(x + w, y + d / 2, x + w, y + h - d / 2);
  path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  path.AddLine(x + w - d / 2, y + h, x + d / 2, y + h);
  path.AddArc(x, y + h - d, d, d, 90, 90);
  path.CloseFigure();
  SolidBrush brush(Color(255, 0, 128, 255));
  ASSERT_EQ(g.FillPath(&brush, &path), Ok);
  Color c;
  int painted = 0;
  for (int py = 0; py < 30; ++py)
    for (int px = 0; px < 40; ++px) {
      bmp.GetPixel(px, py, &c);
      if (!c.GetA()) continue;
      ++painted;
      EXPECT_TRUE(px >= x && px <= x + w && py >= y && py <= y + h) << px << "," << py;
    }
  EXPECT_GT(painted, w * h / 2);
  bmp.GetPixel(x + w / 2, y + h / 2, &c);
  EXPECT_EQ(c.GetA(), 255);
  bmp.GetPixel(x, y, &c);
  EXPECT_LT(c.GetA(), 128) << "the corner is rounded off";
}

TEST(GdiPlus, QuarterArcsSpanOneQuarterFromEveryStart) {
  struct Case {
    REAL start, sweep;
    RectF bounds;
  } cases[] = {{0, 90, {5, 5, 5, 5}},    {90, 90, {0, 5, 5, 5}},  {180, 90, {0, 0, 5, 5}},
               {270, 90, {5, 0, 5, 5}},  {-90, 90, {5, 0, 5, 5}}, {180, -90, {0, 5, 5, 5}},
               {90, 180, {0, 0, 5, 10}}, {450, 90, {0, 5, 5, 5}}};
  for (const Case& c : cases) {
    GraphicsPath path;
    path.AddArc(0.0f, 0.0f, 10.0f, 10.0f, c.start, c.sweep);
    RectF b;
    path.GetBounds(&b);
    EXPECT_NEAR(b.X, c.bounds.X, 1e-4) << c.start << " " << c.sweep;
    EXPECT_NEAR(b.Y, c.bounds.Y, 1e-4) << c.start << " " << c.sweep;
    EXPECT_NEAR(b.Width, c.bounds.Width, 1e-4) << c.start << " " << c.sweep;
    EXPECT_NEAR(b.Height, c.bounds.Height, 1e-4) << c.start << " " << c.sweep;
  }
}

TEST(GdiPlus, LockBitsGivesStraightAlphaAndWritesBack) {
  Bitmap bmp(4, 2);
  bmp.SetPixel(1, 0, Color(128, 255, 0, 0));
  BitmapData data;
  Rect all(0, 0, 4, 2);
  ASSERT_EQ(bmp.LockBits(&all, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data),
            Ok);
  EXPECT_EQ(bmp.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
  auto* row = static_cast<uint8_t*>(data.Scan0);
  EXPECT_EQ(row[4 + 2], 255);  // red stays 255 at half alpha: not premultiplied
  EXPECT_EQ(row[4 + 3], 128);
  // Grey out the pixel in place, as a list renders a disabled icon.
  uint8_t grey = uint8_t((row[4] + row[5] + row[6]) / 3);
  row[4] = row[5] = row[6] = grey;
  ASSERT_EQ(bmp.UnlockBits(&data), Ok);
  Color c;
  bmp.GetPixel(1, 0, &c);
  EXPECT_EQ(c.GetA(), 128);
  EXPECT_NEAR(c.GetR(), grey, 1);
  EXPECT_NEAR(c.GetG(), grey, 1);
  Rect outside(3, 0, 2, 1);
  EXPECT_EQ(bmp.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data),
            InvalidParameter);
}

TEST(GdiPlus, ImagesFromFilesMemoryAndThumbnails) {
  std::string png = WriteSamplePng();
  Image img(Wide(png).c_str());
  ASSERT_EQ(img.GetLastStatus(), Ok);
  EXPECT_EQ(img.GetWidth(), 3u);
  EXPECT_EQ(img.GetHeight(), 2u);
  Image missing(L"/nonexistent/picture.png");
  EXPECT_NE(missing.GetLastStatus(), Ok);
  EXPECT_EQ(missing.GetWidth(), 0u);
  const char junk[] = "not an image at all";
  std::unique_ptr<Bitmap> bad(Bitmap::FromMemory(junk, sizeof junk));
  EXPECT_EQ(bad->GetLastStatus(), UnknownImageFormat);

  std::unique_ptr<Bitmap> bmp(Bitmap::FromFile(Wide(png).c_str()));
  Color c;
  bmp->GetPixel(1, 0, &c);
  EXPECT_EQ(c.GetA(), 128);
  EXPECT_NEAR(c.GetG(), 255, 1);  // straight colour: the file holds full green at half alpha
  std::unique_ptr<Image> thumb(img.GetThumbnailImage(6, 4));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetWidth(), 6u);
  EXPECT_EQ(thumb->GetHeight(), 4u);

  // Drawn unscaled the pixels land exactly; scaled they stay in the box.
  Surface s(12, 8, RGB(0, 0, 0));
  Graphics g(s.dc);
  g.DrawImage(&img, 1, 1);
  EXPECT_EQ(s.At(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(s.At(1, 2), RGB(0, 0, 255));
  EXPECT_EQ(s.At(3, 1), RGB(0, 0, 0)) << "a clear pixel leaves the background";
  g.DrawImage(&img, 6, 0, 6, 4);
  EXPECT_EQ(s.At(6, 0), RGB(255, 0, 0));
  EXPECT_EQ(s.At(5, 0), RGB(0, 0, 0));
  EXPECT_EQ(s.At(6, 4), RGB(0, 0, 0));
  std::remove(png.c_str());
}

// A JPEG of four quarters: red, green over blue, white (grey levels of them
// when `grey`), at quality 95.
std::vector<uint8_t> QuartersJpeg(int w, int h, bool grey) {
  static const uint32_t kQuarters[] = {0xE02020, 0x20C040, 0x2040E0, 0xFFFFFF};
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = kQuarters[(y >= h / 2) * 2 + (x >= w / 2)];
      const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
      if (grey)
        px.push_back(uint8_t((r * 3 + g * 6 + b) / 10));
      else
        px.insert(px.end(), {r, g, b});
    }
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &px[size_t(c.next_scanline) * size_t(w) * size_t(c.input_components)];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::string WriteQuartersJpeg(int w, int h, bool grey) {
  const std::vector<uint8_t> bytes = QuartersJpeg(w, h, grey);
  std::string path =
      TempPath("gdiplus-" + std::to_string(getpid()) + "-" + std::to_string(w) + ".jpg");
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  if (f) std::fclose(f);
  return path;
}

// JPEGs are decoded at full size, or at the least eighth, quarter or half of
// it that is not below the size asked for; the quarters keep their places
// and colours (within what JPEG's loss and the decoder's scaling allow).
TEST(GdiPlus, JpegsDecodeWholeOrScaledDownByTheDecoder) {
  struct Case {
    int w, h;
    bool grey;
    UINT minW, minH, wantW, wantH;
  } const cases[] = {
      {1920, 1080, false, 0, 0, 1920, 1080},
      {1920, 1080, false, 1280, 720, 1920, 1080},  // three quarters is not offered
      {1920, 1080, false, 960, 540, 960, 540},
      {1920, 1080, false, 961, 100, 1920, 1080},
      {1920, 1080, false, 300, 100, 480, 270},
      {1920, 1080, false, 200, 135, 240, 135},
      {100, 60, true, 10, 8, 13, 8},    // grey, sizes rounded up
      {100, 60, true, 10, 10, 25, 15},  // the height wants a quarter
      {100, 60, false, 4000, 10, 100, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at least " +
                 std::to_string(c.minW) + "x" + std::to_string(c.minH));
    const std::string path = WriteQuartersJpeg(c.w, c.h, c.grey);
    std::unique_ptr<Image> img(Image::FromFileAtLeast(Wide(path).c_str(), c.minW, c.minH));
    std::remove(path.c_str());
    ASSERT_EQ(img->GetLastStatus(), Ok);
    ASSERT_EQ(img->GetWidth(), c.wantW);
    ASSERT_EQ(img->GetHeight(), c.wantH);
    Surface s(int(c.wantW), int(c.wantH), RGB(0, 0, 0));
    Graphics(s.dc).DrawImage(img.get(), 0, 0);
    const int qx = int(c.wantW) / 4, qy = int(c.wantH) / 4;
    const COLORREF want[] = {RGB(0xE0, 0x20, 0x20), RGB(0x20, 0xC0, 0x40), RGB(0x20, 0x40, 0xE0),
                             RGB(0xFF, 0xFF, 0xFF)};
    for (int q = 0; q < 4; ++q) {
      const COLORREF got = s.At(qx * (1 + 2 * (q % 2)), qy * (1 + 2 * (q / 2)));
      COLORREF expect = want[q];
      if (c.grey) {
        const int level = (GetRValue(expect) * 3 + GetGValue(expect) * 6 + GetBValue(expect)) / 10;
        expect = RGB(level, level, level);
      }
      EXPECT_NEAR(GetRValue(got), GetRValue(expect), 12) << "quarter " << q;
      EXPECT_NEAR(GetGValue(got), GetGValue(expect), 12) << "quarter " << q;
      EXPECT_NEAR(GetBValue(got), GetBValue(expect), 12) << "quarter " << q;
    }
  }
  // A PNG is reduced by a whole factor (the sample's 3 x 2 by 2, to 2 x 1,
  // the least that keeps at least 1 x 1); FromFile takes a JPEG whole.
  const std::string png = WriteSamplePng();
  std::unique_ptr<Image> reduced(Image::FromFileAtLeast(Wide(png).c_str(), 1, 1));
  std::unique_ptr<Image> whole(Image::FromFileAtLeast(Wide(png).c_str(), 3, 2));
  std::remove(png.c_str());
  EXPECT_EQ(reduced->GetWidth(), 2u);
  EXPECT_EQ(reduced->GetHeight(), 1u);
  EXPECT_EQ(whole->GetWidth(), 3u);
  const std::string jpg = WriteQuartersJpeg(64, 32, false);
  std::unique_ptr<Image> full(Image::FromFile(Wide(jpg).c_str()));
  std::remove(jpg.c_str());
  EXPECT_EQ(full->GetWidth(), 64u);
  EXPECT_EQ(full->GetHeight(), 32u);
}

// A PNG of four quarters written through libpng: red, green over blue,
// white; with `alpha` the green quarter is half transparent; interlaced
// (Adam7) when asked. Rows are made one at a time: big pictures cost little.
std::string WriteQuartersPng(int w, int h, bool alpha, bool interlaced) {
  const std::string path = TempPath("gdiplus-png-" + std::to_string(getpid()) + "-" +
                                    std::to_string(w) + "x" + std::to_string(h) + ".png");
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(f);
  if (!f) return path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  static const uint32_t kQuarters[] = {0xE02020, 0x20C040, 0x2040E0, 0xFFFFFF};
  std::vector<uint8_t> top(size_t(w) * channels), bottom(top.size());
  for (int half = 0; half < 2; ++half)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = kQuarters[half * 2 + (x >= w / 2)];
      uint8_t* p = (half ? bottom : top).data() + size_t(x) * channels;
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
      if (alpha) p[3] = half == 0 && x >= w / 2 ? 128 : 255;
    }
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) png_write_row(png, (y < h / 2 ? top : bottom).data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

// A PNG shown smaller than it is comes reduced by the greatest whole factor
// that keeps the size asked for, box by box as its rows come; the quarters
// keep their places and colours, a half-transparent one its alpha.
// Interlaced pictures are reduced too.
TEST(GdiPlus, PngsAreReducedAsTheirRowsComeToTheSizeAsked) {
  struct Case {
    int w, h;
    bool alpha, interlaced;
    UINT minW, minH, wantW, wantH;
  } const cases[] = {
      {2000, 1000, false, false, 200, 100, 200, 100},
      {2000, 1000, false, false, 0, 0, 2000, 1000},
      {2000, 1000, false, false, 300, 100, 334, 167},  // the width wants six
      {2000, 1000, true, false, 400, 200, 400, 200},
      {640, 480, true, true, 160, 100, 160, 120},
      {100, 60, false, false, 4000, 10, 100, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at least " +
                 std::to_string(c.minW) + "x" + std::to_string(c.minH));
    const std::string path = WriteQuartersPng(c.w, c.h, c.alpha, c.interlaced);
    std::unique_ptr<Image> img(Image::FromFileAtLeast(Wide(path).c_str(), c.minW, c.minH));
    std::remove(path.c_str());
    ASSERT_EQ(img->GetLastStatus(), Ok);
    ASSERT_EQ(img->GetWidth(), c.wantW);
    ASSERT_EQ(img->GetHeight(), c.wantH);
    EXPECT_EQ(img->GetPixelFormat(), c.alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
    // Drawn over black: a half-transparent quarter shows at half its colour.
    Surface s(int(c.wantW), int(c.wantH), RGB(0, 0, 0));
    Graphics(s.dc).DrawImage(img.get(), 0, 0);
    const int qx = int(c.wantW) / 4, qy = int(c.wantH) / 4;
    const int green = c.alpha ? 128 : 255;
    const COLORREF want[] = {RGB(0xE0, 0x20, 0x20),
                             RGB(0x20 * green / 255, 0xC0 * green / 255, 0x40 * green / 255),
                             RGB(0x20, 0x40, 0xE0), RGB(0xFF, 0xFF, 0xFF)};
    for (int q = 0; q < 4; ++q) {
      const COLORREF got = s.At(qx * (1 + 2 * (q % 2)), qy * (1 + 2 * (q / 2)));
      EXPECT_NEAR(GetRValue(got), GetRValue(want[q]), 3) << "quarter " << q;
      EXPECT_NEAR(GetGValue(got), GetGValue(want[q]), 3) << "quarter " << q;
      EXPECT_NEAR(GetBValue(got), GetBValue(want[q]), 3) << "quarter " << q;
    }
  }
}

// What a picture shown in a view may cost: no more than 4096 x 4096 pixels
// decoded, no more than 8192 x 8192 in the file, a JPEG no more than 64
// scans. Beyond that it is refused (ValueOverflow), also through the general
// decoder's door; within it, it decodes.
TEST(GdiPlus, PicturesPastWhatAViewMayCostAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    UINT minW, minH;
    bool shown;
  };
  const std::string huge = testsupport::PagePng(8192, 8192, 0x28965A);
  ASSERT_FALSE(huge.empty());
  EXPECT_LT(huge.size(), 1u << 20);
  const Case cases[] = {
      {"8192 x 8192 PNG shown at 1024 x 1024", huge, 1024, 1024, true},
      {"8192 x 8192 PNG shown whole", huge, 0, 0, false},
      {"8193 x 8192 PNG", testsupport::PagePng(8193, 8192, 0x28965A), 64, 64, false},
      {"64-scan JPEG", testsupport::ManyScanJpeg(256, 256, 64, 0xC85A28), 0, 0, true},
      {"65-scan JPEG", testsupport::ManyScanJpeg(256, 256, 65, 0xC85A28), 0, 0, false},
      {"2,080-scan JPEG", testsupport::ManyScanJpeg(512, 512, 2080, 0xC85A28), 64, 64, false},
      // A progressive picture's coefficients are held at full size, whatever
      // size it is shown at: 48 MiB for 4096 x 4096 (4:2:0), 68 MiB for
      // 4864 x 4864. One scan (the DC) is enough to be judged by.
      {"4096 x 4096 progressive JPEG shown at 1024 x 1024",
       testsupport::ManyScanJpeg(4096, 4096, 1, 0xC85A28), 1024, 1024, true},
      {"4864 x 4864 progressive JPEG shown at 1024 x 1024",
       testsupport::ManyScanJpeg(4864, 4864, 1, 0xC85A28), 1024, 1024, false},
  };
  const std::string path = TempPath("gdiplus-budget-" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
    std::fclose(f);
    std::unique_ptr<Image> img(Image::FromFileAtLeast(Wide(path).c_str(), c.minW, c.minH));
    EXPECT_EQ(img->GetLastStatus(), c.shown ? Ok : ValueOverflow);
    if (c.shown) {
      EXPECT_LE(int64_t(img->GetWidth()) * img->GetHeight(), int64_t(1) << 24);
      EXPECT_GE(img->GetWidth(), c.minW);
    }
  }
  std::remove(path.c_str());
  // A JPEG past the scans is not left to the general decoder either.
  const std::string scans = testsupport::ManyScanJpeg(256, 256, 65, 0xC85A28);
  std::unique_ptr<Bitmap> fromMemory(Bitmap::FromMemory(scans.data(), scans.size()));
  EXPECT_EQ(fromMemory->GetLastStatus(), ValueOverflow);
}

// A JPEG cut short is not taken as a whole picture by the JPEG decoder;
// what stands of it is the other decoder's call, as before.
TEST(GdiPlus, ACutJpegIsLeftToTheOtherDecoder) {
  std::vector<uint8_t> bytes = QuartersJpeg(256, 256, false);
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(winui::gdi::DecodeJpegSurface(bytes.data(), bytes.size()), nullptr);
  std::unique_ptr<Bitmap> cut(Bitmap::FromMemory(bytes.data(), bytes.size()));
  winui::gdi::DecodedRgba stb;
  EXPECT_EQ(cut->GetLastStatus() == Ok, winui::gdi::DecodeMemoryRgba(bytes.data(), bytes.size(), stb));
}

// A picture file is read whole, whatever its size against the reading
// steps; one past the limit is read only just beyond it (the decoder refuses
// it).
TEST(GdiPlus, PictureFilesAreReadWholeUpToTheLimit) {
  struct Case {
    size_t size, limit, read;
  } const cases[] = {{0, 100, 0},          {1, 100, 1},          {65535, 1 << 20, 65535},
                     {65536, 1 << 20, 65536}, {200001, 1 << 20, 200001}, {200001, 1000, 1001}};
  const std::string path = TempPath("gdiplus-read-" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 251);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
    std::vector<uint8_t> read{1, 2, 3};
    ASSERT_TRUE(winui::gdi::ReadImageFile(path, c.limit, &read));
    ASSERT_EQ(read.size(), c.read);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin()));
  }
  std::remove(path.c_str());
  std::vector<uint8_t> none;
  EXPECT_FALSE(winui::gdi::ReadImageFile(path, 100, &none));
}

// A picture served from a decode made for another request is right only
// when that request would decode the very same pixels: a JPEG decoded at a
// quarter serves what asks for a quarter, not what asks for an eighth or the
// whole; a picture of another kind serves every request.
TEST(GdiPlus, APictureServesTheRequestsThatDecodeItsVeryPixels) {
  const std::string jpg = WriteQuartersJpeg(1920, 1080, false);
  const std::string png = WriteSamplePng();
  struct Case {
    const std::string* file;
    UINT decodedW, decodedH;
  } const decodes[] = {{&jpg, 300, 100}, {&jpg, 0, 0}, {&jpg, 2000, 10}, {&png, 1, 1}};
  const std::pair<UINT, UINT> asks[] = {{0, 0},     {300, 100}, {480, 270}, {481, 0},
                                        {200, 135}, {1, 1},     {960, 540}, {4000, 4000}};
  for (const Case& c : decodes) {
    std::unique_ptr<Image> img(Image::FromFileAtLeast(Wide(*c.file).c_str(), c.decodedW, c.decodedH));
    ASSERT_EQ(img->GetLastStatus(), Ok);
    for (auto [w, h] : asks) {
      std::unique_ptr<Image> fresh(Image::FromFileAtLeast(Wide(*c.file).c_str(), w, h));
      const bool same = fresh->GetWidth() == img->GetWidth() && fresh->GetHeight() == img->GetHeight();
      EXPECT_EQ(img->ServesAtLeast(w, h), same)
          << *c.file << " decoded for " << c.decodedW << "x" << c.decodedH << ", asked " << w << "x" << h;
    }
  }
  std::remove(jpg.c_str());
  std::remove(png.c_str());
}

// An uncompressed 24-bit BMP (the form page pictures come in) is decoded
// straight into its picture: the pixels are those the general decoder gives,
// rows padded to four bytes, after any of the common info headers. Any other
// layout, or a file cut short, goes to that decoder (which refuses top-down
// rows).
TEST(GdiPlus, PlainBmpsDecodeAsTheGeneralDecoderDoes) {
  struct Case {
    const char* what;
    int w, h, bits;
    uint32_t header;
    uint32_t gap;    // bytes between the headers and the pixels
    size_t cut;      // bytes cut off the end
    bool direct;     // decoded straight into the picture
  } const cases[] = {
      {"bottom-up, padded rows", 5, 3, 24, 40, 0, 0, true},
      {"top-down", 4, -3, 24, 40, 0, 0, false},
      {"version 4 header", 7, 2, 24, 108, 0, 0, true},
      {"version 5 header", 3, 3, 24, 124, 0, 0, true},
      {"32 bits", 3, 2, 32, 40, 0, 0, false},
      {"pixels after a gap", 5, 3, 24, 40, 8, 0, false},
      {"cut short", 5, 3, 24, 40, 0, 7, false},
      {"no width", 0, 3, 24, 40, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rows = c.h < 0 ? -c.h : c.h;
    const size_t rowBytes = (size_t(c.w) * (c.bits / 8) + 3) & ~size_t(3);
    const uint32_t offset = 14 + c.header + c.gap;
    std::vector<uint8_t> bytes(offset + rowBytes * rows, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, uint32_t(bytes.size()), 4);
    put(10, offset, 4);
    put(14, c.header, 4);
    put(18, uint32_t(c.w), 4);
    put(22, uint32_t(c.h), 4);
    put(26, 1, 2);
    put(28, uint32_t(c.bits), 2);
    // Opaque pixels (a translucent one comes back from its picture rounded).
    for (size_t i = offset; i < bytes.size(); ++i)
      bytes[i] = c.bits == 32 && (i - offset) % 4 == 3 ? 255 : uint8_t(i * 37 + 11);
    bytes.resize(bytes.size() - c.cut);

    cairo_surface_t* direct = winui::gdi::DecodeBmpSurface(bytes.data(), bytes.size());
    EXPECT_EQ(direct != nullptr, c.direct);
    if (direct) cairo_surface_destroy(direct);
    std::unique_ptr<Bitmap> img(Bitmap::FromMemory(bytes.data(), bytes.size()));
    winui::gdi::DecodedRgba stb;
    const bool decoded = winui::gdi::DecodeMemoryRgba(bytes.data(), bytes.size(), stb);
    ASSERT_EQ(img->GetLastStatus() == Ok, decoded);
    if (!decoded) continue;
    ASSERT_EQ(int(img->GetWidth()), stb.width);
    ASSERT_EQ(int(img->GetHeight()), stb.height);
    EXPECT_EQ(img->GetPixelFormat(), stb.hasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
    for (int y = 0; y < stb.height; ++y)
      for (int x = 0; x < stb.width; ++x) {
        const uint8_t* want = stb.rgba.get() + (size_t(y) * stb.width + x) * 4;
        Color got;
        img->GetPixel(x, y, &got);
        EXPECT_EQ(got.GetValue(), Color(want[3], want[0], want[1], want[2]).GetValue())
            << x << "," << y;
      }
  }
}

TEST(GdiPlus, DrawStringAlignsInItsLayoutBox) {
  winui::gdi::UseFixedFont({10, 20, 16});
  Surface s(100, 40);
  {
    Graphics g(s.dc);
    Font font(L"微软雅黑", 12);
    StringFormat fmt;
    fmt.SetAlignment(StringAlignmentCenter);
    fmt.SetLineAlignment(StringAlignmentCenter);
    SolidBrush black(Color(255, 0, 0, 0));
    RectF bounds;
    g.MeasureString(L"ab", -1, &font, RectF(0, 0, 100, 40), &fmt, &bounds);
    EXPECT_EQ(bounds.Width, 20);
    EXPECT_EQ(bounds.Height, 16);
    g.DrawString(L"ab", -1, &font, RectF(0, 0, 100, 40), &fmt, &black);
  }
  winui::gdi::UseFixedFont({});
  EXPECT_EQ(s.At(41, 13), RGB(0, 0, 0));
  EXPECT_EQ(s.At(39, 13), RGB(255, 255, 255));
  EXPECT_EQ(s.At(61, 13), RGB(255, 255, 255));
  LOOK_ON_FAILURE(s, "string");
}

// Threads each drawing into a picture of their own at once (a page
// scaled from one shared picture, pen lines, an ellipse, text) get what one
// thread alone gets, pixel for pixel.
TEST(GdiPlus, PicturesOfTheirOwnAreDrawnFromSeveralThreadsAtOnce) {
  Bitmap page(300, 200);
  {
    Graphics g(&page);
    g.Clear(Color(255, 250, 250, 250));
    SolidBrush blue(Color(255, 30, 90, 200));
    for (int x = 0; x < 300; x += 14) g.FillRectangle(&blue, x, 0, 5, 200);
  }
  auto draw = [&page](Bitmap* out) {
    Graphics g(out);
    g.TranslateTransform(-3, -7);
    g.DrawImage(&page, 0, 0, 200, 133);
    g.SetSmoothingMode(SmoothingModeHighQuality);
    Pen pen(Color(255, 251, 56, 56), 4);
    std::vector<Point> zigzag;
    for (int i = 0; i < 60; ++i) zigzag.emplace_back(10 + i * 3, 60 + (i % 2 ? 9 : -9));
    g.DrawLines(&pen, zigzag.data(), INT(zigzag.size()));
    g.DrawEllipse(&pen, 120, 30, 50, 50);
    Font font(L"微软雅黑", 14);
    SolidBrush red(Color(255, 214, 40, 40));
    g.DrawString(L"重点", -1, &font, PointF(20, 90), &red);
  };
  auto pixels = [](Bitmap& b) {
    std::vector<uint32_t> px;
    Color c;
    for (UINT y = 0; y < b.GetHeight(); ++y)
      for (UINT x = 0; x < b.GetWidth(); ++x)
        px.push_back(b.GetPixel(INT(x), INT(y), &c) == Ok ? c.GetValue() : 0);
    return px;
  };
  Bitmap alone(190, 120);
  draw(&alone);
  const std::vector<uint32_t> want = pixels(alone);
  std::vector<std::unique_ptr<Bitmap>> outs;
  for (int i = 0; i < 4 * 10; ++i) outs.push_back(std::make_unique<Bitmap>(190, 120));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < 40; i += 4) draw(outs[size_t(i)].get());
    });
  for (std::thread& t : threads) t.join();
  for (auto& out : outs) EXPECT_EQ(pixels(*out), want);
}

}  // namespace

namespace {

// A 3 x 2 bitmap header with `bits` per pixel and room for a 4-colour table.
struct SmallDib {
  BITMAPINFOHEADER h{};
  RGBQUAD table[4]{};
};

uint32_t PixelRgb(Gdiplus::Bitmap& b, int x, int y) {
  Gdiplus::Color c;
  b.GetPixel(x, y, &c);
  return (uint32_t(c.GetR()) << 16) | (uint32_t(c.GetG()) << 8) | c.GetB();
}

TEST(GdiPlus, BitmapsFromDibsSavedAsPng) {
  // Bottom-up 8-bit rows with a palette, and top-down 24-bit rows.
  SmallDib pal;
  pal.h.biSize = sizeof(BITMAPINFOHEADER);
  pal.h.biWidth = 3;
  pal.h.biHeight = 2;
  pal.h.biPlanes = 1;
  pal.h.biBitCount = 8;
  pal.h.biClrUsed = 4;
  pal.table[1] = RGBQUAD{0xF0, 0x9B, 0x2E, 0};  // blue, green, red order
  pal.table[2] = RGBQUAD{0x40, 0x40, 0xE0, 0};
  uint8_t rows8[8] = {2, 2, 2, 0, 1, 0, 1, 0};  // bottom row first, 4-byte rows
  Gdiplus::Bitmap p(reinterpret_cast<BITMAPINFO*>(&pal), rows8);
  ASSERT_EQ(p.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(p.GetWidth(), 3u);
  EXPECT_EQ(PixelRgb(p, 0, 0), 0x2E9BF0u);
  EXPECT_EQ(PixelRgb(p, 1, 0), 0x000000u);
  EXPECT_EQ(PixelRgb(p, 2, 1), 0xE04040u);

  SmallDib rgb = pal;
  rgb.h.biBitCount = 24;
  rgb.h.biClrUsed = 0;
  rgb.h.biHeight = -2;
  uint8_t rows24[24] = {0x30, 0x20, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                        0,    0,    0,    0, 0, 0, 0,    0,    0x80, 0, 0, 0};
  Gdiplus::Bitmap t(reinterpret_cast<BITMAPINFO*>(&rgb), rows24);
  ASSERT_EQ(t.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(PixelRgb(t, 0, 0), 0x102030u);
  EXPECT_EQ(PixelRgb(t, 2, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelRgb(t, 2, 1), 0x800000u);

  // A header that cannot be is refused.
  SmallDib bad = pal;
  bad.h.biBitCount = 7;
  EXPECT_NE(Gdiplus::Bitmap(reinterpret_cast<BITMAPINFO*>(&bad), rows8).GetLastStatus(),
            Gdiplus::Ok);

  // The one encoder is PNG; what it saves reads back the same.
  UINT count = 0, size = 0;
  ASSERT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::Ok);
  ASSERT_EQ(count, 1u);
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  ASSERT_EQ(Gdiplus::GetImageEncoders(count, size, codecs), Gdiplus::Ok);
  EXPECT_EQ(std::wstring(codecs[0].MimeType), L"image/png");
  std::string file = TempPath("gdiplus-saved-" + std::to_string(getpid()) + ".png");
  ASSERT_EQ(p.Save(Wide(file).c_str(), &codecs[0].Clsid), Gdiplus::Ok);
  Gdiplus::Bitmap back(Wide(file).c_str());
  ASSERT_EQ(back.GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(PixelRgb(back, 0, 0), 0x2E9BF0u);
  EXPECT_EQ(PixelRgb(back, 2, 1), 0xE04040u);
  CLSID other = {1, 2, 3, {4}};
  EXPECT_EQ(p.Save(Wide(file).c_str(), &other), Gdiplus::UnknownImageFormat);
  std::remove(file.c_str());
}

}  // namespace
