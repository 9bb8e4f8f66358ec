// Stand-ins of the picture dialog and the screen-sharing applet: they record
// the calls the video view makes.
#include "QNShareAppletDlg.h"
#include "StandIn.h"
#include "VideoImageDlg.h"

void CVideoImageDlg::ShowDialog() { standin::Record("CVideoImageDlg::ShowDialog"); }

void CQNShareAppletDlg::ShowAreaSelectDlg() {
  standin::Record("CQNShareAppletDlg::ShowAreaSelectDlg");
}

void CQNShareAppletDlg::StartScreenShare() {
  standin::Record("CQNShareAppletDlg::StartScreenShare");
}

void CQNShareAppletDlg::SetPreviewImage(const CString& path) {
  standin::Record("CQNShareAppletDlg::SetPreviewImage " + path.ToUtf8());
}
