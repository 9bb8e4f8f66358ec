#pragma once
// The light caption bar of the network toast: the program's logo, its title
// and a close button that runs the handler its owner gave.
#include <functional>
#include <utility>

#include "BtnST.h"
#include "CaptionStrip.h"
#include "afxwin.h"

constexpr UINT IDC_POPUP_TITLE_VIEW = 130005;
constexpr UINT IDC_POPUP_TITLE_TEXT = 130001;
constexpr UINT IDC_POPUP_TITLE_CLOSE = 130002;
constexpr UINT IDC_POPUP_TITLE_LOGO = 130004;
constexpr UINT IDB_POPUP_LOGO = 628;
constexpr UINT IDI_POPUP_CLOSE = 493;
constexpr COLORREF kPopupCaptionColor = 0xF5F5F5;  // RGB(245, 245, 245)
constexpr COLORREF kPopupCaptionLine = 0xE6E6E6;   // RGB(230, 230, 230)
constexpr COLORREF kPopupTitleText = 0x333333;     // RGB(51, 51, 51)

class CMsgPopupTitleView : public CWnd {
 public:
  CMsgPopupTitleView();
  ~CMsgPopupTitleView() override;

  // Run by the close button; nothing without one.
  void SetCloseHandler(std::function<void()> onClose) { m_onClose = std::move(onClose); }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnPaint();
  void OnCloseClicked();
  DECLARE_MESSAGE_MAP()

  void CreateChildren();
  void RepositionChildren();

  CCaptionStripLook m_look;
  CFont m_font;
  CBitmap m_bmpLogo;  // shown by the logo static, which does not free it
  CStatic m_staticTitle;
  CStatic m_staticLogo;
  CButtonST m_btnClose;
  std::function<void()> m_onClose;
};
