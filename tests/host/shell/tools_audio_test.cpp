// Audio volume over the synthetic devices.
#include <gtest/gtest.h>

#include <string>

#include "ToolsFunction.h"
#include "objbase.h"
#include "winmedia/media_testing.h"

namespace {

using winmedia_testing::GetMixerValues;
using winmedia_testing::MixerSpec;

// Runs the microphone and speaker volume functions against synthetic devices and reads back what
// those devices recorded. A test sets up its mixers or an endpoint fault, calls the function and
// compares the device state. The devices outlive a single test, so teardown resets them, after
// checking that no mixer handle stayed open. The speaker tests add COM around this and count live
// endpoint objects before the reset.
class Audio : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(winmedia_testing::OpenMixerHandles(), 0);
    winmedia_testing::ResetDevices();
  }
};

TEST_F(Audio, MicrophoneVolumeOnEveryMixerPassingOverFailingOnes) {
  MixerSpec full, small, closed, failing, noLine, noControl;
  small.volumeMax = 100;
  closed.opens = false;
  failing.setFails = true;
  noLine.hasWaveIn = false;
  noControl.hasVolume = false;
  winmedia_testing::SetMixers({full, closed, failing, noLine, noControl, small});
  // The percentage is scaled to each mixer's own maximum and rounded down: half of 65535 is
  // 32767.5, stored as 32767, while the mixer with maximum 100 gets 50.
  SetMicrophoneVolume(50);
  EXPECT_EQ(GetMixerValues(0).volume, 32767u);
  EXPECT_EQ(GetMixerValues(5).volume, 50u);
  // The usable small mixer stands last, so its value above proves that the loop went on past all
  // four of these.
  for (UINT skipped : {1u, 2u, 3u, 4u}) EXPECT_EQ(GetMixerValues(skipped).volumeSets, 0) << skipped;
  SetMicrophoneVolume(0);
  EXPECT_EQ(GetMixerValues(0).volume, 0u);
  SetMicrophoneVolume(100);
  EXPECT_EQ(GetMixerValues(0).volume, 65535u);
  // Beyond the maximum the device refuses the value and keeps its own.
  SetMicrophoneVolume(101);
  EXPECT_EQ(GetMixerValues(0).volume, 65535u);
}

TEST_F(Audio, MicrophoneMuteSwitch) {
  MixerSpec a, noMic, b;
  noMic.hasMicrophone = false;
  winmedia_testing::SetMixers({a, noMic, b});
  SetMicrophoneMute(true);
  EXPECT_TRUE(GetMixerValues(0).muted);
  EXPECT_TRUE(GetMixerValues(2).muted);
  EXPECT_EQ(GetMixerValues(1).muteSets, 0);
  UnmuteMicrophone();
  EXPECT_FALSE(GetMixerValues(0).muted);
  EXPECT_FALSE(GetMixerValues(2).muted);
  // One set for the mute and one for the unmute.
  EXPECT_EQ(GetMixerValues(2).muteSets, 2);
  winmedia_testing::SetMixers({});
  SetMicrophoneMute(true);  // no device: nothing to do
}

}  // namespace

namespace {

using winmedia_testing::EndpointStep;

class Speaker : public Audio {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    // COM is closed first, so the count below covers the whole life of the test; the base teardown
    // has to be called by hand because this one overrides it.
    CoUninitialize();
    EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 0);
    Audio::TearDown();
  }
};

TEST_F(Speaker, SetsTheMasterLevel) {
  SetSpeakerVolume(0);
  EXPECT_EQ(winmedia_testing::PlaybackLevel(), 0.0f);
  SetSpeakerVolume(100);
  EXPECT_EQ(winmedia_testing::PlaybackLevel(), 1.0f);
  SetSpeakerVolume(37);
  EXPECT_FLOAT_EQ(winmedia_testing::PlaybackLevel(), 0.37f);
  EXPECT_EQ(winmedia_testing::PlaybackLevelSets(), 3);
}

TEST_F(Speaker, AFailedStepIsNamedAndChangesNothing) {
  // This level is the baseline: every case asks for something other than 40, so a set that slipped
  // through would show.
  SetSpeakerVolume(40);
  struct Case {
    bool present;
    EndpointStep step;
    unsigned percent;
    const char* named;
  } cases[] = {
      {true, EndpointStep::CreateEnumerator, 10, "CoCreateInstance"},
      {false, EndpointStep::None, 10, "GetDefaultAudioEndpoint"},
      {true, EndpointStep::DefaultEndpoint, 10, "GetDefaultAudioEndpoint"},
      {true, EndpointStep::ActivateVolume, 10, "pDevice->Active"},
      {true, EndpointStep::ActivateClient, 10, "pDevice->Active"},
      {true, EndpointStep::SetLevel, 10, "SetMasterVolumeLevelScalar"},
      {true, EndpointStep::None, 150, "SetMasterVolumeLevelScalar"},  // above 100 %
  };
  for (const Case& c : cases) {
    winmedia_testing::SetPlaybackEndpoint(c.present, c.step);
    try {
      SetSpeakerVolume(c.percent);
      ADD_FAILURE() << "no error for " << c.named;
    } catch (const AudioVolumeError& e) {
      EXPECT_EQ(e.step(), c.named);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos);
    }
    EXPECT_FLOAT_EQ(winmedia_testing::PlaybackLevel(), 0.4f) << c.named;
    // The error path has to release what was created before the failing step.
    EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 0) << c.named;
  }
}

// It uses no fixture, so COM is not initialised here and the very first step fails.
TEST(SpeakerWithoutCom, NamesTheCreation) {
  try {
    SetSpeakerVolume(50);
    ADD_FAILURE() << "no error";
  } catch (const AudioVolumeError& e) {
    EXPECT_EQ(e.step(), "CoCreateInstance");
    EXPECT_EQ(e.result(), CO_E_NOTINITIALIZED);
  }
}

}  // namespace
