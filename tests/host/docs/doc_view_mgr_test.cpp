// The document view manager: the show and delete messages with their id
// copies, and the pushed document actions and marks with the rules that
// decide who may do what (also once over a real broker).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildView.h"
#include "DocMessages.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocPanes.h"
#include "RoomGate.h"
#include "docs_fixture.h"
#include "mqtt_broker.h"
#include "test_helpers.h"

namespace {

// The four document panes as the registry holds them.
class DocPanesTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    top_.CreatePane(nullptr, 0, CRect(0, 0, 400, 300), WS_POPUP);
    list_.CreatePane(&top_, 1, CRect(0, 0, 10, 10));
    page_->CreatePane(&top_, 2, CRect(0, 0, 10, 10));  // deletes itself with its window
    thumbs_.CreatePane(&top_, 3, CRect(0, 0, 10, 10));
    marks_.CreatePane(&top_, 4, CRect(0, 0, 10, 10));
    SetRoomAssistantQuery([](const std::string& uid) { return uid == "ass"; });
  }
  void TearDown() override {
    top_.DestroyWindow();
    DocsTest::TearDown();
  }
  // As the shell calls them: on the long-push thread.
  static void Pushed(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
    test::RunUntilIdle();
  }

  CFlatColorPane top_{RGB(0, 0, 0)};
  CQNDocListView list_;
  CQNDocContentView* page_ = new CQNDocContentView;
  CQNDocThumbListView thumbs_;
  CQNDocMarkView marks_;
};

TEST_F(DocPanesTest, ShowFlagsAddUp) {
  struct Case {
    bool toAll, toContentAndMark, toContentAndThumbs;
    size_t page, thumbs, marks;
  };
  const Case cases[] = {
      {true, false, false, 1, 1, 1}, {false, true, false, 1, 0, 1}, {false, false, true, 1, 1, 0},
      {true, false, true, 2, 2, 1},  {true, true, true, 3, 2, 2},   {false, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    test::Spy shown(page_->m_hWnd, {WM_DOC_SHOW_CONTENT});
    test::Spy thumbs(thumbs_.m_hWnd, {WM_DOC_SHOW_THUMBNAIL});
    test::Spy marks(marks_.m_hWnd, {WM_DOC_MARK_SHOW_DOC});
    char docid[] = "d1";
    CQNDocViewMgr::GetInstance()->PostShowDocContent(docid, c.toAll, c.toContentAndMark,
                                                     c.toContentAndThumbs);
    docid[0] = 'x';  // each message carries its own copy
    test::RunUntilIdle();
    EXPECT_EQ(shown.Count(WM_DOC_SHOW_CONTENT), c.page);
    EXPECT_EQ(thumbs.Count(WM_DOC_SHOW_THUMBNAIL), c.thumbs);
    EXPECT_EQ(marks.Count(WM_DOC_MARK_SHOW_DOC), c.marks);
    if (c.marks) {
      EXPECT_STREQ(marks_.GetMarkDocId(), "d1");
    }
    if (c.thumbs) {
      EXPECT_STREQ(thumbs_.GetCurrentDocId(), "d1");
    }
  }
}

TEST_F(DocPanesTest, DeleteAndZoomReachOnlyPanesThatExist) {
  test::Spy deleted(page_->m_hWnd, {WM_DOC_DELETE_CONTENT});
  test::Spy thumbsDeleted(thumbs_.m_hWnd, {WM_DOC_DELETE_THUMBNAIL});
  CQNDocViewMgr::GetInstance()->PostDeleteDocContent("d1");
  test::RunUntilIdle();
  EXPECT_EQ(deleted.Count(WM_DOC_DELETE_CONTENT), 1u);
  EXPECT_EQ(thumbsDeleted.Count(WM_DOC_DELETE_THUMBNAIL), 1u);

  // No thumbnail list: one post, one copy (LeakSanitizer counts the rest).
  CQNWndMgr::GetInstance()->SetDocThumbListView(nullptr);
  test::Spy spy(page_->m_hWnd, {WM_DOC_DELETE_CONTENT});
  CQNDocViewMgr::GetInstance()->PostDeleteDocContent("d2");
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_DOC_DELETE_CONTENT), 1u);
  EXPECT_EQ(thumbsDeleted.Count(WM_DOC_DELETE_THUMBNAIL), 1u);

  CQNDocViewMgr::GetInstance()->SetZoomScale(1.5);
  EXPECT_TRUE(page_->IsFixedZoom());
  EXPECT_DOUBLE_EQ(page_->GetZoomFactor(), 1.5);
}

TEST_F(DocPanesTest, CopiesForPanesThatGoAreFreed) {
  // Queued, then the pane goes before it handles them.
  test::Spy marks(marks_.m_hWnd, {WM_DOC_MARK_SHOW_DOC});
  CQNDocViewMgr::GetInstance()->PostShowDocContent("d1", true, false, false);
  std::thread([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg("{\"wbid\":\"d1\"}", "peer");
  }).join();
  thumbs_.DestroyWindow();
  page_->DestroyWindow();
  EXPECT_FALSE(doccopy::PostDocId(&thumbs_, WM_DOC_SHOW_THUMBNAIL, "d1"));
  // A pane whose window is already gone takes nothing.
  CQNDocViewMgr::GetInstance()->PostShowDocContent("d1", true, false, false);
  CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg("{\"wbid\":\"d1\"}", "peer");
  test::RunUntilIdle();
  EXPECT_EQ(CQNWndMgr::GetInstance()->GetDocContentView(), nullptr);
  EXPECT_EQ(marks.Count(WM_DOC_MARK_SHOW_DOC), 2u);
  // A call posted to a window that goes is destroyed unrun; to one that is
  // gone it is refused.
  auto held = std::make_shared<int>(1);
  CFlatColorPane other(RGB(0, 0, 0));
  other.CreatePane(nullptr, 0, CRect(0, 0, 1, 1), WS_POPUP);
  bool ran = false;
  ASSERT_TRUE(PostCall(other.m_hWnd, [held, &ran] { ran = true; }));
  EXPECT_EQ(held.use_count(), 2);
  HWND gone = other.m_hWnd;
  other.DestroyWindow();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(PostCall(gone, [held, &ran] { ran = true; }));
  EXPECT_EQ(held.use_count(), 1);
  test::RunUntilIdle();
  EXPECT_FALSE(ran);
}

TEST_F(DocPanesTest, PushedActionRules) {
  ListDoc("d1", 3);
  enum Sender { kAssistant, kViewer, kUnlisted, kService };
  const char* const senders[] = {"ass", "viewer", "stranger", "1000"};
  struct Case {
    const char* action;
    const char* docid;
    const char* page;
    std::vector<std::string> byTheSender;  // what the panes are asked
    bool serviceOnly;                      // from the service's own sender alone (its
                                           // conversion report), else an assistant's
    bool makesCurrent;                     // the list's current document becomes d1
    int turnsTo = 0;                       // the page the toolbar and the record turn to
  };
  const Case cases[] = {
      {"open", "d1", "", {"list: shared by the assistant"}, false, true},
      {"close", "d1", "", {"list: WM_DOC_SHARE_CLOSED"}, false, true},
      {"change", "d1", "2", {}, false, true, 2},
      {"change", "d1", "4", {}, false, false},
      {"change", "d1", "0", {}, false, false},
      {"finish", "d1", "", {"list: WM_DOC_TRANSFORM_SUCCESS"}, true, false},
      {"delete", "d1", "", {}, false, false},
      // An unknown document changes nothing, whoever sends it.
      {"open", "zz", "", {}, false, false},
      {"close", "zz", "", {}, false, false},
      {"change", "zz", "1", {}, false, false},
      {"finish", "zz", "", {}, false, false},
  };
  for (const Case& c : cases)
    for (int sender : {kAssistant, kViewer, kUnlisted, kService}) {
      SCOPED_TRACE(std::string(c.action) + " " + c.docid + " page " + c.page + " from " +
                   senders[sender]);
      list_.SetCurrentDocId("");
      ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc("d1");
      ShareDocInfo* d1 = doc;
      doc->currentPage = 1;
      doc->isSharing = doc->remoteDriven = 0;
      marks_.ResetPageInfo();
      test::Spy thumbs(thumbs_.m_hWnd, {WM_DOC_SHOW_THUMBNAIL});
      test::Spy spy(list_.m_hWnd, {WM_DOC_SHARE_CLOSED, WM_DOC_TRANSFORM_SUCCESS});
      FlatMap action = {{"ptype", "2"},
                        {"action", c.action},
                        {"docid", c.docid},
                        {"page", c.page},
                        {"result", "1"}};
      Pushed([&] { CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(action, senders[sender]); });
      const bool applies = sender == (c.serviceOnly ? kService : kAssistant);
      // What the list was told, and what the mark toolbar was handed.
      std::vector<std::string> told;
      if (d1->isSharing && d1->remoteDriven) told.push_back("list: shared by the assistant");
      if (spy.Count(WM_DOC_SHARE_CLOSED)) told.push_back("list: WM_DOC_SHARE_CLOSED");
      if (spy.Count(WM_DOC_TRANSFORM_SUCCESS)) told.push_back("list: WM_DOC_TRANSFORM_SUCCESS");
      EXPECT_EQ(told, applies ? c.byTheSender : std::vector<std::string>());
      EXPECT_STREQ(list_.GetCurrentDocId(), applies && c.makesCurrent ? "d1" : "");
      // A turn reaches the toolbar, the record (as driven from outside) and
      // the thumbnails, on the GUI thread; an assistant's open drives the
      // document from outside too.
      const bool turns = applies && c.turnsTo > 0;
      const bool opened = applies && c.makesCurrent && std::string(c.action) == "open";
      EXPECT_EQ(marks_.GetCurrentPage(), turns ? c.turnsTo : 1);
      EXPECT_EQ(doc->currentPage, turns ? c.turnsTo : 1);
      EXPECT_EQ(doc->remoteDriven, turns || opened ? 1 : 0);
      EXPECT_EQ(thumbs.Count(WM_DOC_SHOW_THUMBNAIL), turns ? 1u : 0u);
    }
}

TEST_F(DocPanesTest, NobodyIsAnAssistantUntilTheListSaysSo) {
  ListDoc("d1");
  SetRoomAssistantQuery(nullptr);
  test::Spy spy(list_.m_hWnd, {WM_DOC_SHARE_CLOSED});
  Pushed([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDocMsg({{"action", "close"}, {"docid", "d1"}}, "ass");
  });
  EXPECT_EQ(spy.Count(WM_DOC_SHARE_CLOSED), 0u);
  EXPECT_FALSE(IsRoomAssistant(""));
}

TEST_F(DocPanesTest, ReceivedMarksNeedAListedPage) {
  ListDoc("d1", 3);
  struct Case {
    const char* text;
    bool accepted;
  };
  // Pages 1, 3 and (beyond the page count) 4 have canvases.
  for (int page : {1, 3, 4}) {
    CQNShareDocMgr::GetInstance()->FindDoc("d1")->currentPage = page;
    doccopy::PostDocId(page_, WM_DOC_SHOW_CONTENT, "d1");
    test::RunUntilIdle();
  }
  auto marks = [this](int page) {
    CCanvasStatic* canvas = page_->FindCanvas("d1", page);
    return canvas ? canvas->MarkCount() : size_t(0);
  };
  ASSERT_NE(page_->FindCanvas("d1", 4), nullptr);
  const std::string line =
      "\"sktype\":\"1\",\"type\":\"line\",\"x1\":\"1\",\"y1\":\"1\",\"x2\":\"5\","
      "\"y2\":\"5\"}";
  const Case cases[] = {
      {"{\"wbid\":\"d1\",\"pagenum\":\"1\",\"id\":\"a\",", true},
      {"{\"wbid\":\"d1\",\"pagenum\":\"3\",\"id\":\"b\",", true},
      {"{\"wbid\":\"d1\",\"pagenum\":\"4\",\"id\":\"c\",", false},
      {"{\"wbid\":\"d1\",\"pagenum\":\"0\",\"id\":\"d\",", false},
      {"{\"wbid\":\"../d1\",\"pagenum\":\"1\",\"id\":\"e\",", false},
      {"{\"pagenum\":\"1\",\"id\":\"f\",", false},
  };
  for (const Case& c : cases) {
    const size_t before = marks(1) + marks(3) + marks(4);
    const std::string text = c.text + line;
    Pushed([&] { CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(text.c_str(), "peer"); });
    EXPECT_EQ(marks(1) + marks(3) + marks(4), before + (c.accepted ? 1 : 0)) << c.text;
  }
  EXPECT_EQ(marks(4), 0u);
  const size_t before = marks(1) + marks(3);
  Pushed([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg("", "peer");
    CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(nullptr, "peer");
  });
  EXPECT_EQ(marks(1) + marks(3), before);
}

// ---- a member's flood ----

// 300,000 actions of the assistant's, pushed faster than any hand turns
// pages, cost the GUI thread no more than its budget: what is beyond it is
// refused (and counted) on the long-push thread, so no more closures are
// ever queued; a viewer's flood is refused there whole. Another member's
// action during the flood still goes through. The room's traffic holds half
// the GUI thread's queue at most.
TEST_F(DocPanesTest, AFloodOfActionsIsHeldToItsSendersBudgetBeforeItIsQueued) {
  ListDoc("d1");
  SetRoomAssistantQuery([](const std::string& uid) { return uid == "ass" || uid == "ass2"; });
  const CQNDocViewMgr::RoomTraffic before = CQNDocViewMgr::Traffic();
  test::Spy closed(list_.m_hWnd, {WM_DOC_SHARE_CLOSED});
  constexpr size_t kFlood = 300000;
  std::thread([] {
    const FlatMap close = {{"ptype", "2"}, {"action", "close"}, {"docid", "d1"}};
    for (size_t i = 0; i < kFlood; ++i) {
      CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(close, "ass");
      if (i % 1000 == 0) CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(close, "viewer");
      if (i == kFlood / 2) CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(close, "ass2");
    }
  }).join();
  CQNDocViewMgr::RoomTraffic after = CQNDocViewMgr::Traffic();
  EXPECT_LE(after.actionsQueuedPeak, 31u);
  EXPECT_EQ(after.actionsQueued, 31u);
  EXPECT_EQ(after.actionsRefused - before.actionsRefused, kFlood - 30);
  test::RunUntilIdle();
  EXPECT_EQ(closed.Count(WM_DOC_SHARE_CLOSED), 31u);
  EXPECT_EQ(CQNDocViewMgr::Traffic().actionsQueued, 0u);

  // A second on, the assistant's budget has room for ten more; with the
  // GUI thread's queue half full of other posts, the room's traffic waits
  // outside it.
  test::Advance(1000);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(list_.PostMessage(WM_NULL));
  Pushed([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDocMsg({{"action", "close"}, {"docid", "d1"}}, "ass");
  });
  EXPECT_EQ(CQNDocViewMgr::Traffic().laneRefused - before.laneRefused, 1u);
  EXPECT_EQ(closed.Count(WM_DOC_SHARE_CLOSED), 31u);
  Pushed([] {
    CQNDocViewMgr::GetInstance()->RecvCustomDocMsg({{"action", "close"}, {"docid", "d1"}}, "ass");
  });
  EXPECT_EQ(closed.Count(WM_DOC_SHARE_CLOSED), 32u);
}

// The same 3,000 marks of 72 KB, each from another sender: the whole room
// is held to its budget (eight senders' worth) as one sender is to its own,
// and the table of senders the budget remembers stays within its bound.
TEST_F(DocPanesTest, ManySendersTogetherAreHeldToTheRoomsBudget) {
  CQNDocViewMgr::ForgetMarkBudgets();
  const CQNDocViewMgr::RoomTraffic before = CQNDocViewMgr::Traffic();
  constexpr size_t kMark = 72 * 1024, kSenders = 3000;
  size_t taken = 0;
  for (size_t i = 0; i < kSenders; ++i)
    taken += CQNDocViewMgr::TakeMarkBudget("member-" + std::to_string(i), kMark) ? 1 : 0;
  // Eight senders' burst of 320 KB.
  EXPECT_EQ(taken, 8 * 320 * 1024 / kMark);
  const CQNDocViewMgr::RoomTraffic after = CQNDocViewMgr::Traffic();
  EXPECT_EQ(after.marksRefused - before.marksRefused, kSenders - taken);
  EXPECT_LE(after.sendersKept, 1024u);
  // A second on, the room has a second's worth more.
  const size_t left = 8 * 320 * 1024 - taken * kMark;
  test::Advance(1000);
  taken = 0;
  for (size_t i = 0; i < 100; ++i)
    taken += CQNDocViewMgr::TakeMarkBudget("later-" + std::to_string(i), kMark) ? 1 : 0;
  EXPECT_EQ(taken, (left + 8 * 64 * 1024) / kMark);
  CQNDocViewMgr::ForgetMarkBudgets();
}

// A member's first refusal, then 9,999 more of each kind the panes refuse
// (beyond its budget too): the first is written, the rest wait for the
// member's next second and its line counts them; another member's refusal
// is written beside them.
TEST_F(DocPanesTest, AMembersRefusalsAreLoggedAtTheGatesRate) {
  ListDoc("d1", 3);
  CQNShareDocMgr::GetInstance()->FindDoc("d1")->currentPage = 1;
  doccopy::PostDocId(page_, WM_DOC_SHOW_CONTENT, "d1");
  test::RunUntilIdle();
  CCanvasStatic* canvas = page_->FindCanvas("d1", 1);
  ASSERT_NE(canvas, nullptr);
  const FlatMap held = {{"sktype", "1"}, {"type", "line"}, {"id", "held"}, {"x1", "1"},
                        {"y1", "1"},     {"x2", "9"},      {"y2", "9"}};
  canvas->OpRecvMark(held, "ass");
  auto turn = [](int n) -> FlatMap {
    return {{"action", "change"}, {"docid", "unlisted" + std::to_string(n)}, {"page", "1"}};
  };
  struct Case {
    std::string first;                // what the first refusal says
    std::function<void(int)> refuse;  // the n-th push refused
  };
  const Case cases[] = {
      {"docid unlisted0 is not listed, from ass",
       [&](int n) { CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(turn(n), "ass"); }},
      {"page 9 of d1, from ass",
       [&](int) {
         CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(
             {{"action", "change"}, {"docid", "d1"}, {"page", "9"}}, "ass");
       }},
      {"OpRecvMark refused: delete from viewer",
       [&](int n) {
         canvas->OpRecvMark({{"sktype", "3"}, {"id", "x" + std::to_string(n)}}, "viewer");
       }},
      {"OpRecvMark refused: clear from viewer",
       [&](int) {
         canvas->OpRecvMark({{"sktype", "0"}}, "viewer");
       }},
      {"mark held from viewer refused: the id is another's",
       [&](int) { canvas->OpRecvMark(held, "viewer"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    roomgate::ForgetSenders();
    CQNDocViewMgr::ForgetMarkBudgets();
    docstest::LogSince log;
    Pushed([&] { c.refuse(0); });
    ASSERT_EQ(log.Count(c.first), 1u);
    const size_t lines = log.Count("RoomGate"),
                 another = log.Count("another's refusal (0 more left out before)");
    Pushed([&] {
      for (int n = 1; n < 10000; ++n) c.refuse(n);
      roomgate::Refuse("another", "another's refusal");
    });
    EXPECT_EQ(log.Count("another's refusal (0 more left out before)"), another + 1);
    EXPECT_EQ(log.Count("RoomGate"), lines + 1);
    test::Advance(1000);
    Pushed([&] { c.refuse(0); });
    EXPECT_EQ(log.Count(c.first + " (9999 more left out before)"), 1u);
  }
}

// ---- over the broker ----

// Just enough MQTT 3.1.1 to publish at QoS 0 on a loopback broker.
class Publisher {
 public:
  explicit Publisher(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string id = "doc-test-publisher";
    std::string body = std::string("\0\4MQTT\4\2\0\x3c", 10);
    body += char(0), body += char(id.size()), body += id;
    Send(0x10, body);
    unsigned char ack[4] = {};
    connected_ = ::recv(fd_, ack, 4, MSG_WAITALL) == 4 && ack[0] == 0x20 && ack[3] == 0;
  }
  ~Publisher() {
    if (connected_) Send(0xE0, "");
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void Publish(const std::string& topic, const std::string& payload) {
    std::string body;
    body += char(topic.size() >> 8), body += char(topic.size() & 0xFF), body += topic;
    Send(0x30, body + payload);
  }

 private:
  void Send(unsigned char type, const std::string& body) {
    std::string packet(1, char(type));
    size_t n = body.size();
    do {
      unsigned char digit = n % 128;
      n /= 128;
      packet += char(n ? digit | 0x80 : digit);
    } while (n);
    packet += body;
    (void)!::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
  }
  int fd_ = -1;
  bool connected_ = false;
};

std::string Envelope(const std::string& src, const std::string& docid,
                     const std::string& action = "close", const std::string& page = "") {
  const std::string content = "{\\\"ptype\\\":\\\"2\\\",\\\"action\\\":\\\"" + action +
                              "\\\",\\\"page\\\":\\\"" + page +
                              "\\\",\\\"hasstroke\\\":\\\"1\\\","
                              "\\\"docid\\\":\\\"" +
                              docid + "\\\"}";
  return "{\"errcode\":0,\"result\":{\"msg\":[{\"ptype\":\"0\",\"src\":\"" + src +
         "\",\"content\":\"" + content + "\"}]}}";
}

TEST_F(DocPanesTest, AnAssistantsCloseAndAPageChangeOverTheBroker) {
  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  testsupport::ScopedOnlineState online(true);
  testsupport::ServiceAccount account;
  account.lps = broker.address();
  ASSERT_TRUE(LogIn(account));
  COstrel::SetReceivedCustomUserMsg(ReceivedCustomUserMsg);
  // The list clears the sharing state of the document a close names.
  ListDoc("d1")->isSharing = 1;
  ListDoc("d2", 3)->isSharing = 1;
  Publisher pub(broker.port());
  ASSERT_TRUE(pub.connected());
  // The session subscribes some time after it connects: publish them until
  // the assistant's close comes through. The viewer's close and page change
  // go first on the same connection, so they have arrived (and been refused)
  // by then.
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    pub.Publish("u1_r1", Envelope("viewer", "d2"));
    pub.Publish("u1_r1", Envelope("viewer", "d2", "change", "3"));
    pub.Publish("u1_r1", Envelope("ass", "d1"));
    test::Advance(100);  // the service core's timers run on the virtual clock
    arrived = test::PumpUntil(
        [] { return CQNShareDocMgr::GetInstance()->FindDoc("d1")->isSharing == 0; }, 50);
  }
  ASSERT_TRUE(arrived);
  ShareDocInfo* d2 = CQNShareDocMgr::GetInstance()->FindDoc("d2");
  EXPECT_EQ(d2->isSharing, 1);
  EXPECT_STRNE(list_.GetCurrentDocId(), "d2");
  EXPECT_EQ(d2->remoteDriven, 0);
  EXPECT_NE(page_->GetCurrentPage(), 3);

  // The assistant's page change turns the toolbar, the page view and the
  // strip, and marks the page as driven from outside.
  // The session reads its connection on a timer of the virtual clock: the
  // clock moves on until the change shows (published again meanwhile, as the
  // close above).
  bool turned = false;
  for (int i = 0; i < 200 && !turned; ++i) {
    pub.Publish("u1_r1", Envelope("ass", "d2", "change", "2"));
    test::Advance(100);
    turned = test::PumpUntil([&] { return page_->GetCurrentPage() == 2; }, 100);
  }
  ASSERT_TRUE(turned);
  EXPECT_EQ(marks_.GetCurrentPage(), 2);
  EXPECT_EQ(thumbs_.GetSelectedIndex(), 1);
  EXPECT_STREQ(page_->GetCurrentDocId(), "d2");
  EXPECT_EQ(d2->currentPage, 2);
  EXPECT_EQ(d2->remoteDriven, 1);
  EXPECT_EQ(d2->hasServerMarks, 0);  // the page view took it when it showed the page
  COstrel::SetReceivedCustomUserMsg(nullptr);
  COstrel::unInit();
  test::RunUntilIdle();
}

}  // namespace
