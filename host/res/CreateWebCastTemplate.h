#pragma once
// The live-room dialog (598): its ids and template. The dialog places and
// dresses its controls itself; the template gives their classes and texts.
#include "afxwin.h"

constexpr UINT IDD_CREATE_WEBCAST_DLG = 598;
constexpr int IDC_CREATE_TITLE_LABEL = 210002;
constexpr int IDC_CREATE_TITLE_EDIT = 210003;
constexpr int IDC_CREATE_INTRO_LABEL = 210004;
constexpr int IDC_CREATE_INTRO_EDIT = 210005;
constexpr int IDC_CREATE_COUNTER = 210006;
constexpr int IDC_CREATE_BUSY_TEXT = 210007;
constexpr int IDC_CREATE_START = 1060;

// Registers the template; later calls do nothing.
void RegisterCreateWebCastTemplate();
