// Stand-in of the screen-sharing applet: it records the calls the video view
// makes.
#include "QNShareAppletDlg.h"
#include "StandIn.h"

void CQNShareAppletDlg::ShowAreaSelectDlg() {
  standin::Record("CQNShareAppletDlg::ShowAreaSelectDlg");
}

void CQNShareAppletDlg::StartScreenShare() {
  standin::Record("CQNShareAppletDlg::StartScreenShare");
}

void CQNShareAppletDlg::SetPreviewImage(const CString& path) {
  standin::Record("CQNShareAppletDlg::SetPreviewImage " + path.ToUtf8());
}
