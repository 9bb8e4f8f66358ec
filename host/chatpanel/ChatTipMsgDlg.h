#pragma once
// The small "new messages below" popup over the bottom of the message view:
// a click on it scrolls the view to its end and hides it. It shows itself as
// lines arrive, while the teacher may be typing: neither its showing nor a
// click on it takes the activation or the keyboard from the input.
#include "afxwin.h"

constexpr UINT IDD_CHAT_TIP_MSG_DLG = 601;
constexpr UINT IDC_CHAT_TIP_TEXT = 70006;

class CChatTipMsgDlg : public CDialog {
 public:
  explicit CChatTipMsgDlg(CWnd* parent = nullptr);
  ~CChatTipMsgDlg() override;

  // Registers dialog template 601 unless someone already did.
  static void RegisterTemplate();
  // What a click on the text does: the view to its end, the tip hidden.
  void OnTipTextClicked();

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  LRESULT OnMouseActivate(WPARAM, LPARAM) { return MA_NOACTIVATE; }
  void OnOK() override {}
  void OnCancel() override {}
  DECLARE_MESSAGE_MAP()

 private:
  CStatic m_text;
  CFont m_font;
  CBrush m_brush;
};
