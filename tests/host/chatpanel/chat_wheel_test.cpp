// The chat view as a teacher reads it: the wheel scrolls the message list
// under the pointer while the focus stays in the input box, and the list's
// scrollbar shows one thumb however often lines arrive and the list scrolls.
// Within a host of window-less views the wheel goes to the view under the
// pointer, not to the view with the focus, and what none takes goes on to
// the host's parent window. Pictures: chat_message_list_after_wheel.png,
// chat_message_list_50_lines.png.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNRichEdit.h"
#include "QNRichEidtMgr.h"
#include "QNSendRichEdit.h"
#include "chat_view_fixture.h"
#include "dui_fixture.h"

namespace {

using chatviewtest::ChatViewTest;

// The stretches of rows of the column at `x` (from `top` to `bottom`) that
// are drawn over the backdrop `backdrop`: each an unbroken run of rows of
// other colours, as [first, last] rows.
std::vector<std::pair<int, int>> RunsOver(const test::Image& shot, int x, int top, int bottom,
                                          uint32_t backdrop) {
  std::vector<std::pair<int, int>> runs;
  bool in = false;
  for (int y = top; y < bottom; ++y) {
    const bool drawn = shot.Pixel(x, y) != backdrop;
    if (drawn && !in) runs.push_back({y, y});
    if (drawn) runs.back().second = y;
    in = drawn;
  }
  return runs;
}

class ChatWheelTest : public ChatViewTest {
 protected:
  HWND ListHwnd() { return view_.GetRichEidtMgr()->GetRecvEdit()->m_hWnd; }
  HWND InputHwnd() { return view_.GetRichEidtMgr()->GetSendEditHwnd(); }
  // Lines as they come from the room, each shown before the next arrives.
  void Arrive(int count, const std::wstring& prefix) {
    for (int i = 0; i < count; ++i) {
      view_.ShowOwnMessage(1, prefix + L" 第" + std::to_wstring(i + 1) + L"行：同学们好");
      test::RunUntilIdle();
    }
  }
  // The chat view's picture, and what it shows down the middle of the
  // list's scrollbar over the rail: one run, where the list says its thumb
  // is. The rail's colour is read at the end of the bar away from the thumb.
  void ExpectOneThumb(test::Image* shot) {
    *shot = test::Snapshot(view_.m_hWnd);
    SImRichEdit* list = MessageEdit();
    RECT thumb = list->GetVScrollThumb();
    ASSERT_FALSE(IsRectEmpty(&thumb));
    RECT lr;
    ::GetClientRect(ListHwnd(), &lr);
    POINT at[2] = {{(thumb.left + thumb.right) / 2, 0}, {0, 0}};
    ::MapWindowPoints(ListHwnd(), view_.m_hWnd, at, 2);
    const int x = at[0].x, top = at[1].y, bottom = top + lr.bottom;
    const bool thumbLow = (thumb.top + thumb.bottom) / 2 > lr.bottom / 2;
    const uint32_t rail = shot->Pixel(x, thumbLow ? top : bottom - 1);
    auto runs = RunsOver(*shot, x, top, bottom, rail);
    ASSERT_EQ(runs.size(), 1u) << "runs over the rail down the bar, the thumb at " << thumb.top
                               << ".." << thumb.bottom;
    EXPECT_NEAR(runs[0].first - top, thumb.top, 1);
    EXPECT_NEAR(runs[0].second + 1 - top, thumb.bottom, 1);
  }
};

TEST_F(ChatWheelTest, TheWheelScrollsTheListUnderThePointerAndTheFocusStaysInTheInput) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Arrive(30, L"早");
  SImRichEdit* list = MessageEdit();
  ASSERT_TRUE(list->IsVScrollVisible());
  ASSERT_TRUE(list->IsScrollAtBottom());
  // A click in the input box: the keyboard's focus is there.
  test::Click(InputHwnd(), POINT{40, 20});
  test::RunUntilIdle();
  ASSERT_EQ(::GetFocus(), InputHwnd());
  SImRichEdit* input = view_.GetRichEidtMgr()->GetSendEdit()->GetSendEdit();
  ASSERT_TRUE(input->HasFocus());

  // Two notches up over the list, then one down.
  const int bottom = list->GetScrollPos();
  test::MoveTo(ListHwnd(), POINT{120, 150});
  test::Wheel(120);
  test::Wheel(120);
  test::RunUntilIdle();
  const int up = list->GetScrollPos();
  EXPECT_LT(up, bottom);
  EXPECT_FALSE(list->IsScrollAtBottom());
  test::Wheel(-120);
  test::RunUntilIdle();
  EXPECT_GT(list->GetScrollPos(), up);
  EXPECT_EQ(::GetFocus(), InputHwnd());
  EXPECT_TRUE(input->HasFocus());

  // Over the input box the wheel is the input box's: the list stays.
  const int before = list->GetScrollPos();
  test::MoveTo(InputHwnd(), POINT{40, 20});
  test::Wheel(120);
  test::RunUntilIdle();
  EXPECT_EQ(list->GetScrollPos(), before);

  // The picture after the wheel: one thumb, where the list says it is.
  test::Image shot;
  ExpectOneThumb(&shot);
  EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/chat_message_list_after_wheel.png"));
}

// Lines arriving one by one move the thumb down and make it shorter each
// time; the bar is drawn whole each time, so the picture holds one thumb,
// also after the wheel has taken the view up and lines keep coming.
TEST_F(ChatWheelTest, FiftyArrivingLinesLeaveOneThumbOnTheBar) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Arrive(50, L"午");
  test::Image shot;
  ExpectOneThumb(&shot);
  EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/chat_message_list_50_lines.png"));

  test::MoveTo(ListHwnd(), POINT{120, 150});
  for (int i = 0; i < 3; ++i) test::Wheel(120);
  test::RunUntilIdle();
  ASSERT_FALSE(MessageEdit()->IsScrollAtBottom());
  Arrive(10, L"晚");
  ExpectOneThumb(&shot);
}

constexpr char kTwoViews[] = R"(<SOUI size="300,200" appWnd="0">
  <root colorBkgnd="#ffffff">
    <imrichedit name="a" pos="0,0,150,150" vscrollBar="1" scrollSpeed="20" font="size:14"/>
    <imrichedit name="b" pos="150,0,-0,150" vscrollBar="1" scrollSpeed="20" font="size:14"/>
  </root>
</SOUI>)";

class DuiWheelTest : public duitest::DuiTest {};

TEST_F(DuiWheelTest, TheViewUnderThePointerTakesTheWheelAndTheRestGoesToTheParentWindow) {
  dui::SApplication::getSingleton().RegisterWindowClass<SImRichEdit>();
  Put("layout", "two.xml", kTwoViews);
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  {
    dui::SHostWnd host(L"LAYOUT:two");
    ASSERT_NE(host.Create(parent, WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200), nullptr);
    test::RunUntilIdle();
    auto* a = host.FindChildByName2<SImRichEdit>(L"a");
    auto* b = host.FindChildByName2<SImRichEdit>(L"b");
    ASSERT_TRUE(a && b);
    for (SImRichEdit* e : {a, b})
      for (int i = 0; i < 30; ++i)
        e->InsertContent(L"<RichEditContent><para><text>line " + std::to_wstring(i) +
                             L"</text></para></RichEditContent>",
                         -1);
    test::RunUntilIdle();
    ASSERT_TRUE(a->IsVScrollVisible() && b->IsVScrollVisible());
    test::Click(host.m_hWnd, POINT{40, 40});
    test::RunUntilIdle();
    ASSERT_TRUE(a->HasFocus());
    const int aPos = a->GetScrollPos(), bPos = b->GetScrollPos();

    test::Spy spy(parent, {WM_MOUSEWHEEL});
    test::MoveTo(host.m_hWnd, POINT{220, 60});
    test::Wheel(-120);
    test::RunUntilIdle();
    EXPECT_GT(b->GetScrollPos(), bPos);
    EXPECT_EQ(a->GetScrollPos(), aPos);
    EXPECT_TRUE(a->HasFocus());
    EXPECT_EQ(spy.Count(WM_MOUSEWHEEL), 0u);
    // Below both views only the root lies, which does not scroll.
    test::MoveTo(host.m_hWnd, POINT{220, 180});
    test::Wheel(-120);
    test::RunUntilIdle();
    EXPECT_EQ(spy.Count(WM_MOUSEWHEEL), 1u);
    EXPECT_EQ(a->GetScrollPos(), aPos);
    EXPECT_TRUE(a->HasFocus());
  }
  DestroyWindow(parent);
}

}  // namespace
