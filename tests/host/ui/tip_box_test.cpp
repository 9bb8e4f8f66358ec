// The message box and the broadcast prompt: their results, layouts, input
// fields, placement and popup registration, and pictures of every type.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "TipCreateDlg.h"
#include "TipInfoDlg.h"
#include "tip_fixture.h"

namespace {

using uitest::FrameHolder;

// The box with its parts in reach of the tests.
class ProbeBox : public CTipInfoDlg {
 public:
  using CTipInfoDlg::CTipInfoDlg;
  using CTipInfoDlg::m_btnCancel;
  using CTipInfoDlg::m_btnOK;
  using CTipInfoDlg::m_editNumber;
  using CTipInfoDlg::m_editText;
  using CTipInfoDlg::m_toolTip;
};

class TipBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { test::Init(); }
  // The window manager is a singleton that outlives a test, so its frame pointer is cleared before
  // test::Init runs again, and the next test starts with no frame registered.
  void TearDown() override {
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    test::Init();
  }
};

// Client points of the box's own parts.
constexpr POINT kCaptionClose{298, 12};
// The point is in the item's own client coordinates: 20 across and 15 down is half the height of
// the 78 x 30 buttons.
void ClickItem(CWnd& item) { test::Click(item.m_hWnd, {20, 15}); }

// DoModal returns IDCANCEL for three of the four ways to close, so GetResult has to tell them
// apart. The message box gives 1 for Cancel, 2 for the caption icon and -1 for Alt+F4; the prompt
// gives -1 for both of the last two.
TEST_F(TipBoxTest, ResultsFollowTheWayTheBoxWasClosed) {
  // Builds a closer for one button; the id is captured by value because the closer outlives this
  // call.
  auto item = [](int id) { return [id](CDialog& d) { ClickItem(*d.GetDlgItem(id)); }; };
  struct Case {
    const char* how;
    std::function<void(CDialog&)> close;
    INT_PTR code;
    int infoResult, promptResult;  // of the message box, of the broadcast prompt
  };
  const Case cases[] = {
      {"OK", item(IDC_TIP_OK), IDOK, 0, 1},
      {"Cancel", item(IDC_TIP_CANCEL), IDCANCEL, 1, 2},
      {"caption close", [](CDialog& d) { test::Click(d.m_hWnd, kCaptionClose); }, IDCANCEL, 2, -1},
      {"Alt+F4", [](CDialog& d) { test::CloseRequest(d.m_hWnd); }, IDCANCEL, -1, -1},
  };
  // Enter and Escape come first and leave the box open.
  auto run = [](CDialog& box, const Case& c) {
    bool openAfterKeys = false;
    // The hooks are queued before DoModal because that call blocks until the box closes; they run
    // in turn inside its message loop. Capturing locals by reference works because DoModal returns
    // before they go out of scope.
    test::WhenIdle([] { test::Key(VK_RETURN); });
    test::WhenIdle([] { test::Key(VK_ESCAPE); });
    test::WhenIdle([&] {
      openAfterKeys = ::IsWindowVisible(box.m_hWnd);
      c.close(box);
    });
    EXPECT_EQ(box.DoModal(), c.code) << c.how;
    EXPECT_TRUE(openAfterKeys) << c.how;
    // A hook left in the queue would fire inside the next box, so each run must end with none
    // pending.
    EXPECT_EQ(test::PendingIdleHooks(), 0u) << c.how;
  };
  for (const Case& c : cases) {
    // Type 0 shows both buttons, which the Cancel case needs. A new box and prompt per case keep
    // one result from carrying over into the next.
    CTipInfoDlg box;
    box.InitDlgInfo(L"您确定结束直播？", L"提示", 0);
    run(box, c);
    EXPECT_EQ(box.GetResult(), c.infoResult) << c.how;
    CTipCreateDlg prompt;
    run(prompt, c);
    EXPECT_EQ(prompt.GetResult(), c.promptResult) << c.how;
  }
}

// Where each control of a type stands (client coordinates; empty: hidden),
// and which strip each visible button shows.
struct Layout {
  int type;
  CRect text, check, allow, deny, number, unit, field, ok, cancel;
  // Bitmap ids, which are also the PNG names under res/bitmap; 0 means there is no strip to
  // compare.
  UINT okImage, cancelImage;
};

// Gives the item's place in the box's client area. A null, windowless or hidden item gives the
// empty rectangle, the same value as the table's none, so one comparison checks both presence and
// position.
CRect ItemRect(CWnd* box, CWnd* item) {
  if (!item || !item->m_hWnd || !item->IsWindowVisible()) return CRect();
  CRect r;
  item->GetWindowRect(&r);
  box->ScreenToClient(&r);
  return r;
}

// Opens one box per table row and checks it from an idle hook, because the controls can be
// measured and photographed only while the box is open.
TEST_F(TipBoxTest, EachTypeLaysOutItsControlsAndStrips) {
  FrameHolder main;
  uitest::HideAnnotationOverlay();
  const CRect none;
  // clang-format off
  const Layout layouts[] = {
      {-1, {1, 60, 311, 77}, none, none, none, none, none, none,
       {111, 107, 189, 137}, none, 491, 0},
      {0, {1, 60, 311, 77}, none, none, none, none, none, none,
       {72, 107, 150, 137}, {174, 107, 252, 137}, 491, 492},
      // The network text needs two lines: its static grows from its middle.
      {6, {1, 50, 311, 87}, none, none, none, none, none, none,
       {72, 107, 150, 137}, {174, 107, 252, 137}, 638, 639},
      {4, {1, 41, 311, 58}, {70, 66, 224, 83}, none, none, none, none, none,
       {72, 88, 150, 118}, {174, 88, 252, 118}, 491, 492},
      {5, {1, 34, 311, 51}, none, {50, 66, 150, 83}, {170, 66, 320, 83}, none, none, none,
       {72, 98, 150, 128}, {174, 98, 252, 128}, 491, 492},
      // The label is wider than (30, 56)-(170, 73): it takes the room on its left.
      {2, {1, 56, 171, 73}, none, none, none, {180, 51, 250, 83}, {255, 56, 270, 73}, none,
       {118, 108, 196, 138}, none, 491, 0},
      {3, none, none, none, none, none, none, {14, 41, 297, 96},
       {118, 114, 196, 144}, none, 503, 0},
  };
  // clang-format on
  const wchar_t* texts[] = {L"登录失败！",
                            L"您确定结束直播？",
                            L"您当前网络不佳，连接服务器失败，是否重试？",
                            L"您确定退出直播间？",
                            L"您即将结束直播，请确认是否允许回看？",
                            L"设置观看端显示人数：",
                            L""};
  // Both arrays run parallel to layouts: entry i belongs to row i, not to type i. Index 2, for
  // example, is the type 6 row and holds the network text.
  const wchar_t* captions[] = {L"提示", L"提示",     L"提示",    L"提示",
                               L"提示", L"设置人数", L"系统广播"};
  // Two columns by four rows of cells, each a box plus a gap of 20, and 20 more for the far
  // margin. The seven layouts leave the last cell white.
  test::Image sheet =
      uitest::Blank(2 * (kTipBoxWidth + 20) + 20, 4 * (kTipBoxHeight + 20) + 20, 0xFFFFFFFF);
  int n = 0;
  auto check = [&](const Layout& l, ProbeBox& box) {
    SCOPED_TRACE(l.type);
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIP_TEXT)), l.text);
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIP_END_LIVE)), l.check);
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIP_REPLAY_ALLOW)), l.allow);
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIP_REPLAY_DENY)), l.deny);
    EXPECT_EQ(ItemRect(&box, &box.m_editNumber), l.number);
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIP_UNIT)), l.unit);
    EXPECT_EQ(ItemRect(&box, &box.m_editText), l.field);
    EXPECT_EQ(ItemRect(&box, &box.m_btnOK), l.ok);
    EXPECT_EQ(ItemRect(&box, &box.m_btnCancel), l.cancel);
    CRect win;
    box.GetWindowRect(&win);
    test::Image shot = test::SnapshotScreen();
    // An image id of 0 skips the button, as for Cancel in types -1, 2 and 3.
    for (auto [image, rect] : {std::pair{l.okImage, l.ok}, std::pair{l.cancelImage, l.cancel}}) {
      if (!image) continue;
      // The rectangle is in client coordinates and the shot in screen ones; adding the window's
      // corner suffices because the client area starts at that corner. With the box at (583, 392),
      // type 0's OK strip is expected at (655, 499). StripMismatches gives -1 when the PNG does
      // not load, so 0 also proves that it did.
      EXPECT_EQ(uitest::StripMismatches(shot, image, win.TopLeft() + rect.TopLeft(), 78, 30), 0)
          << image;
    }
    // Pixels read as 0xAARRGGBB, so the bar is opaque with red 3E, green 44 and blue 4B.
    EXPECT_EQ(shot.Pixel(win.left + 150, win.top + 13), 0xFF3E444Bu);   // caption bar
    EXPECT_EQ(shot.Pixel(win.left + 5, win.bottom - 10), 0xFF363B41u);  // box
    // Fills the sheet row by row in table order: n = 5 goes to column 5 % 2 = 1 and row 5 / 2 = 2.
    uitest::Paste(sheet, uitest::Crop(shot, win), 20 + (n % 2) * (kTipBoxWidth + 20),
                  20 + (n / 2) * (kTipBoxHeight + 20));
    ++n;
  };
  for (size_t i = 0; i < std::size(layouts); ++i) {
    const Layout& l = layouts[i];
    ProbeBox box;
    box.InitDlgInfo(texts[i], captions[i], l.type);
    if (l.type == 2) box.SetNumber(25);
    test::WhenIdle([&] {
      check(l, box);
      test::CloseRequest(box.m_hWnd);
    });
    box.DoModal();
  }
  // Types outside the table: the caption bar over the template's layout.
  for (int type : {7, -2}) {
    ProbeBox box;
    box.InitDlgInfo(L"x", L"提示", type);
    CString text;
    bool cancelShown = false;
    // The values are copied out here and compared after DoModal, when the controls can no longer
    // be asked.
    test::WhenIdle([&] {
      box.GetDlgItemText(IDC_TIP_TEXT, text);
      cancelShown = box.m_btnCancel.IsWindowVisible();
      EXPECT_NE(box.GetDlgItem(IDC_TIP_TITLE_VIEW), nullptr);
      test::CloseRequest(box.m_hWnd);
    });
    box.DoModal();
    EXPECT_EQ(text, CString(L"提示信息")) << type;
    EXPECT_TRUE(cancelShown) << type;
  }
  ASSERT_TRUE(sheet.SavePng(uitest::OutputFolder() + "/tipbox_types.png"));
}

TEST_F(TipBoxTest, PromptShowsItsStripsAndText) {
  FrameHolder main;
  uitest::HideAnnotationOverlay();
  CTipCreateDlg box;
  test::WhenIdle([&] {
    CRect win;
    box.GetWindowRect(&win);
    test::Image shot = test::SnapshotScreen();
    EXPECT_EQ(ItemRect(&box, box.GetDlgItem(IDC_TIPCREATE_TEXT)), CRect(1, 60, 313, 77));
    // The prompt's two strips differ in width: this one spans x = 53 to 153, the next 175 to 263.
    EXPECT_EQ(uitest::StripMismatches(shot, 607, win.TopLeft() + CPoint(53, 107), 100, 30), 0);
    EXPECT_EQ(uitest::StripMismatches(shot, 606, win.TopLeft() + CPoint(175, 107), 88, 30), 0);
    ASSERT_TRUE(uitest::Crop(shot, win).SavePng(uitest::OutputFolder() + "/tipcreate.png"));
    test::CloseRequest(box.m_hWnd);
  });
  box.DoModal();
}

// One DoModal call covers three clicks on OK. The first two must be refused and leave the box open
// for the following hooks; the third is accepted and ends the loop.
TEST_F(TipBoxTest, BroadcastTextMustHoldMoreThanSpacesAndKeepsItsOwnSpaces) {
  ProbeBox box;
  box.InitDlgInfo(L"", L"系统广播", 3);
  // Each refused text: the balloon it brought, and whether the box stayed.
  std::vector<std::pair<CString, bool>> refusals;
  auto refusal = [&] {
    CString text;
    // The text stays empty when no balloon is up, so a missing balloon shows as a wrong entry in
    // refusals.
    if (box.m_toolTip.IsShown()) box.m_toolTip.GetWindowText(text);
    refusals.push_back({text, box.IsWindowVisible() != FALSE});
  };
  // Nothing sets the focus first, so this also relies on the box opening with the focus in its
  // text field.
  test::WhenIdle([] { test::Type(L"   "); });
  test::WhenIdle([&] { ClickItem(box.m_btnOK); });
  // Two blanks and 256 characters make 258. Even without the blanks, 256 is one past the limit of
  // 255, so the refusal does not depend on whether blanks are counted.
  test::WhenIdle([&] {
    refusal();
    // Past the typing limit only through a program's own text.
    box.m_editText.SetWindowText(CString(L' ', 2) + CString(L'字', 256));
  });
  test::WhenIdle([&] { ClickItem(box.m_btnOK); });
  test::WhenIdle([&] {
    refusal();
    // The long text has to go first, or the typed characters would join it and be refused again.
    box.m_editText.SetWindowText(L"");
    box.m_editText.SetFocus();  // the click gave it to the button
    test::Type(L"  hi  ");
  });
  test::WhenIdle([&] { ClickItem(box.m_btnOK); });
  EXPECT_EQ(box.DoModal(), IDOK);
  EXPECT_EQ(refusals, (std::vector<std::pair<CString, bool>>{{L"输入内容不能为空！", true},
                                                             {L"文字长度不应超过255！", true}}));
  EXPECT_EQ(box.GetInputText(), CString(L"  hi  "));
  EXPECT_EQ(box.GetResult(), 0);
}

// The caret must stand behind the preset number with nothing selected. Typing a7 then appends to
// 25, giving 25a7, or 257 when letters are refused; a selected 25 would have been replaced
// instead.
TEST_F(TipBoxTest, NumberFieldStartsWithTheNumberAndMayRefuseLetters) {
  for (bool numberOnly : {false, true}) {
    ProbeBox box;
    box.InitDlgInfo(L"设置观看端显示人数：", L"设置人数", 2);
    box.SetNumber(25);
    if (numberOnly) box.SetNumberOnly();
    CString first;
    // Starting at -1 makes a hook that did not run fail the comparisons with 2.
    int start = -1, end = -1;
    test::WhenIdle([&] {
      box.m_editNumber.GetWindowText(first);
      box.m_editNumber.GetSel(start, end);
      test::Type(L"a7");
    });
    test::WhenIdle([&] { ClickItem(box.m_btnOK); });
    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(first, CString(L"25"));
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 2);
    EXPECT_EQ(box.GetInputText(), CString(numberOnly ? L"257" : L"25a7"));
  }
}

// Type 4 offers the check box and type 5 the two radios. The choice a type does not offer keeps
// its default: replay stays true in type 4, and end-live stays false in type 5.
TEST_F(TipBoxTest, CheckAndRadioChoicesAreReadOnOK) {
  struct Case {
    int type;
    bool toggle;  // click the check box, or the second radio
    bool endLive, replay;
  };
  for (Case c : {Case{4, false, false, true}, Case{4, true, true, true},
                 Case{5, false, false, true}, Case{5, true, false, false}}) {
    ProbeBox box;
    box.InitDlgInfo(L"您即将结束直播，请确认是否允许回看？", L"提示", c.type);
    // The choice and the click on OK are separate hooks, so the first click is handled before OK
    // reads the controls.
    test::WhenIdle([&] {
      if (c.toggle)
        test::Click(box.GetDlgItem(c.type == 4 ? IDC_TIP_END_LIVE : IDC_TIP_REPLAY_DENY)->m_hWnd,
                    {5, 8});
    });
    test::WhenIdle([&] { ClickItem(box.m_btnOK); });
    EXPECT_EQ(box.DoModal(), IDOK);
    EXPECT_EQ(box.GetEndLiveCheck(), c.endLive) << c.type << c.toggle;
    EXPECT_EQ(box.GetReplayChoice(), c.replay) << c.type << c.toggle;
  }
}

TEST_F(TipBoxTest, BoxCentresOnTheFrameTheMainWindowOrTheWorkArea) {
  CRect at;
  // Generic over the box type so that it serves both dialog classes; it leaves the window's
  // rectangle in at.
  auto run = [&](auto& box) {
    test::WhenIdle([&] {
      box.GetWindowRect(&at);
      test::CloseRequest(box.m_hWnd);
    });
    box.DoModal();
  };
  {
    FrameHolder main;
    ProbeBox box;
    box.InitDlgInfo(L"x", L"提示", 0);
    DWORD exStyle = 0;
    uint32_t corner = 0, inside = 0, frame = 0;
    // Queued ahead of the hook inside run, so it reads the style and the pixels before that one
    // closes the box.
    test::WhenIdle([&] {
      exStyle = box.GetExStyle();
      CRect r;
      box.GetWindowRect(&r);
      auto shot = test::SnapshotScreen();
      corner = shot.Pixel(r.left, r.top);
      inside = shot.Pixel(r.left + 2, r.top + 2);
      frame = shot.Pixel(r.left - 1, r.top - 1);
    });
    run(box);
    // The frame spans (100, 100)-(1380, 840), so its centre is (740, 470). Half of 314 x 156 is
    // 157 and 78, which puts the corner at (583, 392).
    EXPECT_EQ(at, CRect(583, 392, 583 + 314, 392 + 156));
    // No taskbar button; the corners rounded off down to the frame beneath.
    EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), DWORD(WS_EX_TOOLWINDOW));
    EXPECT_EQ(corner, frame);
    EXPECT_EQ(inside, 0xFF3E444Bu);
    CTipCreateDlg prompt;
    run(prompt);
    EXPECT_EQ(at.TopLeft(), CPoint(583, 392));
  }
  {
    // No frame: the application's main window.
    CWinApp app;
    CWnd login;
    login.CreateEx(0, AfxRegisterWndClass(0), L"login", WS_POPUP | WS_VISIBLE,
                   CRect(0, 0, 400, 300), nullptr, 0);
    app.m_pMainWnd = &login;
    ProbeBox box;
    box.InitDlgInfo(L"x", L"提示", -1);
    run(box);
    EXPECT_EQ(at.TopLeft(), CPoint(200 - 157, 150 - 78));
    // Cleared before the window is destroyed, so the application does not keep a pointer to a dead
    // main window.
    app.m_pMainWnd = nullptr;
    login.DestroyWindow();
  }
  // Neither: the middle of the work area (1920 x 1040).
  ProbeBox box;
  box.InitDlgInfo(L"x", L"提示", -1);
  run(box);
  EXPECT_EQ(at.TopLeft(), CPoint(960 - 157, 520 - 78));
  CTipCreateDlg prompt;
  run(prompt);
  EXPECT_EQ(at.TopLeft(), CPoint(960 - 157, 520 - 78));
}

// The restoring happens in InitDlgInfo: neither box is ever run with DoModal. A minimised frame
// comes back, while a hidden one must stay hidden.
TEST_F(TipBoxTest, OnlyAMinimisedFrameIsRestored) {
  FrameHolder main;
  // Made before the first InitDlgInfo, since it turns on debug logging and reports just what is
  // written after it.
  uitest::LogCapture log;
  main.frame->ShowWindow(SW_MINIMIZE);
  CTipInfoDlg first;
  first.InitDlgInfo(L"x", L"提示", 0);
  EXPECT_FALSE(main.frame->IsIconic());
  EXPECT_TRUE(main.frame->IsWindowVisible());
  main.frame->ShowWindow(SW_HIDE);
  CTipInfoDlg second;
  second.InitDlgInfo(L"x", L"提示", 5);
  // Handles whatever is still queued, so a delayed show of the frame would be caught too.
  test::RunUntilIdle();
  EXPECT_FALSE(main.frame->IsWindowVisible());
  EXPECT_TRUE(log.Has("CTipInfoDlg InitDlgInfo type = 0\n")) << log.Text();
  EXPECT_TRUE(log.Has("CTipInfoDlg InitDlgInfo type = 5\n"));
}

// The box is the frame's popup while it is open and clears that on closing, provided the frame
// still holds this very box.
TEST_F(TipBoxTest, BoxRegistersAsThePopupAndWithdrawsOnlyItsOwnRegistration) {
  FrameHolder main;
  {
    CTipInfoDlg box;
    box.InitDlgInfo(L"x", L"提示", 0);
    CDialog* held = nullptr;
    test::WhenIdle([&] {
      held = main.frame->GetPopupDialog();
      test::CloseRequest(box.m_hWnd);
    });
    box.DoModal();
    EXPECT_EQ(held, &box);
    EXPECT_EQ(main.frame->GetPopupDialog(), nullptr);
  }
  // A dialog that registered while the box was open keeps its registration.
  CDialog later;
  for (int kind = 0; kind < 2; ++kind) {
    CTipInfoDlg box;
    CTipCreateDlg prompt;
    // The cast gives both branches the common base type; the two dialog classes are unrelated
    // otherwise, and the conditional would not compile.
    CDialog& d = kind ? static_cast<CDialog&>(prompt) : box;
    box.InitDlgInfo(L"x", L"提示", 0);
    test::WhenIdle([&] {
      main.frame->SetPopupDialog(&later);
      test::CloseRequest(d.m_hWnd);
    });
    d.DoModal();
    EXPECT_EQ(main.frame->GetPopupDialog(), &later) << kind;
    // The box left this registration alone, so the test removes it before the next round and
    // before later goes out of scope.
    main.frame->SetPopupDialog(nullptr);
  }
}

TEST_F(TipBoxTest, BoxOnAWorkerThreadLeavesTheRegistrationConsistent) {
  FrameHolder main;
  // Both atomics are shared while the two threads run. The plain code needs no such care: it is
  // written by the worker and read after join.
  std::atomic<bool> done{false};
  std::atomic<CDialog*> held{nullptr};
  INT_PTR code = 0;
  std::thread worker([&] {
    CTipInfoDlg box;
    box.InitDlgInfo(L"登录失败！", L"提示", -1);
    test::WhenIdle([&] {
      // Kept for the null comparison alone; the box it points to is gone by the time the main
      // thread looks.
      held = main.frame->GetPopupDialog();
      box.EndDialog(IDOK);
    });
    code = box.DoModal();
    done = true;
  });
  // The frame's window belongs to this thread, so messages must be pumped while the worker's box
  // is open. Joining at once would leave the frame unable to answer it.
  EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(code, IDOK);
  EXPECT_NE(held.load(), nullptr);
  EXPECT_EQ(main.frame->GetPopupDialog(), nullptr);
}

}  // namespace

namespace {

TEST_F(TipBoxTest, DraggingTheCaptionBarMovesTheBox) {
  FrameHolder main;
  CTipInfoDlg box;
  box.InitDlgInfo(L"x", L"提示", 0);
  CRect before, after;
  test::WhenIdle([&] {
    box.GetWindowRect(&before);
    // Press and target share one origin, the box's corner: from (220, 12) to (250, 32) is a move
    // of (30, 20), which the box must follow exactly.
    test::MoveTo(box.m_hWnd, {220, 12});  // between the title and the close icon
    test::Press();
  });
  // Both coordinates are read when the hook runs, after the first hook has filled in before.
  test::WhenIdle([&] { test::MoveTo(POINT{before.left + 250, before.top + 32}); });
  test::WhenIdle([] { test::Release(); });
  test::WhenIdle([&] {
    box.GetWindowRect(&after);
    test::CloseRequest(box.m_hWnd);
  });
  box.DoModal();
  EXPECT_EQ(after.TopLeft(), before.TopLeft() + CPoint(30, 20));
  // A result of -1 is that of the close request; 2 would mean that the drag had ended as a click
  // on the close icon.
  EXPECT_EQ(box.GetResult(), -1);
}

}  // namespace
