#pragma once
// The login dialog (310): its id, its controls' ids and its template. The
// dialog places every control itself for the page it shows; the template
// gives the controls, their classes, styles and texts.
#include "afxwin.h"

constexpr UINT IDD_LOGIN_DLG = 310;

constexpr int IDC_LOGIN_BUTTON = 1000;
constexpr int IDC_LOGIN_NAME = 1001;
constexpr int IDC_LOGIN_PASSWORD = 1003;
constexpr int IDC_LOGIN_CLOSE = 1004;
constexpr int IDC_LOGIN_MINIMIZE = 1005;
constexpr int IDC_LOGIN_VERSION = 1008;
constexpr int IDC_LOGIN_BUSY = 1046;
constexpr int IDC_LOGIN_NOTICE = 1047;
constexpr int IDC_LOGIN_SAFE_LINK = 1048;
constexpr int IDC_LOGIN_EMERGENCY_LINK = 1049;
constexpr int IDC_LOGIN_ACCOUNT_LINK = 1050;
constexpr int IDC_LOGIN_NAME_ICON = 190101;
constexpr int IDC_LOGIN_PASSWORD_ICON = 190102;
constexpr int IDC_LOGIN_QRCODE = 220001;
constexpr int IDC_LOGIN_QR_CAPTION = 220002;
constexpr int IDC_LOGIN_QR_HELP = 220003;

// Bitmaps of the dialog.
constexpr UINT IDB_LOGIN_CLOSE = 314;
constexpr UINT IDB_LOGIN_BACKGROUND = 315;
constexpr UINT IDB_LOGIN_MINIMIZE = 316;
constexpr UINT IDB_LOGIN_BUTTON = 317;
constexpr UINT IDB_LOGIN_PASSWORD_ICON = 583;
constexpr UINT IDB_LOGIN_NAME_ICON = 584;

// Registers the template; later calls do nothing.
void RegisterLoginDialogTemplate();
