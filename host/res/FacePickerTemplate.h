#pragma once
// The face picker's dialog (622): a popup without caption that its grid
// fills.
#include "afxwin.h"

constexpr UINT IDD_FACE_SEL_DLG = 622;

// Registers the template unless someone already did; later calls do nothing.
void RegisterFacePickerTemplate();
