#pragma once
// The message box (419) and the broadcast prompt (599): their ids and
// templates. The boxes place, size and dress every control themselves; the
// templates give the controls, their classes, styles and texts.
#include "afxwin.h"

constexpr UINT IDD_TIPINFO_DLG = 419;
constexpr UINT IDD_TIPCREATE_DLG = 599;

constexpr int IDC_TIP_OK = 1040;
constexpr int IDC_TIP_CANCEL = 1001;
constexpr int IDC_TIP_TEXT = 1039;
constexpr int IDC_TIP_END_LIVE = 1063;
constexpr int IDC_TIP_UNIT = 1064;
constexpr int IDC_TIP_REPLAY_ALLOW = 1071;
constexpr int IDC_TIP_REPLAY_DENY = 1072;
constexpr int IDC_TIPCREATE_TEXT = 1065;

// Registers both templates; later calls do nothing.
void RegisterTipDialogTemplates();
