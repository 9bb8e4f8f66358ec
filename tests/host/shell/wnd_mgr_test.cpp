/*
 * Exercises the process-wide registry that lets threads look up the program's panes, first with
 * made-up pointers and then with real windows. Panes put themselves into their slots when they are
 * created, and a worker looks them up inside a reader scope, which holds back both the release of
 * the registry and the destruction of a pane. Later tests post heap-allocated replies to the panes
 * and check the state these leave behind. The last one calls the operation on a participant and
 * compares the chat view, the participant list and the requests that reached the fake service.
 */
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../chatpanel/chat_view_fixture.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocPanes.h"
#include "QNNavigationBarView.h"
#include "QNRecordView.h"
#include "QNStatusBarView.h"
#include "QNVideoView.h"
#include "WndMessages.h"
#include "host_fixture.h"
#include "winbase/codepage.h"

namespace {

using hosttest::HostTest;
using WndMgrTest = HostTest;

// A heap copy of a reply, as the result dispatch hands one over.
char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  // The extra byte copies the terminator too. The block comes from new[], so whoever takes the
  // pointer has to free it with delete[].
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// Every getter of the registry, as a value that says whether its slot is set.
std::vector<std::function<bool()>> AllGetters() {
  // The lambdas keep this pointer but read the slot on every call. After a release the list has to
  // be built anew, so that the instance is asked for again.
  CQNWndMgr* m = CQNWndMgr::GetInstance();
  return {[m] { return m->GetMainFrame() != nullptr; },
          [m] { return m->GetDocListView() != nullptr; },
          [m] { return m->GetTitleView() != nullptr; },
          [m] { return m->GetTitleBtnView() != nullptr; },
          [m] { return m->GetChatView() != nullptr; },
          [m] { return m->GetVideoView() != nullptr; },
          [m] { return m->GetDocThumbListView() != nullptr; },
          [m] { return m->GetDocMarkView() != nullptr; },
          [m] { return m->GetActorView() != nullptr; },
          [m] { return m->GetDocContentView() != nullptr; },
          [m] { return m->GetStatusBarView() != nullptr; },
          [m] { return m->GetNavigationBarView() != nullptr; },
          [m] { return m->GetVideoDocListView() != nullptr; },
          [m] { return m->GetRecordView() != nullptr; }};
}

// Makes a pointer that is non-null and different for each n, for example 14 gives address 224. No
// object lives there, so it may be stored and compared but never dereferenced.
template <class T>
T* Fake(uintptr_t n) {
  return reinterpret_cast<T*>(n * 16);
}

// Each slot gets its own number, so a value read back also tells which setter wrote it. The
// registry must be released before anything tries to use these panes.
void FillEverySlot(CQNWndMgr* m) {
  m->SetMainFrame(Fake<CMainFrame>(1));
  m->SetDocListView(Fake<CQNDocListView>(2));
  m->SetTitleView(Fake<CQNTitleView>(3));
  m->SetTitleBtnView(Fake<CQNTitleBtnView>(4));
  m->SetChatView(Fake<CQNChatView>(5));
  m->SetVideoView(Fake<CQNVideoView>(6));
  m->SetDocThumbListView(Fake<CQNDocThumbListView>(7));
  m->SetDocMarkView(Fake<CQNDocMarkView>(8));
  m->SetActorView(Fake<CQNActorView>(9));
  m->SetDocContentView(Fake<CQNDocContentView>(10));
  m->SetStatusBarView(Fake<CQNStatusBarView>(11));
  m->SetNavigationBarView(Fake<CQNNavigationBarView>(12));
  m->SetVideoDocListView(Fake<CQNVideoDocListView>(13));
  m->SetRecordView(Fake<CQNRecordView>(14));
}

TEST_F(WndMgrTest, OneRegistryForEveryThreadAndEmptyAfterRelease) {
  std::atomic<int> ready{0};
  std::vector<CQNWndMgr*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until all eight have arrived, so the first calls to
      // GetInstance happen as close together as possible.
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      seen[i] = CQNWndMgr::GetInstance();
    });
  for (auto& t : threads) t.join();
  // Eight equal pointers collapse to one element in the set; a second instance would make it two.
  EXPECT_EQ(std::set<CQNWndMgr*>(seen.begin(), seen.end()).size(), 1u);

  CQNWndMgr* m = CQNWndMgr::GetInstance();
  for (auto& set : AllGetters()) EXPECT_FALSE(set());
  FillEverySlot(m);
  // Non-null alone would not show a mix-up between slots, so the last and the first are compared
  // by value.
  EXPECT_EQ(m->GetRecordView(), Fake<CQNRecordView>(14));
  EXPECT_EQ(m->GetMainFrame(), Fake<CMainFrame>(1));
  for (auto& set : AllGetters()) EXPECT_TRUE(set());

  CQNWndMgr::ReleaseInstance();
  // AllGetters fetches the instance afresh here, because m may no longer be valid after the
  // release.
  for (auto& set : AllGetters()) EXPECT_FALSE(set());
}

// The worker holds a reader scope while it sends a message to a window of this thread. SendMessage
// returns only once this thread has handled it, so a release that waited without serving sent
// messages would deadlock.
TEST_F(WndMgrTest, ReleaseWaitsForAReaderThatSendsToTheGuiThread) {
  CQNStatusBarView bar;
  ASSERT_TRUE(bar.CreatePane(nullptr, 10003, CRect(0, 0, 200, 30), WS_POPUP));
  ASSERT_EQ(CQNWndMgr::GetInstance()->GetStatusBarView(), &bar);

  std::atomic<bool> inScope{false}, sent{false};
  std::thread worker([&] {
    CQNWndMgr::ReaderScope scope;
    CQNStatusBarView* found = CQNWndMgr::GetInstance()->GetStatusBarView();
    // Set only after the lookup, so the release below cannot empty the slot before the worker has
    // found the bar.
    inScope = true;
    // The GUI thread is inside the release by now or soon; it must serve this.
    if (found) ::SendMessageW(found->m_hWnd, WM_INTERFACE_TIMEOUT, 0, 1);
    sent = true;
  });
  while (!inScope) std::this_thread::yield();
  CQNWndMgr::ReleaseInstance();
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(bar.IsLinkDown(CQNStatusBarView::kLinkService));  // the time-out was handled
  EXPECT_EQ(CQNWndMgr::GetInstance()->GetStatusBarView(), nullptr);
  // A reader after the release finds nothing to use.
  CQNWndMgr::ReaderScope late;
  EXPECT_EQ(CQNWndMgr::GetInstance()->GetStatusBarView(), nullptr);
}

// For three kinds of pane, a reader finds the pane and keeps its scope open while this thread
// destroys it. The pane has to leave its slot first and then wait for the reader before its window
// goes.
TEST_F(WndMgrTest, APaneThatGoesWaitsForTheReadersThatFoundIt) {
  CQNWndMgr* m = CQNWndMgr::GetInstance();
  struct Case {
    const char* name;
    std::function<CWnd*()> make;  // a pane, created
    std::function<CWnd*()> found;
  };
  const CRect r(0, 0, 100, 30);
  const Case cases[] = {
      {"status bar",
       [r] {
         auto* p = new CQNStatusBarView;
         p->CreatePane(nullptr, 1, r, WS_POPUP);
         return p;
       },
       [m] { return m->GetStatusBarView(); }},
      {"navigation bar",
       [r] {
         auto* p = new CQNNavigationBarView;
         p->CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, r, nullptr, 0);
         return p;
       },
       [m] { return m->GetNavigationBarView(); }},
      {"video view",
       [r] {
         auto* p = new CQNVideoView;
         p->CreatePane(nullptr, 3, r, WS_POPUP);
         return p;
       },
       [m] { return m->GetVideoView(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWnd* pane = c.make();
    ASSERT_EQ(c.found(), pane);
    // A reader found the pane and holds on to it until the pane is gone
    // from its slot (or gone altogether): the pane is still whole then.
    std::atomic<bool> inScope{false}, deleted{false}, whole{false};
    std::thread reader([&] {
      CQNWndMgr::ReaderScope scope;
      CWnd* found = c.found();
      inScope = true;
      while (c.found() && !deleted) std::this_thread::yield();
      // Read after the slot was emptied but still inside the scope. It is true only if the window
      // handle has not been cleared by then.
      whole = found && found->m_hWnd != nullptr;
    });
    while (!inScope) std::this_thread::yield();
    pane->DestroyWindow();
    delete pane;
    // Lets the reader out of its loop even if the slot was never emptied, so that such an error
    // fails the checks instead of hanging the join.
    deleted = true;
    reader.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(c.found(), nullptr);
  }
}

TEST_F(WndMgrTest, PanesRegisterOnCreationAndFreeTheirPayloads) {
  CQNVideoView video;
  CQNDocListView docs;
  CQNActorView actors;
  CQNRecordView records;
  auto* content = new CQNDocContentView;  // deletes itself with its window
  CRect r(0, 0, 100, 100);
  ASSERT_TRUE(video.CreatePane(nullptr, 1, r, WS_POPUP));
  ASSERT_TRUE(docs.CreatePane(nullptr, 2, r, WS_POPUP));
  ASSERT_TRUE(actors.CreatePane(nullptr, 3, r, WS_POPUP));
  ASSERT_TRUE(records.CreatePane(nullptr, 4, r, WS_POPUP));
  ASSERT_TRUE(content->CreatePane(nullptr, 5, r, WS_POPUP));
  CQNWndMgr* m = CQNWndMgr::GetInstance();
  EXPECT_EQ(m->GetVideoView(), &video);
  EXPECT_EQ(m->GetDocListView(), &docs);
  EXPECT_EQ(m->GetActorView(), &actors);
  EXPECT_EQ(m->GetRecordView(), &records);
  EXPECT_EQ(m->GetDocContentView(), content);

  // Payload messages as the result dispatch posts them; the sanitizer's
  // leak check fails the test when a handler keeps one.
  auto copy = [](size_t n) { return new char[n](); };
  test::Spy replies(content->m_hWnd, {WM_DOC_MARKS_RESULT, WM_DOC_TURN_RESULT});
  test::Spy uploads(docs.m_hWnd, {WM_DOC_UPLOAD_RESULT_DOC, WM_DOC_UPLOAD_RESULT_PICTURE});
  video.PostMessage(WM_START_WEBCAST_SUCCESS);
  docs.PostMessage(WM_DOC_UPLOAD_RESULT_DOC, 0, LPARAM(copy(10240)));
  docs.PostMessage(WM_DOC_UPLOAD_RESULT_PICTURE, 0, LPARAM(copy(10240)));
  actors.PostMessage(WM_ACTORS_LIST_RESULT, WPARAM(copy(102400)), 0);
  actors.PostMessage(WM_ACTORS_LIST_RESULT, WPARAM(NewText("{\"memnum\":2,\"members\":[]}")), 0);
  records.PostMessage(WM_RECORD_LIST_RESULT, 0, LPARAM(copy(1024000)));
  records.PostMessage(WM_RECORD_LIST_RESULT, 0,
                      LPARAM(NewText("[{\"topic\":\"A\",\"starttime\":\"1\",\"roomid\":\"7\"}]")));
  content->PostMessage(WM_DOC_MARKS_RESULT, 3, LPARAM(copy(10240000)));
  content->PostMessage(WM_DOC_TURN_RESULT, 4, LPARAM(copy(10240)));
  // The messages above were only posted; their handlers run here, so the checks must come after
  // it.
  test::RunUntilIdle();
  EXPECT_TRUE(video.IsStartVideo());
  EXPECT_EQ(replies.Count(WM_DOC_MARKS_RESULT), 1u);
  EXPECT_EQ(replies.Count(WM_DOC_TURN_RESULT), 1u);
  // The count comes from "memnum": the reply says 2 although its member list is empty.
  EXPECT_EQ(actors.GetCountText(), L"在线人数: 2人");
  // Of the two replies only the second holds a record; the empty one adds none.
  EXPECT_EQ(records.GetRecords().size(), 1u);
  EXPECT_EQ(uploads.Count(WM_DOC_UPLOAD_RESULT_DOC) + uploads.Count(WM_DOC_UPLOAD_RESULT_PICTURE),
            2u);
  video.StopLiveVideo();
  EXPECT_FALSE(video.IsStartVideo());
  // The object is gone after this, so content must not be used again.
  content->DestroyWindow();
}

// One call and what it should cause. A null path means that no request is sent, and action is then
// null as well.
struct ActorCase {
  const wchar_t* uid;
  int type;
  bool op;
  const char* path;    // the request the service sees, or null
  const char* action;  // its "action"
  int muteState;       // -1 views untouched, else the mute both views show
};

// The operation of the first line button of `uid` in the chat view's
// message view: 0 mute, 2 unmute; -1 without one.
int MuteButtonOf(CQNChatView& chat, const std::wstring& uid) {
  SImRichEdit* edit = chatviewtest::MessageEditOf(chat);
  // A missing edit ends the loop at once. Lines without a matching child, or with one of another
  // type, give null from the cast and are passed over.
  for (int i = 0; edit && i < edit->GetContentCount(); ++i)
    if (auto* b = dynamic_cast<RichEditBkElement*>(edit->GetContent(i)->FindChildByUserId(uid)))
      return b->GetOpType();
  return -1;
}

TEST_F(WndMgrTest, OprationActorByUserIDSendsAndTellsTheViews) {
  ASSERT_TRUE(LogIn());
  auto dui = chatviewtest::MakeProgramDuiApp();
  CQNChatView chat;
  CQNActorView actors;
  ASSERT_TRUE(chat.CreateEx(0, nullptr, L"", WS_POPUP, CRect(0, 0, 300, 500), nullptr, 0));
  ASSERT_TRUE(actors.CreatePane(nullptr, 2, CRect(0, 0, 10, 10), WS_POPUP));
  // The participant list asks for the room's participants when it is made;
  // u7 and u8 are in it.
  ASSERT_TRUE(svc_.waitForRequests(1));
  // Drops the request made on creation, so that the count of sent requests below starts at zero.
  svc_.clearRequests();
  actors.CallBackGetActorsList(NewText(
      "{\"memnum\":2,\"members\":[{\"uid\":\"u7\",\"name\":\"A\"},{\"uid\":\"u8\",\"name\":\"B\"}]}"));
  // A viewer's line with its mute button.
  ChatMsgInfo line;
  line.uid = L"u7";
  line.nickname = L"Viewer";
  line.msgId = L"m1";
  line.text = L"hello";
  line.msgType = 1;
  line.role = 3;
  chat.GetRichEidtMgr()->AddMsgToLocal(line);
  ASSERT_EQ(MuteButtonOf(chat, L"u7"), 0);

  // Types 2 and 4 go to the mute address, 3 and 5 to the kick address; 0, 1, 6 and an empty uid
  // send nothing. The rows build on each other: u7 is unmuted again before the kick rows expect
  // nobody to be muted.
  const ActorCase cases[] = {
      {L"u7", 0, true, nullptr, nullptr, -1},
      {L"u7", 1, true, nullptr, nullptr, -1},
      {L"u7", 6, true, nullptr, nullptr, -1},
      {L"", 2, true, nullptr, nullptr, -1},
      {L"u7", 2, false, "/lb/part/mute", "mute", 1},
      {L"u7", 4, false, "/lb/part/mute", "unmute", 0},
      {L"u8", 3, true, "/lb/part/kick", "kick", -1},
      {L"u8", 5, false, "/lb/part/kick", "unkick", -1},
  };
  size_t sent = 0;
  for (const ActorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // Taken before the call, so that rows which should leave the views alone can be compared with
    // it. It looks at u7 even when the row is about u8.
    const int before = MuteButtonOf(chat, L"u7");
    OprationActorByUserID(c.uid, c.type, c.op);
    if (c.muteState >= 0) {
      // Both views know at once, before the service has answered.
      EXPECT_EQ(MuteButtonOf(chat, c.uid), c.muteState == 1 ? 2 : 0);
      EXPECT_EQ(actors.IsActorMuted(c.uid), c.muteState == 1);
    } else {
      EXPECT_FALSE(actors.IsActorMuted(c.uid));
      EXPECT_EQ(MuteButtonOf(chat, L"u7"), before);
    }
    if (!c.path) continue;
    // Waits for the running total, since requests are not cleared between rows; the fourth sending
    // row waits for 4.
    ASSERT_TRUE(svc_.waitForRequests(++sent));
    testsupport::RecordedRequest r = svc_.last();
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.params["uid"], winbase::WideToUtf8(c.uid));
    EXPECT_EQ(r.params["action"], c.action);
  }
  // The cases that send nothing sent nothing.
  EXPECT_EQ(svc_.requests().size(), sent);
}

}  // namespace
