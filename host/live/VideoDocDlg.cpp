#include "VideoDocDlg.h"

#include "StandIn.h"

void CVideoDocDlg::PlaySelectedFile() { standin::Record("CVideoDocDlg::PlaySelectedFile"); }

void CVideoDocDlg::OnDeleteListFile(const CString&, bool) {
  standin::Record("CVideoDocDlg::OnDeleteListFile");
}

void CVideoDocDlg::ShowPlayingDeleteTip(CPoint) {
  standin::Record("CVideoDocDlg::ShowPlayingDeleteTip");
}

bool CVideoDocDlg::SeekPreview(int) { return false; }

void CVideoCameraDlg::ReInitDevice() { standin::Record("CVideoCameraDlg::ReInitDevice"); }
