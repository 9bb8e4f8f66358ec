// The answer sheet: its choices, the sheet's JSON as the service receives
// it, publishing and its failure; the statistics: counts, shares, bars and
// the close rules; the coloured bar's geometry and pixels.
#include <json/json.h>

#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include "../shell/host_fixture.h"
#include "AnswerSheetDlg.h"
#include "AnswerStatisticsDlg.h"
#include "ColorProgress.h"

namespace {

using hosttest::OutputFolder;
using hosttest::ScreenPart;

// Copies the closing zero as well and returns a new[] block. The tests pass it on without freeing
// it, in the form that Owner's OnCreateAnswerResult takes and releases.
char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// Stands in for the host behind the dialogs: it records the replies and stop requests that reach
// it, so a test can tell how many came and with what text.
class Owner : public AnswerSheetOwner {
 public:
  std::vector<std::string> replies;
  bool stopped = false;
  int stops = 0;
  void OnCreateAnswerResult(char* text) override {
    // A null text is stored as "(null)", since a std::string must not be built from a null
    // pointer; the delete[] below accepts null.
    replies.push_back(text ? text : "(null)");
    delete[] text;
  }
  void StopAnswerSheet() override {
    // Counted apart from the flag, so a second stop would show; the flag alone would look the same
    // after one call or two.
    ++stops;
    stopped = true;
  }
  bool IsAnswerSheetStopped() override { return stopped; }
};

// The sheet's text for the given room, as the service takes it.
std::string Sheet(const std::string& selects, const char* type, const std::string& room) {
  // The keys stand in alphabetical order at both levels because the result is compared as raw
  // text, not as parsed JSON. The room is pasted in unescaped, so this helper suits only ids that
  // need no escapes.
  return R"({"desc":"欢迎参加本次答题","id":"0","questions":[{"id":"0","label":"选项题","selects":)" +
         selects + R"(,"type":")" + type + R"(","weight":"1"}],"roomId":")" + room +
         R"(","topic":"问卷"})";
}
// The option type repeats the question's type, "1" for single and "2" for multiple choice. Weight
// "1" marks a correct option, "0" a wrong one, and the id is "0" for every option.
std::string Option(const char* content, const char* type, bool correct) {
  return std::string(R"({"content":")") + content + R"(","id":"0","type":")" + type +
         R"(","weight":")" + (correct ? "1" : "0") + R"("})";
}

// Options share one numbering throughout: 0 is true, 1 is false, and the letters start at 2, so A
// is 2, B is 3, C is 4 and D is 5. Kind 0 is true or false, kind 1 has three options, kind 2 has
// four.
TEST(AnswerSheetState, ChoicesFollowTheRules) {
  AnswerSheetState s;
  EXPECT_TRUE(s.IsSingle());
  EXPECT_TRUE(s.IsTrueFalse());
  EXPECT_EQ(s.Correct(), std::vector<int>{0});
  // Multiple choice is no true-or-false question: three options, A correct.
  s.ChooseMultiple();
  EXPECT_FALSE(s.IsSingle());
  EXPECT_EQ(s.Kind(), 1);
  EXPECT_EQ(s.OptionCount(), 3);
  EXPECT_EQ(s.Correct(), std::vector<int>{2});
  // In multiple choice a click toggles: from {2}, clicking 4 gives {2, 4}, and clicking 2 and then
  // 4 empties the list. The state permits an empty answer; it is the dialog that refuses to
  // publish one.
  s.ClickOption(4);
  EXPECT_EQ(s.Correct(), (std::vector<int>{2, 4}));
  s.ClickOption(2);
  s.ClickOption(4);
  EXPECT_TRUE(s.Correct().empty());
  s.ClickOption(5);  // D is not offered with three options
  EXPECT_TRUE(s.Correct().empty());
  // Another number of options starts again at A; the choice stays multiple.
  s.ClickOption(3);
  // B (3) has just been chosen, so getting back {2} proves that the old choice was dropped and A
  // set anew, not merely that A was left standing.
  s.ChooseKind(3);
  EXPECT_EQ(s.Correct(), std::vector<int>{2});
  EXPECT_FALSE(s.IsSingle());
  // Single choice keeps one option.
  s.ChooseSingle();
  // Two different options are clicked in turn: the second has to replace the first, where multiple
  // choice would have kept both.
  s.ClickOption(6);
  s.ClickOption(5);
  EXPECT_EQ(s.Correct(), std::vector<int>{5});
  // True or false is always single.
  s.ChooseMultiple();
  // Multiple is chosen just before on purpose, so that this call has something to override.
  s.ChooseKind(0);
  EXPECT_TRUE(s.IsSingle());
  EXPECT_EQ(s.Correct(), std::vector<int>{0});
  s.ChooseFalse();
  EXPECT_EQ(s.Correct(), std::vector<int>{1});
  // The state is already single here, yet choosing single again still resets the answer from false
  // (1) to true (0).
  s.ChooseSingle();
  EXPECT_EQ(s.Correct(), std::vector<int>{0});
}

TEST(AnswerSheetState, SheetJsonByteForByte) {
  AnswerSheetState threeB;
  // Changing the kind leaves the sheet single with A correct, so the click on 3 moves the answer
  // to B and the type stays "1".
  threeB.ChooseKind(1);
  threeB.ClickOption(3);
  AnswerSheetState falseCorrect;
  falseCorrect.ChooseFalse();
  AnswerSheetState fourAC;
  // The kind comes first: from a sheet with four options, ChooseMultiple keeps the four, while
  // from true or false it would move to three. A stays correct and the click on 4 adds C, giving
  // {2, 4}.
  fourAC.ChooseKind(2);
  fourAC.ChooseMultiple();
  fourAC.ClickOption(4);
  struct Case {
    const AnswerSheetState& state;
    std::string expected;
  } cases[] = {
      {threeB, Sheet("[" + Option("A", "1", false) + "," + Option("B", "1", true) + "," +
                         Option("C", "1", false) + "]",
                     "1", "u1_r1")},
      {falseCorrect, Sheet("[" + Option("正确", "1", false) + "," + Option("错误", "1", true) + "]",
                           "1", "u1_r1")},
      {fourAC, Sheet("[" + Option("A", "2", true) + "," + Option("B", "2", false) + "," +
                         Option("C", "2", true) + "," + Option("D", "2", false) + "]",
                     "2", "u1_r1")},
  };
  // Comparing whole strings also pins the key order and the numbers written as text, which a
  // comparison of parsed values could miss.
  for (const Case& c : cases) EXPECT_EQ(c.state.SheetJson("u1_r1"), c.expected);

  // A room id that needs escapes stays one valid text.
  const std::string odd = "r\"1\\}n\"[\xE4\xB8\xAD";
  // Sheet() cannot build the expected text for this id, which holds quotes, a backslash, brackets
  // and a three-byte UTF-8 character. The result is therefore parsed and the id compared once its
  // escapes are undone.
  Json::Value parsed;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const std::string text = threeB.SheetJson(odd);
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) << text;
  EXPECT_EQ(parsed["roomId"].asString(), odd);
  // B is still the correct option, so the odd id has not disturbed the rest of the structure.
  EXPECT_EQ(parsed["questions"][0]["selects"][1]["weight"].asString(), "1");
}

class AnswerSheetDlgTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The dialogs get a plain pointer to a member of this fixture, so TearDown has to clear it
    // before the fixture goes.
    SetAnswerSheetOwner(&owner_);
  }
  void TearDown() override {
    SetAnswerSheetOwner(nullptr);
    HostTest::TearDown();
  }
  // Runs the steps one per idle turn of the dialog's modal loop.
  static void Script(std::vector<std::function<void()>> steps, size_t at = 0) {
    if (at >= steps.size()) return;
    // The closure holds its own copy of the steps, because Script returns long before they run.
    // The steps capture the test's locals by reference, which works because those locals outlive
    // DoModal.
    test::WhenIdle([steps, at] {
      // The next step is queued only once this one has returned, so a step that pumps messages
      // itself, as the one with PumpUntil does, cannot be overtaken. Input it posts is handled
      // before the following step checks the effect.
      steps[at]();
      Script(steps, at + 1);
    });
  }
  static void ClickItem(CWnd& dlg, int id) {
    CWnd* item = dlg.GetDlgItem(id);
    // A failed ASSERT leaves just this helper; the calling step carries on without the click.
    ASSERT_TRUE(item && item->IsWindowVisible()) << id;
    test::Click(item->m_hWnd, {4, 4});
  }
  size_t Creates() { return svc_.requestsTo(testsupport::LbPath("vote/create")).size(); }
  Owner owner_;
};

using D = CAnswerSheetDlg;

TEST_F(AnswerSheetDlgTest, ChoicesShowAndAnEmptyAnswerIsRefusedThenPublished) {
  ASSERT_TRUE(LogIn());
  D dlg;
  std::vector<bool> before;
  // Queued ahead of DoModal, which does not return until the dialog closes; the steps then run
  // inside its message loop.
  Script({
      [&] {
        // Start: single, true or false, true correct; no letters.
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_SINGLE));
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_KIND_TF));
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_TRUE));
        EXPECT_FALSE(dlg.GetDlgItem(D::IDC_OPTION_A)->IsWindowVisible());
        CRect r;
        dlg.GetWindowRect(&r);
        EXPECT_EQ(r.Size(), CSize(490, 340));
        // Widened after the size check, so the picture gets a margin of 10 pixels without
        // affecting the expected 490 by 340.
        r.InflateRect(10, 10);
        EXPECT_TRUE(ScreenPart(r).SavePng(OutputFolder() + "/answer_sheet_true_false.png"));
        ClickItem(dlg, D::IDC_MULTIPLE);
      },
      [&] {
        // Control ids run parallel to the state's numbers: IDC_KIND_TF + 1 is kind 1, and
        // IDC_OPTION_A + 2 is C, which the state calls 4. With three options C shows and D (+ 3)
        // does not.
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_KIND_TF + 1));
        EXPECT_FALSE(dlg.IsButtonOn(D::IDC_KIND_TF));
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_OPTION_A));
        EXPECT_FALSE(dlg.GetDlgItem(D::IDC_TRUE)->IsWindowVisible());
        EXPECT_TRUE(dlg.GetDlgItem(D::IDC_OPTION_A + 2)->IsWindowVisible());
        EXPECT_FALSE(dlg.GetDlgItem(D::IDC_OPTION_A + 3)->IsWindowVisible());
        // A is the sole correct option at this point, so toggling it off leaves the empty answer
        // that the publish attempt needs.
        ClickItem(dlg, D::IDC_OPTION_A);
      },
      [&] {
        EXPECT_TRUE(dlg.State().Correct().empty());
        EXPECT_FALSE(dlg.IsButtonOn(D::IDC_OPTION_A));
        ClickItem(dlg, D::IDC_PUBLISH);
      },
      [&] {
        EXPECT_EQ(dlg.HelpText(), L"请设置正确答案！");
        EXPECT_TRUE(dlg.HelpTip().IsShown());
        EXPECT_TRUE(dlg.IsWindowVisible());
        // The refusal happens in the dialog itself: the tip shows and no request has reached the
        // service.
        EXPECT_EQ(Creates(), 0u);
        ClickItem(dlg, D::IDC_KIND_TF + 2);  // four options: A again
      },
      [&] {
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_OPTION_A));
        // The sheet is still multiple choice, so D (5) joins A (2) and the published answer is {2,
        // 5}.
        ClickItem(dlg, D::IDC_OPTION_A + 3);
      },
      [&] {
        CRect r;
        dlg.GetWindowRect(&r);
        r.InflateRect(10, 10);
        EXPECT_TRUE(ScreenPart(r).SavePng(OutputFolder() + "/answer_sheet.png"));
        // This has to be the last step, since a successful publish ends the modal loop with IDOK.
        ClickItem(dlg, D::IDC_PUBLISH);
      },
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(Creates(), 1u);
  const std::string room = COstrel::getUserRoomID();
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("vote/create"))[0].params["creatorString"],
            Sheet("[" + Option("A", "2", true) + "," + Option("B", "2", false) + "," +
                      Option("C", "2", false) + "," + Option("D", "2", true) + "]",
                  "2", room));
  // This test sets no reply of its own, so the text is the test service's default; the owner
  // receives it unchanged and once.
  EXPECT_EQ(owner_.replies, std::vector<std::string>{"ok:vote/create"});
  // Both values can still be read after the window has closed. They have the form that the
  // statistics dialog takes in SetQuestionKind and SetCorrectOptions.
  EXPECT_EQ(dlg.GetQuestionKind(), 2);
  EXPECT_EQ(dlg.GetCorrectOptions(), (std::list<int>{2, 5}));
}

// The sheet goes out from a worker: while the service has not answered, the
// dialog answers and shows that it waits, and the sheet stays as it was sent.
TEST_F(AnswerSheetDlgTest, APublishWaitsAnsweringThenAFailureKeepsTheSheetOpenTitleCancels) {
  ASSERT_TRUE(LogIn());
  // The service holds its answer until this promise is set, so the waiting state lasts as long as
  // the steps need and does not depend on timing.
  std::promise<void> answer;
  svc_.reply(testsupport::LbPath("vote/create"), {.body = R"({"errcode":1,"errmsg":"busy"})",
                                                  .holdUntil = answer.get_future().share()});
  D dlg;
  const CString hint = L"题干部分请通过文档或直播视频发布";
  auto hintText = [&] {
    CString text;
    dlg.GetDlgItem(D::IDC_HINT)->GetWindowText(text);
    return text;
  };
  Script({
      [&] {
        EXPECT_EQ(hintText(), hint);
        ClickItem(dlg, D::IDC_PUBLISH);
      },
      [&] {
        // The request leaves from a worker, so the step waits for it to arrive before looking at
        // the dialog.
        ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("vote/create"), 20000));
        EXPECT_TRUE(dlg.IsPublishing());
        EXPECT_FALSE(dlg.GetDlgItem(D::IDC_PUBLISH)->IsWindowEnabled());
        EXPECT_EQ(hintText(), L"正在发布答题卡，请稍候...");
        CRect r;
        dlg.GetWindowRect(&r);
        r.InflateRect(10, 10);
        EXPECT_TRUE(ScreenPart(r).SavePng(OutputFolder() + "/answer_sheet_publishing.png"));
        // Clicks are taken; the sheet on its way stays as it is, and the
        // title does not call it back.
        ClickItem(dlg, D::IDC_KIND_TF + 1);
        // The close button is a child of the title view, not of the dialog, hence the lookup in
        // two stages. The effect of both clicks is checked in the next step, after they have been
        // handled.
        ClickItem(*dlg.GetDlgItem(D::IDC_TITLE_VIEW), CAnswerTitleView::IDC_CLOSE);
      },
      [&] {
        EXPECT_TRUE(dlg.IsButtonOn(D::IDC_KIND_TF));
        EXPECT_EQ(dlg.GetQuestionKind(), 0);
        EXPECT_TRUE(dlg.IsWindowVisible());
        answer.set_value();
        // Messages must keep flowing while waiting, because this step runs on the dialog's own
        // thread. Once released, the reply's errcode 1 counts as a failure.
        ASSERT_TRUE(test::PumpUntil([&] { return !dlg.IsPublishing(); }, 20000));
        // Still one request: a failure is not sent again on its own, and the publish button is
        // merely enabled for another try.
        EXPECT_EQ(Creates(), 1u);
        EXPECT_EQ(dlg.HelpText(), L"发布失败，请重试！");
        EXPECT_TRUE(dlg.HelpTip().IsShown());
        EXPECT_TRUE(dlg.GetDlgItem(D::IDC_PUBLISH)->IsWindowEnabled());
        EXPECT_EQ(hintText(), hint);
        EXPECT_TRUE(dlg.IsWindowVisible());
        // A failed reply is shown in the dialog and not handed to the owner.
        EXPECT_TRUE(owner_.replies.empty());
        // Keys reach the dialog itself, not a focused button.
        dlg.SetFocus();
        // Neither key may end the dialog, as Return and Escape do by default in a Windows dialog;
        // the next step finds it still open.
        test::Key(VK_RETURN);
        test::Key(VK_ESCAPE);
      },
      [&] {
        EXPECT_TRUE(dlg.IsWindowVisible());
        ClickItem(*dlg.GetDlgItem(D::IDC_TITLE_VIEW), CAnswerTitleView::IDC_CLOSE);
      },
  });
  // The title's close button gives IDCANCEL, and the owner has still heard nothing.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(owner_.replies.empty());
}

class AnswerStatisticsTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SetAnswerSheetOwner(&owner_);
    frame_.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                    CRect(100, 100, 1000, 700), nullptr, 0);
  }
  void TearDown() override {
    // The dialog goes before the frame it was created on, and the owner pointer is cleared after
    // both.
    stats_.reset();
    frame_.DestroyWindow();
    SetAnswerSheetOwner(nullptr);
    HostTest::TearDown();
  }
  // Builds a fresh dialog, replacing any earlier one, with its kind, correct options and ids set
  // before the window is created. The frame is disabled by hand, as behind a modal dialog, so that
  // a test can see whether closing enables it again.
  CAnswerStatisticsDlg& Make(int kind, std::list<int> correct, std::vector<std::string> ids) {
    stats_ = std::make_unique<CAnswerStatisticsDlg>();
    stats_->SetQuestionKind(kind);
    stats_->SetCorrectOptions(std::move(correct));
    stats_->SetOptionIds(std::move(ids));
    EXPECT_TRUE(stats_->Create(CAnswerStatisticsDlg::IDD, &frame_));
    frame_.EnableWindow(FALSE);
    stats_->ShowDialog();
    test::RunUntilIdle();
    return *stats_;
  }
  std::vector<std::wstring> Counts() {
    std::vector<std::wstring> out;
    for (int r = 0; r < stats_->RowCount(); ++r) out.push_back(stats_->CountText(r).GetString());
    return out;
  }
  Owner owner_;
  CWnd frame_;
  std::unique_ptr<CAnswerStatisticsDlg> stats_;
};

TEST_F(AnswerStatisticsTest, CountsSharesAndBars) {
  CAnswerStatisticsDlg& s = Make(1, {3}, {"a", "b", "c"});
  // Before any reply the texts read "0%"; a computed zero reads "0.0%". The difference lets the
  // tests tell an untouched row from an updated one.
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"0人 (0%)", L"0人 (0%)", L"0人 (0%)"}));
  // Rows past the sheet's options are hidden; the correct one is marked.
  EXPECT_FALSE(s.Bar(3).IsWindowVisible());
  EXPECT_FALSE(s.Marker(4).IsWindowVisible());
  // Correct option 3 is B in the state's numbering, which is row 1 here.
  EXPECT_TRUE(s.Marker(1).IsWindowVisible());
  CRect r;
  s.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(490, 330));

  // Shares are taken of the answers given, not of the participants: 3 + 1 + 0 makes 4, so a has 3
  // / 4 = 75.0% although just 3 people took part. The bars use the same total.
  s.UpdateAnswersProgress(NewText(R"({"partNum":"3","a":"3","b":"1","c":"0"})"));
  EXPECT_EQ(s.ParticipantText(), L"3");
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"3人 (75.0%)", L"1人 (25.0%)", L"0人 (0.0%)"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(s.Bar(row).GetTotal(), 4);
  EXPECT_EQ(s.Bar(0).GetValue(), 3);
  EXPECT_EQ(s.Bar(1).GetValue(), 1);
  EXPECT_EQ(s.Bar(2).GetValue(), 0);
  test::RunUntilIdle();
  s.GetWindowRect(&r);
  EXPECT_TRUE(ScreenPart(r).SavePng(OutputFolder() + "/answer_statistics.png"));

  // No one answered yet: only the count changes.
  s.UpdateAnswersProgress(NewText(R"({"partNum":"0","a":"9"})"));
  // The 9 for a is ignored: with no participants the rows keep the earlier reply's numbers.
  EXPECT_EQ(s.ParticipantText(), L"0");
  EXPECT_EQ(Counts()[0], L"3人 (75.0%)");
  // Answers without counts share nothing; counts below 0 count as none.
  s.UpdateAnswersProgress(NewText(R"({"partNum":"2","a":"0","b":"0","c":"0"})"));
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"0人 (0.0%)", L"0人 (0.0%)", L"0人 (0.0%)"}));
  s.UpdateAnswersProgress(NewText(R"({"partNum":"2","a":"-4","b":"2","c":"2"})"));
  // The -4 is raised to 0 before summing, so the total is 4 and the others get 50.0% each; added
  // as it stands, it would have made the total 0.
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"0人 (0.0%)", L"2人 (50.0%)", L"2人 (50.0%)"}));
  EXPECT_EQ(s.Bar(0).GetValue(), 0);
  // A reply for another number of options changes no row.
  s.SetOptionIds({"a", "b"});
  s.UpdateAnswersProgress(NewText(R"({"partNum":"5","a":"1","b":"1"})"));
  // The participant count is still taken from such a reply; b stays at 2 from the one before.
  EXPECT_EQ(s.ParticipantText(), L"5");
  EXPECT_EQ(Counts()[1], L"2人 (50.0%)");
  // Nothing is checked after these two calls: a null and an empty text just have to be survived.
  s.UpdateAnswersProgress(nullptr);
  s.UpdateAnswersProgress(NewText(""));
}

TEST_F(AnswerStatisticsTest, TrueOrFalseShares) {
  CAnswerStatisticsDlg& s = Make(0, {1}, {"t", "f"});
  EXPECT_EQ(s.RowCount(), 2);
  s.UpdateAnswersProgress(NewText(R"({"partNum":"4","t":"1","f":"3"})"));
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"1人 (25.0%)", L"3人 (75.0%)"}));
  test::RunUntilIdle();
  CRect r;
  s.GetWindowRect(&r);
  EXPECT_TRUE(ScreenPart(r).SavePng(OutputFolder() + "/answer_statistics_true_false.png"));
  s.UpdateAnswersProgress(NewText(R"({"partNum":"4","t":"0","f":"0"})"));
  EXPECT_EQ(Counts(), (std::vector<std::wstring>{L"0人 (0.0%)", L"0人 (0.0%)"}));
}

// Counts near and past the int range neither overflow nor show wrapped; a
// reply counting more answers to an option than people answered changes
// nothing shown.
TEST_F(AnswerStatisticsTest, HugeCountsAndCountsAboveTheParticipants) {
  // One reply for a new dialog, with what must be shown afterwards. The bar fields are apart from
  // the counts because a bar may be scaled down while its text keeps the full number.
  struct Case {
    int kind;
    std::vector<std::string> ids;
    const char* reply;
    const wchar_t* participants;       // after the reply
    std::vector<std::wstring> counts;  // after the reply
    int barTotal;                      // of row 0
    std::vector<int> barValues;
  };
  const std::wstring none = L"0人 (0%)";
  // Bar totals must fit an int. In the first case the sum 4294967295 is divided by 3, and so is
  // each count: 2147483647 becomes 715827882 and 1 becomes 0. In the second the sum 4294967294 is
  // halved, giving 1073741823 per bar. The percentages still come from the unscaled counts.
  const Case cases[] = {
      {1,
       {"a", "b", "c"},
       R"({"partNum":"2147483647","a":"2147483647","b":"2147483647","c":"1"})",
       L"2147483647",
       {L"2147483647人 (50.0%)", L"2147483647人 (50.0%)", L"1人 (0.0%)"},
       1431655765,  // the sum 4294967295 in thirds
       {715827882, 715827882, 0}},
      {0,
       {"t", "f"},
       R"({"partNum":"2147483647","t":"2147483647","f":"2147483647"})",
       L"2147483647",
       {L"2147483647人 (50.0%)", L"2147483647人 (50.0%)"},
       2147483647,
       {1073741823, 1073741823}},
      // Numbers past the int range are held to it.
      {0,
       {"t", "f"},
       R"({"partNum":"99999999999","t":"99999999999","f":"0"})",
       L"2147483647",
       {L"2147483647人 (100.0%)", L"0人 (0.0%)"},
       2147483647,
       {2147483647, 0}},
      // More answers to one option than participants: refused whole.
      {1,
       {"a", "b", "c"},
       R"({"partNum":"3","a":"2147483647","b":"2147483647","c":"0"})",
       L"0",
       {none, none, none},
       1,
       {0, 0, 0}},
      {0, {"t", "f"}, R"({"partNum":"4","t":"1","f":"5"})", L"0", {none, none}, 1, {0, 0}},
      // Several options of one participant each: their sum may pass it.
      {1,
       {"a", "b", "c"},
       R"({"partNum":"2","a":"2","b":"2","c":"1"})",
       L"2",
       {L"2人 (40.0%)", L"2人 (40.0%)", L"1人 (20.0%)"},
       5,
       {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // A new dialog for each case, so a refused reply leaves the starting values to compare with:
    // participants "0", counts "0%" and a bar total of 1.
    CAnswerStatisticsDlg& s = Make(c.kind, {0}, c.ids);
    s.UpdateAnswersProgress(NewText(c.reply));
    EXPECT_EQ(s.ParticipantText(), CString(c.participants));
    EXPECT_EQ(Counts(), c.counts);
    EXPECT_EQ(s.Bar(0).GetTotal(), c.barTotal);
    for (int r = 0; r < s.RowCount(); ++r) EXPECT_EQ(s.Bar(r).GetValue(), c.barValues[r]) << r;
  }
}

TEST_F(AnswerStatisticsTest, TitleCloseHidesStopThenCloseDestroys) {
  CAnswerStatisticsDlg& s = Make(2, {2, 4}, {"a", "b", "c", "d"});
  s.UpdateAnswersProgress(NewText(R"({"partNum":"1","a":"1","b":"0","c":"1","d":"0"})"));
  CWnd* title = s.GetDlgItem(CAnswerStatisticsDlg::IDC_TITLE_VIEW);
  ASSERT_TRUE(title);
  test::Click(title->GetDlgItem(CAnswerTitleView::IDC_CLOSE)->m_hWnd, {4, 4});
  test::RunUntilIdle();
  // Closing by the title hides the window and frees the frame, but the window itself lives on and
  // can be shown again with its counts.
  EXPECT_FALSE(s.IsWindowVisible());
  EXPECT_TRUE(frame_.IsWindowEnabled());
  ASSERT_TRUE(::IsWindow(s.m_hWnd));
  // Disabled again, so that the last check can tell whether the final close enables the frame.
  frame_.EnableWindow(FALSE);
  s.ShowDialog();
  EXPECT_TRUE(s.IsWindowVisible());
  // The count outlived the hiding. One participant gave two answers, so each has 1 / 2 = 50.0%.
  EXPECT_EQ(s.CountText(2), L"1人 (50.0%)");

  CWnd* stop = s.GetDlgItem(CAnswerStatisticsDlg::IDC_STOP_ANSWER);
  CWnd* close = s.GetDlgItem(CAnswerStatisticsDlg::IDC_CLOSE_ANSWER);
  EXPECT_FALSE(close->IsWindowVisible());
  test::Click(stop->m_hWnd, {10, 10});
  test::RunUntilIdle();
  EXPECT_EQ(owner_.stops, 1);
  EXPECT_FALSE(stop->IsWindowVisible());
  EXPECT_TRUE(close->IsWindowVisible());
  EXPECT_FALSE(s.CorrectHeading().IsWindowVisible());
  // Row 0 is A, one of the correct options, so its marker is hidden by the stop and not for want
  // of a correct answer.
  EXPECT_FALSE(s.Marker(0).IsWindowVisible());
  test::Click(close->m_hWnd, {10, 10});
  test::RunUntilIdle();
  // This close destroys the window, unlike the title's; the C++ object stays in stats_ until
  // TearDown.
  EXPECT_EQ(s.m_hWnd, nullptr);
  EXPECT_TRUE(frame_.IsWindowEnabled());
}

TEST(ColorProgressLayout, TrackAndBar) {
  // The bar's width is the control's full 200 pixels, not the track's 198, times value / total,
  // cut to whole pixels. For 1 of 3 that is 66, so the bar runs from x 1 to 67. A total or value
  // of 0, or a negative total, gives no bar.
  struct Case {
    int total, value;
    bool bar;
    CRect rect;
  } cases[] = {
      {4, 4, true, CRect(0, 1, 198, 8)},  // full: its own inset, not the ratio
      {4, 1, true, CRect(1, 1, 51, 8)},   // trunc(200 / 4) from (1, 1)
      {3, 1, true, CRect(1, 1, 67, 8)},
      {4, 0, false, {}},
      {0, 0, false, {}},
      {0, 3, false, {}},
      {-2, 1, false, {}},
  };
  for (const Case& c : cases) {
    auto g = CColorProgress::Layout(200, 10, c.total, c.value);
    EXPECT_EQ(g.track, CRect(0, 0, 198, 9));
    EXPECT_EQ(g.hasBar, c.bar) << c.total << "/" << c.value;
    // Without a bar the rectangle is not compared, as hasBar alone decides whether it counts.
    if (c.bar) {
      EXPECT_EQ(g.bar, c.rect) << c.total << "/" << c.value;
    }
  }
}

TEST(ColorProgressPaint, BarOverTrack) {
  test::Init();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(10, 10, 230, 40), nullptr, 0));
  CColorProgress bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 20), &host, 1));
  bar.SetBarColor(Gdiplus::Color::MakeARGB(255, 245, 201, 80));
  bar.SetTotal(4);
  bar.SetValue(1);
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(bar.m_hWnd);
  // The mask drops alpha; 245, 201, 80 is F5C950. At 1 of 4 the bar of this 200-pixel control
  // spans x 1 to 51, so x 25 lies on the bar and x 100 on bare track.
  EXPECT_EQ(shot.Pixel(25, 4) & 0xFFFFFF, 0xF5C950u);
  EXPECT_EQ(shot.Pixel(100, 4) & 0xFFFFFF, 0x464D55u);
  // The test asks for no repaint, so the new value has to bring one about itself. The full bar
  // reaches x 198 and now covers x 190.
  bar.SetValue(4);
  test::RunUntilIdle();
  shot = test::Snapshot(bar.m_hWnd);
  EXPECT_EQ(shot.Pixel(190, 4) & 0xFFFFFF, 0xF5C950u);
  bar.DestroyWindow();
  host.DestroyWindow();
  test::Init();
}

}  // namespace
