// The local preview player and the capture-device enumeration: the sizes a
// camera offers for the broadcast, the format a camera preview asks for, the
// file preview's duration, seek, pause and first picture, and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include "../shell/host_fixture.h"
#include "../ui/tip_fixture.h"
#include "DirectShowPlay.h"
#include "PathFunctions.h"
#include "media_machine.h"
#include "pulse_server.h"
#include "winbase/codepage.h"

namespace {

using testsupport::VideoType;
using mediapreview::kSubtypeMJPG;
using mediapreview::kSubtypeYUY2;

class DirectShowPlayTest : public hosttest::HostTest {
 protected:
  // COM on the test's thread, as the program's start sets it up.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    testsupport::PlugCameras({});
    CoUninitialize();
    HostTest::TearDown();
  }
  // Waits (in real time, bounded) until the player has presented `n` pictures.
  static bool WaitForFrames(DirectShowPlay& player, uint64_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (player.GetPlayer()->FramesPresented() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

std::vector<std::pair<int, int>> Sizes(const char* camera) {
  std::vector<CaptureFormat> list;
  EnumVideoCaptureResolutions(camera, list);
  std::vector<std::pair<int, int>> out;
  for (const auto& f : list) out.emplace_back(f.width, f.height);
  return out;
}

TEST_F(DirectShowPlayTest, CaptureSizesForTheBroadcast) {
  const uint32_t other = mediapreview::MakeFourCC('H', '2', '6', '4');
  std::vector<mediapreview::VideoMediaType> seven;
  for (uint32_t subtype : {kSubtypeYUY2, kSubtypeMJPG})
    for (auto [w, h] : {std::pair{1920, 1080},
                        {1280, 720},
                        {1280, 960},
                        {800, 600},
                        {640, 480},
                        {640, 360},
                        {320, 240}})
      seven.push_back(VideoType(w, h, subtype));
  mediapreview::VideoMediaType notVideo = VideoType(1280, 1024), shortBlock = VideoType(640, 400);
  notVideo.majorVideo = false;
  shortBlock.formatSize = 72;
  testsupport::PlugCameras({{0, "Cam A", seven},
                            {1, "Wide", {VideoType(2560, 1440), VideoType(800, 600)}},
                            {2, "Odd", {notVideo, shortBlock, VideoType(320, 180, other)}}});
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Sizes("Cam A"),
            (V{{1920, 1080}, {1280, 960}, {1280, 720}, {640, 480}, {640, 360}, {320, 240}}));
  EXPECT_EQ(Sizes("Wide"), V{});
  // Any pixel format lists its size; not video, or another format block, does not.
  EXPECT_EQ(Sizes("Odd"), (V{{320, 180}}));
  // Names match byte for byte.
  EXPECT_EQ(Sizes("cam a"), V{});
  CCaptureDeviceEnum devices;
  std::list<std::wstring> names;
  EXPECT_EQ(devices.EnumDeviceNames(names), S_OK);
  EXPECT_EQ(names, (std::list<std::wstring>{L"Cam A", L"Wide", L"Odd"}));
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(devices.FindDeviceFilter("cam a", CLSID_VideoInputDeviceCategory, &filter), S_OK);
  EXPECT_EQ(filter, nullptr);
  // Every type of every output pin, for the caller to free.
  std::vector<AM_MEDIA_TYPE*> types;
  EXPECT_EQ(devices.EnumDeviceMediaTypes("Wide", CLSID_VideoInputDeviceCategory, types), S_OK);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_TRUE(types[0]->majortype == MEDIATYPE_Video);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(types[0]->pbFormat)->bmiHeader.biWidth, 2560);
  for (AM_MEDIA_TYPE* t : types) CCaptureDeviceEnum::FreeMediaType(t);

  testsupport::PlugCameras({});
  names.clear();
  EXPECT_EQ(devices.EnumDeviceNames(names), E_FAIL);
  EXPECT_EQ(devices.GetLastErrorText(), "Failed: CreateClassEnumerator");
}

TEST_F(DirectShowPlayTest, CameraPreviewAsksForTheSizeAndRate) {
  const uint32_t other = mediapreview::MakeFourCC('H', '2', '6', '4');
  testsupport::PlugCameras({{0,
                             "Cam A",
                             {VideoType(1280, 720, other), VideoType(1280, 720, kSubtypeMJPG),
                              VideoType(1280, 720, kSubtypeYUY2), VideoType(640, 480)}}});
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(0, 0, 320, 180), nullptr, 0));
  DirectShowPlay player;
  player.SetWindows(host.m_hWnd, host.m_hWnd);

  // The first type of an accepted pixel format and the size; the rate set.
  player.PreviewVideo("Cam A", 1280, 720, 25);
  ASSERT_TRUE(player.IsRunning());
  ASSERT_NE(player.GetAppliedFormat(), nullptr);
  EXPECT_EQ(player.GetAppliedFormat()->subtype, kSubtypeMJPG);
  EXPECT_EQ(player.GetAppliedFormat()->avgTimePerFrame, 400000);
  EXPECT_TRUE(WaitForFrames(player, 1));
  EXPECT_EQ(player.GetPlayer()->Width(), 1280);
  // Running: a second call changes nothing.
  player.PreviewVideo("Cam A", 640, 480, 25);
  EXPECT_EQ(player.GetAppliedFormat()->width, 1280);
  player.Stop();
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(player.GetDuration(), 0);

  // A size the camera does not offer: its own format, still previewed.
  player.PreviewVideo("Cam A", 1024, 768, 25);
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(player.GetAppliedFormat(), nullptr);
  player.Stop();

  // A name no device carries: nothing runs.
  player.PreviewVideo("cam a", 1280, 720, 25);
  EXPECT_FALSE(player.IsRunning());
  host.DestroyWindow();
}

// Which output pin of the capture filter the preview rendered: 0 capture, 1 preview.
int RenderedPin(IBaseFilter* capture) {
  for (int n = 0;; ++n) {
    IPin* pin = nullptr;
    if (FAILED(GetPin(capture, PINDIR_OUTPUT, n, &pin))) return -1;
    IPin* peer = nullptr;
    const bool connected = SUCCEEDED(pin->ConnectedTo(&peer));
    if (peer) peer->Release();
    pin->Release();
    if (connected) return n;
  }
}

// The preview renders interleaved media first, then video from the preview
// pin, then video from the capture pin: each failure takes the next path.
TEST_F(DirectShowPlayTest, CameraPreviewRenderFallback) {
  testsupport::PlugCameras({{0, "Capture only", {VideoType(640, 480)}},
                            {1, "With preview", {VideoType(640, 480)}}});
  auto devices = mediapreview::VideoCaptureDevices();
  ASSERT_EQ(devices.size(), 2u);
  devices[1].previewPin = true;
  winmedia_testing::SetSyntheticCameras(devices);

  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(0, 0, 320, 180), nullptr, 0));
  struct Case {
    const char* camera;
    int pin;  // the output pin rendered
  } cases[] = {{"Capture only", 0}, {"With preview", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    DirectShowPlay player;
    player.SetWindows(host.m_hWnd, host.m_hWnd);
    uitest::LogCapture log;
    player.PreviewVideo(c.camera, 640, 480, 25);
    ASSERT_TRUE(player.IsRunning());
    EXPECT_EQ(RenderedPin(player.GetCaptureFilter()), c.pin);
    EXPECT_FALSE(log.Has("RenderStream Fail"));
    EXPECT_TRUE(WaitForFrames(player, 1));
    ASSERT_NE(player.GetVideoWindow(), nullptr);
    EXPECT_EQ(::GetParent(player.GetVideoWindow()), host.m_hWnd);
    player.Stop();
    EXPECT_EQ(player.GetVideoWindow(), nullptr);
  }
  host.DestroyWindow();
}

TEST_F(DirectShowPlayTest, FilePreviewDurationSeekPauseAndPicture) {
  const std::string clip = home_.path() + "/clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 120, "color=c=red:size=64x64:rate=1"));
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(0, 0, 320, 180), nullptr, 0));
  DirectShowPlay player;
  player.SetWindows(host.m_hWnd, host.m_hWnd);
  EXPECT_EQ(player.GetDuration(), 0);
  EXPECT_FALSE(player.PlayOrPause(true));
  EXPECT_FALSE(player.Seek(50));

  player.PreviewMidea(clip.c_str());
  ASSERT_TRUE(player.IsRunning());
  EXPECT_EQ(player.GetDuration(), 120);
  ASSERT_TRUE(WaitForFrames(player, 1));
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(player.GetVideoWindow());
  const uint32_t mid = shot.Pixel(shot.width / 2, shot.height / 2);
  EXPECT_GT(int((mid >> 16) & 0xFF), 200) << std::hex << mid;  // red
  EXPECT_LT(int((mid >> 8) & 0xFF), 40) << std::hex << mid;

  EXPECT_TRUE(player.PlayOrPause(false));
  EXPECT_TRUE(player.Seek(50));
  EXPECT_EQ(player.GetPlayer()->Position(), 60LL * 10000000);
  test::Advance(5000);  // paused: the position stays
  EXPECT_EQ(player.GetPlayer()->Position(), 60LL * 10000000);
  EXPECT_TRUE(player.PlayOrPause(true));
  test::Advance(2000);
  EXPECT_EQ(player.GetPlayer()->Position(), 62LL * 10000000);
  player.Stop();
  EXPECT_FALSE(player.IsRunning());
  host.DestroyWindow();
}

// A picture larger than the preview is shrunk to the window's size: each
// part of the picture lands where it belongs, in its colour, whether the
// window's height is even or odd.
TEST_F(DirectShowPlayTest, FilePreviewShrinksLargePicturesInPlace) {
  const std::string clip = home_.path() + "/quarters.mp4";
  // Red left half, blue right half, lime bottom-left quarter.
  ASSERT_TRUE(testsupport::MakeClip(
      clip, 2,
      "color=c=red:size=640x360:rate=5,drawbox=x=320:y=0:w=320:h=360:color=blue:t=fill,"
      "drawbox=x=0:y=180:w=320:h=180:color=lime:t=fill"));
  for (const SIZE window : {SIZE{320, 180}, SIZE{251, 141}}) {
    SCOPED_TRACE(std::to_string(window.cx) + "x" + std::to_string(window.cy));
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                              CRect(0, 0, window.cx, window.cy), nullptr, 0));
    DirectShowPlay player;
    player.SetWindows(host.m_hWnd, host.m_hWnd);
    player.PreviewMidea(clip.c_str());
    ASSERT_TRUE(player.IsRunning());
    ASSERT_TRUE(WaitForFrames(player, 1));
    test::RunUntilIdle();
    const test::Image shot = test::Snapshot(player.GetVideoWindow());
    ASSERT_EQ(shot.width, window.cx);
    ASSERT_EQ(shot.height, window.cy);
    struct Spot {
      double x, y;
      uint32_t rgb;
    };
    for (const Spot& s : {Spot{0.25, 0.25, 0xFF0000u}, Spot{0.75, 0.25, 0x0000FFu},
                          Spot{0.75, 0.75, 0x0000FFu}, Spot{0.25, 0.75, 0x00FF00u},
                          Spot{0.02, 0.02, 0xFF0000u}, Spot{0.98, 0.98, 0x0000FFu}}) {
      const uint32_t px = shot.Pixel(int(s.x * window.cx), int(s.y * window.cy));
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(int((px >> shift) & 0xFF), int((s.rgb >> shift) & 0xFF), 24)
            << s.x << "," << s.y << " " << std::hex << px;
    }
    player.Stop();
    host.DestroyWindow();
  }
}

TEST_F(DirectShowPlayTest, FilePreviewFailures) {
  const std::string clip = home_.path() + "/clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 2));
  const std::string broken = home_.path() + "/broken.mp4";
  {
    FILE* f = std::fopen(broken.c_str(), "wb");
    std::fputs("not a movie at all", f);
    std::fclose(f);
  }
  DirectShowPlay player;
  {
    uitest::LogCapture log;
    player.SetFilterFolder(winbase::Utf8ToWide(home_.path()) + L"/LAVFilters/");
    player.PreviewMidea(clip.c_str());
    EXPECT_FALSE(player.IsRunning());
    EXPECT_TRUE(log.Has("LoadLibrary Fail")) << log.Text();
  }
  {
    uitest::LogCapture log;
    player.SetFilterFolder(GetExeDirectory() + L"LAVFilters\\");
    player.PreviewMidea(broken.c_str());
    EXPECT_FALSE(player.IsRunning());
    EXPECT_TRUE(log.Has("RenderFile Fail")) << log.Text();
    EXPECT_FALSE(log.Has("LoadLibrary Fail"));
    // A failed build leaves nothing that keeps the next one from running.
    player.PreviewMidea(clip.c_str());
    EXPECT_TRUE(player.IsRunning());
    EXPECT_TRUE(log.Has("PreviewMidea file = " + clip));
  }
}

// 0.3 s of what the sound server's null output plays, while the preview's
// clock runs on (the sound goes out in real time: the clock moves at that pace).
double RecordOutput(const testsupport::PulseServer& pulse) {
  return pulse.OutputLoudness(0.3, [] { test::Advance(20); });
}

// The file's sound plays on the sound server; pausing stops it, playing
// again and seeking bring it back, its level follows the volume, stopping
// ends the stream.
TEST_F(DirectShowPlayTest, FilePreviewSoundPlaysOnTheSoundServer) {
  if (!testsupport::PulseServer::Installed()) GTEST_SKIP() << "PulseAudio is not installed";
  testsupport::PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.log();
  const std::string clip = home_.path() + "/tone.mp4";
  // A 440 Hz tone at an eighth of full scale: 2900 loud (RMS); silence is 0.
  ASSERT_TRUE(testsupport::MakeClip(clip, 30));
  DirectShowPlay player;
  player.PreviewMidea(clip.c_str());
  ASSERT_TRUE(player.IsRunning());
  for (int i = 0; i < 1000 && !player.GetPlayer()->PlaysSound(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(player.GetPlayer()->PlaysSound());

  const double playing = RecordOutput(pulse);
  EXPECT_GT(playing, 1000) << "no tone from the preview";
  player.PlayOrPause(false);
  EXPECT_LT(RecordOutput(pulse), 50) << "paused, yet sound";
  player.PlayOrPause(true);
  EXPECT_TRUE(player.Seek(50));
  EXPECT_GT(RecordOutput(pulse), 1000) << "no sound after playing on and seeking";
  player.GetPlayer()->SetVolume(0.25f);
  RecordOutput(pulse);  // what the server held at the old level
  const double quarter = RecordOutput(pulse);
  EXPECT_NEAR(quarter / playing, 0.25, 0.08);
  player.Stop();
  EXPECT_FALSE(player.GetPlayer()->PlaysSound());
  EXPECT_LT(RecordOutput(pulse), 50) << "stopped, yet sound";
}

// A sound server that does not answer when the file starts (a busy machine)
// is asked again while the file plays: the sound comes once it answers.
TEST_F(DirectShowPlayTest, FilePreviewSoundComesOnceABusyServerAnswers) {
  if (!testsupport::PulseServer::Installed()) GTEST_SKIP() << "PulseAudio is not installed";
  testsupport::PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.log();
  const std::string clip = home_.path() + "/tone.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 30));
  pulse.Freeze();
  DirectShowPlay player;
  player.PreviewMidea(clip.c_str());
  ASSERT_TRUE(player.IsRunning());
  // The first request for a stream waits a second for the server and gives up.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(player.GetPlayer()->PlaysSound());
  pulse.Thaw();
  for (int i = 0; i < 2000 && !player.GetPlayer()->PlaysSound(); ++i) {
    test::Advance(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(player.GetPlayer()->PlaysSound());
  EXPECT_GT(RecordOutput(pulse), 1000) << "no tone once the server answered";
  player.Stop();
}

}  // namespace
