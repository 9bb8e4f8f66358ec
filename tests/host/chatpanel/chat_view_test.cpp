// The chat view with its bridge and manager: what the chat library hands
// over becomes lines (or not), what the presenter types goes to the service,
// and what the shell and the service push reaches the view's handlers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ActorRoles.h"
#include "ChatTipMsgDlg.h"
#include "Ostrel.h"
#include "QNRichEidtMgr.h"
#include "chat_view_fixture.h"
#include "richedit/RichEditOleBase.h"
#include "winbase/codepage.h"

namespace {

using chatviewtest::ChatViewTest;
using chatviewtest::kSendPath;
using chatviewtest::kTaken;

// Hands a message to the bridge as the chat library does: on a thread of
// its own, the objects deleted once the callback returns.
void Receive(const char* sender, const char* id, const char* text, const std::string& ext,
             int type = MESSAGE_TYPE_TEXT) {
  std::thread([&] {
    TextMessage m;
    std::strcpy(m.senderId, sender);
    std::strcpy(m.messageId, id);
    std::strcpy(m.textContent, text);
    std::strcpy(m.extension, ext.c_str());
    m.messageType = type;
    CQNChatMessage::ReceivedMsg(&m, nullptr);
  }).join();
  test::RunUntilIdle();
}

constexpr char kStatePath[] = "/lb/message/state";

// The requests the service got on `path`, once there are `count` of them.
std::vector<testsupport::RecordedRequest> WaitFor(testsupport::FakeService& svc,
                                                  const std::string& path, size_t count) {
  std::vector<testsupport::RecordedRequest> got;
  test::PumpUntil(
      [&] {
        got.clear();
        for (auto& r : svc.requests())
          if (r.path == path) got.push_back(r);
        return got.size() >= count;
      },
      20000);
  return got;
}

bool Has(const std::wstring& shown, const char* text) {
  return shown.find(winbase::Utf8ToWide(text)) != std::wstring::npos;
}

int Count(const std::wstring& shown, const char* text) {
  const std::wstring wanted = winbase::Utf8ToWide(text);
  int n = 0;
  for (size_t at = shown.find(wanted); at != std::wstring::npos;
       at = shown.find(wanted, at + wanted.size()))
    ++n;
  return n;
}

// The state of a line the chat library sent, by its id (-1 when it has no row).
int RowStatus(const std::string& messageId) {
  std::unique_ptr<QuibrelBaseMessage> row(QuibrelMessageManager::queryChatMsg(messageId.c_str()));
  return row ? row->messageStatus : -1;
}

// The state the line ends in, once its reply has come.
int SettledStatus(const std::string& messageId) {
  int status = -1;
  test::PumpUntil(
      [&] {
        status = RowStatus(messageId);
        return status != MESSAGE_STATUS_SENDING && status != -1;
      },
      20000);
  return status;
}

TEST_F(ChatViewTest, ReceivedLinesPassTheGatesInOrder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Lines(), 0);
  // Not live: nothing shows, nothing is kept (the record is freed; ASan).
  Receive("u9", "m1", "too early", R"({"na":"Bob","role":"3"})");
  EXPECT_EQ(Lines(), 0);

  ASSERT_NO_FATAL_FAILURE(GoLive());
  Receive("u9", "m2", "hello \xF0\x9F\x98\x80", R"({"na":"Bob","role":"3"})");
  EXPECT_EQ(Lines(), 1);
  EXPECT_TRUE(Has(Shown(), "hello"));
  EXPECT_TRUE(Has(Shown(), "Bob"));
  // Our own line as the service echoes it; a sender without a role; an
  // empty text: none shows.
  Receive(COstrel::getUid(), "m3", "echo", R"({"na":"Tea","role":"1"})");
  Receive("u8", "m4", "no role", R"({"na":"Eve"})");
  Receive("u8", "m5", "", R"({"na":"Eve","role":"3"})");
  EXPECT_EQ(Lines(), 1);
  EXPECT_FALSE(Has(Shown(), "echo"));
  EXPECT_FALSE(Has(Shown(), "no role"));

  // The chat opened or closed for everybody: only the service's own sender
  // (or an assistant) is heard; a viewer saying so changes nothing.
  Receive("u9", "m6", "x", R"({"action":"open","uid":"u9"})", MESSAGE_TYPE_GROUPCHAT);
  EXPECT_FALSE(view_.GetMuteState());
  Receive("1000", "m7", "x", R"({"action":"open","uid":"u5"})", MESSAGE_TYPE_GROUPCHAT);
  EXPECT_TRUE(view_.GetMuteState());
  Receive("1000", "m8", "x", R"({"action":"close","uid":"u5"})", MESSAGE_TYPE_GROUPCHAT);
  EXPECT_FALSE(view_.GetMuteState());
  // Ours, as the service tells everybody: nothing changes.
  Receive("1000", "m9", "x", std::string(R"({"action":"open","uid":")") + COstrel::getUid() + "\"}",
          MESSAGE_TYPE_GROUPCHAT);
  EXPECT_FALSE(view_.GetMuteState());
  EXPECT_EQ(Lines(), 1);
}

// Each line the service refuses is told once, and no other: a line still
// waiting for its reply holds the next one back until it goes through, and is
// not told.
TEST_F(ChatViewTest, EnterSendsTheLineTheServiceGetsItAndARefusalIsTold) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  // A click in the input box, then the keys.
  ::SetFocus(view_.m_hWnd);
  HWND input = view_.GetRichEidtMgr()->GetSendEditHwnd();
  test::Click(input, POINT{40, 20});
  test::RunUntilIdle();
  test::Type(L"hi 你好");
  test::Key(VK_RETURN);
  auto sent = WaitFor(svc_, kSendPath, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params["text"], "hi 你好");
  ASSERT_TRUE(test::PumpUntil([&] { return Lines() == 1; }));
  EXPECT_TRUE(Has(Shown(), "hi 你好"));
  EXPECT_EQ(view_.GetRichEidtMgr()->GetSendText(), L"");
  // The service took it: the line ends sent and nothing follows it.
  ASSERT_EQ(SettledStatus(sent[0].params["id"]), MESSAGE_STATUS_SENT);
  test::RunUntilIdle();
  EXPECT_EQ(Lines(), 1);

  // The next line's reply is held back: the line after it waits for it (the
  // room reads them in the order written) and goes once it is answered;
  // that one is refused, and only that one is told.
  std::promise<void> gate;
  svc_.replyOnce(kSendPath, {.body = kTaken, .holdUntil = gate.get_future().share()});
  svc_.replyOnce(kSendPath, {.body = R"({"errcode":1006})"});
  test::Type(L"slow");
  test::Key(VK_RETURN);
  ASSERT_EQ(WaitFor(svc_, kSendPath, 2).size(), 2u);
  test::Type(L"second");
  test::Key(VK_RETURN);
  ASSERT_TRUE(test::PumpUntil([&] { return Lines() == 3; }, 20000)) << Lines();
  EXPECT_EQ(svc_.requestsTo(kSendPath).size(), 2u);
  gate.set_value();
  sent = WaitFor(svc_, kSendPath, 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].params["text"], "slow");
  EXPECT_EQ(sent[2].params["text"], "second");
  ASSERT_EQ(SettledStatus(sent[1].params["id"]), MESSAGE_STATUS_SENT);
  ASSERT_TRUE(test::PumpUntil([&] { return Lines() == 4; }, 20000)) << Lines();
  EXPECT_EQ(Count(Shown(), "消息发送失败"), 1);
  test::RunUntilIdle();
  EXPECT_EQ(Lines(), 4);
  EXPECT_EQ(RowStatus(sent[2].params["id"]), MESSAGE_STATUS_SEND_FAILED);
  // The notice itself is not sent.
  EXPECT_EQ(svc_.requestsTo(kSendPath).size(), 3u);
}

// Whether a line of the debug log under `folder` holds any of `texts`.
bool LogHolds(const std::string& folder, std::initializer_list<const char*> texts) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* text : texts)
      if (log.find(text) != std::string::npos) return true;
  }
  return false;
}

// The chat ends (the presenter leaves, or the room changes) while a line is
// on its way: the chat library ends only once that send is over, so the
// line is not told as failed and no send is left running.
TEST_F(ChatViewTest, ASendUnderWayEndsBeforeTheChatLibrary) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  COstrel::setDebugMode(true);
  std::promise<void> gate;
  svc_.replyOnce(kSendPath, {.body = kTaken, .holdUntil = gate.get_future().share()});
  view_.PostSendText(L"last words", "");
  auto sent = WaitFor(svc_, kSendPath, 1);
  ASSERT_EQ(sent.size(), 1u);
  // The reply comes once the chat is ending: the library waits for what
  // runs inside it, the bridge for its sends.
  std::thread releaser([&] {
    while (!LogHolds(home_.state(), {"UnInit() wait thread finish", "UnInit, sends running"}))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.set_value();
  });
  view_.GetChatMessage()->UnInit();
  releaser.join();
  EXPECT_EQ(view_.GetChatMessage()->RunningSends(), 0u);
  // The chat again, and a line through it: by the time it has settled, a
  // failure told for the first line would have come long before.
  view_.ReInitChat();
  view_.PostSendText(L"next", "");
  sent = WaitFor(svc_, kSendPath, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(SettledStatus(sent[1].params["id"]), MESSAGE_STATUS_SENT);
  EXPECT_EQ(RowStatus(sent[0].params["id"]), MESSAGE_STATUS_SENT);
  test::RunUntilIdle();
  EXPECT_EQ(Count(Shown(), "消息发送失败"), 0);
  COstrel::setDebugMode(false);
}

// A viewer's nickname with a line break in it is logged as the line's
// sender: on that line, escaped, never as a line of its own.
TEST_F(ChatViewTest, ANicknameCannotWriteALogLine) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  COstrel::setDebugMode(true);
  Receive("u9", "f1", "hi", R"({"na":"Bob\n2026-01-01 <ERROR> FORGED-NICK","role":"3"})");
  COstrel::setDebugMode(false);
  ASSERT_EQ(Lines(), 1);
  EXPECT_TRUE(LogHolds(home_.state(), {"nickname = Bob\\n2026-01-01 <ERROR> FORGED-NICK"}));
  EXPECT_FALSE(LogHolds(home_.state(), {"\n2026-01-01 <ERROR> FORGED-NICK"}));
}

TEST_F(ChatViewTest, InputRulesAndKeys) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  mgr->SetInputFocus();
  // Empty: the balloon asks for a text; nothing is sent or shown.
  test::Key(VK_RETURN);
  test::RunUntilIdle();
  EXPECT_TRUE(view_.GetBalloon()->IsShown());
  EXPECT_EQ(Lines(), 0);
  // 256 units stay in the box; 255 go. The box takes 255 characters, a face
  // counting one; sent as its code a face is five: 251 letters and a face
  // make 256.
  test::Type(std::wstring(251, L'x'));
  test::RunUntilIdle();
  mgr->InsertFace(12, view_.GetFacePath(12));
  view_.GetBalloon()->HideTooltip();
  test::Key(VK_RETURN);
  test::RunUntilIdle();
  EXPECT_TRUE(view_.GetBalloon()->IsShown());
  EXPECT_EQ(mgr->GetSendText(), std::wstring(251, L'x') + L"~:b2~");
  EXPECT_EQ(Lines(), 0);
  // One letter less, before the face: the line goes.
  test::Key(VK_LEFT);
  test::Key(VK_BACK);
  test::Key(VK_RETURN);
  auto sent = WaitFor(svc_, kSendPath, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params["text"], std::string(250, 'x') + "~:b2~");
  // Esc and Ctrl+A are eaten: the typed text stays and nothing is selected
  // for a cut.
  test::Type(L"keep");
  test::Key(VK_ESCAPE);
  test::Key('A', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(mgr->GetSendText(), L"keep");
}

// A face in the input box is the picture kind without its round button: a
// face is not a picture to enlarge.
TEST_F(ChatViewTest, AFaceInTheInputBoxShowsNoPictureButton) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  mgr->SetInputFocus();
  mgr->InsertFace(12, view_.GetFacePath(12));
  test::RunUntilIdle();
  SImRichEdit* input = mgr->GetSendEdit()->GetSendEdit();
  ASSERT_TRUE(input);
  auto* face = dynamic_cast<RichEditOleBase*>(input->GetSelectedObject(0));
  ASSERT_TRUE(face);
  dui::SWindow* button = face->FindChild(L"BtnManifier");
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->IsVisible());
}

// A line's badge and buttons stand on its name line, beside the name, and
// inside the view: none covers the text below (the badge stood over its first
// character), none is cut at the right edge (the kick button was).
TEST_F(ChatViewTest, BadgesAndButtonsStandOnTheNameLineInsideTheView) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  view_.ShowOwnMessage(1, L"大家好");
  test::RunUntilIdle();
  Receive("u9", "b1", "老师好", R"({"na":"李同学","role":"3"})");
  ASSERT_EQ(Lines(), 2);
  SImRichEdit* edit = MessageEdit();
  RECT text{};
  edit->GetTextRect(&text);
  // The pointer over the viewer's line shows its buttons.
  const RECT viewer = edit->GetContent(1)->GetRect();
  test::MoveTo(view_.GetRichEidtMgr()->GetRecvEdit()->m_hWnd,
               POINT{(viewer.left + viewer.right) / 2, (viewer.top + viewer.bottom) / 2});
  test::Advance(50);
  for (int block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    std::vector<RichEditBkElement*> marks;
    RichEditPara* name = nullptr;
    RichEditPara* body = nullptr;
    for (RichEditObj* c = edit->GetContent(block)->GetFirstChild(); c; c = c->GetNext()) {
      if (auto* e = dynamic_cast<RichEditBkElement*>(c)) marks.push_back(e);
      if (auto* p = dynamic_cast<RichEditPara*>(c)) (p->GetId() == L"msgbody" ? body : name) = p;
    }
    ASSERT_TRUE(name && body);
    const RECT nameRect = name->GetRect(), bodyRect = body->GetRect();
    for (RichEditBkElement* e : marks) {
      ASSERT_TRUE(e->IsVisible());
      const RECT r = e->GetRect();
      if (r.bottom - r.top == 12) continue;  // the rule under the line
      EXPECT_LE(r.bottom, bodyRect.top) << "over the text";
      EXPECT_GE(r.top, nameRect.top);
      EXPECT_GE(r.left, text.left);
      EXPECT_LE(r.right, text.right) << "cut at the right edge";
    }
    EXPECT_EQ(marks.size(), block == 0 ? 2u : 3u);  // badge or buttons, and the rule
  }
}

TEST_F(ChatViewTest, MuteBoxSendsOpenAndCloseAndAcceptsNoticesOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  view_.OnMuteButtonClick();
  EXPECT_TRUE(view_.GetMuteState());
  view_.OnMuteButtonClick();
  EXPECT_FALSE(view_.GetMuteState());
  auto told = WaitFor(svc_, kStatePath, 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].params["action"], "open");
  EXPECT_EQ(told[1].params["action"], "close");
  // A notice equal to the state changes nothing, and tells the service
  // nothing either way.
  view_.UpdateMuteState(true);
  view_.UpdateMuteState(true);
  EXPECT_TRUE(view_.GetMuteState());
  test::RunUntilIdle();
  size_t told2 = 0;
  for (auto& r : svc_.requests()) told2 += r.path == kStatePath;
  EXPECT_EQ(told2, 2u);
}

TEST_F(ChatViewTest, HistoryIsReadOnTheUiThreadNewestLast) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string self = COstrel::getUid();
  // The newest element first, as the service sends them.
  const std::string reply =
      R"({"hasmsg":1,"msg":[)"
      R"({"id":"h3","mime":"text","src":")" +
      self +
      R"(","text":"mine","time":"1700000300",)"
      R"("ext":"{\"na\":\"X\",\"role\":\"3\",\"text_type\":\"notice\"}"},)"
      R"({"id":"h2","mime":"groupchat","src":"1000","time":"1700000200","ext":"{}"},)"
      R"({"id":"h1","mime":"text","src":"u9","text":"theirs","time":"1700000100",)"
      R"("ext":"{\"na\":\"Bob\",\"role\":\"3\"}","sl":"cursor-1"}]})";
  std::vector<char> text(reply.begin(), reply.end());
  text.push_back('\0');
  std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(text.data()); }).join();
  text.assign(text.size(), 'z');  // the caller's text is gone once it returns
  test::RunUntilIdle();

  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  ASSERT_EQ(mgr->GetHistoryList().size(), 3u);
  EXPECT_EQ(mgr->GetHistoryCursor(), "cursor-1");
  const ChatMsgInfo& oldest = mgr->GetHistoryList()[0].info;
  EXPECT_EQ(oldest.msgId, L"h1");
  EXPECT_EQ(oldest.nickname, L"Bob");
  EXPECT_EQ(oldest.msgType, 1);
  EXPECT_EQ(mgr->GetHistoryList()[1].info.msgType, 6);
  const ChatMsgInfo& own = mgr->GetHistoryList()[2].info;
  EXPECT_EQ(own.role, 1);
  EXPECT_EQ(own.msgType, 7);
  EXPECT_EQ(own.nickname, winbase::Utf8ToWide(COstrel::getUserName()));
  // The header and two lines; the group notice is never shown.
  EXPECT_EQ(Lines(), 3);
  const std::wstring shown = Shown();
  EXPECT_TRUE(Has(shown, "点击加载更多消息"));
  EXPECT_LT(shown.find(L"theirs"), shown.find(L"mine"));
  EXPECT_TRUE(Has(shown, "通知："));

  // A page without elements changes nothing.
  char empty[] = R"({"hasmsg":0,"msg":[]})";
  mgr->GetChatHisMessage(empty);
  test::RunUntilIdle();
  EXPECT_EQ(mgr->GetHistoryList().size(), 3u);
  EXPECT_EQ(mgr->GetHistoryCursor(), "cursor-1");
}

TEST_F(ChatViewTest, PushedActionsReachTheViewAndAreFreed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* action;
    UINT message;  // 0: nothing posted
    bool second;
  };
  const Case cases[] = {
      {"delete", WM_CHAT_DELETE_MESSAGE, false}, {"tmute", WM_CHAT_USER_MUTE, true},
      {"untmute", WM_CHAT_USER_MUTE, false},     {"kick", WM_CHAT_USER_KICK, true},
      {"unkick", WM_CHAT_USER_KICK, false},      {"shout", 0, false},
  };
  test::Spy spy(view_.m_hWnd, {WM_CHAT_DELETE_MESSAGE, WM_CHAT_USER_MUTE, WM_CHAT_USER_KICK});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    spy.Clear();
    std::thread([&] {
      view_.GetRichEidtMgr()->OnCustomChatControl(
          {{"action", c.action}, {"id", "m1"}, {"uid", "u9"}, {"name", "Bob"}}, kSystemSenderId);
    }).join();
    test::RunUntilIdle();
    std::vector<MSG> got = spy.Messages();
    if (!c.message) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, c.message);
    EXPECT_NE(got[0].wParam, 0u);
    EXPECT_EQ(got[0].lParam != 0, c.second);
  }
  // Nothing for an empty map, nor from a sender that is neither the service
  // nor an assistant of the list.
  spy.Clear();
  view_.GetRichEidtMgr()->OnCustomChatControl({}, kSystemSenderId);
  SetActorRoles({{"v1", kActorRoleViewer}, {"a1", kActorRoleAssistant}});
  for (const char* sender : {"v1", "u7", ""})
    view_.GetRichEidtMgr()->OnCustomChatControl({{"action", "delete"}, {"id", "m1"}}, sender);
  test::RunUntilIdle();
  EXPECT_TRUE(spy.Messages().empty());
  view_.GetRichEidtMgr()->OnCustomChatControl({{"action", "delete"}, {"id", "m1"}}, "a1");
  test::RunUntilIdle();
  EXPECT_EQ(spy.Messages().size(), 1u);
  SetActorRoles({});
  // Queued and never taken: freed with the view (ASan's leak check).
  view_.GetRichEidtMgr()->OnCustomChatControl({{"action", "kick"}, {"uid", "u9"}}, kSystemSenderId);
  view_.DestroyWindow();
}

TEST_F(ChatViewTest, LineRolesComeFromWhatTheRoomKnows) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::wstring self = winbase::Utf8ToWide(COstrel::getUid());
  struct Case {
    std::wstring uid;
    int claimed;
    int shown;
  };
  // Until the participant list answers, every other user is unknown: a
  // claimed presenter or assistant is shown as a viewer.
  auto check = [](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      ChatMsgInfo info;
      info.uid = c.uid;
      info.role = c.claimed;
      EXPECT_EQ(CQNRichEidtMgr::ResolveLineRole(info), c.shown)
          << winbase::WideToUtf8(c.uid) << " claiming " << c.claimed;
    }
  };
  check({
      {self, 3, 1},
      {self, -1, 1},
      {L"u9", 1, 3},
      {L"u9", 4, 3},
      {L"u9", 3, 3},
      {L"u9", -1, -1},
      {L"", 1, 3},
      {L"", 4, 3},
  });
  // Once the list names them, its word holds whatever the message claims.
  SetActorRoles({{"u4", kActorRoleAssistant}, {"u3", kActorRoleViewer}});
  check({{L"u4", 3, 4}, {L"u4", -1, 4}, {L"u3", 4, 3}, {L"u3", 1, 3}, {L"u9", 4, 3}});
  SetActorRoles({});
}

// A sender the participant list does not name who claims to be an assistant
// gets a viewer's line: no assistant badge, and the presenter's mute and kick
// buttons stay on it.
TEST_F(ChatViewTest, AClaimedAssistantGetsAViewersLine) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  Receive("u7", "c1", "I am staff", R"({"na":"Mallory","role":"4"})");
  ASSERT_EQ(Lines(), 1);
  // The viewer's line carries the buttons with the sender's id; an
  // assistant's has none.
  EXPECT_TRUE(MessageEdit()->GetContent(0)->FindChildByUserId(L"u7"));
  EXPECT_EQ(view_.GetRichEidtMgr()->GetRecvEdit()->GetShownLines().back().role, 3);
}

}  // namespace

// The teacher types while reading back: lines arriving show the new-message
// tip over the view, the wheel down to the end hides it, a click on it takes
// the view to its end; the keyboard stays in the input box all along, and
// every key typed lands there.
TEST_F(ChatViewTest, TheNewMessageTipLeavesTheKeyboardInTheInput) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  for (int i = 0; i < 30; ++i) view_.ShowOwnMessage(1, L"第" + std::to_wstring(i) + L"行");
  test::RunUntilIdle();
  const HWND input = mgr->GetSendEditHwnd(), list = mgr->GetRecvEdit()->m_hWnd;
  test::Click(input, POINT{40, 20});
  test::RunUntilIdle();
  ASSERT_EQ(::GetFocus(), input);
  CChatTipMsgDlg* tip = view_.GetTipDlg();
  ASSERT_TRUE(tip->m_hWnd);
  auto scroll = [&](int notch, bool toBottom) {
    test::MoveTo(list, POINT{120, 150});
    for (int i = 0; i < 40 && MessageEdit()->IsScrollAtBottom() != toBottom; ++i) {
      test::Wheel(notch);
      test::RunUntilIdle();
    }
    ASSERT_EQ(MessageEdit()->IsScrollAtBottom(), toBottom);
  };
  int id = 0;
  for (bool byClick : {false, true}) {
    SCOPED_TRACE(byClick ? "the tip clicked" : "the wheel to the end");
    ASSERT_NO_FATAL_FAILURE(scroll(120, false));
    Receive("u8", ("tip" + std::to_string(++id)).c_str(), "老师好",
            R"({"na":"李同学","role":"3"})");
    ASSERT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(::GetActiveWindow(), view_.m_hWnd);
    EXPECT_EQ(::GetFocus(), input);
    test::Type(L"B2");
    test::RunUntilIdle();
    if (byClick) {
      test::Click(tip->m_hWnd, POINT{50, 12});
      test::RunUntilIdle();
      EXPECT_TRUE(MessageEdit()->IsScrollAtBottom());
    } else {
      ASSERT_NO_FATAL_FAILURE(scroll(-120, true));
    }
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_EQ(::GetFocus(), input);
    test::Type(L"C3");
    test::RunUntilIdle();
  }
  EXPECT_EQ(mgr->GetSendText(), L"B2C3B2C3");
}

namespace {

// The chat view as the presenter sees it, for looking at: our own line and
// notice (with a face between its texts), an assistant's and two viewers'
// lines (one name cut, one emoji without its picture), the buttons of the
// line under the pointer, a face in the input box and the new-message tip.
TEST_F(ChatViewTest, PictureOfTheChatView) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  view_.ShowOwnMessage(1, L"大家好，今天讲第三章");
  view_.ShowOwnMessage(7, L"请先预习~:a1~明天检查");
  test::RunUntilIdle();
  Receive("u4", "p1", "课件已经上传", R"({"na":"助教小王","role":"4"})");
  Receive("u9", "p2", "老师好\xF0\x9F\x98\x80", R"({"na":"abcdefgh","role":"3"})");
  Receive("u8", "p3", "听得很清楚 \xF0\x9F\xA6\x9C", R"({"na":"李同学","role":"3"})");
  ASSERT_EQ(Lines(), 5);
  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  mgr->SetInputFocus();
  mgr->InsertFace(12, view_.GetFacePath(12));
  test::Type(L"好的");
  // The pointer over the last line shows its mute and kick buttons.
  CRect recv;
  ::GetWindowRect(mgr->GetRecvEdit()->m_hWnd, &recv);
  test::MoveTo(POINT{recv.left + 150, recv.top + 255});
  test::Advance(50);
  test::RunUntilIdle();
  view_.ShowNewMessageTip(true);
  test::RunUntilIdle();

  CRect all;
  view_.GetWindowRect(&all);
  EXPECT_TRUE(hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() + "/chat_view.png"));
}

}  // namespace
