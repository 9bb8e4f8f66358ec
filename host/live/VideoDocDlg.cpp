#include "VideoDocDlg.h"

#include "StandIn.h"

void CVideoDocDlg::PlaySelectedFile() { standin::Record("CVideoDocDlg::PlaySelectedFile"); }

void CVideoDocDlg::OnDeleteListFile(const CString&, bool) {
  standin::Record("CVideoDocDlg::OnDeleteListFile");
}

void CVideoDocDlg::ShowPlayingDeleteTip(CPoint) {
  standin::Record("CVideoDocDlg::ShowPlayingDeleteTip");
}

bool CVideoDocDlg::SeekPreview(int percent) {
  standin::Record("CVideoDocDlg::SeekPreview " + std::to_string(percent));
  return previewTakesSeek;
}

void CVideoCameraDlg::ReInitDevice() { standin::Record("CVideoCameraDlg::ReInitDevice"); }
