#pragma once
// A self-drawn tooltip that sizes itself to its text and takes several
// lines (the two characters backslash and n in a text break the line). Its
// owner arms it for a hot rectangle (screen coordinates); it shows 200 ms
// later on the system's tooltip background and goes 2000 ms after that, or
// at once on a click or when hidden.
#include "afxwin.h"

class SRTTipCtrl : public CWnd {
 public:
  SRTTipCtrl();
  ~SRTTipCtrl() override;

  using CWnd::Create;
  // A top-most popup owned by `parent`'s window; FALSE when it could not be
  // made.
  virtual BOOL Create(CWnd* parent);
  // Arms the tip for `hot` with `text`, re-arming the show delay.
  void SetTipText(CRect hot, CString text);
  void HideTip();
  void RelayEvent(MSG* msg);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void ShowTip(bool show);
  DECLARE_MESSAGE_MAP()

  enum : UINT_PTR { kShowTimer = 1, kHideTimer = 2 };

  UINT m_nShowDelay;
  UINT m_nHideDelay;
  CString m_strText;
  CRect m_rcHot;
  CFont m_font;
};
