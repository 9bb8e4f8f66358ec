#pragma once
// Test control of the synthetic cameras: what a test plugs in is listed after
// the machine's own cameras, and its preview shows a test pattern in the
// chosen format. Only the test variant of the library has it.
#include <vector>

#include "winmedia/video_preview.h"

#ifndef WINMEDIA_TESTING_API
#define WINMEDIA_TESTING_API __attribute__((visibility("default")))
#endif

namespace winmedia_testing {

// Replaces the synthetic cameras (their node stays empty).
WINMEDIA_TESTING_API void SetSyntheticCameras(
    const std::vector<mediapreview::VideoCaptureDevice>& cameras);

}  // namespace winmedia_testing
