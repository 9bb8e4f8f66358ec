#pragma once
// The capture machine of the host tests: cameras plugged into the scripted
// engine and into the preview's device list at once (with the device notice
// a plug gives), and small media files made by the ffmpeg tool.
#include <string>
#include <vector>

#include "dbt.h"
#include "media_clip.h"
#include "vorlatic_control.h"
#include "winbase/codepage.h"
#include "winmedia/camera_testing.h"
#include "winmedia/wave_testing.h"
#include "winui/test.h"

namespace testsupport {

struct TestCamera {
  int id = 0;
  std::string name;
  std::vector<mediapreview::VideoMediaType> types;
  std::vector<vorlatic::CameraControl> controls{};  // its driver's settings
};

// A video-info format of the size, YUY2 at 30 frames a second unless said.
inline mediapreview::VideoMediaType VideoType(int width, int height,
                                              uint32_t subtype = mediapreview::kSubtypeYUY2) {
  mediapreview::VideoMediaType t;
  t.subtype = subtype;
  t.width = width;
  t.height = height;
  return t;
}

// The cameras now plugged in, in the engine's list and the preview's; a
// notice of each plug or unplug goes out when `notify` is set.
inline void PlugCameras(const std::vector<TestCamera>& cameras, bool notify = false) {
  std::vector<vorlatic::control::Device> engine;
  std::vector<mediapreview::VideoCaptureDevice> preview;
  for (const TestCamera& c : cameras) {
    vorlatic::control::Device d;
    d.id = c.id;
    d.name = c.name;
    d.controls = c.controls;
    engine.push_back(d);
    mediapreview::VideoCaptureDevice p;
    p.friendlyName = std::wstring(c.name.begin(), c.name.end());
    p.types = c.types;
    preview.push_back(p);
  }
  vorlatic::control::SetCameras(engine);
  winmedia_testing::SetSyntheticCameras(preview);
  if (notify)
    winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                              L"/dev/bus/usb/001/042");
}

// Microphones plugged into the engine's list, the wave inputs (recording
// the given signal) and the mixers (one each, at full volume, not muted) at
// once; a notice goes out when `notify` is set.
struct TestMicrophone {
  int id = 0;
  std::string name;
  winmedia_testing::WaveSignal signal = winmedia_testing::WaveSignal::Silence;
  int amplitude = 0;
};

inline void PlugMicrophones(const std::vector<TestMicrophone>& mics, bool notify = false) {
  std::vector<vorlatic::control::Device> engine;
  std::vector<winmedia_testing::WaveInputSpec> wave;
  std::vector<winmedia_testing::MixerSpec> mixers;
  for (const TestMicrophone& m : mics) {
    vorlatic::control::Device d;
    d.id = m.id;
    d.name = m.name;
    engine.push_back(d);
    const std::wstring wide = winbase::Utf8ToWide(m.name);
    wave.push_back({wide, m.signal, m.amplitude});
    winmedia_testing::MixerSpec mixer;
    mixer.name = wide;
    mixers.push_back(mixer);
  }
  vorlatic::control::SetMicrophones(engine);
  winmedia_testing::SetWaveInputs(wave);
  winmedia_testing::SetMixers(mixers);
  if (notify)
    winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                              L"/dev/bus/usb/001/043");
}

}  // namespace testsupport
