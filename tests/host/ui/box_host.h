#pragma once
// A top-level window painted in the dark box background, the parent the
// toolkit's controls sit on in the program, and a fixture that starts each
// test on a fresh virtual desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
