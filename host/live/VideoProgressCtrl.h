#pragma once
// The playback bar of the media-file dialog: play/pause, a position slider,
// a volume icon with its popup and the elapsed and total time. It counts
// whole seconds with a one-second timer once it knows the file's duration,
// which it is given or asks the engine for on a short-lived thread.
#include <string>
#include <utility>
#include <vector>

#include "BtnST.h"
#include "MicroProgressDlg.h"
#include "SliderProgress.h"
#include "afxwin.h"

constexpr UINT IDC_VIDEO_PROGRESS_CTRL = 170010;
constexpr UINT IDC_VIDEO_PROGRESS_TIME = 170011;
constexpr UINT IDC_VIDEO_PROGRESS_SLIDER = 170012;
constexpr UINT IDC_VIDEO_PROGRESS_PLAY = 170013;
constexpr UINT IDC_VIDEO_PROGRESS_VOLUME = 170015;
constexpr UINT IDB_PROGRESS_PAUSE = 608;
constexpr UINT IDB_PROGRESS_PLAY = 609;
constexpr UINT IDB_PROGRESS_VOLUME = 621;
constexpr int kVideoProgressHeight = 30;

class CVideoProgressCtrl : public CWnd {
 public:
  CVideoProgressCtrl();
  ~CVideoProgressCtrl() override;

  BOOL CreateCtrl(CWnd* parent, const RECT& rect);
  void ResetProgressState(bool playing, int duration, const CString& path);
  void StartProgressTime(int duration);
  void HideVolumePopup();

  bool IsPlaying() const { return m_bPlaying; }
  CString GetTimeText() const;
  CSliderProgress* GetSlider() { return &m_slider; }
  CMicroProgressDlg* GetVolumePopup() { return &m_volumeDlg; }
  CWnd* GetPlayButton() { return &m_btnPlay; }
  CWnd* GetVolumeIcon() { return &m_staticVolume; }
  const std::vector<std::pair<int, CString>>& GetKnownDurations() const { return m_durations; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnBnClickedPlay();
  void OnVolumeClicked();
  LRESULT OnMediaFileDuration(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

 private:
  // Asks the engine for the duration of `path` on a thread of its own, which
  // posts WM_MEDIA_FILE_DURATION with its own copy of the path.
  void CreateReadDurationThread(const CString& path);
  void UpdateTimeText();

  CButtonST m_btnPlay;
  CSliderProgress m_slider;
  CStatic m_staticVolume;
  CStatic m_staticTime;
  CFont m_font;
  CBrush m_brushBack;
  HBITMAP m_hVolume = nullptr;
  bool m_bPlaying = false;
  int m_nDuration = 0;                               // the slider's range
  std::vector<std::pair<int, CString>> m_durations;  // learnt in order, never trimmed
  CString m_strPendingPath;
  bool m_bPending = false;
  CMicroProgressDlg m_volumeDlg;
};
