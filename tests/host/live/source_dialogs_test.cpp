// The picture and camera dialogs as the view opens them, and the caption bar
// they share: the picture chosen through the file dialog and its checks, the
// source switch on OK, the camera list with its default and restored sizes,
// menu choices while the camera or a picture is live, a camera unplugged,
// and their pictures: source_picture_dialog.png, source_camera_dialog.png.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SourceDlgLook.h"
#include "VideoCameraDlg.h"
#include "VideoImageDlg.h"
#include "device_selection.h"
#include "live_fixture.h"
#include "media_machine.h"
#include "winbase/codepage.h"

namespace livetest {
namespace {

using testsupport::VideoType;

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A small picture of the colour (PNG), or the same as a JPEG made by ffmpeg.
std::string WritePng(const std::string& path, uint32_t argb) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 64 * 48; ++i)
    px.insert(px.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), 255});
  test::Image(64, 48, std::move(px)).SavePng(path);
  return path;
}
std::string WriteJpeg(const std::string& path) {
  std::system(("ffmpeg -v error -y -f lavfi -i color=c=green:size=64x48 -frames:v 1 -f mjpeg '" +
               path + "' </dev/null")
                  .c_str());
  return path;
}

class SourceDialogsTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    g_nCameraIndex = 0;
    g_nMicIndex = 0;
    g_nVideoWidth = g_nVideoHeight = 0;
    g_mapCameraNames.clear();
    g_mapResolutionNames.clear();
    g_mapMicNames.clear();
    ini_ = winbase::Utf8ToWide(home_.path()) + L"/config.ini";
    view_.GetVideoCameraDlg()->SetConfigPath(ini_);
  }
  void TearDown() override {
    testsupport::PlugCameras({});
    LiveTest::TearDown();
  }
  void Open(UINT command) {
    view_.SendMessage(WM_COMMAND, command, 0);
    test::RunUntilIdle();
  }
  // Types the path into the open file dialog and takes it.
  void Choose(CWnd& dlg, UINT button, const std::string& path) {
    test::WhenIdle([path] {
      HWND files = ::GetActiveWindow();
      ::SetFocus(::GetDlgItem(files, 1104));
      ::SetWindowTextW(::GetDlgItem(files, 1104), L"");
      test::Type(winbase::Utf8ToWide(path));
      test::Key(VK_RETURN);
    });
    ClickItem(dlg.m_hWnd, button);
    test::RunUntilIdle();
  }
  std::string SwitchArgs() { return ArgsOf("zvlive_switch_media_src"); }
  // Waits (in real time, bounded) for `n` pictures, the camera's clock
  // moving on a frame (40 ms) at a time.
  bool WaitForFrames(DirectShowPlay* player, uint64_t n) {
    for (int i = 0; i < 1000 && player->GetPlayer()->FramesPresented() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (i % 10 == 9) test::Advance(40);
    }
    return player->GetPlayer()->FramesPresented() >= n;
  }
  // Two cameras: A offers three sizes, B two; the engine's ids 0 and 1.
  void PlugCameras() {
    testsupport::PlugCameras(
        {{0, "Cam A", {VideoType(1920, 1080), VideoType(1280, 720), VideoType(640, 480)}},
         {1, "Cam B", {VideoType(1280, 720), VideoType(640, 360)}}});
  }
  void WriteIni(const std::string& camera, const std::string& size, const std::string& mic) {
    WriteFile(winbase::WideToUtf8(ini_), "[VideoDevName]\nVideoName=" + camera +
                                             "\n[VideoDevRatio]\nVideoRatio=" + size +
                                             "\n[AudioDevName]\nAudioName=" + mic + "\n");
  }
  std::wstring ini_;
};

TEST_F(SourceDialogsTest, PictureDialogChecksThePictureAndSwitchesOnOk) {
  CreateView();
  Open(ID_VIDEO_SOURCE_PICTURE);
  CVideoImageDlg* dlg = view_.GetVideoImageDlg();
  ASSERT_TRUE(dlg->m_hWnd);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_FALSE(frame_->frame->IsWindowEnabled());
  CRect r;
  dlg->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(502, 493));

  const std::string dir = home_.path() + "/pictures-of-the-first-lesson";
  std::filesystem::create_directories(dir);
  const std::string upper = WritePng(dir + "/board.PNG", 0xFF2D8CF0);
  const std::string empty = WriteFile(dir + "/empty.png", "");
  const std::string renamed = WriteJpeg(dir + "/renamed.png");
  // A picture whose extension is written in capitals is a PNG all the same.
  Choose(*dlg, IDC_IMAGE_DLG_SELECT, upper);
  EXPECT_EQ(dlg->GetChosenPath(), CString(winbase::Utf8ToWide(upper).c_str()));
  ASSERT_GT(upper.size(), 30u);
  EXPECT_EQ(dlg->GetPathText(), CString(winbase::Utf8ToWide(upper.substr(0, 30) + "...").c_str()));
  EXPECT_FALSE(dlg->GetToolTip()->IsShown());
  // An empty file is ignored; a JPEG renamed to .png fails the check.
  Choose(*dlg, IDC_IMAGE_DLG_SELECT, empty);
  EXPECT_FALSE(dlg->GetToolTip()->IsShown());
  Choose(*dlg, IDC_IMAGE_DLG_SELECT, renamed);
  EXPECT_TRUE(dlg->GetToolTip()->IsShown());
  EXPECT_EQ(dlg->GetChosenPath(), CString(winbase::Utf8ToWide(upper).c_str()));

  test::RunUntilIdle();
  test::Snapshot(dlg->m_hWnd).SavePng(hosttest::OutputFolder() + "/source_picture_dialog.png");

  ctl::ClearJournal();
  test::Advance(1000);  // not a double click with the click before
  ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_TRUE(frame_->frame->IsWindowEnabled());
  _live_captureSrc_info live = view_.GetLiveSrcInfo();
  EXPECT_EQ(live.srcType, 3);
  EXPECT_EQ(live.filePath, dlg->GetPathBuffer());
  EXPECT_STREQ(live.filePath, upper.c_str());
  EXPECT_NE(SwitchArgs().find("type=3 id=0 flag=0 rect=0,0,0,0 format=0x0@0"), std::string::npos)
      << SwitchArgs();
  EXPECT_TRUE(SourceButtonShows(IDB_SOURCE_PICTURE));

  // The file gone: OK closes and the source stays.
  Open(ID_VIDEO_SOURCE_PICTURE);
  std::filesystem::remove(upper);
  ctl::ClearJournal();
  test::Advance(1000);  // not a double click with the click before
  ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  EXPECT_FALSE(dlg->IsWindowVisible());
}

TEST_F(SourceDialogsTest, CaptionBarClosesByKindAndDragsItsDialog) {
  PlugCameras();
  CreateView();
  struct Case {
    UINT command;
    CDialog* dlg;
    CVideoDlgTitleView* bar;
    int kind;
  };
  Open(ID_VIDEO_SOURCE_FILE);
  Open(ID_VIDEO_SOURCE_PICTURE);
  Open(ID_VIDEO_SOURCE_CAMERA);
  const Case cases[] = {
      {ID_VIDEO_SOURCE_CAMERA, view_.GetVideoCameraDlg(), view_.GetVideoCameraDlg()->GetTitleView(),
       0},
      {ID_VIDEO_SOURCE_FILE, view_.GetVideoDocDlg(), view_.GetVideoDocDlg()->GetTitleView(), 1},
      {ID_VIDEO_SOURCE_PICTURE, view_.GetVideoImageDlg(), view_.GetVideoImageDlg()->GetTitleView(),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Open(c.command);
    ASSERT_TRUE(c.dlg->IsWindowVisible());
    EXPECT_EQ(c.bar->GetOwnerKind(), c.kind);
    HWND close = ::GetDlgItem(c.bar->m_hWnd, IDC_VIDEO_DLG_TITLE_CLOSE);
    // Without a kind the close button does nothing.
    c.bar->SetTitle(L"x", c.dlg, CVideoDlgTitleView::kNone);
    test::Click(close, POINT{6, 6});
    test::RunUntilIdle();
    EXPECT_TRUE(c.dlg->IsWindowVisible());
    // Dragging by the title moves the dialog.
    CRect before, after;
    c.dlg->GetWindowRect(&before);
    test::MoveTo(::GetDlgItem(c.bar->m_hWnd, IDC_VIDEO_DLG_TITLE_TEXT), POINT{10, 8});
    test::Press();
    test::WhenIdle([&] {
      test::MoveTo(POINT{before.left + 1 + 36 + 10 + 30, before.top + 1 + 12 + 8 + 20});
    });
    test::WhenIdle([] { test::Release(); });
    test::RunUntilIdle();
    c.dlg->GetWindowRect(&after);
    EXPECT_EQ(after.TopLeft(), before.TopLeft() + CPoint(30, 20));
    // With its kind it closes its dialog, and the main frame is usable again.
    c.bar->SetTitle(L"x", c.dlg, c.kind);
    test::Click(close, POINT{6, 6});
    test::RunUntilIdle();
    EXPECT_FALSE(c.dlg->IsWindowVisible());
    EXPECT_TRUE(frame_->frame->IsWindowEnabled());
  }
}

TEST_F(SourceDialogsTest, CameraDefaultSizeIsTheOneNearest640x360) {
  struct Case {
    std::vector<mediapreview::VideoMediaType> types;
    int width, height;
  };
  const Case cases[] = {
      {{VideoType(1920, 1080), VideoType(1280, 720), VideoType(640, 480)}, 640, 480},
      {{VideoType(1280, 720), VideoType(640, 360), VideoType(320, 240)}, 640, 360},
      {{VideoType(640, 480), VideoType(640, 240)}, 640, 240},  // a tie: the later one
      {{VideoType(800, 600)}, 100, 100},                       // nothing listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    testsupport::PlugCameras({{3, "Cam", c.types}});
    CVideoCameraDlg dlg;
    dlg.SetConfigPath(ini_);
    ASSERT_TRUE(dlg.Create(CVideoCameraDlg::IDD, frame_->frame));
    EXPECT_EQ(g_nCameraIndex, 3);
    EXPECT_EQ(g_mapCameraNames, (std::map<int, std::wstring>{{5003, L"Cam"}}));
    EXPECT_EQ(g_nVideoWidth, c.width);
    EXPECT_EQ(g_nVideoHeight, c.height);
    dlg.DestroyWindow();
  }
}

TEST_F(SourceDialogsTest, CameraChoiceRestoredFromTheSettingsFile) {
  PlugCameras();
  ctl::SetMicrophones({{0, "Mic A"}, {1, "Mic B"}});
  struct Case {
    const char* camera;
    const char* size;
    int cameraId, width, height;
    const wchar_t* shownSize;
  };
  const Case cases[] = {
      {"Cam Gone", "640x360", 0, 640, 480, L"1920x1080"},  // absent: the first and its default
      {"Cam B", "1024x768", 1, 640, 480, L"1920x1080"},    // a size B does not offer
      {"Cam B", "640x360", 1, 640, 360, L"640x360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " " + c.size);
    WriteIni(c.camera, c.size, "Mic B");
    CVideoCameraDlg dlg;
    dlg.SetConfigPath(ini_);
    ASSERT_TRUE(dlg.Create(CVideoCameraDlg::IDD, frame_->frame));
    EXPECT_EQ(g_nCameraIndex, c.cameraId);
    EXPECT_EQ(g_nVideoWidth, c.width);
    EXPECT_EQ(g_nVideoHeight, c.height);
    EXPECT_EQ(g_nMicIndex, 1);
    EXPECT_EQ(dlg.GetResolutionText(), CString(c.shownSize));
    // OK writes what is selected now.
    dlg.OnBnClickedOk();
    SavedDeviceChoice saved = ReadSavedDeviceChoice(ini_);
    EXPECT_EQ(saved.cameraName, c.cameraId == 0 ? L"Cam A" : L"Cam B");
    EXPECT_EQ(saved.resolution, FormatResolutionText(c.width, c.height));
    EXPECT_EQ(saved.microphoneName, L"Mic B");
    dlg.DestroyWindow();
  }
  // Without a camera or a microphone their saved names stay.
  testsupport::PlugCameras({});
  ctl::SetMicrophones({});
  WriteIni("Cam Old", "640x360", "Mic Old");
  CVideoCameraDlg dlg;
  dlg.SetConfigPath(ini_);
  ASSERT_TRUE(dlg.Create(CVideoCameraDlg::IDD, frame_->frame));
  dlg.OnBnClickedOk();
  SavedDeviceChoice saved = ReadSavedDeviceChoice(ini_);
  EXPECT_EQ(saved.cameraName, L"Cam Old");
  EXPECT_EQ(saved.microphoneName, L"Mic Old");
  dlg.DestroyWindow();
}

// The camera dialog closes on Escape as on its close button, and the
// three source dialogs carry their titles as the desktop's.
TEST_F(SourceDialogsTest, EscapeClosesTheCameraDialogAndEachDialogHasItsTitle) {
  PlugCameras();
  CreateView();
  CVideoCameraDlg* dlg = view_.GetVideoCameraDlg();
  Open(ID_VIDEO_SOURCE_CAMERA);
  ASSERT_TRUE(dlg->IsWindowVisible());
  ::SetActiveWindow(dlg->m_hWnd);
  test::Key(VK_ESCAPE);
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->IsWindowVisible());
  struct Shown {
    UINT command;
    CWnd* dlg;
    const wchar_t* title;
  } shown[] = {{ID_VIDEO_SOURCE_CAMERA, dlg, L"摄像头"},
               {ID_VIDEO_SOURCE_FILE, view_.GetVideoDocDlg(), L"视频"},
               {ID_VIDEO_SOURCE_PICTURE, view_.GetVideoImageDlg(), L"图片"}};
  for (const Shown& s : shown) {
    Open(s.command);
    ASSERT_TRUE(s.dlg->m_hWnd);
    CString text;
    s.dlg->GetWindowText(text);
    EXPECT_EQ(std::wstring(text.GetString()), s.title);
  }
  dlg->CloseDialog();
  view_.GetVideoDocDlg()->CloseDialog();
  view_.GetVideoImageDlg()->CloseDialog();
}

TEST_F(SourceDialogsTest, CameraMenusWithTheCameraOrAPictureLive) {
  PlugCameras();
  CreateView();
  CVideoCameraDlg* dlg = view_.GetVideoCameraDlg();
  ASSERT_TRUE(dlg->m_hWnd);  // made hidden with the view
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 1);

  // The camera live: a size from the menu switches the source at once.
  Open(ID_VIDEO_SOURCE_CAMERA);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_FALSE(dlg->GetPlayer()->IsRunning());  // the engine renders the live camera here
  ctl::ClearJournal();
  test::WhenIdle([] {
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    ASSERT_NE(menu, nullptr);
    test::Click(menu, POINT{30, 1 + 1 * 28 + 14});  // the second size
  });
  ClickItem(dlg->m_hWnd, IDC_CAMERA_DLG_RATIO);
  test::RunUntilIdle();
  EXPECT_EQ(dlg->GetResolutionText(), L"1280x720");
  EXPECT_NE(SwitchArgs().find("type=1 id=0 flag=0 rect=0,0,0,0 format=1280x720"), std::string::npos)
      << SwitchArgs();
  EXPECT_TRUE(SourceButtonShows(IDB_SOURCE_CAMERA));
  // A command of the other menu's band is not a camera.
  dlg->OnMenuCommand(CVideoCameraDlg::kCameraMenu, 6000);
  EXPECT_EQ(g_nCameraIndex, 0);
  dlg->CloseDialog();

  // A picture live: the dialog previews the camera itself, and a new choice
  // only restarts that preview.
  view_.SwitchPicture();
  Open(ID_VIDEO_SOURCE_CAMERA);
  ASSERT_TRUE(dlg->GetPlayer()->IsRunning());
  ctl::ClearJournal();
  dlg->OnMenuCommand(CVideoCameraDlg::kCameraMenu, 5001);
  EXPECT_EQ(dlg->GetCameraText(), L"Cam B");
  EXPECT_EQ(dlg->GetResolutionText(), L"1280x720");  // B's first size
  dlg->OnMenuCommand(CVideoCameraDlg::kResolutionMenu, 6001);
  // Counted once the earlier preview has stopped: the picture is the new one's.
  const uint64_t before = dlg->GetPlayer()->GetPlayer()->FramesPresented();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  ASSERT_TRUE(dlg->GetPlayer()->IsRunning());
  ASSERT_NE(dlg->GetPlayer()->GetAppliedFormat(), nullptr);
  EXPECT_EQ(dlg->GetPlayer()->GetAppliedFormat()->width, 640);
  EXPECT_EQ(dlg->GetPlayer()->GetAppliedFormat()->height, 360);
  EXPECT_EQ(dlg->GetPlayer()->GetAppliedFormat()->avgTimePerFrame, 400000);
  ASSERT_TRUE(WaitForFrames(dlg->GetPlayer(), before + 1));
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(dlg->m_hWnd);
  shot.SavePng(hosttest::OutputFolder() + "/source_camera_dialog.png");
  // The pattern's bars in the preview: the first white-grey, the last near black.
  const int barsY = kVideoDlgTitleHeight + 200;
  EXPECT_EQ(shot.Pixel(20, barsY) & 0xFFFFFF, 0xC0C0C0u);
  EXPECT_EQ(shot.Pixel(490, barsY) & 0xFFFFFF, 0x101010u);
  // OK makes the camera the source and stops the local preview.
  test::Advance(1000);  // not a double click with the click before
  ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->GetPlayer()->IsRunning());
  EXPECT_NE(SwitchArgs().find("type=1 id=1 flag=0 rect=0,0,0,0 format=640x360"), std::string::npos)
      << SwitchArgs();
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 1);
}

// No camera: the dialog says so in its own grey hint, and OK leaves the
// source in use as it is (it switched to a camera that is not there, which
// fell back to the picture). A camera plugged in takes the hint away.
TEST_F(SourceDialogsTest, WithoutACameraTheDialogSaysSoAndOkKeepsTheSource) {
  uitest::HideAnnotationOverlay();
  testsupport::PlugCameras({});
  CreateView();
  CVideoCameraDlg* dlg = view_.GetVideoCameraDlg();
  view_.SwitchPicture();
  ctl::Settle();
  const int source = view_.GetLiveSrcInfo().srcType;
  ASSERT_NE(source, 1);
  Open(ID_VIDEO_SOURCE_CAMERA);
  ASSERT_TRUE(dlg->IsWindowVisible());
  EXPECT_TRUE(dlg->ShowsNoCameraTip());
  CString tip;
  dlg->GetDlgItem(IDC_CAMERA_DLG_NO_CAMERA)->GetWindowText(tip);
  EXPECT_EQ(tip, CString(L"未检测到摄像头"));
  ASSERT_TRUE(test::Snapshot(dlg->m_hWnd)
                  .SavePng(hosttest::OutputFolder() + "/source_camera_dialog_no_camera.png"));
  ctl::ClearJournal();
  dlg->OnBnClickedOk();
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_TRUE(frame_->frame->IsWindowEnabled());
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, source);
  EXPECT_FALSE(std::filesystem::exists(ini_));

  PlugCameras();
  dlg->ReInitDevice();
  Open(ID_VIDEO_SOURCE_CAMERA);
  EXPECT_FALSE(dlg->ShowsNoCameraTip());
  dlg->CloseDialog();
}

TEST_F(SourceDialogsTest, TheSettingsButtonOpensTheSelectedCamerasOwnSettings) {
  testsupport::PlugCameras({{0, "Cam A", {VideoType(640, 360)}, ctl::SampleCameraControls()},
                            {1, "Cam B", {VideoType(640, 360)}}});
  CreateView();
  CVideoCameraDlg* dlg = view_.GetVideoCameraDlg();
  Open(ID_VIDEO_SOURCE_CAMERA);
  ASSERT_TRUE(dlg->IsWindowVisible());
  // The dialog the click opens over the camera dialog, closed once seen.
  std::wstring caption;
  test::WhenIdle([&] {
    HWND active = ::GetActiveWindow();
    wchar_t text[64] = {};
    if (::GetWindow(active, GW_OWNER) == dlg->m_hWnd) ::GetWindowTextW(active, text, 64);
    caption = text;
    ::SendMessageW(active, WM_COMMAND, IDCANCEL, 0);
  });
  ClickItem(dlg->m_hWnd, IDC_CAMERA_DLG_SETTINGS);
  test::RunUntilIdle();
  EXPECT_EQ(caption, L"Cam A 属性");
  ASSERT_EQ(test::PendingIdleHooks(), 0u);
  EXPECT_TRUE(dlg->IsWindowEnabled());
  // A camera without settings of its own: the button shows nothing.
  dlg->OnMenuCommand(CVideoCameraDlg::kCameraMenu, 5001);
  test::Advance(1000);  // not a double click with the click before
  ctl::ClearJournal();
  ClickItem(dlg->m_hWnd, IDC_CAMERA_DLG_SETTINGS);
  test::RunUntilIdle();
  EXPECT_EQ(ArgsOf("zvlive_show_video_capture_setting_dialog").substr(0, 2), "1,");
  dlg->CloseDialog();
}

TEST_F(SourceDialogsTest, UnpluggingTheShownCameraThenOkReappliesTheCamera) {
  PlugCameras();
  CreateView();
  CVideoCameraDlg* dlg = view_.GetVideoCameraDlg();
  Open(ID_VIDEO_SOURCE_CAMERA);
  EXPECT_EQ(dlg->GetCameraText(), L"Cam A");
  // OK with the camera live and nothing changed: no switch.
  ctl::ClearJournal();
  dlg->OnBnClickedOk();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);

  Open(ID_VIDEO_SOURCE_CAMERA);
  testsupport::PlugCameras({{1, "Cam B", {VideoType(640, 360)}}});
  dlg->ReInitDevice();
  EXPECT_TRUE(dlg->IsCameraChanged());
  EXPECT_EQ(g_nCameraIndex, 0);  // kept
  EXPECT_EQ(dlg->GetCameraText(), L"");
  EXPECT_EQ(g_mapCameraNames, (std::map<int, std::wstring>{{5001, L"Cam B"}}));
  ctl::ClearJournal();
  dlg->OnBnClickedOk();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 1u);
  EXPECT_FALSE(dlg->IsCameraChanged());
}

}  // namespace
}  // namespace livetest
