// The self-drawn tooltip: its delays on the virtual clock, its size from its
// text, where it stands against the work area, what hides it, and its
// creation.
#include <gtest/gtest.h>

#include "SRTTipCtrl.h"
#include "box_host.h"
#include "tip_fixture.h"

namespace {

class ProbeTip : public SRTTipCtrl {
 public:
  using SRTTipCtrl::m_rcHot;
  using SRTTipCtrl::m_strText;
};

// Every narrow character 10 pixels wide, lines 20 pixels high.
constexpr test::FixedFont kFixed{10, 20, 20};

class SRTTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitOptions options;
    options.fixedFont = kFixed;
    test::Init(options);
    ASSERT_TRUE(owner.Make(CRect(200, 200, 1000, 700)));
    ASSERT_TRUE(tip.Create(&owner));
  }
  void TearDown() override {
    tip.DestroyWindow();
    owner.DestroyWindow();
    test::Init();
  }
  CRect Shown() {
    CRect r;
    tip.GetWindowRect(&r);
    return r;
  }

  uitest::CBoxHost owner;
  ProbeTip tip;
};

TEST_F(SRTTipTest, ShowsAfterTheDelayAndGoesAfterTheStay) {
  EXPECT_EQ(tip.GetExStyle() & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW),
            DWORD(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
  EXPECT_EQ(::GetWindow(tip.m_hWnd, GW_OWNER), owner.m_hWnd);
  test::MoveTo({400, 310});
  tip.SetTipText(CRect(300, 300, 500, 330), L"abc");
  test::Advance(199);
  EXPECT_FALSE(tip.IsWindowVisible());
  test::Advance(1);
  EXPECT_TRUE(tip.IsWindowVisible());
  // The cursor's x, 80 below the hot rectangle's top, the text's size and
  // five pixels round it.
  EXPECT_EQ(Shown(), CRect(400, 380, 440, 410));
  test::Advance(1999);
  EXPECT_TRUE(tip.IsWindowVisible());
  test::Advance(1);
  EXPECT_FALSE(tip.IsWindowVisible());
  EXPECT_EQ(tip.m_strText, CString());
  EXPECT_TRUE(tip.m_rcHot.IsRectNull());

  // Hidden or emptied before the delay ends: never shown.
  tip.SetTipText(CRect(300, 300, 500, 330), L"abc");
  test::Advance(100);
  tip.HideTip();
  test::Advance(500);
  EXPECT_FALSE(tip.IsWindowVisible());
  tip.SetTipText(CRect(300, 300, 500, 330), L"");
  test::Advance(500);
  EXPECT_FALSE(tip.IsWindowVisible());
  // A new text restarts the delay.
  tip.SetTipText(CRect(300, 300, 500, 330), L"abc");
  test::Advance(150);
  tip.SetTipText(CRect(300, 300, 500, 330), L"abcd");
  test::Advance(150);
  EXPECT_FALSE(tip.IsWindowVisible());
  test::Advance(50);
  EXPECT_TRUE(tip.IsWindowVisible());
}

TEST_F(SRTTipTest, SizesItselfToItsLinesAndStaysInTheWorkArea) {
  struct Case {
    const wchar_t* text;
    CRect hot;
    POINT cursor;
    CRect expected;
  };
  std::wstring long60;
  for (int i = 0; i < 12; ++i) long60 += L"abcd ";  // 600 pixels on one line
  const Case cases[] = {
      // Backslash and n break the line.
      {L"ab\\ncd", {300, 300, 500, 330}, {400, 310}, {400, 380, 430, 430}},
      // Wrapped inside 500 pixels: two lines, the first "abcd " nine times
      // (the trailing space not counted).
      {long60.c_str(), {300, 300, 500, 330}, {310, 310}, {310, 380, 310 + 490 + 10, 430}},
      // At the work area's right edge: the tip ends there.
      {L"abcdefghij", {1800, 500, 1920, 530}, {1900, 510}, {1810, 580, 1920, 610}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << CString(c.text).GetLength() << " characters");
    test::MoveTo(c.cursor);
    tip.SetTipText(c.hot, c.text);
    test::Advance(200);
    EXPECT_EQ(Shown(), c.expected);
    tip.HideTip();
  }
  tip.SetTipText(CRect(300, 300, 500, 330), L"ab\\ncd");
  EXPECT_EQ(tip.m_strText, CString(L"ab\ncd"));
}

TEST_F(SRTTipTest, AClickOnTheTipOrAMoveOntoItHidesIt) {
  for (bool click : {true, false}) {
    test::MoveTo({400, 310});
    tip.SetTipText(CRect(300, 300, 500, 330), L"abc");
    test::Advance(200);
    ASSERT_TRUE(tip.IsWindowVisible());
    // The tip's own messages compare their client point with the screen
    // rectangle: on the tip, that point is never inside.
    if (click)
      test::Click(tip.m_hWnd, {5, 5});
    else
      test::MoveTo(tip.m_hWnd, {5, 5});
    test::RunUntilIdle();
    EXPECT_FALSE(tip.IsWindowVisible()) << click;
    EXPECT_EQ(tip.m_strText, CString()) << click;
  }
}

TEST_F(SRTTipTest, CreateFailsWithoutItsOwner) {
  HWND gone = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  CWnd parent;
  ASSERT_TRUE(parent.Attach(gone));
  ::DestroyWindow(gone);
  SRTTipCtrl orphan;
  EXPECT_FALSE(orphan.Create(&parent));
  EXPECT_EQ(orphan.m_hWnd, nullptr);
  parent.Detach();
}

TEST(SRTTipPicture, TwoLinesOnTheTooltipBackground) {
  test::Init();
  uitest::CBoxHost owner;
  ASSERT_TRUE(owner.Make(CRect(100, 100, 700, 400)));
  SRTTipCtrl tip;
  ASSERT_TRUE(tip.Create(&owner));
  test::MoveTo({260, 150});
  tip.SetTipText(CRect(200, 120, 400, 150),
                 L"第二讲：函数的图像与性质\\n时长 45 分钟，双击播放回放");
  test::Advance(200);
  CRect r;
  tip.GetWindowRect(&r);
  EXPECT_EQ(r.left, 260);
  EXPECT_EQ(r.top, 200);
  r.InflateRect(30, 30);
  test::Image shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(260, 200), 0xFF808080u);
  EXPECT_EQ(shot.Pixel(262, 202), 0xFFFFFFE1u);  // COLOR_INFOBK
  ASSERT_TRUE(uitest::Crop(shot, r).SavePng(uitest::OutputFolder() + "/tooltip.png"));
  tip.DestroyWindow();
  owner.DestroyWindow();
  test::Init();
}

}  // namespace
