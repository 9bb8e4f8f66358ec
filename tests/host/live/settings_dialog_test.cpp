// The microphone test's recording and meter over synthetic wave devices, and
// the video and audio settings dialog: frame rate, OK with each source live,
// devices coming and going, the menus, the test button, its caption bar and
// its picture (settings_dialog.png).
#include <filesystem>
#include <fstream>

#include "SoundIn.h"
#include "ToolsFunction.h"
#include "VideoSettingDlg.h"
#include "device_selection.h"
#include "live_fixture.h"
#include "media_machine.h"
#include "winbase/codepage.h"
#include "winbase/profile.h"
#include "winmedia/media_testing.h"

namespace livetest {
namespace {

using testsupport::TestMicrophone;
using testsupport::VideoType;
using winmedia_testing::WaveSignal;

class MicTest : public LiveTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
    winmedia_testing::ResetWaveDevices();
    winmedia_testing::ResetDevices();
    g_nMicTestIndex = 0;
    LiveTest::TearDown();
  }
  // The levels posted to the frame so far, waiting for at least `n`.
  std::vector<LPARAM> Levels(test::Spy& spy, size_t n) {
    test::PumpUntil([&] { return spy.Count(WM_MICRO_LEVEL) >= n; });
    std::vector<LPARAM> out;
    for (const MSG& m : spy.Messages())
      if (m.message == WM_MICRO_LEVEL) out.push_back(m.lParam);
    return out;
  }
};

TEST_F(MicTest, MeterPostsThePeakOfEachBufferAndPlaysItBack) {
  struct Case {
    WaveSignal signal;
    int amplitude;
    LPARAM level;
  } cases[] = {{WaveSignal::Silence, 0, 0},
               {WaveSignal::Constant, -32768, 32768},
               {WaveSignal::Tone, 1000, 1000}};
  for (const Case& c : cases) {
    testsupport::PlugMicrophones({{0, "Mic", c.signal, c.amplitude}});
    g_nMicTestIndex = 0;
    test::Spy spy(frame_->hwnd, {WM_MICRO_LEVEL});
    CSoundMeasure meter;
    ASSERT_TRUE(meter.Start(frame_->hwnd));
    for (size_t buffers = 1; buffers <= 3; ++buffers) {
      test::Advance(186);  // 16,384 bytes at 88,200 a second
      ASSERT_EQ(Levels(spy, buffers).size(), buffers);
      // The buffer played before is given back on the output's own thread;
      // the next recorded one is played into it only once it is.
      ASSERT_TRUE(winmedia_testing::WaitForPlayback());
    }
    EXPECT_EQ(Levels(spy, 3), std::vector<LPARAM>(3, c.level));
    meter.Stop();
    // What was recorded was played back, byte for byte.
    std::vector<char> played = winmedia_testing::PlayedBytes();
    ASSERT_EQ(played.size(), 3u * kSoundInBufferBytes);
    if (c.signal == WaveSignal::Constant) {
      for (size_t i = 0; i < played.size(); i += 2)
        ASSERT_EQ(played[i] == 0 && uint8_t(played[i + 1]) == 0x80, true) << i;
    }
    EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
  }
}

TEST_F(MicTest, FailuresLeaveNothingOpenAndStopsAreSafe) {
  testsupport::PlugMicrophones({{0, "Mic"}, {1, "Broken", WaveSignal::CannotOpen}});
  CSoundMeasure meter;
  meter.Stop();  // never started
  g_nMicTestIndex = -1;
  EXPECT_FALSE(meter.Start(frame_->hwnd));
  EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
  // The input does not open: the thread ends and the output is closed.
  g_nMicTestIndex = 1;
  EXPECT_FALSE(meter.Start(frame_->hwnd));
  EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
  // Stopped while both buffers are still queued: the input gives them back
  // first, so it closes (the platform refuses to close over queued ones).
  g_nMicTestIndex = 0;
  ASSERT_TRUE(meter.Start(frame_->hwnd));
  EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 2);
  meter.Stop();
  meter.Stop();
  EXPECT_FALSE(meter.IsRunning());
  EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
}

class SettingsDialogTest : public MicTest {
 protected:
  void SetUp() override {
    MicTest::SetUp();
    g_nCameraIndex = 0;
    g_nMicIndex = 0;
    g_nVideoWidth = g_nVideoHeight = 0;
    g_nVideoFrameRate = 15;
    g_mapCameraNames.clear();
    g_mapResolutionNames.clear();
    g_mapMicNames.clear();
    ini_ = winbase::Utf8ToWide(home_.path()) + L"/config.ini";
    testsupport::PlugCameras({{0, "Cam A", {VideoType(1920, 1080), VideoType(1280, 720)}},
                              {1, "Cam B", {VideoType(640, 480)}},
                              {2, "Cam C", {}}});
    testsupport::PlugMicrophones({{0, "Desk Mic", WaveSignal::Tone, 1000},
                                  {1, std::string(40, 'h') + " Headset", WaveSignal::Silence}});
  }
  void TearDown() override {
    if (dlg_.m_hWnd) dlg_.DestroyWindow();
    testsupport::PlugCameras({});
    MicTest::TearDown();
  }
  // The view (which lists the devices), then the dialog as the title bar
  // makes it: hidden, owned by the frame.
  void Make() {
    CreateView();
    dlg_.SetConfigPath(ini_);
    ASSERT_TRUE(dlg_.Create(CVideoSettingDlg::IDD, frame_->frame));
    dlg_.ShowWindow(SW_HIDE);
  }
  void Show() {
    frame_->frame->EnableWindow(FALSE);
    dlg_.ShowSettingDlg();
    test::RunUntilIdle();
  }
  void SetRate(const wchar_t* text) { dlg_.GetDlgItem(IDC_SETTING_RATE)->SetWindowText(text); }
  std::wstring Ini(const wchar_t* section, const wchar_t* key) {
    wchar_t out[256] = {};
    ::GetPrivateProfileStringW(section, key, L"", out, 256, ini_.c_str());
    return out;
  }
  bool ButtonShows(CWnd* button, UINT bitmap) {
    test::RunUntilIdle();
    test::Image shot = test::Snapshot(button->m_hWnd), strip;
    if (!test::LoadPng(winbase::ProgramFolder() + "/res/bitmap/" + std::to_string(bitmap) + ".png",
                       &strip))
      return false;
    for (int frame = 0; frame < 2; ++frame) {
      int bad = 0;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 74; ++x) bad += shot.Pixel(x, y) != strip.Pixel(frame * 74 + x, y);
      if (bad == 0) return true;
    }
    return false;
  }

  CVideoSettingDlg dlg_;
  std::wstring ini_;
};

TEST_F(SettingsDialogTest, FrameRateStepsAndTheRateTakenAtOk) {
  Make();
  Show();
  struct Step {
    const wchar_t* before;
    bool up;
    const wchar_t* after;
  } steps[] = {
      {L"28", true, L"30"}, {L"28", false, L"23"}, {L"5", false, L"5"}, {L"7", false, L"2"}};
  for (const Step& s : steps) {
    SetRate(s.before);
    ClickItem(dlg_.m_hWnd, s.up ? IDC_SETTING_RATE_UP : IDC_SETTING_RATE_DOWN);
    test::RunUntilIdle();
    EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATE), CString(s.after)) << s.before;
  }
  struct AtOk {
    const wchar_t* text;
    int rate;
  } oks[] = {{L"45", 30}, {L"", 30}, {L"abc", 30}, {L"0", 30}, {L"-5", 30}, {L"12", 12}};
  for (const AtOk& o : oks) {
    Show();
    SetRate(o.text);
    dlg_.OnBnClickedOk();
    EXPECT_EQ(g_nVideoFrameRate, o.rate) << winbase::WideToUtf8(o.text);
    EXPECT_FALSE(dlg_.IsWindowVisible());
    EXPECT_TRUE(frame_->frame->IsWindowEnabled());
  }
}

TEST_F(SettingsDialogTest, OkAppliesOnlyWhileTheCameraIsLiveAndSavesKnownNames) {
  std::ofstream(winbase::WideToUtf8(ini_)) << "[AudioDevName]\nAudioName=Old Mic\n";
  Make();
  ASSERT_EQ(view_.GetLiveSrcInfo().srcType, 1);
  Show();
  dlg_.OnMenuCommand(CVideoSettingDlg::kMicMenu, kMicMenuBase + 1);
  dlg_.OnMenuCommand(CVideoSettingDlg::kCameraMenu, kCameraMenuBase + 1);
  ctl::ClearJournal();
  dlg_.OnBnClickedOk();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 1u);
  EXPECT_NE(ArgsOf("zvlive_switch_media_src").find("640x480"), std::string::npos)
      << ArgsOf("zvlive_switch_media_src");
  EXPECT_EQ(ArgsOf("zvlive_set_audio_capture_device"), "1");
  EXPECT_NE(ArgsOf("zvlive_control_preview_mode"), "");  // the render status
  EXPECT_EQ(g_nMicIndex, 1);
  EXPECT_EQ(Ini(L"VideoDevName", L"VideoName"), L"Cam B");
  EXPECT_EQ(Ini(L"VideoDevRatio", L"VideoRatio"), L"640x480");
  EXPECT_EQ(Ini(L"AudioDevName", L"AudioName"), std::wstring(40, L'h') + L" Headset");

  // A picture live: nothing reaches the engine; the microphone stays.
  view_.SwitchPicture();
  ctl::Settle();
  Show();
  dlg_.OnMenuCommand(CVideoSettingDlg::kMicMenu, kMicMenuBase + 0);
  ctl::ClearJournal();
  dlg_.OnBnClickedOk();
  for (const char* f : {"zvlive_switch_media_src", "zvlive_set_audio_capture_device",
                        "zvlive_control_preview_mode"})
    EXPECT_EQ(CountCalls(f), 0u) << f;
  EXPECT_EQ(g_nMicIndex, 1);

  // A microphone that is not listed leaves the saved name alone.
  testsupport::PlugMicrophones({});
  dlg_.ReInitDevice();
  EXPECT_EQ(dlg_.GetSelectedMic(), -1);
  g_nMicIndex = 5;
  dlg_.OnBnClickedOk();
  EXPECT_EQ(Ini(L"AudioDevName", L"AudioName"), std::wstring(40, L'h') + L" Headset");
}

TEST_F(SettingsDialogTest, DevicesComingAndGoingKeepIdsAsIds) {
  Make();
  Show();
  dlg_.OnMenuCommand(CVideoSettingDlg::kCameraMenu, kCameraMenuBase + 1);
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L"640x480"));
  dlg_.OnBnClickedOk();
  ASSERT_EQ(g_nCameraIndex, 1);
  // Cam B unplugged: the last one left (Cam C, id 2), which lists no size.
  testsupport::PlugCameras({{0, "Cam A", {VideoType(1920, 1080)}}, {2, "Cam C", {}}});
  dlg_.ReInitDevice();
  EXPECT_EQ(g_nCameraIndex, 2);
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_CAMERA), CString(L"Cam C"));
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L"100x100"));
  // The selection still listed stays; its size falls back to the first.
  dlg_.OnMenuCommand(CVideoSettingDlg::kCameraMenu, kCameraMenuBase + 0);
  dlg_.OnBnClickedOk();
  testsupport::PlugCameras({{0, "Cam A", {VideoType(640, 480), VideoType(1920, 1080)}}});
  dlg_.ReInitDevice();
  EXPECT_EQ(g_nCameraIndex, 0);
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L"1920x1080"));  // still offered
  testsupport::PlugCameras({{0, "Cam A", {VideoType(640, 480)}}});
  dlg_.ReInitDevice();
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L"640x480"));
  testsupport::PlugCameras({});
  dlg_.ReInitDevice();
  EXPECT_EQ(g_nCameraIndex, -1);
  EXPECT_EQ(dlg_.GetSelectedCamera(), -1);

  // The microphone test follows the wave input of the chosen name, whose
  // caps name is cut to 31 characters.
  dlg_.OnMenuCommand(CVideoSettingDlg::kMicMenu, kMicMenuBase + 1);
  EXPECT_EQ(g_nMicTestIndex, 1);
  testsupport::PlugMicrophones({{7, "USB Mic"}, {0, "Desk Mic"}});
  winmedia_testing::SetWaveInputs({{L"Desk Mic"}});  // the USB one has no wave input
  dlg_.ReInitDevice();
  EXPECT_EQ(g_nMicIndex, 7);  // the headset went: the last listed
  EXPECT_EQ(g_nMicTestIndex, -1);
  dlg_.OnMenuCommand(CVideoSettingDlg::kMicMenu, kMicMenuBase + 0);
  EXPECT_EQ(g_nMicTestIndex, 0);
  // No microphone: -1, and the engine is told so.
  testsupport::PlugMicrophones({});
  ctl::ClearJournal();
  dlg_.ReInitDevice();
  EXPECT_EQ(g_nMicIndex, -1);
  EXPECT_EQ(ArgsOf("zvlive_set_audio_capture_device"), "-1");

  // A key in two maps is taken from the menu that was opened.
  g_mapMicNames[kCameraMenuBase + 3] = L"Odd Mic";
  g_mapCameraNames[kCameraMenuBase + 3] = L"Odd Cam";
  dlg_.OnMenuCommand(CVideoSettingDlg::kCameraMenu, kCameraMenuBase + 3);
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_CAMERA), CString(L"Odd Cam"));
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_MIC), CString(L""));
}

TEST_F(SettingsDialogTest, MicrophoneTestRunsEightSecondsAndChangesNoSetting) {
  winmedia_testing::SetMixers({winmedia_testing::MixerSpec()});
  SetMicrophoneVolume(40);
  SetMicrophoneMute(true);
  Make();
  // Opening the dialog set nothing on the machine; the slider shows the
  // volume as it is.
  EXPECT_EQ(winmedia_testing::GetMixerValues(0).volumeSets, 1);
  EXPECT_EQ(winmedia_testing::GetMixerValues(0).muteSets, 1);
  EXPECT_TRUE(winmedia_testing::GetMixerValues(0).muted);
  EXPECT_EQ(dlg_.GetVolumeSlider()->GetPos(), 40);
  Show();
  EXPECT_EQ(g_nMicTestIndex, 0);
  EXPECT_TRUE(ButtonShows(dlg_.GetTestButton(), IDB_SETTING_TEST));

  ClickItem(dlg_.m_hWnd, IDC_SETTING_MIC_TEST);
  test::RunUntilIdle();
  EXPECT_TRUE(dlg_.IsMicTesting());
  EXPECT_FALSE(dlg_.GetTestButton()->IsWindowEnabled());
  EXPECT_TRUE(ButtonShows(dlg_.GetTestButton(), IDB_SETTING_TESTING));
  test::Advance(186);
  test::PumpUntil([&] { return dlg_.GetLevelBar()->GetPos() == 1000; });
  EXPECT_EQ(dlg_.GetLevelBar()->GetPos(), 1000);
  EXPECT_FALSE(winmedia_testing::GetMixerValues(0).muted);  // unmuted by the test itself

  test::Advance(8000 - 186);
  EXPECT_FALSE(dlg_.IsMicTesting());
  EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
  test::Advance(50);
  EXPECT_TRUE(dlg_.GetTestButton()->IsWindowEnabled());
  EXPECT_TRUE(ButtonShows(dlg_.GetTestButton(), IDB_SETTING_TEST));
  EXPECT_EQ(dlg_.GetLevelBar()->GetPos(), 0);

  // A device change stops a running test.
  ClickItem(dlg_.m_hWnd, IDC_SETTING_MIC_TEST);
  test::RunUntilIdle();
  ASSERT_TRUE(dlg_.IsMicTesting());
  dlg_.ReInitDevice();
  EXPECT_FALSE(dlg_.IsMicTesting());
}

TEST_F(SettingsDialogTest, CaptionBarClosesAndPicture) {
  uitest::HideAnnotationOverlay();
  Make();
  Show();
  CRect r;
  dlg_.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(502, 390));
  dlg_.OnMenuCommand(CVideoSettingDlg::kMicMenu, kMicMenuBase + 0);
  test::RunUntilIdle();
  ASSERT_TRUE(
      test::Snapshot(dlg_.m_hWnd).SavePng(hosttest::OutputFolder() + "/settings_dialog.png"));
  // The caption's close button gives the frame back and hides the dialog.
  CWnd* bar = dlg_.GetDlgItem(IDC_SETTING_TITLE_VIEW);
  ASSERT_TRUE(bar);
  CString title;
  bar->GetDlgItem(IDC_SETTING_TITLE_TEXT)->GetWindowText(title);
  EXPECT_EQ(title, CString(L"设置"));
  CWnd* close = bar->GetDlgItem(IDC_SETTING_TITLE_CLOSE);
  ASSERT_TRUE(close);
  test::Click(close->m_hWnd, {6, 6});
  test::RunUntilIdle();
  EXPECT_FALSE(dlg_.IsWindowVisible());
  EXPECT_TRUE(frame_->frame->IsWindowEnabled());
  // Escape closes it the same way.
  Show();
  dlg_.SendMessage(WM_CLOSE);
  EXPECT_FALSE(dlg_.IsWindowVisible());
  EXPECT_TRUE(frame_->frame->IsWindowEnabled());
}

// A machine without devices: no camera name, and no size to choose (the
// resolution empty and its list shut, not "100x100" of no camera); OK
// applies and saves nothing, before and after a device notice that found
// none either.
TEST_F(SettingsDialogTest, WithoutDevicesNothingIsOffered) {
  uitest::HideAnnotationOverlay();
  testsupport::PlugCameras({});
  testsupport::PlugMicrophones({});
  Make();
  Show();
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_CAMERA), CString(L""));
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_MIC), CString(L""));
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L""));
  EXPECT_FALSE(dlg_.IsItemEnabled(IDC_SETTING_RATIO));
  EXPECT_FALSE(dlg_.IsItemEnabled(IDC_SETTING_RATIO_ARROW));
  EXPECT_EQ(dlg_.GetSelectedCamera(), -1);
  ASSERT_TRUE(test::Snapshot(dlg_.m_hWnd)
                  .SavePng(hosttest::OutputFolder() + "/settings_dialog_no_devices.png"));
  ctl::ClearJournal();
  dlg_.OnBnClickedOk();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  EXPECT_FALSE(dlg_.IsWindowVisible());
  // The devices' notice finds none either: the same texts.
  Show();
  dlg_.ReInitDevice();
  EXPECT_EQ(dlg_.GetItemText(IDC_SETTING_RATIO), CString(L""));
  EXPECT_FALSE(dlg_.IsItemEnabled(IDC_SETTING_RATIO));
  dlg_.OnBnClickedOk();
  EXPECT_FALSE(dlg_.IsWindowVisible());
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  EXPECT_FALSE(std::filesystem::exists(ini_));
}

// As it opens, the dialog names the microphone in use (the saved one, as the
// camera dialog restored it), or the first one listed when that one is gone,
// and its resolution list holds the selected camera's sizes.
TEST_F(SettingsDialogTest, OpensWithTheMicrophoneInUseAndTheCamerasSizes) {
  Make();
  struct Case {
    const char* name;
    int micInUse;
    int camera;
    const wchar_t* mic;
    std::vector<std::wstring> sizes;
  };
  const Case cases[] = {
      {"the saved headset, Cam A", 1, 0, nullptr, {L"1920x1080", L"1280x720"}},
      {"a microphone that is gone, Cam B", 5, 1, L"Desk Mic", {L"640x480"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_nMicIndex = c.micInUse;
    g_nCameraIndex = c.camera;
    g_mapResolutionNames.clear();
    Show();
    const std::wstring mic = c.mic ? std::wstring(c.mic) : std::wstring(40, L'h') + L" Headset";
    EXPECT_EQ(std::wstring(dlg_.GetItemText(IDC_SETTING_MIC).GetString()), mic);
    EXPECT_EQ(dlg_.GetSelectedMic(), c.mic ? 0 : 1);
    std::vector<std::wstring> sizes;
    for (const auto& [key, text] : g_mapResolutionNames) sizes.push_back(text);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_TRUE(dlg_.IsItemEnabled(IDC_SETTING_RATIO));
    dlg_.OnBnClickedOk();
  }
}

}  // namespace
}  // namespace livetest
