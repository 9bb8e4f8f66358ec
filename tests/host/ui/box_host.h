#pragma once
// A top-level window painted in the dark box background, the parent the
// toolkit's controls sit on in the program, and a fixture that starts each
// test on a fresh virtual desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "winui/test.h"

namespace uitest {

constexpr COLORREF kBoxBackground = RGB(54, 59, 65);
constexpr uint32_t kBoxPixel = 0xFF363B41;

class CBoxHost : public CWnd {
 public:
  BOOL Make(CRect r = CRect(0, 0, 400, 300)) {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"host",
                    WS_POPUP | WS_VISIBLE, r, nullptr, 0);
  }
  // BN_CLICKED of each control id, in order.
  std::vector<int> clicks;

 protected:
  BOOL OnEraseBkgnd(CDC* dc) {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, kBoxBackground);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    if (HIWORD(wp) == BN_CLICKED) clicks.push_back(LOWORD(wp));
    return CWnd::OnCommand(wp, lp);
  }
  DECLARE_MESSAGE_MAP()
};

// A rich edit bound to a window made as a dialog makes its controls, in the
// introduction field's look: white text on the box.
inline bool BindIntroduction(CRichEditCtrl& edit, CWnd& parent, const RECT& r,
                             DWORD extraStyle = 0) {
  HWND h = CreateWindowExW(0, L"RichEdit20W", L"",
                           WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | extraStyle,
                           r.left, r.top, r.right - r.left, r.bottom - r.top, parent.m_hWnd,
                           HMENU(1100), nullptr, nullptr);
  if (!h || !edit.SubclassWindow(h)) return false;
  CHARFORMAT cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
  cf.yHeight = 210;
  cf.crTextColor = RGB(255, 255, 255);
  wcscpy(cf.szFaceName, L"微软雅黑");
  edit.SetDefaultCharFormat(cf);
  edit.SetBackgroundColor(FALSE, kBoxBackground);
  return true;
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    ASSERT_TRUE(host.Make());
  }
  void TearDown() override {
    host.DestroyWindow();
    test::Init();
  }
  CBoxHost host;
};

}  // namespace uitest
