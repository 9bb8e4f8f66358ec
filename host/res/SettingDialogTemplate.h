#pragma once
// Template 448 of the video and audio settings dialog: a tool popup with the
// noise-suppression check box; the dialog sizes itself and makes the rest.
constexpr unsigned IDD_VIDEO_SETTING_DLG = 448;
constexpr unsigned IDC_SETTING_DENOISE = 1070;

// Registers the template (in place of any earlier one of the id); later
// calls do nothing.
void RegisterSettingDialogTemplate();
