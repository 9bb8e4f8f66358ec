// Audio volume over the synthetic devices.
#include <gtest/gtest.h>

#include "ToolsFunction.h"
#include "winmedia/media_testing.h"

namespace {

using winmedia_testing::GetMixerValues;
using winmedia_testing::MixerSpec;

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
  SetMicrophoneVolume(50);
  EXPECT_EQ(GetMixerValues(0).volume, 32767u);
  EXPECT_EQ(GetMixerValues(5).volume, 50u);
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
  EXPECT_EQ(GetMixerValues(2).muteSets, 2);
  winmedia_testing::SetMixers({});
  SetMicrophoneMute(true);  // no device: nothing to do
}

}  // namespace
