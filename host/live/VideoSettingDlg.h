#pragma once
// The video and audio settings dialog the presenter opens from the title
// bar: microphone, noise suppression, microphone volume and a short
// microphone test; camera, capture size and frame rate. OK applies the
// choice (while the camera is the source) and saves it.
#include <map>
#include <string>

#include "BtnST.h"
#include "CaptionStrip.h"
#include "ColorCheckBox.h"
#include "DoubleStateButton.h"
#include "HandStatic.h"
#include "SettingDialogTemplate.h"
#include "SliderProgress.h"
#include "SoundIn.h"
#include "TextMenu.h"
#include "afxcmn.h"
#include "afxwin.h"

constexpr UINT IDC_SETTING_TITLE_VIEW = 160001;
constexpr UINT IDC_SETTING_AUDIO_HEAD = 160002;
constexpr UINT IDC_SETTING_MIC_LABEL = 160003;
constexpr UINT IDC_SETTING_MIC = 160005;
constexpr UINT IDC_SETTING_MIC_ARROW = 160006;
constexpr UINT IDC_SETTING_VOLUME_LABEL = 160027;
constexpr UINT IDC_SETTING_VOLUME = 160026;
constexpr UINT IDC_SETTING_MIC_TEST = 1074;
constexpr UINT IDC_SETTING_MIC_LEVEL = 160029;
constexpr UINT IDC_SETTING_VIDEO_HEAD = 160009;
constexpr UINT IDC_SETTING_CAMERA_LABEL = 190002;
constexpr UINT IDC_SETTING_CAMERA = 190003;
constexpr UINT IDC_SETTING_CAMERA_ARROW = 190004;
constexpr UINT IDC_SETTING_RATIO_LABEL = 160014;
constexpr UINT IDC_SETTING_RATIO = 160015;
constexpr UINT IDC_SETTING_RATIO_ARROW = 160016;
constexpr UINT IDC_SETTING_RATE_LABEL = 160017;
constexpr UINT IDC_SETTING_RATE = 160018;
constexpr UINT IDC_SETTING_RATE_UP = 160019;
constexpr UINT IDC_SETTING_RATE_DOWN = 160020;
constexpr UINT IDC_SETTING_OK = 1040;
constexpr UINT IDC_SETTING_TITLE_TEXT = 130001;
constexpr UINT IDC_SETTING_TITLE_CLOSE = 130002;

constexpr UINT IDB_SETTING_OK = 545;
constexpr UINT IDB_SETTING_ARROW = 533;
constexpr UINT IDB_SETTING_RATE_UP = 534;
constexpr UINT IDB_SETTING_RATE_DOWN = 546;
constexpr UINT IDB_SETTING_TESTING = 629;
constexpr UINT IDB_SETTING_TEST = 630;
constexpr UINT IDB_SETTING_CLOSE = 493;

constexpr UINT VIDEOSETTING_MIC_TEST_TIMER = 1;
// The short wait between stopping the recording and giving the test button
// back, so the last levels are drawn before the bar is emptied.
constexpr UINT VIDEOSETTING_MIC_TEST_END_TIMER = 2;
constexpr UINT kMicTestMs = 8000;
constexpr UINT kMicTestEndMs = 50;
constexpr int kMicLevelMax = 32700;

// The wave input whose name is the microphone's (the first 31 characters,
// as a device's name may be cut to that); -1 when none is.
int FindWaveInputByName(const std::wstring& name);

class CVideoSettingTitleView : public CWnd {
 public:
  CVideoSettingTitleView();
  ~CVideoSettingTitleView() override;
  BOOL CreateBar(CWnd* owner, const RECT& rect);
  void SetTitle(const CString& title, CDialog* owner);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnCloseClicked();
  DECLARE_MESSAGE_MAP()

 private:
  CCaptionStripLook m_look;
  CFont m_font;
  CStatic m_staticTitle;
  CButtonST m_btnClose;
  CDialog* m_pOwner = nullptr;
};

class CVideoSettingDlg : public CDialogEx {
 public:
  enum { IDD = IDD_VIDEO_SETTING_DLG };
  static constexpr int kWidth = 502;
  static constexpr int kHeight = 390;
  enum MenuKind { kMicMenu, kCameraMenu, kResolutionMenu };

  explicit CVideoSettingDlg(CWnd* parent = nullptr);
  ~CVideoSettingDlg() override;

  void ShowSettingDlg();
  void ReInitDevice();
  // A command of the menu of that kind (what the menu returned).
  void OnMenuCommand(MenuKind menu, UINT id);
  void OnBnClickedOk();
  void OnFrameRateUp();
  void OnFrameRateDown();
  void OnBnClickedCheckDenoise();
  void OnBnClickedMicTest();
  // The test ends: recording stops, then the button comes back.
  void StopMicTest();

  int GetSelectedMic() const { return m_selMic; }
  int GetSelectedCamera() const { return m_selCamera; }
  int GetSelectedWidth() const { return m_selWidth; }
  int GetSelectedHeight() const { return m_selHeight; }
  bool IsMicTesting() const { return m_meter.IsRunning(); }
  CString GetItemText(UINT id) const;
  bool IsItemEnabled(UINT id) const;
  CMicSliderProgress* GetVolumeSlider() { return &m_sliderVolume; }
  CProgressCtrl* GetLevelBar() { return &m_progressLevel; }
  CDoubleStateButton* GetTestButton() { return &m_btnTest; }
  // Where config.ini is written (the program's own one unless set).
  void SetConfigPath(const std::wstring& path) { m_strConfigPath = path; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  // Escape or a close request: as the caption bar's close button.
  void OnCancel() override { Hide(); }
  void OnClose() { Hide(); }
  void OnDestroy();
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnTimer(UINT_PTR id);
  LRESULT OnMicroLevel(WPARAM, LPARAM level);
  DECLARE_MESSAGE_MAP()

 private:
  void CreateControls();
  void PopupMenu(MenuKind kind, CWnd* under);
  // The camera's sizes replace the resolution list; false when it has none.
  bool FillResolutions(int cameraId);
  void SetFrameRateText(int rate);
  int FrameRateNumber(bool* ok = nullptr) const;
  void EndMicTest();
  void Hide();
  // The resolution's text; its list opens only with a camera selected that
  // lists sizes (with none, there is nothing to choose).
  void ShowResolution(const std::wstring& text);
  bool ResolutionListOpens() const;

  CFont m_fontHead;
  CFont m_font;
  CBrush m_brushWhite;
  CVideoSettingTitleView m_titleView;
  CStatic m_staticAudioHead, m_staticMicLabel, m_staticVolumeLabel;
  CHandStatic m_staticMic;
  CHandStatic m_staticMicArrow;
  CColorCheckBox m_checkDenoise;
  CMicSliderProgress m_sliderVolume;
  CDoubleStateButton m_btnTest;
  CProgressCtrl m_progressLevel;
  CStatic m_staticVideoHead, m_staticCameraLabel, m_staticRatioLabel, m_staticRateLabel;
  CHandStatic m_staticCamera, m_staticCameraArrow;
  CHandStatic m_staticRatio, m_staticRatioArrow;
  CEdit m_editRate;
  CHandStatic m_staticRateUp, m_staticRateDown;
  CDoubleStateButton m_btnOk;
  HBITMAP m_hArrow = nullptr;
  HBITMAP m_hUp = nullptr;
  HBITMAP m_hDown = nullptr;
  CSoundMeasure m_meter;
  CTextMenu* m_pOpenMenu = nullptr;
  std::wstring m_strConfigPath;

  int m_selMic = -1;
  int m_selCamera = -1;
  int m_selWidth = 0;
  int m_selHeight = 0;
};
