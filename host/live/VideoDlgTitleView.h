#pragma once
// The caption bar of the camera, media-file and picture dialogs: an icon, a
// title, a close button that closes the dialog it serves, and a drag area
// that moves that dialog.
#include "BtnST.h"
#include "CaptionStrip.h"
#include "afxwin.h"

constexpr UINT IDC_VIDEO_DLG_TITLE_VIEW = 160001;
constexpr UINT IDC_VIDEO_DLG_TITLE_TEXT = 130001;
constexpr UINT IDC_VIDEO_DLG_TITLE_CLOSE = 130002;
constexpr UINT IDC_VIDEO_DLG_TITLE_ICON = 130004;
constexpr UINT IDB_VIDEO_DLG_CLOSE = 493;
constexpr int kVideoDlgTitleHeight = 43;

class CVideoDlgTitleView : public CWnd {
 public:
  // Which dialog the bar serves: its close button closes that one.
  enum OwnerKind { kNone = -1, kCamera = 0, kMediaFile = 1, kPicture = 2 };

  CVideoDlgTitleView();
  ~CVideoDlgTitleView() override;

  BOOL CreateBar(CWnd* owner, const RECT& rect);
  void SetTitle(CString title, CDialog* owner, int ownerKind);
  // Shows bitmap `imageId` centred in the icon slot.
  void SetIcon(UINT imageId);
  int GetOwnerKind() const { return m_nOwnerKind; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnCloseClicked();
  DECLARE_MESSAGE_MAP()

 private:
  // The title passes a press on to the bar, which drags the dialog.
  class CTitleText : public CStatic {
   protected:
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
  };

  CCaptionStripLook m_look;
  CFont m_font;
  CStatic m_staticIcon;
  HBITMAP m_hIcon = nullptr;
  CTitleText m_staticTitle;
  CButtonST m_btnClose;
  CDialog* m_pOwner = nullptr;
  int m_nOwnerKind = kNone;
};
