// The participant list in the main window against the fake service: its
// refresh, the rows a reply gives, replies it must not trust, the role
// record, the mute and kick prompts, and its picture: actor_view.png.
#include <json/json.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../shell/frame_fixture.h"
#include "ActorRoles.h"
#include "ChildView.h"
#include "QNActorView.h"
#include "QNStatusBarView.h"
#include "QNWndMgr.h"
#include "TipDialogTemplates.h"
#include "service_routes.h"

namespace {

using hosttest::OutputFolder;

char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

Json::Value Member(const std::string& uid, const std::string& name, const char* isvirt = "0") {
  Json::Value m(Json::objectValue);
  m["uid"] = uid;
  m["name"] = name;
  m["isvirt"] = isvirt;
  return m;
}

std::string Reply(int memnum, const Json::Value& members, const Json::Value& ass) {
  Json::Value root(Json::objectValue);
  root["memnum"] = memnum;
  root["members"] = members;
  root["ass"] = ass;
  return testsupport::Compact(root);
}

// The text of the prompt that runs next, then the button that ends it.
void AnswerNextBox(std::wstring* text, bool ok) {
  test::WhenIdle([=] {
    HWND box = GetActiveWindow();
    HWND label = box ? GetDlgItem(box, IDC_TIP_TEXT) : nullptr;
    if (!label) return AnswerNextBox(text, ok);
    wchar_t buf[256] = {};
    GetWindowTextW(label, buf, 256);
    if (text) *text = buf;
    PostMessageW(box, WM_COMMAND, ok ? IDC_TIP_OK : IDC_TIP_CANCEL, 0);
  });
}

// Where the list puts a point of a row, as it draws and hit-tests.
struct ListHooks : CSkinListCtrl {
  static int Column(CSkinListCtrl& list, int row, CPoint pt) {
    return static_cast<ListHooks&>(list).HitColumn(row, pt);
  }
};

class ActorViewTest : public hosttest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    MakeFrame();
    actors_ = CQNWndMgr::GetInstance()->GetActorView();
    ASSERT_NE(actors_, nullptr);
    ASSERT_TRUE(::IsChild(frame_->m_hWnd, actors_->m_hWnd));
    // The list asked for the room's participants when it was made; the test
    // feeds the replies itself from here on.
    ASSERT_TRUE(WaitFor("room/get", 1));
    actors_->StopActorsListRefresh();
    svc_.clearRequests();
  }
  std::vector<std::wstring> Rows(int column) {
    std::vector<std::wstring> rows;
    CSkinListCtrl& list = actors_->GetListCtrl();
    for (int i = 0; i < list.GetItemCount(); ++i)
      rows.push_back(std::wstring(list.GetItemText(i, column).GetString()));
    return rows;
  }
  size_t RequestsTo(const std::string& endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }
  bool WaitFor(const std::string& endpoint, size_t n) {
    for (size_t total = svc_.requests().size(); RequestsTo(endpoint) < n; ++total)
      if (!svc_.waitForRequests(total + 1)) return false;
    return true;
  }
  CQNActorView* actors_ = nullptr;
};

TEST_F(ActorViewTest, AsksAtTheStartAndEvery13SecondsOfTheClock) {
  actors_->StartActorsListRefresh();
  ASSERT_TRUE(WaitFor("room/get", 1));
  test::Advance(12999);
  test::Advance(1);
  ASSERT_TRUE(WaitFor("room/get", 2));
  test::Advance(13000);
  ASSERT_TRUE(WaitFor("room/get", 3));
  actors_->StopActorsListRefresh();
  test::Advance(26000);
  // Nothing more is asked once stopped (a late one would have had time).
  svc_.waitForRequests(svc_.requests().size() + 1, 200);
  EXPECT_EQ(RequestsTo("room/get"), 3u);
}

TEST_F(ActorViewTest, ReplyGivesPresenterAssistantsAndViewers) {
  Json::Value members(Json::arrayValue), ass(Json::arrayValue);
  members.append(Member("v1", "王小明"));
  members.append(Member("u1", "李老师"));        // the presenter (own id)
  members.append(Member("u1", "李老师二"));      // twice: one row
  members.append(Member("bot", "机器人", "1"));  // counted, not listed
  members.append(Member("v2", "赵六"));
  ass.append(Member("a1", "助教甲"));
  actors_->CallBackGetActorsList(NewText(Reply(5, members, ass)));

  EXPECT_EQ(Rows(0), (std::vector<std::wstring>{L"李老师", L"助教甲", L"王小明", L"赵六"}));
  EXPECT_EQ(Rows(1), (std::vector<std::wstring>{L"", L"", L"禁止发言", L"禁止发言"}));
  EXPECT_EQ(Rows(2), (std::vector<std::wstring>{L"", L"", L"踢出", L"踢出"}));
  CSkinListCtrl& list = actors_->GetListCtrl();
  EXPECT_EQ(list.GetItemData(0, 0), nullptr);
  EXPECT_EQ(list.GetItemData(1, 0), nullptr);
  EXPECT_STREQ(list.GetItemData(2, 0), "v1");
  EXPECT_EQ(actors_->GetCountText(), L"在线人数: 5人");

  // The role record answers from any thread.
  struct Role {
    const char* uid;
    int role;
  };
  for (Role r : {Role{"a1", 4}, Role{"v1", 3}, Role{"v2", 3}, Role{"u1", 1}, Role{"bot", -1},
                 Role{"stranger", -1}}) {
    int seen = 0;
    std::thread([&] { seen = QueryActorRole(r.uid); }).join();
    EXPECT_EQ(seen, r.role) << r.uid;
  }

  // The users tab's page, 王小明 selected: his mute and kick cells show.
  actors_->ShowWindow(SW_SHOW);
  actors_->BringWindowToTop();
  test::RunUntilIdle();
  test::Click(list.m_hWnd, {60, 2 * 28 + 14});
  test::RunUntilIdle();
  EXPECT_EQ(list.GetSelectedItem(), 2);
  EXPECT_TRUE(test::Snapshot(actors_->m_hWnd).SavePng(OutputFolder() + "/actor_view.png"));

  // Drawn in the list's own font, neither action text runs into the cell
  // after it: the last pixels of each action cell show only the row.
  const int top = 2 * 28;
  int kickLeft = 0, kickRight = 0;
  for (int x = 0; x < 400; ++x) {
    const int column = ListHooks::Column(list, 2, CPoint(x, top + 14));
    if (column == 2 && !kickLeft) kickLeft = x;
    if (column == 2) kickRight = x + 1;
  }
  ASSERT_GT(kickLeft, 0);
  for (bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "取消禁言" : "禁止发言");
    actors_->UpdateActorMuteState(L"v1", muted);
    test::RunUntilIdle();
    const test::Image shot = test::Snapshot(list.m_hWnd);
    const uint32_t row = shot.Pixel(kickLeft - 1, top + 1);
    for (int x : {kickLeft - 3, kickLeft - 2, kickLeft - 1, kickRight - 2, kickRight - 1})
      for (int y = top + 2; y < top + 26; ++y) ASSERT_EQ(shot.Pixel(x, y), row) << x << "," << y;
  }
}

// A room fuller than the list is tall scrolls down, never sideways: the
// three columns fit beside the vertical bar in the side panel's width, also
// after the list is filled again and the panel sized anew.
TEST_F(ActorViewTest, AFullRoomScrollsDownOnly) {
  Json::Value members(Json::arrayValue);
  for (int i = 0; i < 60; ++i)
    members.append(Member("v" + std::to_string(i), "观众" + std::to_string(i)));
  CSkinListCtrl& list = actors_->GetListCtrl();
  actors_->ShowWindow(SW_SHOW);
  actors_->BringWindowToTop();
  for (int refresh = 0; refresh < 3; ++refresh) {
    SCOPED_TRACE(refresh);
    actors_->CallBackGetActorsList(NewText(Reply(60, members, Json::Value(Json::arrayValue))));
    test::RunUntilIdle();
    ASSERT_EQ(list.GetItemCount(), 60);
    EXPECT_TRUE(list.GetVertBar().IsVisible());
    EXPECT_FALSE(list.GetHorzBar().IsVisible());
    // The kick cell ends inside the list, left of the vertical bar.
    CRect bar, in;
    list.GetVertBar().GetRect(&bar);
    list.GetClientRect(&in);
    int kickRight = 0;
    for (int x = 0; x < in.right; ++x)
      if (ListHooks::Column(list, 0, CPoint(x, 14)) == 2) kickRight = x + 1;
    EXPECT_GT(kickRight, 0);
    EXPECT_LE(kickRight, bar.left);
  }
  // The first row selected: its action cells show beside the bar.
  test::Click(list.m_hWnd, {60, 14});
  test::RunUntilIdle();
  EXPECT_TRUE(test::Snapshot(actors_->m_hWnd).SavePng(OutputFolder() + "/actor_view_full.png"));
}

TEST_F(ActorViewTest, RepliesThatSayNothingKeepTheList) {
  Json::Value members(Json::arrayValue);
  members.append(Member("v1", "王小明"));
  actors_->CallBackGetActorsList(NewText(Reply(1, members, Json::Value(Json::arrayValue))));
  const std::vector<std::wstring> before = Rows(0);
  ASSERT_EQ(before.size(), 1u);
  actors_->CallBackGetActorsList(nullptr);
  for (const char* reply : {"", "not json", "[1,2,3]", "\"ok:room/get\"", "{\"memnum\": 9"}) {
    SCOPED_TRACE(reply);
    actors_->CallBackGetActorsList(NewText(reply));
    EXPECT_EQ(Rows(0), before);
    EXPECT_EQ(actors_->GetCountText(), L"在线人数: 1人");
    EXPECT_EQ(QueryActorRole("v1"), 3);
  }
}

// A big room arrives whole through the result dispatch and is listed whole.
TEST_F(ActorViewTest, AThousandsStrongRoomIsListedWhole) {
  Json::Value members(Json::arrayValue);
  for (int i = 0; i < 3000; ++i)
    members.append(Member("viewer-" + std::to_string(i), "观众" + std::to_string(i)));
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  Json::Value result(Json::objectValue);
  result["memnum"] = 3000;
  result["members"] = members;
  result["ass"] = Json::Value(Json::arrayValue);
  root["result"] = result;
  const std::string body = testsupport::Compact(root);
  ASSERT_GT(body.size(), 102400u);
  svc_.reply(testsupport::LbPath("room/get"), {.body = body});
  actors_->StartActorsListRefresh();
  ASSERT_TRUE(
      test::PumpUntil([&] { return actors_->GetListCtrl().GetItemCount() == 3000; }, 20000));
  EXPECT_EQ(actors_->GetCountText(), L"在线人数: 3000人");
  EXPECT_STREQ(actors_->GetListCtrl().GetItemData(2999, 0), "viewer-2999");
  // The status bar shows the same count.
  CQNStatusBarView* status = CQNWndMgr::GetInstance()->GetStatusBarView();
  ASSERT_NE(status, nullptr);
  wchar_t text[64] = {};
  ::GetWindowTextW(::GetDlgItem(status->m_hWnd, IDC_STATUS_ONLINE), text, 64);
  EXPECT_STREQ(text, L"当前直播间共有: 3000人");
}

TEST_F(ActorViewTest, ActionCellsAskAndTheServiceHearsOnOk) {
  Json::Value members(Json::arrayValue), ass(Json::arrayValue);
  members.append(Member("u1", "李老师"));
  members.append(Member("v1", "王小明"));
  members.append(Member("v2", "一二三四五六七八"));  // 8 characters
  ass.append(Member("a1", "助教甲"));
  actors_->CallBackGetActorsList(NewText(Reply(3, members, ass)));
  svc_.clearRequests();

  struct Step {
    const char* uid;
    int column;
    bool ok;
    const wchar_t* asked;
    const char* path;    // the request on OK, or null
    const char* action;  // its "action"
  };
  const Step steps[] = {
      {"v1", 1, false, L"您确定要将用户王小明禁言吗？", nullptr, nullptr},
      {"v1", 1, true, L"您确定要将用户王小明禁言吗？", "/lb/part/mute", "mute"},
      // The shell reported the mute: the cell and the question change.
      {"v1", 1, true, L"您确定要将用户王小明取消禁言吗？", "/lb/part/mute", "unmute"},
      {"v2", 2, true, L"您确定要将用户一二三四五六七...踢出直播间吗？", "/lb/part/kick", "kick"},
      {"nobody", 2, false, L"您确定要将用户踢出直播间吗？", nullptr, nullptr},
  };
  // Only the actions' own requests are counted: the frame's document list
  // may still be loading meanwhile, with requests of its own.
  auto actionRequests = [&] {
    return svc_.requestsTo("/lb/part/mute").size() + svc_.requestsTo("/lb/part/kick").size();
  };
  size_t sent = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.asked);
    const size_t before = s.path ? svc_.requestsTo(s.path).size() : 0;
    std::wstring asked;
    AnswerNextBox(&asked, s.ok);
    EXPECT_EQ(actors_->OprateActor(s.uid, s.column), s.ok);
    EXPECT_EQ(asked, s.asked);
    if (!s.path) continue;
    ++sent;
    ASSERT_TRUE(WaitFor(std::string(s.path).substr(4), before + 1));  // the path after "/lb/"
    testsupport::RecordedRequest r = svc_.requestsTo(s.path).back();
    EXPECT_EQ(r.path, s.path);
    EXPECT_EQ(r.params["uid"], s.uid);
    EXPECT_EQ(r.params["action"], s.action);
    const std::string action = s.action;
    if (action == "mute" || action == "unmute") {
      EXPECT_EQ(Rows(1)[2], action == "mute" ? L"取消禁言" : L"禁止发言");
    }
  }

  // A click on a viewer's mute cell asks; the presenter's and an
  // assistant's rows ignore clicks. The users tab shows the page.
  actors_->ShowWindow(SW_SHOW);
  actors_->BringWindowToTop();
  test::RunUntilIdle();
  CSkinListCtrl& list = actors_->GetListCtrl();
  std::wstring asked;
  AnswerNextBox(&asked, false);
  test::Click(list.m_hWnd, {211, 28 * 2 + 14});
  test::RunUntilIdle();
  EXPECT_EQ(asked, L"您确定要将用户王小明禁言吗？");
  for (int row : {0, 1}) {
    test::Click(list.m_hWnd, {211, 28 * row + 14});
    test::Click(list.m_hWnd, {257, 28 * row + 14});
    test::RunUntilIdle();
  }
  EXPECT_EQ(test::PendingIdleHooks(), 0u);
  EXPECT_EQ(actionRequests(), sent);
}

}  // namespace
