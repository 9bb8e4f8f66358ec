#pragma once
// Template 449 of the live video's source dialogs (camera, picture, media
// file): a bare tool popup; each dialog sizes itself and makes its controls.
constexpr unsigned IDD_VIDEO_SOURCE_DLG = 449;

// Registers the template; later calls do nothing.
void RegisterSourceDialogTemplates();
