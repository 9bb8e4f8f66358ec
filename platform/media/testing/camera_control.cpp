/*
 * Replaces the whole synthetic camera list under its lock, blanking the node of each stored copy
 * whatever the caller supplied.
 */
#include "capture_state.h"
#include "winmedia/camera_testing.h"

namespace winmedia_testing {

void SetSyntheticCameras(const std::vector<mediapreview::VideoCaptureDevice>& cameras) {
  std::lock_guard<std::mutex> lock(mediapreview::SyntheticCameraLock());
  auto& list = mediapreview::SyntheticCameras();
  list = cameras;
  for (auto& c : list) c.node.clear();
}

}  // namespace winmedia_testing
