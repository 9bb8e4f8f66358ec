#pragma once
// Dialogs of the framework (CDialog and CDialogEx live with the windows).
#include "afxwin.h"
