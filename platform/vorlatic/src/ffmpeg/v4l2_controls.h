#pragma once
// The controls of a V4L2 camera node (VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU,
// VIDIOC_G_CTRL and VIDIOC_S_CTRL).
#include <memory>

#include "camera_controls.h"

namespace vorlatic::av {

// The controls of capture node /dev/video<id>; null when it is not there.
std::unique_ptr<CameraControls> OpenV4l2Controls(int id);

}  // namespace vorlatic::av
