#pragma once
// The empty popups the program's small dialogs build their controls on: the
// share dialog and the more popup (587) and the QR popup (597).
#include "afxwin.h"

constexpr UINT IDD_EMPTY_POPUP_DLG = 587;
constexpr UINT IDD_QRCODE_DLG = 597;

// Registers both templates unless someone already did; later calls do nothing.
void RegisterShellPopupTemplates();
