#pragma once
// The source records the tests hand the engine, and the checks of what
// reached the receiver under this folder's names.
#include "Vorlatic.h"
#include "recording_checks.h"

namespace vorlatic_test {

using testsupport::AverageColour;
using testsupport::MaxVolume;
using testsupport::PictureTimes;
using testsupport::Probe;
using testsupport::ProbeFile;
using testsupport::Run;
using testsupport::TimePictures;
using testsupport::Volume;

inline _liveMediaSrc_info PictureSource(char* path, int w, int h, int fps) {
  _liveMediaSrc_info s{};
  s.srcType = LiveMediaSrc_Picture;
  s.videoWidth = w;
  s.videoHeight = h;
  s.frameRate = fps;
  s.filePath = path;
  return s;
}

}  // namespace vorlatic_test
