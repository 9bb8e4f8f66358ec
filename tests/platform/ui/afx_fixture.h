#pragma once
// The framework tests' board: a window whose map covers the handlers the
// program's windows use, over the fixture's fresh virtual desktop.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BtnST.h"
#include "PPToolTip.h"
#include "afxcmn.h"
#include "afxdlgs.h"
#include "afxmt.h"
#include "afxwin.h"
#include "ui_fixture.h"

constexpr UINT WM_RELAY = WM_USER + 204;

// A window with a map over the handlers the program's windows use.
class CBoard : public CWnd {
  DECLARE_DYNAMIC(CBoard)

 public:
  std::vector<std::string> log;
  CButton button;
  CEdit edit;
  int swallowed = 0;
  static inline int deleted = 0;
  bool selfDeleting = false;
  bool logColor = false;

  BOOL Make() {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"board",
                    WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0);
  }
  BOOL PreTranslateMessage(MSG* m) override {
    // 'D' is the board's own key wherever the focus is.
    if (m->message == WM_KEYDOWN && m->wParam == 'D') return ++swallowed, TRUE;
    return FALSE;
  }
  void PostNcDestroy() override {
    if (selfDeleting) delete this;
  }
  ~CBoard() override { ++deleted; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) {
    log.push_back("create");
    button.Create(L"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 30), this, 7);
    edit.Create(WS_VISIBLE | WS_TABSTOP, CRect(10, 40, 200, 60), this, 32771);
    return CWnd::OnCreate(cs);
  }
  void OnLButtonDown(UINT flags, CPoint pt) {
    log.push_back("down " + std::to_string(pt.x) + "," + std::to_string(pt.y) + " " +
                  std::to_string(flags & MK_LBUTTON));
    Default();
  }
  LRESULT OnRelay(WPARAM wp, LPARAM lp) {
    log.push_back("relay " + std::to_string(wp));
    return LRESULT(wp + lp);
  }
  void OnGo() { log.push_back("go"); }
  void OnEditChange() { log.push_back("change"); }
  HBRUSH OnCtlColor(CDC* dc, CWnd* ctl, UINT type) {
    if (logColor && type == CTLCOLOR_EDIT && ctl->GetDlgCtrlID() == 32771) {
      dc->SetTextColor(RGB(255, 0, 0));
      log.push_back("ctlcolor");
    }
    return nullptr;
  }
  DECLARE_MESSAGE_MAP()
};

using AfxTest = UiTest;

// Every character 8 px wide and 16 px high, so text positions are known.
inline void UseFixedFont() {
  test::InitOptions o;
  o.fixedFont = {8, 16, 16};
  test::Init(o);
}
