// The mark toolbar's message numbers where a file cannot include the
// program's list beside the colour grid's header.
#include "QNColorSelectDlg.h"
#include "WndMessages.h"

UINT MarkColorSelectedMessage() { return WM_MARK_COLOR_SELECTED; }
