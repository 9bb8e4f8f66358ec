// The room's chat as the main window takes it from the service: the history
// pages through the shell's result dispatch (the first when the chat has
// loaded, older ones from the header's link, one at a time), and the pushed
// chat actions through its custom-message dispatch, acting on the message
// view and the participant list only when the service or an assistant sent
// them.
#include <json/json.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../shell/frame_fixture.h"
#include "ActorRoles.h"
#include "ChildView.h"
#include "Ostrel.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNRichEdit.h"
#include "QNWndMgr.h"
#include "program_dui_app.h"
#include "richedit/RichEditObj.h"
#include "richedit/SImRichEdit.h"
#include "service_routes.h"

namespace {

constexpr char kHistoryPath[] = "/lb/message/getHisMessage";

// One line of a history page: its id, sender and the role its message
// claims.
struct HistoryLine {
  HistoryLine(const char* id, const char* src = "v9", const char* role = "3")
      : id(id), src(src), role(role) {}
  const char* id;
  const char* src;
  const char* role;
};

// A history reply as the service sends it: the lines newest first, each
// with the cursor of the page before (none when there is no more).
std::string HistoryReply(std::initializer_list<HistoryLine> newestFirst, const char* cursor) {
  Json::Value msg(Json::arrayValue);
  for (const HistoryLine& line : newestFirst) {
    Json::Value e(Json::objectValue);
    e["id"] = line.id;
    e["mime"] = "text";
    e["src"] = line.src;
    e["text"] = std::string("said ") + line.id;
    e["time"] = "1700000100";
    e["ext"] = std::string(R"({"na":"Bob","role":")") + line.role + "\"}";
    if (*cursor) e["sl"] = cursor;
    msg.append(e);
  }
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["result"]["hasmsg"] = *cursor ? 1 : 0;
  root["result"]["msg"] = msg;
  return testsupport::Compact(root);
}

// A pushed chat action as the long-push client hands it to the shell.
std::string ChatAction(const std::string& sender, const std::string& action,
                       const std::string& id) {
  Json::Value content(Json::objectValue);
  content["ptype"] = "4";
  content["action"] = action;
  content[action == "delete" ? "id" : "uid"] = id;
  content["name"] = "Name of " + id;
  Json::Value root(Json::objectValue);
  root["src"] = sender;
  root["content"] = testsupport::Compact(content);
  return testsupport::Compact(root);
}

Json::Value Person(const std::string& uid, const std::string& name) {
  Json::Value m(Json::objectValue);
  m["uid"] = uid;
  m["name"] = name;
  m["isvirt"] = "0";
  return m;
}

// A participant reply naming the assistant a1 (unless `withAssistant` is
// false) and the viewers given.
char* ParticipantReply(std::initializer_list<const char*> viewers, bool withAssistant = true) {
  Json::Value members(Json::arrayValue), ass(Json::arrayValue);
  for (const char* uid : viewers) members.append(Person(uid, std::string("viewer ") + uid));
  if (withAssistant) ass.append(Person("a1", "assistant"));
  Json::Value root(Json::objectValue);
  root["memnum"] = int(viewers.size());
  root["members"] = members;
  root["ass"] = ass;
  const std::string text = testsupport::Compact(root);
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

class ChatRoomTest : public hosttest::FrameTest {
 protected:
  // The chat's window-less layer as the program starts it.
  void SetUp() override {
    FrameTest::SetUp();
    dui_ = chatviewtest::MakeProgramDuiApp();
    CQNRichEdit::ResetLoadMoreForTesting();
  }
  // The roles are the process's: the next test starts without them.
  void TearDown() override {
    FrameTest::TearDown();
    dui_.reset();
    SetActorRoles({});
  }
  CQNChatView* Chat() { return CQNWndMgr::GetInstance()->GetChatView(); }
  CQNRichEdit* Recv() { return Chat()->GetRichEidtMgr()->GetRecvEdit(); }
  SImRichEdit* Edit() { return Recv()->GetMessageView(); }
  CQNActorView* Actors() { return CQNWndMgr::GetInstance()->GetActorView(); }

  // The blocks of the message view: "header" or the line's message id.
  std::vector<std::wstring> Blocks() {
    std::vector<std::wstring> ids;
    if (!Edit()) return {L"no message view"};
    for (int i = 0; i < Edit()->GetContentCount(); ++i) {
      RichEditContent* c = Edit()->GetContent(i);
      ids.push_back(c->GetId() == CQNRichEdit::kHeaderId ? L"header" : c->GetMsgId());
    }
    return ids;
  }
  std::wstring HeaderLabel() {
    RichEditText* link = HeaderLink(Edit()->FindContent(CQNRichEdit::kHeaderId));
    return link ? link->GetText() : L"";
  }
  static RichEditText* HeaderLink(RichEditObj* obj) {
    for (RichEditObj* c = obj ? obj->GetFirstChild() : nullptr; c; c = c->GetNext()) {
      if (auto* text = dynamic_cast<RichEditText*>(c)) return text;
      if (RichEditText* inner = HeaderLink(c)) return inner;
    }
    return nullptr;
  }
  // A click on the header's link, as the presenter gives it.
  void ClickHistoryLink() {
    // Apart from the click before: not a double click.
    test::Advance(1000);
    Edit()->DoScroll(SB_TOP, 0);
    test::RunUntilIdle();
    RichEditText* link = HeaderLink(Edit()->FindContent(CQNRichEdit::kHeaderId));
    ASSERT_TRUE(link && !link->GetLinkRects().empty());
    const RECT r = link->GetLinkRects()[0];
    test::Click(Recv()->m_hWnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    test::RunUntilIdle();
    test::Advance(20);
  }
  std::vector<testsupport::RecordedRequest> HistoryRequests(size_t count) {
    test::PumpUntil([&] { return svc_.requestsTo(kHistoryPath).size() >= count; }, 20000);
    return svc_.requestsTo(kHistoryPath);
  }

  // Pushes through the shell's dispatch, as the long-push client does.
  static void Push(const std::string& sender, const std::string& action, const std::string& id) {
    std::string text = ChatAction(sender, action, id);
    std::thread([&] {
      std::vector<char*> list = {text.data()};
      ReceivedCustomUserMsg(&list);
    }).join();
    test::RunUntilIdle();
  }
  // A viewer's line, as the chat library hands it over.
  static void ViewerLine(const char* uid, const char* id) {
    std::thread([&] {
      TextMessage m;
      std::strcpy(m.senderId, uid);
      std::strcpy(m.messageId, id);
      std::strcpy(m.textContent, "hello");
      const std::string ext = std::string(R"({"na":"viewer )") + uid + R"(","role":"3"})";
      std::strcpy(m.extension, ext.c_str());
      m.messageType = MESSAGE_TYPE_TEXT;
      CQNChatMessage::ReceivedMsg(&m, nullptr);
    }).join();
    test::RunUntilIdle();
  }
  std::vector<std::wstring> Rows(int column) {
    std::vector<std::wstring> rows;
    CSkinListCtrl& list = Actors()->GetListCtrl();
    for (int i = 0; i < list.GetItemCount(); ++i)
      rows.push_back(std::wstring(list.GetItemText(i, column).GetString()));
    return rows;
  }
  // The operation of the first button of `uid`'s lines (0 mute, 2 unmute).
  int ButtonOp(const wchar_t* uid) {
    for (int i = 0; i < Edit()->GetContentCount(); ++i)
      if (auto* e = dynamic_cast<RichEditBkElement*>(Edit()->GetContent(i)->FindChildByUserId(uid)))
        return e->GetOpType();
    return -1;
  }

  // Whether the block of line `id` carries the assistant's badge; -1 when
  // no block shows the line.
  int HasAssistantBadge(const wchar_t* id) {
    for (int i = 0; i < Edit()->GetContentCount(); ++i) {
      RichEditContent* block = Edit()->GetContent(i);
      if (block->GetMsgId() == id) return HasSkin(block, dui::GetSkin(L"skin_default_ass_face"));
    }
    return -1;
  }
  template <typename Skin>
  static bool HasSkin(RichEditObj* obj, const Skin& skin) {
    for (RichEditObj* c = obj ? obj->GetFirstChild() : nullptr; c; c = c->GetNext()) {
      if (auto* e = dynamic_cast<RichEditBkElement*>(c); e && e->GetSkin() == skin) return true;
      if (HasSkin(c, skin)) return true;
    }
    return false;
  }

  std::unique_ptr<dui::SApplication> dui_;
};

TEST_F(ChatRoomTest, HistoryPagesComeOneAtATimeEachAboveTheLast) {
  // Queued before the frame is made: its chat view asks as soon as it is.
  std::promise<void> first;
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"h3", "h2", "h1"}, "c1"),
                                .holdUntil = first.get_future().share()});
  svc_.replyOnce(kHistoryPath, {.body = R"({"errcode":1006})"});
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"g2", "g1"}, "")});
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  CQNRichEidtMgr* mgr = Chat()->GetRichEidtMgr();

  auto asked = HistoryRequests(1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params["sl"], "");
  EXPECT_EQ(asked[0].params["limit"], "200");
  EXPECT_EQ(asked[0].params["dst"], COstrel::getUserRoomID());
  // Nothing more is asked for while a page is on its way.
  EXPECT_FALSE(mgr->RequestNextHistoryPage());
  first.set_value();
  const std::vector<std::wstring> firstPage = {L"header", L"h1", L"h2", L"h3"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == firstPage; }, 20000));
  EXPECT_EQ(HeaderLabel(), CQNRichEdit::kLoadMoreLabel);

  // The click asks for the page before with the cursor kept; it fails, the
  // lines stay, and the next click asks again.
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLink());
  asked = HistoryRequests(2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].params["sl"], "c1");
  ASSERT_TRUE(test::PumpUntil([&] { return !mgr->HistoryRequestInFlight(); }, 20000));
  EXPECT_EQ(Blocks(), firstPage);
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLink());
  asked = HistoryRequests(3);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].params["sl"], "c1");
  // The older page goes above, oldest first, under the one header, which
  // now says that all is there.
  const std::vector<std::wstring> both = {L"header", L"g1", L"g2", L"h1", L"h2", L"h3"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == both; }, 20000));
  EXPECT_EQ(HeaderLabel(), CQNRichEdit::kAllLoadedLabel);
  std::vector<std::wstring> remembered;
  for (const ChatMsgInfo& line : Recv()->GetShownLines()) remembered.push_back(line.msgId);
  EXPECT_EQ(remembered, std::vector<std::wstring>(both.begin() + 1, both.end()));
  // Nothing more to ask for.
  EXPECT_FALSE(mgr->RequestNextHistoryPage());
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requestsTo(kHistoryPath).size(), 3u);
}

// History that comes before the participant list shows the assistant's line
// without its badge (nothing backs the claim yet) and with a viewer's
// buttons; once the list names the assistant, that line has the badge, in
// its place, and a later list that no longer names them takes it away.
// Viewers' lines stay as they were.
TEST_F(ChatRoomTest, HistoryLinesTakeTheBadgeTheParticipantListGives) {
  svc_.replyOnce(kHistoryPath,
                 {.body = HistoryReply({{"h3", "v9"}, {"h2", "a1", "4"}, {"h1", "v9"}}, "")});
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  Actors()->StopActorsListRefresh();
  const std::vector<std::wstring> page = {L"header", L"h1", L"h2", L"h3"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == page; }, 20000));
  struct Step {
    const char* what;
    bool listed;         // a reply comes, naming a1 or not
    int badge;           // on h2
    bool viewerButtons;  // a1's viewer buttons on h2
  };
  const Step steps[] = {
      {"before the list", false, 0, true},
      {"the list names the assistant", true, 1, false},
      {"the assistant is gone", false, 0, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.what);
    if (i > 0) Actors()->CallBackGetActorsList(ParticipantReply({"v9"}, step.listed));
    test::RunUntilIdle();
    EXPECT_EQ(Blocks(), page);
    EXPECT_EQ(HasAssistantBadge(L"h2"), step.badge);
    EXPECT_EQ(HasAssistantBadge(L"h1"), 0);
    EXPECT_EQ(ButtonOp(L"a1") == 0, step.viewerButtons);
    EXPECT_EQ(ButtonOp(L"v9"), 0);
    EXPECT_EQ(Recv()->GetShownLines()[1].role, step.badge ? 4 : 3);
    if (step.badge) {
      // For looking at: the history under its header, the middle line the
      // assistant's with its badge, written again in its place.
      CRect shown;
      Chat()->GetWindowRect(&shown);
      EXPECT_TRUE(hosttest::ScreenPart(shown).SavePng(hosttest::OutputFolder() +
                                                      "/chat_history_badge.png"));
    }
  }
}

// The room the program is in now becomes `room` (a new live room of its
// own, as the shell's base initialisation gives it); back at the end.
class RoomSwitch {
 public:
  explicit RoomSwitch(const char* room) {
    char* slot = COstrel::getUserRoomID();
    if (!slot) return;
    slot_ = slot;
    saved_ = slot;
    std::strcpy(slot, room);
  }
  ~RoomSwitch() {
    if (slot_) std::strcpy(slot_, saved_.c_str());
  }

 private:
  char* slot_ = nullptr;
  std::string saved_;
};

// A room change while the old room's page is on its way: that page is
// dropped, and the new room's first page asked for once it is in.
TEST_F(ChatRoomTest, ARoomChangeDropsThePageOfTheRoomBefore) {
  std::promise<void> old;
  svc_.replyOnce(kHistoryPath,
                 {.body = HistoryReply({"old1"}, "c-old"), .holdUntil = old.get_future().share()});
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"new1"}, "")});
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  ASSERT_EQ(HistoryRequests(1).size(), 1u);
  RoomSwitch room("room-of-a-new-live");
  Chat()->ReInitChat();
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requestsTo(kHistoryPath).size(), 1u);
  old.set_value();
  auto asked = HistoryRequests(2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].params["sl"], "");
  EXPECT_EQ(asked[1].params["dst"], "room-of-a-new-live");
  const std::vector<std::wstring> page = {L"header", L"new1"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == page; }, 20000)) << Blocks().size();
  EXPECT_EQ(HeaderLabel(), CQNRichEdit::kAllLoadedLabel);
}

// A broadcast that starts in the same room asks for no page again: the
// older page the presenter loaded stays, under the header as it was, and
// live lines go on below.
TEST_F(ChatRoomTest, ANewBroadcastOfTheRoomKeepsTheOlderPagesLoaded) {
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"h2", "h1"}, "c1")});
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"g2", "g1"}, "c0")});
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  const std::vector<std::wstring> first = {L"header", L"h1", L"h2"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == first; }, 20000));
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLink());
  const std::vector<std::wstring> both = {L"header", L"g1", L"g2", L"h1", L"h2"};
  ASSERT_TRUE(test::PumpUntil([&] { return Blocks() == both; }, 20000));
  ASSERT_EQ(svc_.requestsTo(kHistoryPath).size(), 2u);
  Chat()->ReInitChat();
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requestsTo(kHistoryPath).size(), 2u);
  EXPECT_EQ(Blocks(), both);
  EXPECT_EQ(HeaderLabel(), CQNRichEdit::kLoadMoreLabel);
  EXPECT_EQ(Chat()->GetRichEidtMgr()->GetHistoryCursor(), "c0");
  GoLive();
  Actors()->StopActorsListRefresh();
  Actors()->CallBackGetActorsList(ParticipantReply({"v1"}));
  ViewerLine("v1", "live1");
  std::vector<std::wstring> live = both;
  live.push_back(L"live1");
  EXPECT_EQ(Blocks(), live);
}

// A reply of more lines than the page asked for: only the page's lines are
// taken, the newest, as one change at the top; the cursor of the last one
// taken reaches the rest, and it is asked for only on the click.
TEST_F(ChatRoomTest, AReplyLongerThanThePageIsCutAndTheNextComesOnlyOnTheClick) {
  const int lines = 3 * CQNRichEidtMgr::kHistoryPageLines / 2;
  Json::Value msg(Json::arrayValue);
  for (int i = lines; i >= 1; --i) {
    Json::Value e(Json::objectValue);
    e["id"] = "p" + std::to_string(i);
    e["mime"] = "text";
    e["src"] = "v9";
    e["text"] = "said " + std::to_string(i);
    e["time"] = "1700000100";
    e["ext"] = R"({"na":"Bob","role":"3"})";
    e["sl"] = "c" + std::to_string(i);
    msg.append(e);
  }
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["result"]["hasmsg"] = 0;
  root["result"]["msg"] = msg;
  svc_.replyOnce(kHistoryPath, {.body = testsupport::Compact(root)});
  svc_.replyOnce(kHistoryPath, {.body = HistoryReply({"older"}, "")});
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  ASSERT_TRUE(test::PumpUntil(
      [&] { return Edit() && Edit()->GetContentCount() > 1; }, 20000));
  test::RunUntilIdle();
  const int first = lines - CQNRichEidtMgr::kHistoryPageLines + 1;
  std::vector<std::wstring> page = {L"header"};
  for (int i = first; i <= lines; ++i) page.push_back(L"p" + std::to_wstring(i));
  EXPECT_EQ(Blocks(), page);
  EXPECT_EQ(HeaderLabel(), CQNRichEdit::kLoadMoreLabel);
  EXPECT_EQ(Chat()->GetRichEidtMgr()->GetHistoryCursor(), "c" + std::to_string(first));
  // Nothing more is asked for by itself.
  test::Advance(5000);
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requestsTo(kHistoryPath).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ClickHistoryLink());
  auto asked = HistoryRequests(2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].params["sl"], "c" + std::to_string(first));
}

// Each pushed action acts only when the service itself or an assistant of
// the list sent it, and changes nothing when its line or row is not there.
TEST_F(ChatRoomTest, PushedChatActionsOfTheServiceAndAssistantsAct) {
  ASSERT_NO_FATAL_FAILURE(MakeFrame());
  GoLive();
  Actors()->StopActorsListRefresh();
  Actors()->CallBackGetActorsList(ParticipantReply({"v1", "v2"}));
  ViewerLine("v1", "m1");
  ViewerLine("v2", "m2");
  const std::vector<std::wstring> viewers = {L"assistant", L"viewer v1", L"viewer v2"};
  ASSERT_EQ(Rows(0), viewers);
  ASSERT_EQ(Blocks(), (std::vector<std::wstring>{L"m1", L"m2"}));
  // Each line carries the name and role its sender gave.
  ASSERT_EQ(Recv()->GetShownLines().size(), 2u);
  for (const ChatMsgInfo& line : Recv()->GetShownLines()) {
    EXPECT_EQ(line.nickname, L"viewer " + line.uid);
    EXPECT_EQ(line.role, kActorRoleViewer);
  }

  struct Case {
    const char* sender;
    const char* action;
    const char* id;
    std::vector<std::wstring> blocks;
    std::vector<std::wstring> names;  // column 0 of the list
    std::vector<std::wstring> mute;   // column 1
    int v2Button;                     // the operation of v2's line button
  };
  const std::vector<std::wstring> both = {L"m1", L"m2"}, second = {L"m2"};
  const std::vector<std::wstring> unmuted = {L"", L"禁止发言", L"禁止发言"};
  const std::vector<std::wstring> v2Muted = {L"", L"禁止发言", L"取消禁言"};
  const std::vector<std::wstring> withoutV1 = {L"assistant", L"viewer v2"};
  const Case cases[] = {
      // Viewers and strangers are not heard.
      {"v2", "delete", "m1", both, viewers, unmuted, 0},
      {"u7", "kick", "v1", both, viewers, unmuted, 0},
      {"v1", "tmute", "v2", both, viewers, unmuted, 0},
      // The service and the assistant are.
      {kSystemSenderId, "delete", "m1", second, viewers, unmuted, 0},
      {"a1", "tmute", "v2", second, viewers, v2Muted, 2},
      {kSystemSenderId, "untmute", "v2", second, viewers, unmuted, 0},
      {"a1", "kick", "v1", second, withoutV1, {L"", L"禁止发言"}, 0},
      // Nothing there: nothing happens.
      {kSystemSenderId, "delete", "m1", second, withoutV1, {L"", L"禁止发言"}, 0},
      {"a1", "tmute", "ghost", second, withoutV1, {L"", L"禁止发言"}, 0},
      {"a1", "kick", "ghost", second, withoutV1, {L"", L"禁止发言"}, 0},
      {"a1", "kick", "a1", second, withoutV1, {L"", L"禁止发言"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " " + c.action + " " + c.id);
    Push(c.sender, c.action, c.id);
    EXPECT_EQ(Blocks(), c.blocks);
    EXPECT_EQ(Rows(0), c.names);
    EXPECT_EQ(Rows(1), c.mute);
    EXPECT_EQ(ButtonOp(L"v2"), c.v2Button);
  }
  // The kicked viewer stays out of the list while the service still names
  // them; after "unkick" the next reply shows them again.
  Actors()->CallBackGetActorsList(ParticipantReply({"v1", "v2"}));
  EXPECT_EQ(Rows(0), withoutV1);
  Push("a1", "unkick", "v1");
  EXPECT_EQ(Rows(0), withoutV1);
  Actors()->CallBackGetActorsList(ParticipantReply({"v1", "v2"}));
  EXPECT_EQ(Rows(0), viewers);
  // The deleted line is not brought back by the load-more of the view.
  EXPECT_EQ(Recv()->GetShownLines().size(), 1u);
}

}  // namespace
