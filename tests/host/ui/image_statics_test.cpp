// The picture statics and the QR code: the picture over the whole static,
// and the symbol's modules.
#include <gtest/gtest.h>

#include <string>

#include "ImageStatics.h"
#include "box_host.h"
#include "temp_home.h"
#include "tip_fixture.h"
#include "winbase/codepage.h"

namespace {

// Paints the statics on a virtual screen and compares single pixels with what the text or image
// file should give. ControlTest supplies the host window, and home_ a folder for image files. Each
// snapshot follows a run until idle, so pending paints are done.
class StaticsTest : public uitest::ControlTest {
 protected:
  testsupport::TempHome home_;
};

TEST_F(StaticsTest, QRCodeFillsTheStaticModuleByModule) {
  uitest::LogCapture log;
  const std::string url = "http://a.b";  // ten characters: version 1
  QRcode* expected = QRcode_encodeString(url.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(expected->width, 21);
  CIstreamStatic qr;
  ASSERT_TRUE(qr.Create(L"", WS_CHILD | WS_VISIBLE, CRect(40, 40, 220, 220), &host, 7));
  // These 31 characters exceed the 14 bytes that version 1 holds at level M, so a width of 21
  // afterwards shows that the second text replaced the first.
  qr.SetQRText("first text, freed when replaced");
  qr.SetQRText(url);
  EXPECT_EQ(qr.GetSymbolWidth(), 21);
  qr.Invalidate();
  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  int wrong = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      // A module is 180 / 21, about 8.57 pixels, so its centre is sampled: x = 0 gives 44, x = 20
      // gives 215. Bit 0 of a data byte marks a dark module.
      int px = 40 + int((x + 0.5) * 180 / 21), py = 40 + int((y + 0.5) * 180 / 21);
      uint32_t want = (expected->data[y * 21 + x] & 1) ? 0xFF000000u : 0xFFFFFFFFu;
      if (shot.Pixel(px, py) != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // Edge to edge: the finder pattern's corner module is black at the corners.
  EXPECT_EQ(shot.Pixel(40, 40), 0xFF000000u);
  EXPECT_EQ(shot.Pixel(219, 40), 0xFF000000u);
  QRcode_free(expected);
  ASSERT_TRUE(
      uitest::Crop(shot, CRect(30, 30, 230, 230)).SavePng(uitest::OutputFolder() + "/qr.png"));
  EXPECT_TRUE(log.Has("CIstreamStatic QRcode_encodeString success, QRC_width = 21\n"));
  EXPECT_FALSE(log.Has("http://a.b"));

  // An empty text: the fail line, and no symbol painted.
  CIstreamStatic empty;
  ASSERT_TRUE(empty.Create(L"", WS_CHILD | WS_VISIBLE, CRect(240, 40, 300, 100), &host, 8));
  empty.SetQRText("");
  EXPECT_EQ(empty.GetSymbolWidth(), 0);
  EXPECT_TRUE(log.Has("CIstreamStatic QRcode_encodeString fail\n"));
  test::RunUntilIdle();
  // Nothing painted means (241, 41), inside the static, matches the host's background at (5, 5).
  EXPECT_EQ(test::SnapshotScreen().Pixel(241, 41), test::SnapshotScreen().Pixel(5, 5));
}

TEST_F(StaticsTest, PicturesStretchOverTheStatic) {
  CImageStatic picture;
  CVideoStatic video;
  ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 60), &host, 8));
  ASSERT_TRUE(video.Create(L"", WS_CHILD | WS_VISIBLE, CRect(110, 10, 190, 60), &host, 9));
  std::string red = home_.path() + "/red.png";
  ASSERT_TRUE(uitest::WriteSolidPng(red, 4, 4, 255, 0, 0));
  CString path(winbase::Utf8ToWide(red).c_str());
  picture.SetImagePath(path);
  video.SetImagePath(path);
  video.Invalidate();
  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  // Right and bottom edges are exclusive, so (89, 59) is the last pixel of the 80 x 50 static; the
  // 4 x 4 image must reach both opposite corners.
  for (POINT p : {POINT{10, 10}, POINT{89, 59}, POINT{110, 10}, POINT{189, 59}})
    EXPECT_EQ(shot.Pixel(p.x, p.y), 0xFFFF0000u) << p.x;
}

}  // namespace
