#pragma once
// Stand-ins for the media playlist and camera dialogs until the live-video
// work replaces them: no window, an empty playlist, nothing playing.
#include <string>
#include <vector>

#include "afxwin.h"

class CVideoDocDlg : public CWnd {
 public:
  void GetFileList(std::vector<std::string>& out) const { out.clear(); }
  void PlaySelectedFile();
  // Whether the broadcast's video source is the media file; the stand-in
  // keeps it as set.
  bool IsVideoFileSource() const { return m_videoFileSource; }
  void SetVideoFileSource(bool on) { m_videoFileSource = on; }
  // What the video view calls: open the dialog, the window the engine also
  // renders the file into (none without a window), and the progress reset.
  void ShowDialog();
  HWND GetPreviewHwnd() const { return nullptr; }
  void ResetPlayProgress(bool playing, const char* path);
  void OnDeleteListFile(const CString& path, bool listEmpty);
  void ShowPlayingDeleteTip(CPoint point);
  // Offers a seek to the local preview; the stand-in answers with
  // `previewTakesSeek` and records the offer.
  bool SeekPreview(int percent);
  bool previewTakesSeek = false;

 private:
  bool m_videoFileSource = false;
};

class CVideoCameraDlg : public CWnd {
 public:
  void ReInitDevice();
  void ShowDialog(int srcType);
  HWND GetPreviewHwnd() const { return nullptr; }
};
