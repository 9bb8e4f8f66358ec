#pragma once
// The caption bar of the program's boxes: a title on the left, a close icon
// on the right, and a drag area that moves its dialog.
#include "BtnST.h"
#include "CaptionStrip.h"
#include "afxwin.h"

constexpr UINT IDC_TIP_TITLE_VIEW = 130005;
constexpr UINT IDC_TIP_TITLE_TEXT = 130001;
constexpr UINT IDC_TIP_TITLE_CLOSE = 130002;
constexpr UINT IDI_TIP_CLOSE = 602;
constexpr COLORREF kTipCaptionColor = 0x4B443E;  // RGB(62, 68, 75)

// The close button of a caption bar: made with the caption "关闭", then
// shown as icon `icon` (both states) on the bar's colour, without text.
void CreateCaptionClose(CButtonST& button, CWnd* bar, UINT id, int icon,
                        const CCaptionStripLook& look);

class CTipTitleView : public CWnd {
 public:
  CTipTitleView();
  ~CTipTitleView() override;

  // Owner kind 0: `owner` is a CTipInfoDlg; 1: any other dialog.
  void SetTitle(CString title, CDialog* owner, int ownerKind);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnCloseClicked();
  DECLARE_MESSAGE_MAP()

  void CreateChildren();
  void RepositionChildren();

  CCaptionStripLook m_look;
  CFont m_font;
  CStatic m_staticTitle;
  CButtonST m_btnClose;
  CDialog* m_pOwner;
  int m_nOwnerKind;
};
