#pragma once
// The camera dialog: the camera and capture size for the broadcast, with the
// camera's picture, and the device choice it remembers between runs.
#include <map>
#include <string>

#include "BtnST.h"
#include "DirectShowPlay.h"
#include "DoubleStateButton.h"
#include "HandStatic.h"
#include "ImageStatics.h"
#include "SourceDialogTemplates.h"
#include "TextMenu.h"
#include "VideoDlgTitleView.h"
#include "afxwin.h"

constexpr UINT IDC_CAMERA_DLG_PREVIEW = 190001;
constexpr UINT IDC_CAMERA_DLG_DEVICE_LABEL = 190002;
constexpr UINT IDC_CAMERA_DLG_DEVICE = 190003;
constexpr UINT IDC_CAMERA_DLG_DEVICE_ARROW = 190004;
constexpr UINT IDC_CAMERA_DLG_RATIO_LABEL = 190005;
constexpr UINT IDC_CAMERA_DLG_RATIO = 190006;
constexpr UINT IDC_CAMERA_DLG_RATIO_ARROW = 190007;
constexpr UINT IDC_CAMERA_DLG_SETTINGS = 190008;
constexpr UINT IDC_CAMERA_DLG_NO_CAMERA = 190009;
constexpr UINT IDB_CAMERA_DLG_ARROW = 533;
constexpr UINT IDB_CAMERA_DLG_ICON = 554;
constexpr UINT IDB_CAMERA_DLG_SETTINGS = 589;

class CVideoCameraDlg : public CDialogEx {
 public:
  enum { IDD = IDD_VIDEO_SOURCE_DLG };
  static constexpr int kWidth = 502;
  static constexpr int kHeight = 509;
  // The menu a command comes from.
  enum MenuKind { kNoMenu, kCameraMenu, kResolutionMenu };

  explicit CVideoCameraDlg(CWnd* parent = nullptr);
  ~CVideoCameraDlg() override;

  void ShowDialog(int srcType);
  void CloseDialog();
  void OnBnClickedOk();
  void ReInitDevice();
  HWND GetPreviewHwnd() const { return m_previewStatic.m_hWnd; }
  void ApplyCameraSource();
  // A command of the camera or resolution menu.
  void OnMenuCommand(MenuKind menu, UINT id);
  void OnBnClickedSettings();

  CString GetCameraText() const;
  // The tip that no camera was found is shown.
  bool ShowsNoCameraTip() const;
  CString GetResolutionText() const;
  DirectShowPlay* GetPlayer() { return &m_player; }
  CVideoDlgTitleView* GetTitleView() { return &m_titleView; }
  bool IsCameraChanged() const { return m_bCameraChanged; }
  // The settings file the choice is restored from and saved to.
  void SetConfigPath(const std::wstring& path) { m_strConfigPath = path; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  // Escape closes it as its close button does.
  void OnCancel() override { CloseDialog(); }
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void InitDevice();
  void LoadDeviceConfig();
  void FillResolutionList(int cameraId);
  void PopupMenu(MenuKind menu, CWnd* under);
  void RestartPreview();
  CString CameraNameText() const;
  // The tip shows while no camera is listed.
  void UpdateNoCameraTip();
  CRect CameraFieldRect() const;
  CRect RatioFieldRect() const;

  CDoubleStateButton m_btnOk;
  CBrush m_brushWhite;
  CFont m_font;
  CVideoDlgTitleView m_titleView;
  CImageStatic m_previewStatic;
  CStatic m_staticDeviceLabel;
  CHandStatic m_staticDevice;
  CStatic m_staticDeviceArrow;
  CButtonST m_btnSettings;
  CStatic m_staticRatioLabel;
  CHandStatic m_staticRatio;
  CStatic m_staticRatioArrow;
  CStatic m_staticNoCamera;
  HBITMAP m_hArrow = nullptr;
  DirectShowPlay m_player;
  bool m_bCameraChanged = false;
  CTextMenu* m_pOpenMenu = nullptr;
  std::wstring m_strConfigPath;
};
