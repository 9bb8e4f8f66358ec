#pragma once
// The share popup under the title bar's right end: the room's invitation
// code and watch link, a copy button, the two outside share pages and the
// link as a QR code, in the dialog and larger in a popup while the pointer
// rests on the WeChat button.
#include <memory>
#include <string>

#include "BtnST.h"
#include "ImageStatics.h"
#include "PPToolTip.h"
#include "afxwin.h"

// The larger QR code: a white popup with a teal frame.
class CQNQRCodeDlg : public CDialog {
 public:
  enum { IDD = 597, IDC_QR_IMAGE = 60002 };
  explicit CQNQRCodeDlg(CWnd* parent = nullptr);
  // Does nothing before the window exists.
  void SetQRText(const std::string& text);
  CIstreamStatic& QRImage() { return m_qrImage; }

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

  CIstreamStatic m_qrImage;
};

class CQNShareLinkDlg : public CDialog, public CButtonSTHoverOwner {
 public:
  enum {
    IDD = 587,
    IDC_CLOSE = 200001,
    IDC_TITLE,
    IDC_CODE_LABEL,
    IDC_CODE,
    IDC_LINK_LABEL,
    IDC_COPY,
    IDC_LINK,
    IDC_WECHAT,
    IDC_WEIBO,
    IDC_QZONE,
    IDC_SCAN_LABEL,
    IDC_QR_IMAGE,
  };
  static constexpr int kWidth = 390, kHeight = 215;

  explicit CQNShareLinkDlg(CWnd* parent = nullptr);
  ~CQNShareLinkDlg() override;

  // Refreshes the texts and QR codes, places the dialog under the frame's
  // title bar and shows it active.
  void ShowDialog();
  // Puts the current invitation code and link into the controls and both QR
  // images.
  void UpdateData();
  // SW_SHOW or SW_HIDE for the QR popup; the WeChat button's hover notice.
  void ShowHideQRCodeDlg(int showCmd) override;

  // The two share pages for a room topic and watch link, their texts
  // percent-encoded as query values.
  static std::wstring WeiboShareUrl(const std::string& host, const std::wstring& topic,
                                    const std::wstring& link);
  static std::wstring QZoneShareUrl(const std::string& host, const std::wstring& topic,
                                    const std::wstring& link);

  CQNQRCodeDlg& QRPopup() { return m_qrDlg; }
  CIstreamStatic& QRImage() { return m_qrImage; }
  CPPToolTip& HelpTip() { return m_tip; }

 protected:
  BOOL OnInitDialog() override;
  void CreateControls();
  void PlaceDialog();
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnCloseButton();
  void OnCopyLink();
  void OnShareWeibo();
  void OnShareQZone();
  void OpenSharePage(const std::wstring& url);
  DECLARE_MESSAGE_MAP()

  CFont m_titleFont, m_textFont, m_codeFont;
  CPPToolTip m_tip;
  CBrush m_whiteBrush;
  CButtonST m_closeBtn;
  CStatic m_title, m_codeLabel, m_code;
  CStatic m_linkLabel;
  CButtonST m_copyBtn;
  CStatic m_link;
  CButtonST m_weChatBtn, m_weiboBtn, m_qzoneBtn;
  CStatic m_scanLabel;
  CIstreamStatic m_qrImage;
  CQNQRCodeDlg m_qrDlg;
};
