// The message view: the markup each kind of line gets, the 200-line window
// with its load-more header, loading older lines back, the mute and kick
// buttons of viewers' lines, the chat settings; and its picture.
#include <gtest/gtest.h>

#include <functional>

#include "ChatMsgSegment.h"
#include "MainFrame.h"
#include "QNChatView.h"
#include "QNRichEdit.h"
#include "TipDialogTemplates.h"
#include "TipInfoDlg.h"
#include "chat_edit_fixture.h"

namespace {

using chattest::BlockTexts;
using chattest::FacePath;

// The view with the chat view's tip recorded.
class TestMessageView : public CQNRichEdit {
 public:
  std::vector<bool> tips;

 protected:
  void ShowNewMessageTip(bool show) override { tips.push_back(show); }
};

// Every element below `obj` of the class.
template <class T>
void Collect(RichEditObj* obj, std::vector<T*>* out) {
  for (RichEditObj* c = obj->GetFirstChild(); c; c = c->GetNext()) {
    if (auto* t = dynamic_cast<T*>(c)) out->push_back(t);
    Collect(c, out);
  }
}

// The text of the box on top, read while it runs, then its OK or cancel.
void AnswerBox(std::wstring* text, bool ok) {
  test::WhenIdle([=] {
    HWND box = GetActiveWindow();
    HWND label = box ? GetDlgItem(box, IDC_TIP_TEXT) : nullptr;
    if (!label || !GetWindowTextLengthW(label)) return AnswerBox(text, ok);
    wchar_t buf[256] = {};
    GetWindowTextW(label, buf, 256);
    *text = buf;
    PostMessageW(box, WM_COMMAND, ok ? IDC_TIP_OK : IDC_TIP_CANCEL, 0);
  });
}

class MessageViewTest : public chattest::ChatEditTest {
 protected:
  void SetUp() override {
    ChatEditTest::SetUp();
    CQNRichEdit::ResetLoadMoreForTesting();
    ASSERT_NE(view_.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100, 320, 480), nullptr);
    ::SendMessageW(view_.m_hWnd, WM_INITDIALOG, 0, 0);
    re_ = view_.GetMessageView();
    ASSERT_NE(re_, nullptr);
    CQNWndMgr::GetInstance()->SetChatView(&chat_);
    test::RunUntilIdle();
  }
  void TearDown() override {
    CQNWndMgr::GetInstance()->SetChatView(nullptr);
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    if (view_.m_hWnd) ::DestroyWindow(view_.m_hWnd);
    ChatEditTest::TearDown();
  }
  static ChatMsgInfo Line(const std::wstring& id, int role, const std::wstring& nickname,
                          const std::wstring& text, int msgType = 1) {
    ChatMsgInfo m;
    m.msgId = id;
    m.uid = L"u-" + id;
    m.role = role;
    m.nickname = nickname;
    m.time = L"10:30";
    m.msgType = msgType;
    m.isNotice = msgType == 7;
    m.text = text;
    m.segments = SplitChatText(text, FacePath, GetExeDirectory() + L"emoji/");
    return m;
  }
  void Add(const ChatMsgInfo& m) {
    view_.AddTextMsgToRecvEdit(m, true);
    test::RunUntilIdle();
  }
  std::vector<std::wstring> Ids() {
    std::vector<std::wstring> ids;
    for (int i = 0; i < re_->GetContentCount(); ++i) {
      RichEditContent* c = re_->GetContent(i);
      if (c->GetId() == CQNRichEdit::kHeaderId)
        ids.push_back(L"header");
      else if (CQNRichEdit::IsLeftOutNotice(c))
        ids.push_back(L"left out " + std::to_wstring(CQNRichEdit::LeftOutCountOf(c)));
      else
        ids.push_back(c->GetMsgId());
    }
    return ids;
  }
  // Viewers' lines `prefix`from to `prefix`to, in that order.
  static std::vector<ChatMsgInfo> ViewerLines(const wchar_t* prefix, int from, int to) {
    std::vector<ChatMsgInfo> out;
    for (int i = from; i <= to; ++i)
      out.push_back(Line(prefix + std::to_wstring(i), 3, L"V", L"x"));
    return out;
  }
  static std::vector<std::wstring> Range(const wchar_t* prefix, int from, int to) {
    std::vector<std::wstring> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_wstring(i));
    return out;
  }
  std::vector<RichEditBkElement*> Buttons(int block) {
    std::vector<RichEditBkElement*> all, buttons;
    Collect(re_->GetContent(block), &all);
    for (RichEditBkElement* b : all)
      if (b->GetBtnClick()) buttons.push_back(b);
    return buttons;
  }
  // The header's link: clicked with the mouse, or as the control reports a
  // click; then timer 1 runs.
  void ClickLoadMore(bool mouse = false) {
    ClickLink(re_->FindContent(CQNRichEdit::kHeaderId), mouse);
  }
  // The text of the header.
  std::wstring HeaderText() {
    std::vector<RichEditText*> runs;
    if (RichEditContent* header = re_->FindContent(CQNRichEdit::kHeaderId)) Collect(header, &runs);
    return runs.size() == 1 ? runs[0]->GetText() : L"";
  }
  void ClickLink(RichEditContent* block, bool mouse = false) {
    ASSERT_TRUE(block);
    std::vector<RichEditText*> runs;
    Collect(block, &runs);
    ASSERT_EQ(runs.size(), 1u);
    if (mouse) {
      re_->DoScroll(SB_TOP, 0);
      test::RunUntilIdle();
      ASSERT_FALSE(runs[0]->GetLinkRects().empty());
      RECT r = runs[0]->GetLinkRects()[0];
      test::Click(view_.m_hWnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      test::RunUntilIdle();
    } else {
      re_->NotifyHost(runs[0], NOTIFY_LINK_CLICKED, 0, 0);
    }
    test::Advance(20);
  }

  CQNChatView chat_;
  TestMessageView view_;
  SImRichEdit* re_ = nullptr;
};

TEST_F(MessageViewTest, EachKindOfLineIsWrittenAsItShouldShow) {
  dui::SNamedTables::Instance().SetString(L"x", L"TRANSLATED");
  Add(Line(L"v1", 3, L"abcdefgh", L"hello"));
  Add(Line(L"n1", 1, L"Tea", L"before~:a1~after", 7));
  Add(Line(L"h1", 1, L"Teacher Long Name", L"own"));
  Add(Line(L"a1", 4, L"$(x)\"<&]]>", L"$(x) \"<&]]> as typed"));
  Add(Line(L"v2", 3, L"$(x)", L"hi"));
  Add(Line(L"x1", -1, L"Nobody", L"not shown"));
  Add(Line(L"x2", 0, L"Nobody", L"not shown"));
  dui::SNamedTables::Instance().Clear();

  ASSERT_EQ(Ids(), (std::vector<std::wstring>{L"v1", L"n1", L"h1", L"a1", L"v2"}));
  std::vector<std::wstring> texts = BlockTexts(re_);
  // A viewer's name is cut in the header, whole in its buttons.
  EXPECT_EQ(texts[0].rfind(L"abcdefg...    10:30", 0), 0u) << winbase::WideToUtf8(texts[0]);
  std::vector<RichEditBkElement*> buttons = Buttons(0);
  ASSERT_EQ(buttons.size(), 2u);
  for (RichEditBkElement* b : buttons) {
    EXPECT_EQ(b->GetUserName(), L"abcdefgh");
    EXPECT_EQ(b->GetUserId(), L"u-v1");
    EXPECT_EQ(b->GetMsgId(), L"v1");
    EXPECT_FALSE(b->IsVisible());
  }
  EXPECT_EQ(buttons[0]->GetOpType(), 0);
  EXPECT_EQ(buttons[1]->GetOpType(), 1);
  // A notice prefixes every text part: a face between two parts gives two.
  size_t prefixes = 0;
  for (size_t at = 0; (at = texts[1].find(L"通知：", at)) != std::wstring::npos; ++at) ++prefixes;
  EXPECT_EQ(prefixes, 2u);
  // Presenter and assistant lines carry the whole name and their face; no
  // buttons.
  EXPECT_NE(texts[2].find(L"Teacher Long Name"), std::wstring::npos);
  EXPECT_NE(texts[3].find(L"$(x)\"<&]]>"), std::wstring::npos) << winbase::WideToUtf8(texts[3]);
  EXPECT_NE(texts[3].find(L"$(x) \"<&]]> as typed"), std::wstring::npos);
  for (int block : {2, 3}) {
    std::vector<RichEditBkElement*> all;
    Collect(re_->GetContent(block), &all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->GetSkin(),
              dui::GetSkin(block == 2 ? L"skin_default_host_face" : L"skin_default_ass_face"));
    EXPECT_EQ(all[1]->GetSkin(), dui::GetSkin(L"skin_chat_line"));
    EXPECT_TRUE(Buttons(block).empty());
  }
  // An attribute value that looks like a string-table name stays as sent.
  ASSERT_EQ(Buttons(4).size(), 2u);
  EXPECT_EQ(Buttons(4)[0]->GetUserName(), L"$(x)");
  // Lines that are not shown are still remembered, once each.
  Add(Line(L"v1", 3, L"abcdefgh", L"again"));
  ASSERT_EQ(view_.GetShownLines().size(), 7u);
  EXPECT_EQ(view_.GetShownLines()[5].msgId, L"x1");
  EXPECT_EQ(re_->GetContentCount(), 6);
}

TEST_F(MessageViewTest, TheTimeOverrideAndTheTipFollowTheView) {
  view_.SetTimeOverride(L"05-01 09:00");
  Add(Line(L"t1", 3, L"Viewer", L"x"));
  view_.SetTimeOverride(L"");
  Add(Line(L"t2", 3, L"Viewer", L"x"));
  std::vector<std::wstring> texts = BlockTexts(re_);
  EXPECT_NE(texts[0].find(L"    05-01 09:00"), std::wstring::npos);
  EXPECT_NE(texts[1].find(L"    10:30"), std::wstring::npos);
  // At the bottom the tip stays hidden.
  EXPECT_EQ(view_.tips, (std::vector<bool>{false, false}));

  for (int i = 0; i < 30; ++i) Add(Line(L"f" + std::to_wstring(i), 3, L"Viewer", L"fill"));
  re_->DoScroll(SB_TOP, 0);
  test::RunUntilIdle();
  ASSERT_FALSE(re_->IsScrollAtBottom());
  view_.tips.clear();
  Add(Line(L"t3", 4, L"Helper", L"below"));
  Add(Line(L"t4", 3, L"Viewer", L"below"));
  EXPECT_EQ(view_.tips, (std::vector<bool>{true, true}));
  EXPECT_FALSE(re_->IsScrollAtBottom());
  // The presenter's own line goes to the end and hides it.
  Add(Line(L"t5", 1, L"Tea", L"mine"));
  EXPECT_EQ(view_.tips.back(), false);
  EXPECT_TRUE(re_->IsScrollAtBottom());
}

TEST_F(MessageViewTest, AtTheBottomTheViewKeepsTwoHundredLinesUnderOneHeader) {
  for (int i = 0; i < 200; ++i) Add(Line(L"L" + std::to_wstring(i), 3, L"Viewer", L"line"));
  EXPECT_EQ(re_->GetContentCount(), 200);
  EXPECT_EQ(re_->FindContent(CQNRichEdit::kHeaderId), nullptr);
  // The line that finds 200 blocks puts the header first, once.
  Add(Line(L"L200", 3, L"Viewer", L"line"));
  std::vector<std::wstring> expect = Range(L"L", 0, 200);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);
  // Then the oldest lines after the header go: n - 200 of them.
  Add(Line(L"L201", 3, L"Viewer", L"line"));
  Add(Line(L"L202", 3, L"Viewer", L"line"));
  expect = Range(L"L", 3, 202);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);

  // Cleared, the view has no header until a line goes: then the header
  // offers it again.
  view_.ClearMessages();
  EXPECT_EQ(re_->GetContentCount(), 0);
  for (int i = 0; i < 200; ++i) Add(Line(L"C" + std::to_wstring(i), 3, L"Viewer", L"line"));
  EXPECT_EQ(Ids(), Range(L"C", 0, 199));
  for (int i = 200; i < 202; ++i) Add(Line(L"C" + std::to_wstring(i), 3, L"Viewer", L"line"));
  expect = Range(L"C", 2, 201);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);
  EXPECT_EQ(HeaderText(), CQNRichEdit::kLoadMoreLabel);
  // Every line is still remembered.
  EXPECT_EQ(view_.GetShownLines().size(), 203u + 202u);
}

TEST_F(MessageViewTest, LoadMoreAddsTheOlderLinesAboveTheOldestShown) {
  for (int i = 0; i < 40; ++i) Add(Line(L"A" + std::to_wstring(i), 3, L"Viewer", L"line"));
  for (int i = 0; i < 35; ++i) re_->DeleteContent(0);
  view_.SetInsertPosition(0);
  view_.InsertHistoryHeader(CQNRichEdit::kLoadMoreLabel);
  view_.SetInsertPosition(-1);

  ClickLoadMore(true);
  std::vector<std::wstring> expect = Range(L"A", 4, 39);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);
  EXPECT_EQ(view_.GetInsertPosition(), -1);
  ClickLoadMore();
  expect = Range(L"A", 0, 39);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);
  // From the first line ever added, nothing more.
  ClickLoadMore();
  EXPECT_EQ(Ids(), expect);

  // A line the view never showed gives nothing either.
  re_->InsertContent(
      L"<RichEditContent msgid=\"unknown\"><para><text>?</text></para>"
      L"</RichEditContent>",
      1);
  ClickLoadMore();
  EXPECT_EQ(re_->GetContentCount(), 42);
  // Removing the header leaves the lines.
  view_.RemoveHistoryHeader();
  EXPECT_EQ(re_->GetContentCount(), 41);
  EXPECT_EQ(re_->FindContent(CQNRichEdit::kHeaderId), nullptr);
}

// Lines let go at the top come back whatever the header said before: once
// a line goes it offers more again, a click brings the lines it let go, and
// once all are back and the service has no more it says that all is there.
TEST_F(MessageViewTest, TrimmedLinesComeBackThroughTheHeader) {
  // As after the service's last page.
  view_.ShowHistoryHeader(CQNRichEdit::kAllLoadedLabel);
  for (int i = 0; i < 205; ++i) Add(Line(L"T" + std::to_wstring(i), 3, L"Viewer", L"line"));
  std::vector<std::wstring> expect = Range(L"T", 5, 204);
  expect.insert(expect.begin(), L"header");
  ASSERT_EQ(Ids(), expect);
  EXPECT_EQ(HeaderText(), CQNRichEdit::kLoadMoreLabel);

  ClickLoadMore(true);
  expect = Range(L"T", 0, 204);
  expect.insert(expect.begin(), L"header");
  EXPECT_EQ(Ids(), expect);
  EXPECT_EQ(HeaderText(), CQNRichEdit::kLoadMoreLabel);
  // Nothing older remembered, and the service has no more.
  ClickLoadMore();
  EXPECT_EQ(Ids(), expect);
  EXPECT_EQ(HeaderText(), CQNRichEdit::kAllLoadedLabel);
}

// Lines left out of a flood: a notice where they were says how many; its
// link brings them back in their place, newest first, a load at a time,
// the count following, and the notice goes with the last of them. A line
// above it given a new role leaves it as it is.
TEST_F(MessageViewTest, ANoticeStandsWhereLinesWereLeftOutAndBringsThemBack) {
  view_.AddLines(ViewerLines(L"A", 0, 2), true);
  // 45 left out, the newest 40 of them kept.
  view_.AddLines(ViewerLines(L"C", 0, 2), true, ViewerLines(L"B", 0, 39), 45);
  test::RunUntilIdle();
  std::vector<std::wstring> expect = {L"A0", L"A1", L"A2", L"left out 45", L"C0", L"C1", L"C2"};
  ASSERT_EQ(Ids(), expect);
  EXPECT_NE(chattest::BlockTexts(re_)[3].find(L"有 45 条消息未显示"), std::wstring::npos);
  EXPECT_EQ(view_.GetShownLines().size(), 46u);

  view_.RefreshLineRoles([](const ChatMsgInfo& l) { return l.msgId == L"A1" ? 4 : l.role; });
  test::RunUntilIdle();
  EXPECT_EQ(Ids(), expect);

  ClickLink(re_->GetContent(3));
  expect = {L"A0", L"A1", L"A2", L"left out 9"};
  for (const std::wstring& id : Range(L"B", 9, 39)) expect.push_back(id);
  for (const std::wstring& id : Range(L"C", 0, 2)) expect.push_back(id);
  EXPECT_EQ(Ids(), expect);
  ClickLink(re_->GetContent(3));
  expect = {L"A0", L"A1", L"A2"};
  for (const std::wstring& id : Range(L"B", 0, 39)) expect.push_back(id);
  for (const std::wstring& id : Range(L"C", 0, 2)) expect.push_back(id);
  EXPECT_EQ(Ids(), expect);
}

// A flood after lines were left out trims the view's oldest lines, never the
// notice: it stays, one for all that is left out above what the view still
// shows, until its link has brought every one of them back.
TEST_F(MessageViewTest, ANoticeOutlivesTheFloodThatFollowsIt) {
  view_.AddLines(ViewerLines(L"A", 0, 2), true);
  view_.AddLines(ViewerLines(L"C", 0, 2), true, ViewerLines(L"B", 0, 39), 40);
  test::RunUntilIdle();
  ASSERT_EQ(Ids()[3], L"left out 40");
  // The flood, in batches as the queue hands them over: more than the view
  // keeps, the last batch larger than the view (its oldest left out too).
  for (int batch = 0; batch < 6; ++batch)
    view_.AddLines(ViewerLines(L"D", batch * 50, batch * 50 + 49), true);
  view_.AddLines(ViewerLines(L"E", 0, 249), true);
  test::RunUntilIdle();
  auto notices = [&] {
    std::vector<std::wstring> out;
    for (const std::wstring& id : Ids())
      if (id.rfind(L"left out", 0) == 0) out.push_back(id);
    return out;
  };
  std::vector<std::wstring> ids = Ids();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], L"header");
  EXPECT_EQ(notices(), std::vector<std::wstring>{L"left out 91"});  // B's 40 and E's 51
  EXPECT_EQ(ids[1], L"left out 91");
  EXPECT_EQ(ids[2], L"E51");
  EXPECT_EQ(ids.back(), L"E249");
  // Its link brings the lines above it, newest first; it goes with the last
  // of those left out.
  for (int click = 0; click < 40 && !notices().empty(); ++click) {
    RichEditContent* notice = nullptr;
    for (int i = 0; i < re_->GetContentCount() && !notice; ++i)
      if (CQNRichEdit::IsLeftOutNotice(re_->GetContent(i))) notice = re_->GetContent(i);
    ClickLink(notice);
  }
  EXPECT_TRUE(notices().empty());
  ids = Ids();
  for (const wchar_t* id : {L"B0", L"B39", L"E0", L"E50"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST_F(MessageViewTest, ChatSettingsComeFromTheSettingsFile) {
  CQNRichEdit fresh;
  fresh.LoadChatConfig(winbase::Utf8ToWide(home_.path()) + L"/missing.ini");
  EXPECT_EQ(fresh.GetFontSize(), L"12");
  EXPECT_EQ(fresh.GetNameColor(), L"#01bffd");
  EXPECT_EQ(fresh.GetContentColor(), L"#ffffff");

  const std::string ini = home_.path() + "/config.ini";
  std::ofstream(ini) << "[ChatRecvEditFontSize]\nChatFontSize=14\n"
                        "[ChatRecvEditNickFontColor]\nChatNickFontColor=\n"
                        "[ChatRecvEditContentFontColor]\nChatContentFontColor=#102030\n";
  view_.LoadChatConfig(winbase::Utf8ToWide(ini));
  EXPECT_EQ(view_.GetFontSize(), L"14");
  EXPECT_EQ(view_.GetNameColor(), L"#01bffd");
  Add(Line(L"c1", 3, L"Viewer", L"coloured"));
  std::vector<RichEditText*> runs;
  Collect(re_->GetContent(0), &runs);
  ASSERT_EQ(runs.size(), 3u);  // name, time, text
  EXPECT_EQ(runs[0]->GetColor(), RGB(0x01, 0xbf, 0xfd));
  EXPECT_EQ(runs[0]->GetFontSize(), 14);
  EXPECT_EQ(runs[2]->GetColor(), RGB(0x10, 0x20, 0x30));

  // A size a line cannot be drawn in (99999999 overflowed the text engine)
  // keeps the one in use; 6 to 72 points are taken, in turn.
  struct Case {
    const char* value;
    const wchar_t* size;
  };
  for (const Case& c : {Case{"99999999", L"14"}, Case{"5", L"14"}, Case{"73", L"14"},
                        Case{"12pt", L"14"}, Case{" 72 ", L"72"}, Case{"6", L"6"}}) {
    SCOPED_TRACE(c.value);
    std::ofstream(ini, std::ios::trunc)
        << "[ChatRecvEditFontSize]\nChatFontSize=" << c.value << "\n";
    view_.LoadChatConfig(winbase::Utf8ToWide(ini));
    EXPECT_EQ(view_.GetFontSize(), c.size);
  }
}

TEST_F(MessageViewTest, LineButtonsShowOnHoverAndAskBeforeTheyAct) {
  ASSERT_TRUE(LogIn());
  CMainFrame frame;
  CQNWndMgr::GetInstance()->SetMainFrame(&frame);
  Add(Line(L"v1", 3, L"Viewer Eight", L"hello"));
  std::vector<RichEditBkElement*> buttons = Buttons(0);
  ASSERT_EQ(buttons.size(), 2u);
  RECT line = re_->GetContent(0)->GetRect();
  test::MoveTo(view_.m_hWnd, POINT{line.left + 30, line.top + 10});
  test::RunUntilIdle();
  EXPECT_TRUE(buttons[0]->IsVisible());
  EXPECT_TRUE(buttons[1]->IsVisible());

  // The first question comes from a mouse click on the shown button; the
  // others as the control reports a click.
  bool mouse = true;
  auto click = [&](RichEditBkElement* b, bool ok) {
    std::wstring asked;
    AnswerBox(&asked, ok);
    if (mouse) {
      RECT r = b->GetRect();
      test::Click(view_.m_hWnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      mouse = false;
    } else {
      re_->NotifyHost(b, NOTIFY_BKELE_CLICKED, 0, 0);
    }
    test::RunUntilIdle();
    return asked;
  };
  EXPECT_EQ(click(buttons[0], false), L"您确定要将用户Viewer ...禁言吗？");
  EXPECT_EQ(click(buttons[0], true), L"您确定要将用户Viewer ...禁言吗？");
  ASSERT_TRUE(svc_.waitForRequests(1));
  EXPECT_EQ(svc_.last().path, "/lb/part/mute");
  EXPECT_EQ(svc_.last().params["uid"], "u-v1");
  EXPECT_EQ(svc_.last().params["action"], "mute");

  // The shell's notice turns the button to unmute.
  view_.UpdateUserMuteSkin(L"u-v1", true);
  EXPECT_EQ(buttons[0]->GetSkin(), dui::GetSkin(L"skin_chat_unmute"));
  EXPECT_EQ(click(buttons[0], true), L"您确定要将用户Viewer ...取消禁言吗？");
  ASSERT_TRUE(svc_.waitForRequests(2));
  EXPECT_EQ(svc_.last().params["action"], "unmute");

  EXPECT_EQ(click(buttons[1], true), L"您确定要将用户Viewer ...踢出直播间吗？");
  ASSERT_TRUE(svc_.waitForRequests(3));
  EXPECT_EQ(svc_.last().path, "/lb/part/kick");
  EXPECT_EQ(svc_.last().params["action"], "kick");
  // The cancelled question sent nothing.
  EXPECT_EQ(svc_.requests().size(), 3u);
}

// A history page goes in newest first, each line on top of the ones shown:
// every line is laid out as a line added at the end, its name row keeps the
// space above it and the rule of the line before lies in that space.
TEST_F(MessageViewTest, OlderLinesOnTopAreSpacedAsNewOnes) {
  struct Past {
    const wchar_t* id;
    int role;
    const wchar_t* name;
    const wchar_t* text;
    const wchar_t* time;
  };
  const Past page[] = {{L"h6", 3, L"陈一二三四五六七", L"老师好，我到了。", L"02:04"},
                       {L"h5", 4, L"助教小周", L"是的，课件已经上传。", L"02:03"},
                       {L"h4", 3, L"张同学", L"今天讲函数的图像吗？", L"02:02"},
                       {L"h3", 3, L"李华", L"收到，谢谢！", L"02:01"},
                       {L"h2", 4, L"助教小周", L"作业请在课后统一提交。", L"02:00"},
                       {L"h1", 3, L"王小明", L"老师，上节课的作业交到哪里？", L"01:59"}};
  // Two pages, as the history comes: the header goes in again on top of
  // the first page's lines with the second.
  for (int from : {0, 3}) {
    view_.ShowHistoryHeader(from ? CQNRichEdit::kAllLoadedLabel : CQNRichEdit::kLoadMoreLabel);
    view_.BeginOlderLines();
    for (int k = from; k < from + 3; ++k) {
      view_.SetTimeOverride(page[k].time);
      Add(Line(page[k].id, page[k].role, page[k].name, page[k].text));
    }
    view_.EndOlderLines();
  }
  view_.SetTimeOverride(L"");
  Add(Line(L"n1", 1, L"王老师", L"大家好，我们开始上课。"));
  ASSERT_EQ(Ids(), (std::vector<std::wstring>{L"header", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6",
                                              L"n1"}));
  InvalidateRect(view_.m_hWnd, nullptr, FALSE);
  test::RunUntilIdle();

  struct Parts {
    RECT name, body, rule;
  };
  auto parts = [&](int block) {
    std::vector<RichEditPara*> paras;
    std::vector<RichEditBkElement*> elements;
    Collect(re_->GetContent(block), &paras);
    Collect(re_->GetContent(block), &elements);
    Parts p{paras.front()->GetRect(), paras.back()->GetRect(), {}};
    for (RichEditBkElement* e : elements)
      if (e->GetSkin() == dui::GetSkin(L"skin_chat_line")) p.rule = e->GetRect();
    return p;
  };
  const int space = 12;  // above a line's name
  // The line added at the end: its name row is its space and one line.
  const Parts live = parts(re_->GetContentCount() - 1);
  const int nameHeight = live.name.bottom - live.name.top - space;
  ASSERT_GT(nameHeight, 0);
  for (int i = 1; i < re_->GetContentCount(); ++i) {
    SCOPED_TRACE(winbase::WideToUtf8(Ids()[size_t(i)]));
    const Parts line = parts(i);
    const int nameTop = line.name.bottom - nameHeight;
    EXPECT_EQ(nameTop - line.name.top, space);
    if (i == 1) continue;  // under the header, no rule above it
    const Parts before = parts(i - 1);
    EXPECT_GE(line.name.top, before.body.bottom);
    const int ruleRow = (before.rule.top + before.rule.bottom) / 2;
    EXPECT_GT(ruleRow, before.body.bottom);
    EXPECT_LT(ruleRow, nameTop);
  }
  // The rules are drawn where they were laid out.
  test::Image shot = test::Snapshot(view_.m_hWnd);
  const uint32_t back = shot.Pixel(300, 2);
  for (int i = 1; i < re_->GetContentCount(); ++i) {
    const Parts p = parts(i);
    EXPECT_NE(shot.Pixel(100, (p.rule.top + p.rule.bottom) / 2), back) << i;
  }
  EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/chat_message_view_history.png"));
}

// Text and the stand-ins of emoji without a picture, side by side, go in
// as one run of text: a line of a hundred unknown emoji makes one text
// object, not a hundred, and reads as before.
TEST_F(MessageViewTest, TextAndEmojiStandInsGoInAsOneRun) {
  std::wstring text = L"看";
  for (int i = 0; i < 100; ++i) text += L"~.1f9ff.~";
  Add(Line(L"r1", 3, L"李四", text + L"懂了"));
  ASSERT_EQ(re_->GetContentCount(), 1);
  int texts = 0;
  std::function<void(RichEditObj*)> count = [&](RichEditObj* o) {
    for (RichEditObj* c = o->GetFirstChild(); c; c = c->GetNext()) {
      texts += dynamic_cast<RichEditText*>(c) ? 1 : 0;
      count(c);
    }
  };
  count(re_->GetContent(0));
  EXPECT_EQ(texts, 3);  // the name, the time and the line's one run
  std::wstring shown = L"看";
  for (int i = 0; i < 100; ++i) shown += L"[表情]";
  EXPECT_NE(BlockTexts(re_)[0].find(shown + L"懂了"), std::wstring::npos);
}

TEST_F(MessageViewTest, PictureOfEachKindOfLine) {
  view_.SetInsertPosition(0);
  view_.InsertHistoryHeader(CQNRichEdit::kLoadMoreLabel);
  view_.SetInsertPosition(-1);
  Add(Line(L"p1", 1, L"王老师", L"同学们好，今天我们讲第三章~:a0~"));
  Add(Line(L"p2", 4, L"助教小李", L"课件已经上传~:b3~"));
  Add(Line(L"p3", 3, L"同学张三丰的小号", L"老师好~.1f600.~~.1f44d0x1f3fb.~"));
  Add(Line(L"p4", 1, L"王老师", L"请大家保持安静~:c1~谢谢", 7));
  Add(Line(L"p5", 3, L"李四", L"没有的表情~.1f9ff.~也能看"));
  Add(Line(L"p6", 3, L"Viewer",
           L"A long line that wraps onto the next row of the view to show the wrap"));
  // The pointer amid the line (its top is the space above its name, where
  // the line before it draws its rule).
  RECT line = re_->GetContent(3)->GetRect();
  test::MoveTo(view_.m_hWnd, POINT{line.left + 30, (line.top + line.bottom) / 2});
  test::RunUntilIdle();
  ASSERT_EQ(Buttons(3).size(), 2u);
  EXPECT_TRUE(Buttons(3)[0]->IsVisible());
  EXPECT_NE(BlockTexts(re_)[5].find(L"[表情]"), std::wstring::npos);
  EXPECT_TRUE(
      test::Snapshot(view_.m_hWnd).SavePng(hosttest::OutputFolder() + "/chat_message_view.png"));
}

}  // namespace
