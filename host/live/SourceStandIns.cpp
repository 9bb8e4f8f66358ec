// Stand-in of the picture dialog: it records the calls the video view makes.
#include "StandIn.h"
#include "VideoImageDlg.h"

void CVideoImageDlg::ShowDialog() { standin::Record("CVideoImageDlg::ShowDialog"); }
