// The process-wide device choice: its menu-key bands, the "WxH" text and the
// three saved keys, and the application object's view of the same store.
#include "device_selection.h"

#include <gtest/gtest.h>

#include "../shell/host_fixture.h"
#include "TalvenorApp.h"
#include "winbase/codepage.h"

namespace {

TEST(DeviceSelection, ResolutionTextTable) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int w, h;
  };
  // Spaces before either number are accepted, but the separator must be an x with a number on both
  // sides.
  const Case cases[] = {
      {L"640x480", true, 640, 480}, {L"1280x720", true, 1280, 720}, {L" 320x 240", true, 320, 240},
      {L"640*480", false, -1, -1},  {L"", false, -1, -1},           {L"x480", false, -1, -1},
      {L"640x", false, -1, -1},     {L"axb", false, -1, -1},
  };
  for (const Case& c : cases) {
    // Starting at -1 lets the refused rows show that no half-read size comes out: "640x" must
    // still give -1 for the width.
    int w = -1, h = -1;
    EXPECT_EQ(ParseResolutionText(c.text, &w, &h), c.ok) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  int w = 0, h = 0;
  ASSERT_TRUE(ParseResolutionText(FormatResolutionText(1920, 1080), &w, &h));
  // Both sizes are folded into one number, 19201080 here, which stays unambiguous while heights
  // are below 10000.
  EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
}

TEST(DeviceSelection, KeysStayInTheirBands) {
  // The maps are process-wide and compared whole below, so entries left by other tests would break
  // the comparison.
  g_mapCameraNames.clear();
  g_mapResolutionNames.clear();
  g_mapMicNames.clear();
  EXPECT_TRUE(AddCameraName(0, L"cam0"));
  EXPECT_TRUE(AddCameraName(999, L"cam999"));
  // A key is the band's base plus the index: camera 999 gets 5999, and 1000 would land on 6000,
  // where the resolution keys begin.
  EXPECT_FALSE(AddCameraName(1000, L"would be resolution 0"));
  EXPECT_FALSE(AddCameraName(-1, L"below the band"));
  EXPECT_TRUE(AddResolutionName(2, 640, 480));
  EXPECT_FALSE(AddResolutionName(1000, 1, 1));
  EXPECT_TRUE(AddMicName(3, L"mic"));
  // Comparing whole maps also proves that the refused adds left no entry behind.
  EXPECT_EQ(g_mapCameraNames, (std::map<int, std::wstring>{{5000, L"cam0"}, {5999, L"cam999"}}));
  EXPECT_EQ(g_mapResolutionNames, (std::map<int, std::wstring>{{6002, L"640x480"}}));
  EXPECT_EQ(g_mapMicNames, (std::map<int, std::wstring>{{7003, L"mic"}}));
  // The application object reads and writes the same values.
  CTalvenorApp app;
  // Equal addresses mean the application object refers to the global map and holds no copy of it.
  EXPECT_EQ(&app.CaptureSettings.cameras, &g_mapCameraNames);
  app.CaptureSettings.frameRate = 25;
  EXPECT_EQ(g_nVideoFrameRate, 25);
  g_nVideoFrameRate = 15;
  g_mapCameraNames.clear();
  g_mapResolutionNames.clear();
  g_mapMicNames.clear();
}

class SavedChoiceTest : public hosttest::HostTest {};

TEST_F(SavedChoiceTest, ThreeKeysRoundTripAndMissingReadEmpty) {
  EXPECT_EQ(DeviceConfigPath(), winbase::Utf8ToWide(home_.config()) + L"/talvenor/config.ini");
  std::wstring ini = winbase::Utf8ToWide(home_.path()) + L"/config.ini";
  // Nothing has written this file yet, so the read covers the missing-key case.
  EXPECT_EQ(ReadSavedDeviceChoice(ini).cameraName, L"");
  WriteSavedDeviceChoice({L"USB 摄像头", L"1280x720", L"麦克风 (USB)"}, ini);
  SavedDeviceChoice back = ReadSavedDeviceChoice(ini);
  EXPECT_EQ(back.cameraName, L"USB 摄像头");
  EXPECT_EQ(back.resolution, L"1280x720");
  EXPECT_EQ(back.microphoneName, L"麦克风 (USB)");
  // The raw text pins the section and key names, since a round trip alone would still pass if
  // reader and writer were renamed together.
  std::string text = testsupport::ReadFile(winbase::WideToUtf8(ini));
  for (const char* line : {"[VideoDevName]", "VideoName=", "[VideoDevRatio]", "VideoRatio=1280x720",
                           "[AudioDevName]", "AudioName="})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
