#pragma once
// The program's message box: a borderless dark dialog with its own caption
// bar, a one-line message and one or two image buttons, in one of eight
// layouts chosen by a type number. Always run with DoModal.
#include "CenterEdit.h"
#include "ColorCheckBox.h"
#include "DoubleStateButton.h"
#include "PPToolTip.h"
#include "TipDialogTemplates.h"
#include "TipTitleView.h"
#include "afxwin.h"

constexpr UINT IDC_TIP_INPUT = 130006;
constexpr COLORREF kTipBoxColor = 0x413B36;  // RGB(54, 59, 65)
constexpr int kTipBoxWidth = 314;
constexpr int kTipBoxHeight = 156;

// Enter and Escape never close a box: both keys are kept from the dialog.
// Returns TRUE for those; the caller hands every other message on.
BOOL ConsumeBoxKeys(const MSG* msg);

// The steps both boxes and the notification popups share.
namespace tipbox {
// The rectangle a box centres on: the program's main window (UiHost.h), else
// (when `mainWindowFallback`) the application's main window, else the primary
// monitor's work area.
CRect ReferenceRect(bool mainWindowFallback);
// Drops the box's taskbar button and sizes it to 314 x 156 centred on `ref`.
void PlaceBox(CWnd* box, const CRect& ref);
// The 4 x 4 rounded region over the whole box.
void RoundBox(CWnd* box);
// The box as the program main window's open popup, and its withdrawal.
void RegisterPopup(CDialog* box);
void WithdrawPopup(CDialog* box);
// Background and outline of a box.
void PaintBox(CDC* dc, const CRect& client);
}  // namespace tipbox

class CTipInfoDlg : public CDialogEx {
 public:
  explicit CTipInfoDlg(CWnd* parent = nullptr);
  ~CTipInfoDlg() override;

  void InitDlgInfo(CString text, CString caption, int type);
  void SetNumberOnly();
  void SetNumber(int number);

  int GetResult() const { return m_nResult; }
  CString GetInputText() const { return m_strInputText; }
  bool GetEndLiveCheck() const { return m_bEndLive; }
  bool GetReplayChoice() const { return m_bReplayAllowed; }

  // The caption bar's close button (owner kind 0).
  void OnCaptionClose();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnCancelButton();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

  void LayoutByType();
  void FitMessage(CRect& rc);
  void LayoutNumberField();
  void LayoutTextField();

  CColorCheckBox m_checkEndLive;
  CFont m_font;
  CBrush m_brushBack;
  CDoubleStateButton m_btnCancel;
  CDoubleStateButton m_btnOK;
  CString m_strText;
  CString m_strCaption;
  CTipTitleView m_titleView;
  int m_nType;
  CRect m_rcInputFrame;
  CEdit m_editText;
  CCenterEdit m_editNumber;
  CString m_strInputText;
  bool m_bNumberOnly;
  CPPToolTip m_toolTip;
  int m_nNumber;
  bool m_bEndLive;
  CColorCheckBox m_radioReplayAllow;
  CColorCheckBox m_radioReplayDeny;
  bool m_bReplayAllowed;
  int m_nResult;
};

// The program's plain notice: a box of type -1 captioned "提示" over
// `parent`, shown modally on the calling thread.
void ShowTipPrompt(CWnd* parent, const CString& text);
