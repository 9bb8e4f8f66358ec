// The camera's settings dialog on the scripted machine's synthetic camera:
// its controls as sliders, a check box and a list, each change on the camera
// at once, Cancel putting every value back and OK keeping them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorlatic.h"
#include "afxwin.h"
#include "vorlatic_control.h"
#include "winbase/process.h"
#include "winui/test.h"

namespace ctl = vorlatic::control;
using vorlatic::CameraControl;

namespace {

constexpr uint32_t kBrightness = 0x00980900;
constexpr uint32_t kBacklight = 0x0098091c;
constexpr uint32_t kPowerLine = 0x00980918;

int ValueOf(uint32_t id) {
  for (const CameraControl& c : ctl::CameraControlsOf(0))
    if (c.id == id) return c.value;
  return -999;
}

// The visible window that `owner` owns: the dialog while it is open.
HWND DialogOf(HWND owner) {
  std::pair<HWND, HWND> search{owner, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* out = reinterpret_cast<std::pair<HWND, HWND>*>(lp);
        if (h != out->first && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == out->first) {
          out->second = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

class CameraSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();  // real fonts: the picture shows the dialog's own texts
    ctl::Reset();
    ASSERT_EQ(zvlive_init(), 0);
    owner_.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                    CRect(200, 150, 1000, 750), nullptr, 0);
  }
  void TearDown() override {
    owner_.DestroyWindow();
    ctl::Reset();
  }
  CWnd owner_;
};

TEST_F(CameraSettingsTest, WithoutTheCameraOrItsSettingsNothingOpens) {
  ctl::SetCameras({{0, "Camera 1", false, ctl::SampleCameraControls()}, {3, "Bare Camera"}});
  const struct {
    int camera;
    int result;
  } rows[] = {{7, VORLATIC_E_NO_DEVICE}, {3, VORLATIC_E_NO_SETTINGS}, {-1, VORLATIC_E_NO_DEVICE}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.camera);
    EXPECT_EQ(zvlive_show_video_capture_setting_dialog(row.camera, owner_.GetSafeHwnd(), 0, 0),
              row.result);
    EXPECT_EQ(DialogOf(owner_.GetSafeHwnd()), nullptr);
  }
  EXPECT_TRUE(owner_.IsWindowEnabled());
}

TEST_F(CameraSettingsTest, ChangesReachTheCameraAtOnceAndCancelPutsThemBack) {
  HWND dialog = nullptr;
  std::vector<int> during;
  // One step per idle moment of the dialog's loop: the input of a step is
  // taken before the next one runs.
  test::WhenIdle([&] {
    dialog = DialogOf(owner_.GetSafeHwnd());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(owner_.IsWindowEnabled());
    wchar_t caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    EXPECT_STREQ(caption, L"Camera 1 属性");
    test::Image shot = test::Snapshot(dialog);
    const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
    std::string folder =
        env && *env ? std::string(env) : winbase::ProgramFolder() + "/../test-output";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.SavePng(folder + "/camera_settings.png"));
    // The brightness slider to its end, the check box on, the list's last entry.
    HWND slider = GetDlgItem(dialog, 1000);
    SetFocus(slider);
    test::Key(VK_END);
    RECT box;
    GetWindowRect(GetDlgItem(dialog, 1002), &box);
    test::Click(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    HWND list = GetDlgItem(dialog, 1003);
    SendMessageW(list, CB_SETCURSEL, 2, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, CBN_SELCHANGE), LPARAM(list));
  });
  test::WhenIdle([&] {
    during = {ValueOf(kBrightness), ValueOf(kBacklight), ValueOf(kPowerLine)};
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(zvlive_show_video_capture_setting_dialog(0, owner_.GetSafeHwnd(), 0, 0), VORLATIC_OK);
  EXPECT_EQ(during, (std::vector<int>{64, 1, 2}));
  EXPECT_EQ(ValueOf(kBrightness), 0);
  EXPECT_EQ(ValueOf(kBacklight), 0);
  EXPECT_EQ(ValueOf(kPowerLine), 1);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(owner_.IsWindowEnabled());

  // OK keeps what was set.
  test::WhenIdle([&] {
    dialog = DialogOf(owner_.GetSafeHwnd());
    ASSERT_NE(dialog, nullptr);
    SetFocus(GetDlgItem(dialog, 1000));
    test::Key(VK_HOME);
  });
  test::WhenIdle([&] { SendMessageW(dialog, WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(zvlive_show_video_capture_setting_dialog(0, owner_.GetSafeHwnd(), 0, 0), VORLATIC_OK);
  EXPECT_EQ(ValueOf(kBrightness), -64);
}

}  // namespace
