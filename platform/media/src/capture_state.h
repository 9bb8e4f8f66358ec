#pragma once
// The synthetic cameras a test plugged in, behind their lock.
#include <mutex>
#include <vector>

#include "winmedia/video_preview.h"

namespace mediapreview {

std::mutex& SyntheticCameraLock();
std::vector<VideoCaptureDevice>& SyntheticCameras();

}  // namespace mediapreview
