#pragma once
// The balloon tip of the program's dialogs: a short text, with an icon when
// given, shown next to a screen point over everything; gone on request,
// after its time, on a mouse press anywhere in the program, or with its
// parent (hidden or gone). Texts are shown as they are: no caller needs markup.
#include "afxwin.h"
#include "commctrl.h"

class WINUI_API CPPToolTip : public CWnd {
  DECLARE_DYNAMIC(CPPToolTip)

 public:
  CPPToolTip();
  ~CPPToolTip() override;
  // The tip window, hidden; owned by `parent`, so it goes with it. A
  // balloon's point sits a little in from its left end; a plain tip has its
  // corner at the point.
  BOOL Create(CWnd* parent, BOOL balloon = TRUE);
  // Shows `text` with the tip's point at `pt` (screen coordinates), moved as
  // needed to stay on the screen; the icon (not owned) left of the text.
  void ShowHelpTooltip(LPPOINT pt, LPCWSTR text, HICON icon = nullptr);
  void HideTooltip();
  // TTDT_AUTOPOP: how long a tip stays, 0 for until hidden.
  void SetDelayTime(DWORD which, DWORD ms);
  // For a PreTranslateMessage that relays: a press hides the tip.
  void RelayEvent(MSG* msg);
  BOOL IsShown() const { return m_hWnd && IsWindowVisible(); }
  // Where a tip that follows the pointer goes: this far below it, clear of
  // the arrow's tail.
  static constexpr int kBelowPointer = 20;

 protected:
  BOOL CreateTip(CWnd* parent, BOOL balloon, LPCWSTR cls, DWORD exStyle);
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void StopWatching();
  UINT TextFormat() const;
  // A button press, in the client or non-client area: it dismisses a tip.
  static bool IsPress(UINT msg);
  CString text_;
  HICON icon_ = nullptr;
  SIZE iconSize_{0, 0};
  DWORD autoPop_ = 5000;
  bool balloon_ = true;
  COLORREF back_;
  int maxWidth_ = -1;    // the widest the tip grows; longer texts wrap at words
  int watch_ = 0;        // the observer of presses while shown
  HWND tool_ = nullptr;  // the window the tip is about: it hides with it
  bool toolShown_ = false;
};
