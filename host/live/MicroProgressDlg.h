#pragma once
// The translucent volume popup of the media-file playback bar: a slider that
// sets the playback volume on release, placed just above the volume button.
#include "SliderProgress.h"
#include "afxwin.h"

constexpr UINT IDD_MICRO_PROGRESS_DLG = 600;
constexpr UINT IDC_MICRO_PROGRESS_SLIDER = 170016;

class CMicroProgressDlg : public CDialogEx {
 public:
  enum { IDD = IDD_MICRO_PROGRESS_DLG };
  static constexpr int kWidth = 110;
  static constexpr int kHeight = 20;

  explicit CMicroProgressDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // The volume button's window rectangle, in screen coordinates.
  void SetAnchor(int left, int top, int right, int bottom);
  void ShowAt();
  CMicSliderProgress* GetSlider() { return &m_slider; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

 private:
  void Place();
  CMicSliderProgress m_slider;
  CRect m_anchor;
};
