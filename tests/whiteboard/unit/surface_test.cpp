// The memory surface: creation, copies, quarter turns and saving.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "helpers.h"
#include "winui/test.h"

namespace drastelle {
namespace {

using namespace testing;

// An equal rectangle keeps the bitmap handle and only paints it again. 29,19 is the last pixel of
// 30 x 20, so the fill has to reach the far corner.
TEST(Surface, CreateSameRectangleOnlyRefills) {
  CMemDC dc;
  ASSERT_TRUE(dc.Create(nullptr, kRed, {0, 0, 30, 20}));
  HGDIOBJ bitmap = dc.m_bitmap.m_hObject;
  ASSERT_TRUE(dc.Create(nullptr, kBlue, {0, 0, 30, 20}));
  EXPECT_EQ(dc.m_bitmap.m_hObject, bitmap);
  EXPECT_EQ(::GetPixel(dc.m_hDC, 29, 19), kBlue);
  BITMAP bm{};
  ::GetObjectW(bitmap, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  EXPECT_EQ(::GetStretchBltMode(dc.m_hDC), HALFTONE);
}

TEST(Surface, CreateRefusesEmptyAndOversizeRectangles) {
  CMemDC dc;
  // No width, right before left, and one past the largest side.
  EXPECT_FALSE(dc.Create(nullptr, kRed, {0, 0, 0, 10}));
  EXPECT_FALSE(dc.Create(nullptr, kRed, {10, 0, 5, 10}));
  EXPECT_FALSE(dc.Create(nullptr, kRed, {0, 0, kMaxSurfaceSide + 1, 10}));
  EXPECT_EQ(dc.m_hDC, nullptr);
  // A failed create leaves no rectangle behind that a later one could take for a surface.
  EXPECT_TRUE(::IsRectEmpty(&dc.m_rcSurface));
}

TEST(Surface, ReleaseFreesEveryObject) {
  const size_t before = test::GdiObjectCount();
  {
    CMemDC dc;
    dc.Create(nullptr, kRed, {0, 0, 10, 10});
    // A new size replaces the first set of objects, which must be freed too; the destructor frees
    // the second.
    dc.Create(nullptr, kRed, {0, 0, 12, 10});
    EXPECT_GT(test::GdiObjectCount(), before);
  }
  EXPECT_EQ(test::GdiObjectCount(), before);
}

TEST(Surface, CopyWithoutEraseLeavesWhiteOut) {
  Surface src(10, 10), dst(10, 10, kBlue);
  ::SetPixel(src.dc.m_hDC, 3, 4, kRed);
  // Without erase the 99 white pixels of the source are skipped and the blue below them stays;
  // with it, in the next copy, they are written like other colours.
  src.dc.CopyToDC(&dst.dc, {0, 0, 10, 10}, {0, 0, 10, 10}, FALSE);
  EXPECT_EQ(dst.At(3, 4), kRed);
  EXPECT_EQ(dst.Count(kBlue, {0, 0, 10, 10}), 99);
  src.dc.CopyToDC(&dst.dc, {0, 0, 10, 10}, {0, 0, 10, 10}, TRUE);
  EXPECT_EQ(dst.Count(kWhite, {0, 0, 10, 10}), 99);

  Surface back(10, 10);
  back.dc.CopyFromDC(&dst.dc, {0, 0, 10, 10}, {0, 0, 10, 10});
  EXPECT_EQ(back.Count(kWhite, {0, 0, 10, 10}), 99);
}

// For a 400 x 300 board, mode 2 sends x,y to y,399-x, so 10,20 lands on 20,389. Mode 4 sends it to
// 299-y,x, which is 279,10, and mode 3 to 399-x,299-y, which is 389,279. The quarter turns swap
// width and height.
TEST(Surface, RotateCopyCarriesAMarkedPixel) {
  struct Case {
    int rotation;
    int w, h;  // of the destination
    POINT at;  // where source pixel 10,20 lands
  } cases[] = {
      {1, 400, 300, {10, 20}},
      {2, 300, 400, {20, 389}},  // anticlockwise
      {4, 300, 400, {279, 10}},  // clockwise
      {3, 400, 300, {389, 279}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    CLockedMemDC board;
    ASSERT_TRUE(board.m_dc.Create(nullptr, kWhite, {0, 0, 400, 300}));
    ::SetPixel(board.m_dc.m_hDC, 10, 20, kRed);
    CMemDC dest;
    board.RotateCopyTo(&dest, c.rotation);
    EXPECT_EQ(dest.m_rcSurface.right, c.w);
    EXPECT_EQ(dest.m_rcSurface.bottom, c.h);
    EXPECT_EQ(::GetPixel(dest.m_hDC, c.at.x, c.at.y), kRed);
    // The board remembers the surface of its last rotated copy, and that is the one a save writes.
    EXPECT_EQ(board.m_dc.m_pLastPeer, &dest);
  }
}

class SurfaceFile : public ::testing::Test {
 protected:
  // 0xRRGGBB of an opaque pixel, 0 otherwise (test::Image::Pixel is not exported).
  static uint32_t Rgb(const test::Image& img, int x, int y) {
    // Four bytes a pixel and no padding between rows: in an image 30 wide, pixel 2,38 starts at
    // (38 * 30 + 2) * 4 = 4568.
    const uint8_t* p = img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
    return p[3] == 255 ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
  }
  std::string Path(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/" + name;
  }
};

// While the turned copy lives, a save writes it and not the board: 40 x 30 becomes 30 x 40, and
// the pixel at 1,2 moves to 2,38, since 40 - 1 - 1 = 38.
TEST_F(SurfaceFile, SaveTakesTheLastCopysSurface) {
  CLockedMemDC board;
  ASSERT_TRUE(board.m_dc.Create(nullptr, kWhite, {0, 0, 40, 30}));
  ::SetPixel(board.m_dc.m_hDC, 1, 2, kRed);
  const std::string path = Path("drastelle_rotated.png");
  {
    CMemDC turned;
    board.RotateCopyTo(&turned, 2);
    ASSERT_TRUE(board.SaveToFile(path));
    test::Image img;
    ASSERT_TRUE(test::LoadPng(path, &img));
    EXPECT_EQ(img.width, 30);
    EXPECT_EQ(img.height, 40);
    EXPECT_EQ(Rgb(img, 2, 38), 0xFF0000u);
  }
  // The turned copy is gone: the save falls back to the board itself.
  ASSERT_TRUE(board.SaveToFile(path));
  test::Image img;
  ASSERT_TRUE(test::LoadPng(path, &img));
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(Rgb(img, 1, 2), 0xFF0000u);
  std::remove(path.c_str());

  // A released board has no surface left to write, so the save must report failure.
  board.ReleaseLocked();
  EXPECT_FALSE(board.SaveToFile(path));
}

TEST_F(SurfaceFile, WithoutADibSectionTheSurfaceLivesOnItsTemporaryFile) {
  auto exists = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  };
  const size_t objects = test::GdiObjectCount();
  std::string file;
  {
    CMemDC dc;
    // Has to come before Create, whose request for a DIB section then fails once and sends it to
    // the file.
    test::FailDibSections(1);
    ASSERT_TRUE(dc.Create(nullptr, kRed, {0, 0, 30, 20}));
    // Copied out because the path is still needed after dc is gone.
    file = dc.m_strTempFile;
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file.substr(file.size() - 4), ".bmp");
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(dc.m_rcSurface.right, 30);
    EXPECT_EQ(dc.m_rcSurface.bottom, 20);
    EXPECT_EQ(::GetPixel(dc.m_hDC, 0, 0), kRed);
    EXPECT_EQ(::GetPixel(dc.m_hDC, 29, 19), kRed);

    // It draws, refills and copies like any surface.
    ::SetPixel(dc.m_hDC, 3, 4, kBlue);
    Surface target(30, 20);
    dc.CopyToDC(&target.dc, {0, 0, 30, 20}, {0, 0, 30, 20}, TRUE);
    // 30 * 20 = 600 pixels, less the one set to blue.
    EXPECT_EQ(target.Count(kRed, {0, 0, 30, 20}), 599);
    EXPECT_EQ(target.At(3, 4), kBlue);
    ASSERT_TRUE(dc.Create(nullptr, kBlue, {0, 0, 30, 20}));
    EXPECT_EQ(::GetPixel(dc.m_hDC, 3, 4), kBlue);

    // A release keeps the file; only the object takes it along.
    dc.Release();
    EXPECT_TRUE(exists(file));
  }
  EXPECT_FALSE(exists(file));
  // The way through the file must leave no GDI object behind either.
  EXPECT_EQ(test::GdiObjectCount(), objects);
}

// The 10 x 10 board fills the whole target, 20 * 20 = 400 pixels. Unlike RotateCopyTo, this copy
// leaves m_pLastPeer at the board's own surface and not at the target.
TEST(Surface, CopyToDCLockedStretches) {
  CLockedMemDC board;
  board.m_dc.Create(nullptr, kRed, {0, 0, 10, 10});
  Surface target(20, 20);
  board.CopyToDCLocked(&target.dc, board.GetRect(), {0, 0, 20, 20});
  EXPECT_EQ(target.Count(kRed, {0, 0, 20, 20}), 400);
  EXPECT_EQ(board.m_dc.m_pLastPeer, &board.m_dc);
}

}  // namespace
}  // namespace drastelle
