#pragma once
// The balloon tip of the program's dialogs: a short text shown next to a
// screen point over everything, gone on request, after its time, or with
// its parent.
#include "afxwin.h"

#define TTDT_AUTOPOP 2

class WINUI_API CPPToolTip : public CWnd {
  DECLARE_DYNAMIC(CPPToolTip)

 public:
  // The tip window, hidden; owned by `parent`, so it goes with it.
  BOOL Create(CWnd* parent, BOOL balloon = TRUE);
  // Shows `text` with the balloon's point at `pt` (screen coordinates),
  // moved as needed to stay on the screen. The icon is not drawn.
  void ShowHelpTooltip(LPPOINT pt, LPCWSTR text, HICON icon = nullptr);
  void HideTooltip();
  // TTDT_AUTOPOP: how long a tip stays, 0 for until hidden.
  void SetDelayTime(DWORD which, DWORD ms);
  BOOL IsShown() const { return m_hWnd && IsWindowVisible(); }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  CString text_;
  DWORD autoPop_ = 5000;
  bool balloon_ = true;
};
