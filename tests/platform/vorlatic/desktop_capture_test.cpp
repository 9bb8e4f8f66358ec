// Capture from the desktop on the real machine: the X screen, cameras and
// the sound server's microphones, listed and pushed; and what the engine
// says where none of them is there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Vorlatic.h"
#include "dbt.h"
#include "desktop_fixtures.h"
#include "event_recorder.h"
#include "ffmpeg/microphones.h"
#include "machine_holds.h"
#include "media_checks.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "temp_home.h"
#include "vorlatic_control.h"
#include "winui/test.h"
#include "xvfb.h"

namespace ctl = vorlatic::control;
using namespace vorlatic_test;

namespace {

constexpr auto kEventWait = std::chrono::seconds(15);

// A device notice, as when a USB device comes: the engine lists its
// microphones anew; returns once the list is made.
void AnnounceDevice() {
  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                            L"/dev/bus/usb/001/004");
  ctl::WaitForDeviceLists();
}

std::vector<std::string> MicrophoneNames() {
  std::vector<_ZV_Device_Info> mics;
  EXPECT_EQ(zvlive_get_audio_capture_dev(mics), 0);
  std::vector<std::string> names;
  for (const auto& m : mics) names.push_back(m.name);
  return names;
}

bool HasVideoNodes() {
  for (const auto& e : std::filesystem::directory_iterator("/dev"))
    if (e.path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

class DesktopCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl::UseRealMachine();
    ClearEvents();
    ASSERT_EQ(zvlive_init(), 0);
    zvlive_event_callback(Record);
    // The first microphone listing has read the environment before a test
    // changes it.
    ctl::WaitForDeviceLists();
  }
  void TearDown() override { ctl::Reset(); }

  // Pushes the running source for three seconds; the recording's path.
  std::string PushThreeSeconds(testsupport::RtmpServer& server) {
    size_t connects = CountEvents(0), bands = CountEvents(7);
    std::string url = server.Url("desk");
    EXPECT_EQ(zvlive_start(url.data()), 0);
    EXPECT_TRUE(WaitForEvent(0, connects + 1, kEventWait)) << server.log();
    EXPECT_TRUE(WaitForEvent(7, bands + 3, kEventWait));
    zvlive_stop();
    ctl::Settle();  // the link is closed in order before the receiver goes
    server.Stop();
    return server.RecordingPath("desk");
  }

  testsupport::TempHome home_;
  std::string test_picture_;
};

TEST_F(DesktopCaptureTest, WithoutDesktopServersTheListsAreEmptyAndTheSourcesRefuse) {
  ScopedEnv noX("DISPLAY", "");
  ScopedEnv noSound("PULSE_SERVER", "unix:" + home_.path() + "/no-such-socket");
  AnnounceDevice();
  char version[256] = {};
  zvcall_get_version(version);
  EXPECT_NE(std::string(version).find("(FFmpeg "), std::string::npos) << version;
  std::vector<_Screen_Window_Info> screens, windows;
  std::vector<_ZV_Device_Info> mics;
  EXPECT_EQ(zvlive_get_screen(screens), 0);
  EXPECT_EQ(zvlive_get_window(windows), 0);
  EXPECT_EQ(zvlive_get_audio_capture_dev(mics), 0);
  EXPECT_TRUE(screens.empty());
  EXPECT_TRUE(windows.empty());
  // Without a sound server the microphones are the machine's plain ALSA
  // capture devices, if it has any.
  std::ifstream pcm(vorlatic::mic::kAlsaPcmList);
  std::stringstream pcmText;
  pcmText << pcm.rdbuf();
  size_t alsaMics = vorlatic::mic::ParseAlsaPcmList(pcmText.str()).size();
  EXPECT_EQ(mics.size(), alsaMics);
  if (alsaMics == 0) {
    EXPECT_NE(zvlive_set_audio_capture_device(0), 0);
  }
  _liveMediaSrc_info screen{};
  screen.srcType = LiveMediaSrc_Screen;
  screen.w = 640;
  screen.h = 480;
  EXPECT_EQ(zvlive_start_media(screen), 0);  // taken; the open's outcome is an event
  ASSERT_TRUE(WaitForEvent(10, 1, kEventWait));
  if (HasVideoNodes()) return;  // a machine with a camera: nothing more to say here
  std::vector<_Video_Camera_Info> cameras;
  EXPECT_EQ(zvlive_get_camera(cameras), 0);
  EXPECT_TRUE(cameras.empty());
  _liveMediaSrc_info camera{};
  camera.srcType = LiveMediaSrc_Camera;
  EXPECT_EQ(zvlive_start_media(camera), 0);
  ASSERT_TRUE(WaitForEvent(8, 1, kEventWait));
  EXPECT_EQ(Events(), (std::vector<int>{10, 8}));
  EXPECT_EQ(zvlive_start_camera_display(reinterpret_cast<HWND>(&camera)), VORLATIC_E_NO_DEVICE);
}

TEST_F(DesktopCaptureTest, ThePaintedScreenReachesTheStream) {
  if (!testsupport::Xvfb::Installed())
    GTEST_SKIP() << "Xvfb is not installed: screen capture not tested";
  testsupport::Xvfb x;
  ASSERT_TRUE(x.Start());
  ScopedEnv display("DISPLAY", x.display());
  XClient client(x.display());
  // A named window of our own, for the window list.
  unsigned long window = client.ShowWindow("Talvenor test window", 500, 380, 100, 80, 0x20C040);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(client.Paint(0x20C040));

  std::vector<_Screen_Window_Info> screens, windows;
  ASSERT_EQ(zvlive_get_screen(screens), 0);
  ASSERT_EQ(screens.size(), 1u);
  ASSERT_EQ(zvlive_get_window(windows), 0);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_STREQ(windows[0].name, "Talvenor test window");
  EXPECT_EQ(static_cast<unsigned long>(windows[0].id), window);

  _liveMediaSrc_info source{};
  source.srcType = LiveMediaSrc_Screen;
  source.srcId = screens[0].id;
  source.w = 640;
  source.h = 480;
  source.videoWidth = 320;
  source.videoHeight = 240;
  source.frameRate = 15;
  ASSERT_EQ(zvlive_start_media(source), 0);
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  std::string recording = PushThreeSeconds(server);
  unsigned colour = AverageColour(recording, 1.5, 100, 100, 32);
  EXPECT_NEAR(static_cast<int>((colour >> 16) & 0xFF), 0x20, 24) << std::hex << colour;
  EXPECT_NEAR(static_cast<int>((colour >> 8) & 0xFF), 0xC0, 24) << std::hex << colour;
  EXPECT_NEAR(static_cast<int>(colour & 0xFF), 0x40, 24) << std::hex << colour;
}

TEST_F(DesktopCaptureTest, TheMicrophoneListIsKeptAndMadeAnewOnDeviceNotices) {
  std::vector<std::string> before = MicrophoneNames();
  // While a new listing waits on the sound server, callers read the last
  // list at once, the start of a broadcast included.
  ctl::Hold(ctl::Step::ListMicrophones, true);
  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                            L"/dev/bus/usb/001/005");
  ASSERT_TRUE(ctl::WaitUntilHeld(ctl::Step::ListMicrophones, kEventWait));
  ASSERT_TRUE(ReturnsWhileHeld(ctl::Step::ListMicrophones, [&] {
    EXPECT_EQ(MicrophoneNames(), before);
    zvlive_set_audio_capture_device(0);
  }));
  ctl::Hold(ctl::Step::ListMicrophones, false);
  ctl::WaitForDeviceLists();
  if (!testsupport::PulseServer::Installed()) return;
  // A sound server that came is listed after the next notice.
  testsupport::PulseServer sound;
  ASSERT_TRUE(sound.Start()) << sound.log();
  AnnounceDevice();
  EXPECT_EQ(MicrophoneNames(), std::vector<std::string>{testsupport::PulseServer::kMicrophoneName});
}

// On a sound server of its own, with its microphone picked and a black
// picture as the video.
class MicrophoneCaptureTest : public DesktopCaptureTest {
 protected:
  void SetUp() override {
    if (!testsupport::PulseServer::Installed())
      GTEST_SKIP() << "PulseAudio is not installed: microphone not tested";
    DesktopCaptureTest::SetUp();
    ASSERT_TRUE(sound_.Start()) << sound_.log();
    AnnounceDevice();
    std::vector<_ZV_Device_Info> mics;
    ASSERT_EQ(zvlive_get_audio_capture_dev(mics), 0);
    ASSERT_EQ(mics.size(), 1u);
    EXPECT_STREQ(mics[0].name, testsupport::PulseServer::kMicrophoneName);
    ASSERT_EQ(zvlive_set_audio_capture_device(mics[0].id), 0);
    test_picture_ = home_.path() + "/black.png";
    vorlatic_test::Run("ffmpeg -v error -y -f lavfi -i color=black:s=64x48 -frames:v 1 '" +
                       test_picture_ + "'");
    ASSERT_EQ(zvlive_start_media(PictureSource(test_picture_.data(), 320, 240, 15)), 0);
  }

  testsupport::PulseServer sound_;
};

TEST_F(MicrophoneCaptureTest, TheMicrophoneHearsWhatIsPlayedAndTheStreamCarriesIt) {
  ASSERT_TRUE(sound_.PlayTone(440, 20));
  testsupport::RtmpServer rtmp;
  ASSERT_TRUE(rtmp.Start()) << rtmp.log();
  EXPECT_GT(MaxVolume(PushThreeSeconds(rtmp)), -30.0);
}

// The microphone is recorded only while a push carries its sound: a source
// shown without a broadcast keeps the sound server idle.
TEST_F(MicrophoneCaptureTest, TheMicrophoneIsOpenOnlyWhileAPushRuns) {
  // The engine's recording streams on the sound server (the server's own
  // remapped microphone records too); the server tells a stream closed once
  // it has seen the close, so the last check waits for it.
  auto recordings = [&] {
    std::string text =
        testsupport::Run("pactl --server=" + sound_.address() + " list source-outputs");
    long n = 0;
    for (size_t at = 0; (at = text.find("media.name = \"Talvenor\"", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  auto becomes = [&](long n) {
    auto end = std::chrono::steady_clock::now() + kEventWait;
    while (recordings() != n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return recordings() == n;
  };
  ctl::Settle();  // the picture source is open
  EXPECT_EQ(recordings(), 0);
  testsupport::RtmpServer rtmp;
  ASSERT_TRUE(rtmp.Start()) << rtmp.log();
  std::string url = rtmp.Url("mic");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0, 1, kEventWait)) << rtmp.log();
  EXPECT_EQ(recordings(), 1);
  zvlive_stop();
  ctl::Settle();
  EXPECT_TRUE(becomes(0));
  EXPECT_EQ(zvlive_stop_media(), 0);
}

TEST_F(MicrophoneCaptureTest, NoiseSuppressionQuietensANoisyMicrophone) {
  // A steady hiss well below speech, about -47 dB.
  ASSERT_TRUE(sound_.PlayNoise(30, 0.008));
  testsupport::RtmpServer plain, cleaned;
  ASSERT_TRUE(plain.Start() && cleaned.Start());
  std::string before = PushThreeSeconds(plain);
  ASSERT_EQ(zvlive_enable_audio_ns(true), 0);
  std::string after = PushThreeSeconds(cleaned);
  double loud = Volume(before, "mean_volume");
  double quiet = Volume(after, "mean_volume");
  EXPECT_GT(loud, -60.0);
  EXPECT_LT(quiet, loud - 10.0) << loud << " dB before, " << quiet << " dB after";
}

}  // namespace
