#pragma once
// The camera's settings dialog: its driver's controls as sliders, check
// boxes and lists. A change reaches the camera at once; Cancel (or closing
// the dialog) puts back every value it had when the dialog opened.
#include "camera_controls.h"
#include "windef.h"

namespace vorlatic {

// Runs modally over `parent` (disabled meanwhile); IDOK or IDCANCEL, -1 when
// the dialog cannot be made.
int RunCameraSettingsDialog(CameraControls& controls, HWND parent);

}  // namespace vorlatic
