#include "VideoDocDlg.h"

#include "StandIn.h"

void CVideoDocDlg::PlaySelectedFile() { standin::Record("CVideoDocDlg::PlaySelectedFile"); }

void CVideoDocDlg::OnDeleteListFile(const CString& path, bool listEmpty) {
  standin::Record("CVideoDocDlg::OnDeleteListFile " + path.ToUtf8() + (listEmpty ? " 1" : " 0"));
}

void CVideoDocDlg::ShowPlayingDeleteTip(CPoint) {
  standin::Record("CVideoDocDlg::ShowPlayingDeleteTip");
}

bool CVideoDocDlg::SeekPreview(int percent) {
  standin::Record("CVideoDocDlg::SeekPreview " + std::to_string(percent));
  return previewTakesSeek;
}

void CVideoCameraDlg::ReInitDevice() { standin::Record("CVideoCameraDlg::ReInitDevice"); }

void CVideoDocDlg::ShowDialog() { standin::Record("CVideoDocDlg::ShowDialog"); }

void CVideoDocDlg::ResetPlayProgress(bool playing, const char* path) {
  standin::Record(std::string("CVideoDocDlg::ResetPlayProgress ") + (playing ? "1 " : "0 ") +
                  (path ? path : ""));
}

void CVideoCameraDlg::ShowDialog(int srcType) {
  standin::Record("CVideoCameraDlg::ShowDialog " + std::to_string(srcType));
}
