#pragma once
// The picture source dialog: the presenter picks a JPEG or PNG picture, the
// live-streaming library checks it, the dialog shows it and, on OK, makes it
// the broadcast's source.
#include "BtnST.h"
#include "DoubleStateButton.h"
#include "ImageStatics.h"
#include "PPToolTip.h"
#include "SourceDialogTemplates.h"
#include "VideoDlgTitleView.h"
#include "afxwin.h"

constexpr UINT IDC_IMAGE_DLG_PICTURE = 180001;
constexpr UINT IDC_IMAGE_DLG_LABEL = 180002;
constexpr UINT IDC_IMAGE_DLG_PATH = 180003;
constexpr UINT IDC_IMAGE_DLG_SELECT = 180004;
constexpr UINT IDB_IMAGE_DLG_ICON = 555;
constexpr UINT IDB_IMAGE_DLG_SELECT = 557;

class CVideoImageDlg : public CDialogEx {
 public:
  enum { IDD = IDD_VIDEO_SOURCE_DLG };
  static constexpr int kWidth = 502;
  static constexpr int kHeight = 493;
  static constexpr size_t kPathBufferSize = 10240;

  explicit CVideoImageDlg(CWnd* parent = nullptr);

  void ShowDialog();
  void CloseDialog();
  void OnBnClickedZvBtnSelect();
  void OnBnClickedOk();
  // Makes the chosen picture the live source; nothing when none is chosen
  // or its file is gone.
  void ApplyPictureSource();

  const CString& GetChosenPath() const { return m_strImagePath; }
  const char* GetPathBuffer() const { return m_szImagePath; }
  CString GetPathText() const;
  CPPToolTip* GetToolTip() { return &m_toolTip; }
  CVideoDlgTitleView* GetTitleView() { return &m_titleView; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  DECLARE_MESSAGE_MAP()

 private:
  // The chosen path checked and taken, or the balloon; the file dialog's
  // answer comes here.
  void TakePicture(const CString& path);
  CRect PathFieldRect() const;

  CDoubleStateButton m_btnOk;
  CBrush m_brushWhite;
  CFont m_font;
  CVideoDlgTitleView m_titleView;
  CImageStatic m_imageStatic;
  CStatic m_staticLabel;
  CStatic m_staticPath;
  CButtonST m_btnSelect;
  CPPToolTip m_toolTip;
  CString m_strImagePath;
  char m_szImagePath[kPathBufferSize] = {};
};
