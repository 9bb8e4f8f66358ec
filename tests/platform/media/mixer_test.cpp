// The mixer calls over synthetic devices: the walk a caller makes from a
// device to a control value, and the errors on the way.
#include <gtest/gtest.h>

#include "mmsystem.h"
#include "winmedia/media_testing.h"

namespace {

using winmedia_testing::MixerSpec;

// Opens a mixer, finds a line by component type, finds a control by line id and type, and then
// reads or writes that control's value. LineOf, ControlOf and Set fill the size fields of the
// Win32 records, and the id each lookup returns feeds the next call. Tests describe their devices
// with SetMixers before opening any, and GetMixerValues shows what reached a device. Teardown
// expects no open handle and then resets the devices.
class Mixers : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(winmedia_testing::OpenMixerHandles(), 0);
    winmedia_testing::ResetDevices();
  }
};

// Clears the whole record before filling in the size and the component type, so a line left from
// an earlier query can be passed again.
MMRESULT LineOf(HMIXER h, DWORD componentType, MIXERLINEW* line) {
  *line = MIXERLINEW{};
  line->cbStruct = sizeof(MIXERLINEW);
  line->dwComponentType = componentType;
  return mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(h), line, MIXER_GETLINEINFOF_COMPONENTTYPE);
}

// Asks for a single control: cControls is 1 and cbmxctrl is the size of one record, so control
// must point to room for one MIXERCONTROLW.
MMRESULT ControlOf(HMIXER h, DWORD lineId, DWORD controlType, MIXERCONTROLW* control) {
  MIXERLINECONTROLSW lc{};
  lc.cbStruct = sizeof(lc);
  lc.dwLineID = lineId;
  lc.dwControlType = controlType;
  lc.cControls = 1;
  lc.cbmxctrl = sizeof(MIXERCONTROLW);
  lc.pamxctrl = control;
  return mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(h), &lc,
                              MIXER_GETLINECONTROLSF_ONEBYTYPE);
}

// The type of the argument decides cbDetails: MIXERCONTROLDETAILS_UNSIGNED gives 4 bytes, a char
// gives 1. paDetails points at the by-value parameter, which lives until the call has returned.
template <class Value>
MMRESULT Set(HMIXER h, DWORD controlId, Value value) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof(d);
  d.dwControlID = controlId;
  d.cChannels = 1;
  d.cbDetails = sizeof(Value);
  d.paDetails = &value;
  return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d, MIXER_SETCONTROLDETAILSF_VALUE);
}

TEST_F(Mixers, FromDeviceToVolumeAndMute) {
  MixerSpec spec;
  spec.volumeMax = 1000;
  // The second mixer is never opened; the last check uses it to show that sets on mixer 0 stay
  // there.
  winmedia_testing::SetMixers({spec, MixerSpec()});
  ASSERT_EQ(mixerGetNumDevs(), 2u);
  HMIXER h = nullptr;
  ASSERT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  MIXERLINEW wavein, mic;
  ASSERT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &wavein), MMSYSERR_NOERROR);
  ASSERT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, &mic), MMSYSERR_NOERROR);
  EXPECT_NE(wavein.dwLineID, mic.dwLineID);
  MIXERCONTROLW volume{}, mute{};
  ASSERT_EQ(ControlOf(h, wavein.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &volume),
            MMSYSERR_NOERROR);
  EXPECT_EQ(volume.Bounds.dwMaximum, 1000u);
  ASSERT_EQ(ControlOf(h, mic.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, &mute), MMSYSERR_NOERROR);
  // Each control lives on its own line.
  MIXERCONTROLW none{};
  EXPECT_EQ(ControlOf(h, mic.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &none),
            MIXERR_INVALCONTROL);

  EXPECT_EQ(Set(h, volume.dwControlID, MIXERCONTROLDETAILS_UNSIGNED{400}), MMSYSERR_NOERROR);
  // One past the maximum of 1000 is refused, not clamped: the value read back below is still 400.
  EXPECT_EQ(Set(h, volume.dwControlID, MIXERCONTROLDETAILS_UNSIGNED{1001}), MIXERR_INVALVALUE);
  EXPECT_EQ(Set(h, mute.dwControlID, MIXERCONTROLDETAILS_BOOLEAN{1}), MMSYSERR_NOERROR);
  EXPECT_EQ(Set(h, mute.dwControlID, MIXERCONTROLDETAILS_BOOLEAN{0}), MMSYSERR_NOERROR);
  // A record of the wrong size is refused, not read past its end.
  EXPECT_EQ(Set(h, volume.dwControlID, char(1)), MMSYSERR_INVALPARAM);
  // What was set reads back.
  MIXERCONTROLDETAILS_UNSIGNED read{0};
  // In field order: record size, control id, one channel, no multiple items, size of one value,
  // and where to put it.
  MIXERCONTROLDETAILS d{sizeof(d), volume.dwControlID, 1, 0, sizeof(read), &read};
  EXPECT_EQ(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d,
                                   MIXER_GETCONTROLDETAILSF_VALUE),
            MMSYSERR_NOERROR);
  EXPECT_EQ(read.dwValue, 400u);
  d.cbDetails = 1;
  EXPECT_EQ(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(h), &d,
                                   MIXER_GETCONTROLDETAILSF_VALUE),
            MMSYSERR_INVALPARAM);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);

  // The values outlive the handle, which is closed by now. volumeSets is 1 because the refused
  // 1001 and the one-byte record do not count.
  winmedia_testing::MixerValues first = winmedia_testing::GetMixerValues(0);
  EXPECT_EQ(first.volume, 400u);
  EXPECT_EQ(first.volumeSets, 1);
  EXPECT_FALSE(first.muted);  // set, then cleared by the last value
  EXPECT_EQ(first.muteSets, 2);
  EXPECT_EQ(winmedia_testing::GetMixerValues(1).volumeSets, 0);
}

TEST_F(Mixers, HandlesAndMissingParts) {
  MixerSpec closed, bare, failing;
  closed.opens = false;
  bare.hasMicrophone = false;
  bare.hasVolume = false;
  failing.setFails = true;
  // The position in the list is the device id: closed is 0, bare is 1 and failing is 2, so id 3
  // below is the first that does not exist.
  winmedia_testing::SetMixers({closed, bare, failing});
  HMIXER h = nullptr;
  EXPECT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NODRIVER);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(mixerOpen(&h, 3, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(nullptr, 1, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_INVALPARAM);

  ASSERT_EQ(mixerOpen(&h, 1, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  MIXERLINEW line;
  EXPECT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, &line), MIXERR_INVALLINE);
  ASSERT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &line), MMSYSERR_NOERROR);
  // A mixer without a volume control still has its wave-in line; the line just reports no
  // controls.
  EXPECT_EQ(line.cControls, 0u);
  MIXERCONTROLW c{};
  EXPECT_EQ(ControlOf(h, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &c), MIXERR_INVALCONTROL);
  // The rest of the record is still good from the successful query, so the wrong size alone causes
  // the refusal.
  line.cbStruct = 3;
  EXPECT_EQ(
      mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(h), &line, MIXER_GETLINEINFOF_COMPONENTTYPE),
      MMSYSERR_INVALPARAM);
  EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
  // h still holds the old value after the close, so these two calls show that a closed handle is
  // recognised and refused.
  EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &line), MMSYSERR_INVALHANDLE);

  ASSERT_EQ(mixerOpen(&h, 2, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  ASSERT_EQ(LineOf(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &line), MMSYSERR_NOERROR);
  ASSERT_EQ(ControlOf(h, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &c), MMSYSERR_NOERROR);
  // setFails leaves opening and both lookups working; the error appears at the set, which is then
  // not counted.
  EXPECT_EQ(Set(h, c.dwControlID, MIXERCONTROLDETAILS_UNSIGNED{5}), MMSYSERR_ERROR);
  EXPECT_EQ(winmedia_testing::GetMixerValues(2).volumeSets, 0);
  mixerClose(h);
}

}  // namespace
