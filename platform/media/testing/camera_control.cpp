#include "capture_state.h"
#include "winmedia/camera_testing.h"

namespace winmedia_testing {

void SetSyntheticCameras(const std::vector<winmedia::VideoCaptureDevice>& cameras) {
  std::lock_guard<std::mutex> lock(winmedia::SyntheticCameraLock());
  auto& list = winmedia::SyntheticCameras();
  list = cameras;
  for (auto& c : list) c.node.clear();
}

}  // namespace winmedia_testing
