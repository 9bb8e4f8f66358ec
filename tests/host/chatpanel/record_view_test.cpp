// The past-broadcast list in the main window: the lines a reply gives, texts
// carried as they are, the download and play buttons against the fake
// service, and its picture: record_view.png.
#include <json/json.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../shell/frame_fixture.h"
#include "ChatUiClasses.h"
#include "DuiApp.h"
#include "QNRecordView.h"
#include "QNWndMgr.h"
#include "richedit/RichEditEvents.h"
#include "richedit/RichEditObj.h"
#include "richedit/SImRichEdit.h"
#include "service_routes.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/shellapi.h"

namespace {

using hosttest::OperatorService;
using hosttest::OutputFolder;

// Drives the main window's list of past broadcasts with the reply messages and control events it
// answers to, then checks the lines, tooltips, shell opens and service requests that follow. A
// test turns its records into JSON with Reply, and Deliver sends that text to the view and runs
// the message loop until idle. The rich edit's contents are then read through Objects and
// LineText, and ClickButton hands a click straight to the control. Opens go to a process-wide
// record and requests to the shared fake service, so tests clear these, or note a starting count,
// before they judge a step.
char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// The message view's layout as the record list uses it.
constexpr char kLayout[] = R"(<SOUI size="300,500" appWnd="0">
  <root colorBkgnd="#262B30">
    <imrichedit name="re-message" pos="0,0,-0,-0" readOnly="1" vscrollBar="1" inset="0,0,0,0"
                font="size:12" colorText="#ffffff"/>
  </root>
</SOUI>)";

// What the tooltip was given last.
struct TipText : SRTTipCtrl {
  static CString Of(SRTTipCtrl& tip) { return static_cast<TipText&>(tip).m_strText; }
};

// The room ends up as the line's message id and as part of the addresses the buttons use; the
// start stays plain text, so a test may give "1" instead of a real time.
struct Record {
  std::string topic, start, room;
};

std::string Reply(const std::vector<Record>& records) {
  Json::Value list(Json::arrayValue);
  for (const Record& r : records) {
    Json::Value o(Json::objectValue);
    o["topic"] = r.topic;
    o["starttime"] = r.start;
    o["roomid"] = r.room;
    list.append(o);
  }
  return testsupport::Compact(list);
}

// Sets up a frame over a temporary resource folder and borrows the record view and its rich edit
// from it. Both pointers are good until the frame is taken down.
class RecordViewTest : public hosttest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The process id keeps parallel runs apart, and the counter keeps successive tests of one
    // process apart.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("records_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_ / "layout");
    // The stream is a temporary that closes at the end of this statement, so the layout is
    // complete on disk before the resource provider is asked for it.
    std::ofstream(folder_ / "layout" / "XML_MAINWND.xml") << kLayout;
    dui_ = std::make_unique<dui::SApplication>(nullptr, L"RECORDTEST");
    RegisterChatUiClasses(dui_.get());
    dui_->AddResProvider(std::make_unique<dui::SFolderResProvider>(folder_.string()));
    // Must be on before a button is clicked, so that opens are noted for ShellOpens instead of
    // being launched. TearDown switches it off because it outlives the fixture.
    winbase::SetLaunchRecordOnly(true);
    winbase::ClearShellOpens();
    // The application, its classes and its resources have to stand before the frame, whose windows
    // are built from them.
    MakeFrame();
    view_ = CQNWndMgr::GetInstance()->GetRecordView();
    // A failed assertion here skips the test body, though TearDown still runs and cleans up.
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->GetRecordEdit(), nullptr);
    edit_ = view_->GetRecordEdit()->GetRichEdit();
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override {
    // The windows go first, while the application they use is still there; the folder goes last,
    // after the provider that reads from it.
    FrameTest::TearDown();
    dui_.reset();
    winbase::SetLaunchRecordOnly(false);
    std::filesystem::remove_all(folder_);
  }
  void Deliver(const std::string& reply) {
    // Nothing in the test frees the copied text: it goes over to the view with the message.
    // SendMessage returns after the view has handled it, and the loop then runs whatever the view
    // queued.
    view_->SendMessage(WM_RECORD_LIST_RESULT, 0, LPARAM(NewText(reply)));
    test::RunUntilIdle();
  }
  // The objects of line `i` of a kind, depth first.
  template <class T>
  std::vector<T*> Objects(int i) {
    // Children are pushed last to first, so the first child is popped first and the result is in
    // document order. That is why index 0 is the download button and index 1 the play button. A
    // null content gives an empty list.
    std::vector<T*> out;
    std::vector<RichEditObj*> todo{edit_->GetContent(i)};
    while (!todo.empty()) {
      RichEditObj* o = todo.back();
      todo.pop_back();
      if (!o) continue;
      if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
      for (RichEditObj* c = o->GetLastChild(); c; c = c->GetPrev()) todo.push_back(c);
    }
    return out;
  }
  // Paragraph breaks read back as a single \r. The line has to exist, so tests check the content
  // count before they ask.
  std::wstring LineText(int i) {
    std::wstring t;
    RichEditContent* c = edit_->GetContent(i);
    edit_->GetTextRange(CHARRANGE{c->GetCharStart(), c->GetCharEnd()}, &t);
    return t;
  }
  // Line `i`'s button for the action, clicked as the control reports it.
  void ClickButton(int i, const wchar_t* action) {
    // The action is the button's user id. The first match gets the event and ends the search; a
    // missing button fails the test without stopping it.
    for (RichEditBkElement* b : Objects<RichEditBkElement>(i))
      if (b->GetUserId() == action) {
        EventRichEditObj evt(edit_);
        evt.obj = b;
        evt.code = NOTIFY_BKELE_CLICKED;
        view_->GetRecordEdit()->OnRecordLinkEvent(&evt);
        return;
      }
    ADD_FAILURE() << "no button";
  }
  // Opens that were refused are left out. A test that wants no attempt at all looks at ShellOpens
  // itself.
  std::vector<std::wstring> Opened() {
    std::vector<std::wstring> files;
    for (const winbase::ShellOpen& o : winbase::ShellOpens())
      if (o.allowed) files.push_back(o.file);
    return files;
  }
  size_t WatchRequests() { return OperatorService().requestsTo("/live/getOneWh").size(); }

  std::filesystem::path folder_;
  static inline int counter_ = 0;
  std::unique_ptr<dui::SApplication> dui_;
  CQNRecordView* view_ = nullptr;
  SImRichEdit* edit_ = nullptr;
};

TEST_F(RecordViewTest, NewestFirstWithTheTimeBeforeItsFraction) {
  Deliver(Reply({{"A", "2017-05-02 10:00:00.0", "7"}, {"B", "2017-05-03 09:30:00", "8"}}));
  ASSERT_EQ(edit_->GetContentCount(), 2);
  EXPECT_EQ(edit_->GetContent(0)->GetMsgId(), L"8");
  EXPECT_EQ(edit_->GetContent(1)->GetMsgId(), L"7");
  // Nineteen dashes, as many as "2017-05-03 09:30:00" has characters.
  const std::wstring dashes(19, L'\u2014');
  EXPECT_EQ(LineText(0), L"B\r2017-05-03 09:30:00\r" + dashes + L"\r");
  EXPECT_EQ(LineText(1), L"A\r2017-05-02 10:00:00\r" + dashes + L"\r");
  ASSERT_EQ(view_->GetRecords().size(), 2u);
  EXPECT_EQ(view_->GetRecords()[1].startTime, L"2017-05-02 10:00:00");
  std::vector<std::wstring> buttons;
  for (RichEditBkElement* b : Objects<RichEditBkElement>(0))
    buttons.push_back(b->GetUserId() + L"@" + b->GetMsgId());
  EXPECT_EQ(buttons, (std::vector<std::wstring>{L"down@8", L"play@8"}));

  // Both buttons sit on the time's line, 60 pixels apart.
  RichEditBkElement* down = Objects<RichEditBkElement>(0)[0];
  RichEditBkElement* play = Objects<RichEditBkElement>(0)[1];
  EXPECT_EQ(play->GetRect().left - down->GetRect().left, 60);
  // Buttons 48 wide at a step of 60 leave 12 pixels between them.
  EXPECT_EQ(down->GetRect().right - down->GetRect().left, 48);
  EXPECT_EQ(down->GetRect().bottom - down->GetRect().top, 11);

  // An empty reply keeps the list; one that is no JSON empties it.
  view_->SendMessage(WM_RECORD_LIST_RESULT, 0, 0);
  // Unlike the null sent just before, this is a valid pointer to a lone terminator; both must
  // leave the two lines standing.
  Deliver("");
  EXPECT_EQ(edit_->GetContentCount(), 2);
  view_->ShowWindow(SW_SHOW);
  view_->BringWindowToTop();
  test::RunUntilIdle();
  // Taken while the two lines are still there, since the next reply empties the list.
  EXPECT_TRUE(test::Snapshot(view_->m_hWnd).SavePng(OutputFolder() + "/record_view.png"));
  Deliver("not json");
  EXPECT_EQ(edit_->GetContentCount(), 0);
  EXPECT_TRUE(view_->GetRecords().empty());
}

TEST_F(RecordViewTest, TopicsAreCarriedAsTheyAre) {
  const std::string odd = "$(x) \"引号\" <b> & 'a'";
  // Thirteen characters is the longest topic shown whole. The first has 13 and stays, the second
  // has 14 and is cut to 13 plus three dots. The odd one is cut after "<b>", its thirteenth
  // character.
  Deliver(Reply({{"一二三四五六七八九十一二三", "1", "a"},
                 {"一二三四五六七八九十一二三四", "2", "b"},
                 {odd, "3", "$(room)"}}));
  ASSERT_EQ(edit_->GetContentCount(), 3);
  struct Case {
    int line;
    std::wstring shown, linkData;
  };
  const std::wstring wodd = winbase::Utf8ToWide(odd);
  for (const Case& c : {Case{2, L"一二三四五六七八九十一二三", L"一二三四五六七八九十一二三"},
                        Case{1, L"一二三四五六七八九十一二三...", L"一二三四五六七八九十一二三四"},
                        Case{0, wodd.substr(0, 13) + L"...", wodd}}) {
    SCOPED_TRACE(c.line);
    std::vector<RichEditText*> links;
    // The time and the dashes are no links, so the topic must be the single run with link data.
    for (RichEditText* t : Objects<RichEditText>(c.line))
      if (!t->GetLinkData().empty()) links.push_back(t);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->GetText(), c.shown);
    EXPECT_EQ(links[0]->GetLinkData(), c.linkData);
    // The whole topic is the tooltip's text.
    EventRichEditObj over(edit_);
    over.obj = links[0];
    over.code = NOTIFY_LINK_OVER;
    view_->GetRecordEdit()->OnRecordLinkEvent(&over);
    EXPECT_EQ(std::wstring(TipText::Of(view_->GetTipCtrl()).GetString()), c.linkData);
  }
  // The room id is carried literally too, although it looks like a placeholder.
  EXPECT_EQ(edit_->GetContent(0)->GetMsgId(), L"$(room)");
}

TEST_F(RecordViewTest, ButtonsOpenTheRecordingOrTheWatchPage) {
  Deliver(Reply({{"A", "1", "7"}, {"B", "2", "../x"}, {"C", "3", "7?a=b"}}));
  ASSERT_EQ(edit_->GetContentCount(), 3);  // C, B, A
  // Starts the count at zero, so that the download's own request can be awaited as exactly one.
  OperatorService().clearRequests();

  // Download: the storage address, whatever the watch address is.
  OperatorService().reply("/live/getOneWh", {.body = "{\"errcode\":0,\"data\":\"\"}"});
  ClickButton(2, L"down");
  // Checked without pumping the loop: the download opens during the click and doesn't wait for the
  // service's answer.
  EXPECT_EQ(Opened(), std::vector<std::wstring>{L"https://record.velmoria.example/7.mp4"});
  // The watch address is asked all the same, from a worker.
  EXPECT_TRUE(test::PumpUntil([&] { return WatchRequests() == 1u; }, 20000));
  EXPECT_EQ(OperatorService().last().params["subroomId"], "7");

  struct Case {
    const char* watchUrl;
    bool opens;
  };
  // The scheme is compared without regard to case, and an answer that isn't http or https, or is
  // empty, opens nothing.
  for (Case c : {Case{"http://watch.test/live/7", true}, Case{"HTTPS://watch.test/7", true},
                 Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                 Case{"", false}}) {
    SCOPED_TRACE(c.watchUrl);
    winbase::ClearShellOpens();
    Json::Value data(Json::objectValue);
    data["watchUrl"] = c.watchUrl;
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["data"] = data;
    // Set before the click, because the worker may ask at once.
    OperatorService().reply("/live/getOneWh", {.body = testsupport::Compact(root)});
    ClickButton(2, L"play");
    // The answer comes back to the window, which meanwhile goes on.
    EXPECT_TRUE(view_->GetRecordEdit()->IsAskingWatchUrl());
    ASSERT_TRUE(
        test::PumpUntil([&] { return !view_->GetRecordEdit()->IsAskingWatchUrl(); }, 20000));
    EXPECT_EQ(Opened(), c.opens ? std::vector<std::wstring>{winbase::Utf8ToWide(c.watchUrl)}
                                : std::vector<std::wstring>{});
  }

  // Room ids that would reach into the address open nothing and ask nothing.
  winbase::ClearShellOpens();
  // The earlier clicks have already made requests, so the later check compares with this count.
  const size_t asked = WatchRequests();
  for (int line : {0, 1})
    for (const wchar_t* action : {L"down", L"play"}) ClickButton(line, action);
  EXPECT_TRUE(winbase::ShellOpens().empty());
  EXPECT_EQ(WatchRequests(), asked);
}

TEST_F(RecordViewTest, DownloadsComeOnlyFromAWebStorageAddress) {
  Deliver(Reply({{"A", "1", "7"}}));
  ASSERT_EQ(edit_->GetContentCount(), 1);
  OperatorService().reply("/live/getOneWh", {.body = "{\"errcode\":0,\"data\":\"\"}"});
  const std::string ini = (folder_ / "config.ini").string();
  // The path is set once while the file changes with each case, so the address must be read again
  // at each click.
  view_->GetRecordEdit()->SetSettingsFile(winbase::Utf8ToWide(ini));
  struct Case {
    const char* base;
    const wchar_t* opened;  // null: nothing is even asked of the shell
  };
  // The address is the base, the room id and ".mp4" joined. "httpx" shows that beginning with
  // "http" isn't enough.
  for (Case c : {Case{"HTTP://store.test/rec/", L"HTTP://store.test/rec/7.mp4"},
                 Case{"https://store.test/", L"https://store.test/7.mp4"},
                 Case{"ftp://store.test/", nullptr}, Case{"file:///tmp/", nullptr},
                 Case{"httpx://store.test/", nullptr}, Case{"javascript:alert(1)//", nullptr},
                 Case{"store.test/", nullptr}}) {
    SCOPED_TRACE(c.base);
    std::ofstream(ini, std::ios::trunc) << "[RecordStorage]\nRecordStorageUrl=" << c.base << "\n";
    winbase::ClearShellOpens();
    ClickButton(0, L"down");
    if (c.opened)
      EXPECT_EQ(Opened(), std::vector<std::wstring>{c.opened});
    else
      EXPECT_TRUE(winbase::ShellOpens().empty());
  }
}

}  // namespace
