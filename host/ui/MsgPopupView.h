#pragma once
// The network notices the status bar shows while a broadcast runs: a toast
// in the bottom-right corner of the work area with a caption bar, and a
// banner centred near the top of the program's main window (UiHost.h). Both
// are modeless dialogs of the broadcast prompt's template with its buttons
// hidden; the status bar creates, fills, moves and hides them.
#include <functional>
#include <utility>

#include "CaptionStrip.h"
#include "MsgPopupTitleView.h"
#include "TipDialogTemplates.h"
#include "afxwin.h"

constexpr COLORREF kToastBackground = 0x413B36;  // RGB(54, 59, 65)
constexpr COLORREF kToastText = 0xFFFFFF;
constexpr COLORREF kBannerBackground = 0x7979F9;  // RGB(249, 121, 121)
constexpr COLORREF kBannerText = 0xF2F2FE;        // RGB(254, 242, 242)
constexpr int kNoticeWidth = 250;
constexpr int kToastHeight = 120;
constexpr int kBannerHeight = 40;
// What each line of a notice's text beyond its first adds to its height.
constexpr int kNoticeLineHeight = 22;

// What both notices share: the template, the 20-px text in its colours on
// the notice's background, the keys the boxes keep from a dialog.
class CMsgNoticeDlg : public CDialogEx {
 public:
  enum { IDD = IDD_TIPCREATE_DLG };
  CMsgNoticeDlg(CWnd* parent, COLORREF back, COLORREF text);
  ~CMsgNoticeDlg() override;

  // Nothing before the dialog's window exists. Each line of the text (one
  // per "\n") shows; the notice grows to hold them.
  void SetMsgText(CString text);

 protected:
  // Height the lines beyond the first add.
  int ExtraHeight() const { return (m_lines - 1) * kNoticeLineHeight; }
  // Places the notice and its text for the lines it holds now.
  virtual void FitLines() {}
  int m_lines = 1;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

  CFont m_font;
  CCaptionStripLook m_look;
};

class CMsgPopupView : public CMsgNoticeDlg {
 public:
  explicit CMsgPopupView(CWnd* parent = nullptr);

  // What the caption bar's close button does: the status bar hides every
  // network notice. Nothing without one.
  void SetCloseHandler(std::function<void()> onClose) {
    m_titleView.SetCloseHandler(std::move(onClose));
  }

 protected:
  BOOL OnInitDialog() override;
  void LayoutControls();
  void FitLines() override;

  CMsgPopupTitleView m_titleView;
};

class CMsgTopPopupView : public CMsgNoticeDlg {
 public:
  explicit CMsgTopPopupView(CWnd* parent = nullptr);

  // Centres the banner 20 pixels below the top of the main window as it
  // stands now; without one, against an empty rectangle.
  void UpdatePosition();

 protected:
  BOOL OnInitDialog() override;
  void LayoutControls();
  void FitLines() override { UpdatePosition(), LayoutControls(); }
};
