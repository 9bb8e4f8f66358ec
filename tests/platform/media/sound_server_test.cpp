// The mixer and the playback endpoint over a real sound server of the test's
// own (one null output, its monitor offered again as the one microphone):
// what the calls set is what the server's own tool reads, and what the tool
// sets is what the calls read. Without the server they fall back to the
// synthetic devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "audioclient.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"
#include "mmsystem.h"
#include "pulse_server.h"
#include "recording_checks.h"
#include "talvenor_run.h"
#include "winmedia/media_testing.h"

namespace {

constexpr const char* kMicrophone = "talvenor_mic";
constexpr const char* kOutput = "talvenor_out";

class SoundServerDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::PulseServer::Installed()) GTEST_SKIP() << "PulseAudio is not installed";
    ASSERT_TRUE(server_.Start()) << server_.log();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    winmedia_testing::UseSoundServerDevices();
  }
  void TearDown() override {
    if (!testsupport::PulseServer::Installed()) return;
    CoUninitialize();
    EXPECT_EQ(winmedia_testing::OpenMixerHandles(), 0);
    EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 0);
    winmedia_testing::ResetDevices();
  }

  std::string Pactl(const std::string& args) {
    return testsupport::Run("pactl --server=" + server_.address() + " " + args + " 2>&1");
  }
  // The server's volume of a source or output in percent ("50%" of its
  // first channel), -1 when the tool printed none.
  int PercentOf(const std::string& kind, const std::string& name) {
    std::smatch m;
    const std::string out = Pactl("get-" + kind + "-volume " + name);
    return std::regex_search(out, m, std::regex("(\\d+)%")) ? std::stoi(m[1]) : -1;
  }
  bool Muted(const std::string& name) {
    return Pactl("get-source-mute " + name).find("yes") != std::string::npos;
  }

  testsupport::PulseServer server_;
};

// While it lives, libpulse finds no server (the one of the machine's session
// included): the test's own server has gone and nobody answers.
class NoServer {
 public:
  NoServer() {
    const char* old = std::getenv("PULSE_SERVER");
    had_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/talvenor-no-server", 1);
  }
  ~NoServer() {
    if (had_)
      ::setenv("PULSE_SERVER", old_.c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
  }

 private:
  bool had_ = false;
  std::string old_;
};

HMIXEROBJ Object(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }

// The id of the one control of a line on the open mixer.
DWORD ControlId(HMIXER h, DWORD componentType, DWORD controlType) {
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = componentType;
  if (mixerGetLineInfo(Object(h), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
    return 0;
  MIXERCONTROLW control{};
  MIXERLINECONTROLSW lc{};
  lc.cbStruct = sizeof(lc);
  lc.dwLineID = line.dwLineID;
  lc.dwControlType = controlType;
  lc.cControls = 1;
  lc.cbmxctrl = sizeof(control);
  lc.pamxctrl = &control;
  if (mixerGetLineControls(Object(h), &lc, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
    return 0;
  return control.dwControlID;
}

template <class Value>
MIXERCONTROLDETAILS Details(DWORD id, Value* value) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof(d);
  d.dwControlID = id;
  d.cChannels = 1;
  d.cbDetails = sizeof(Value);
  d.paDetails = value;
  return d;
}

template <class Value>
MMRESULT Set(HMIXER h, DWORD id, Value value) {
  MIXERCONTROLDETAILS d = Details(id, &value);
  return mixerSetControlDetails(Object(h), &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

template <class Value>
MMRESULT Get(HMIXER h, DWORD id, Value* value) {
  MIXERCONTROLDETAILS d = Details(id, value);
  return mixerGetControlDetails(Object(h), &d, MIXER_GETCONTROLDETAILSF_VALUE);
}

TEST_F(SoundServerDevices, TheMicrophonesVolumeAndMuteAreTheSources) {
  // Monitors of outputs are no microphones: the one remapped source is.
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  HMIXER h = nullptr;
  EXPECT_EQ(mixerOpen(&h, 1, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  ASSERT_EQ(mixerGetLineInfo(Object(h), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  EXPECT_EQ(std::wstring(line.szName), L"Microphone (Talvenor null microphone)");
  const DWORD volume =
      ControlId(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const DWORD mute = ControlId(h, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                               MIXERCONTROL_CONTROLTYPE_MUTE);
  ASSERT_NE(volume, 0u);
  ASSERT_NE(mute, 0u);

  // Half the control's range is half the source's volume, and back.
  EXPECT_EQ(Set(h, volume, MIXERCONTROLDETAILS_UNSIGNED{65535 / 2}), MMSYSERR_NOERROR);
  EXPECT_EQ(PercentOf("source", kMicrophone), 50);
  Pactl(std::string("set-source-volume ") + kMicrophone + " 25%");
  MIXERCONTROLDETAILS_UNSIGNED read{};
  EXPECT_EQ(Get(h, volume, &read), MMSYSERR_NOERROR);
  EXPECT_NEAR(double(read.dwValue), 65535 / 4.0, 1.0);
  // A source turned up beyond full reads as the control's maximum.
  Pactl(std::string("set-source-volume ") + kMicrophone + " 150%");
  EXPECT_EQ(Get(h, volume, &read), MMSYSERR_NOERROR);
  EXPECT_EQ(read.dwValue, 65535u);

  EXPECT_EQ(Set(h, mute, MIXERCONTROLDETAILS_BOOLEAN{1}), MMSYSERR_NOERROR);
  EXPECT_TRUE(Muted(kMicrophone));
  MIXERCONTROLDETAILS_BOOLEAN muted{};
  EXPECT_EQ(Get(h, mute, &muted), MMSYSERR_NOERROR);
  EXPECT_EQ(muted.fValue, 1);
  Pactl(std::string("set-source-mute ") + kMicrophone + " 0");
  EXPECT_EQ(Get(h, mute, &muted), MMSYSERR_NOERROR);
  EXPECT_EQ(muted.fValue, 0);

  // The server gone: the open mixer reports its failure; the devices are the
  // synthetic ones again.
  server_.Stop();
  NoServer none;
  EXPECT_EQ(Set(h, volume, MIXERCONTROLDETAILS_UNSIGNED{100}), MMSYSERR_ERROR);
  EXPECT_EQ(Get(h, volume, &read), MMSYSERR_NODRIVER);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerGetNumDevs(), 1u);
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  EXPECT_EQ(Set(h, volume, MIXERCONTROLDETAILS_UNSIGNED{100}), MMSYSERR_NOERROR);
  EXPECT_EQ(winmedia_testing::GetMixerValues(0).volume, 100u);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
}

TEST_F(SoundServerDevices, ThePlaybackEndpointIsTheDefaultOutput) {
  IMMDeviceEnumerator* e = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                             IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&e)),
            S_OK);
  // A server that does not answer within its second counts as none. On a
  // busy machine that can happen to any one call; with the synthetic
  // endpoint away such a call fails instead of reaching it, and is asked again.
  winmedia_testing::SetPlaybackEndpoint(false, winmedia_testing::EndpointStep::None);
  winmedia_testing::UseSoundServerDevices();
  const int wait = testsupport::ScaledWaitMs(10000);
  IMMDevice* device = nullptr;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return e->GetDefaultAudioEndpoint(eRender, eMultimedia, &device) == S_OK; }, wait, 50));
  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr,
                             reinterpret_cast<void**>(&volume)),
            S_OK);
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return volume->SetMasterVolumeLevelScalar(0.3f, nullptr) == S_OK; }, wait, 50));
  EXPECT_EQ(PercentOf("sink", kOutput), 30);
  Pactl(std::string("set-sink-volume ") + kOutput + " 70%");
  float level = 0;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return volume->GetMasterVolumeLevelScalar(&level) == S_OK; }, wait, 50));
  EXPECT_NEAR(level, 0.7f, 0.001f);
  // Nothing of the synthetic endpoint was touched.
  EXPECT_EQ(winmedia_testing::PlaybackLevelSets(), 0);

  server_.Stop();
  NoServer none;
  winmedia_testing::SetPlaybackEndpoint(true, winmedia_testing::EndpointStep::None);
  winmedia_testing::UseSoundServerDevices();
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), E_FAIL);
  volume->Release();
  device->Release();
  // Without a server the synthetic endpoint answers.
  ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), S_OK);
  ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr,
                             reinterpret_cast<void**>(&volume)),
            S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
  EXPECT_EQ(winmedia_testing::PlaybackLevel(), 0.5f);
  volume->Release();
  device->Release();
  e->Release();
}

}  // namespace
