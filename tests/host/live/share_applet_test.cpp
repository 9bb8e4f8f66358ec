// The screen-sharing applet on the virtual screen: the share's start from the
// source menu, its announcement and keep-alive against the fake service, the
// stop, docking and sliding, the colour menu and drawing on the real
// annotation overlay.
#include <future>

#include "QNShareAppletDlg.h"
#include "live_fixture.h"

namespace livetest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kBack = 0xFF4D6082u;      // RGB(77,96,130)
constexpr uint32_t kSelected = 0xFF314365u;  // RGB(49,67,101)
const char* const kKeepLive = "screen/assistant/keeplive";

testsupport::FakeReply Reply(const std::string& body, int status = 200, long dropAfter = -1) {
  testsupport::FakeReply r;
  r.status = status;
  r.body = body;
  r.dropAfter = dropAfter;
  return r;
}

class ShareAppletTest : public LiveTest {
 protected:
  CQNShareAppletDlg* Applet() { return view_.GetShareApplet(); }
  HWND AppletWnd() { return Applet()->m_hWnd; }
  HWND Button(int id) { return ::GetDlgItem(AppletWnd(), id); }
  CRect AppletRect() {
    CRect r;
    ::GetWindowRect(AppletWnd(), &r);
    return r;
  }
  void OpenShare() {
    view_.SendMessage(WM_COMMAND, ID_VIDEO_SOURCE_SCREEN);
    test::RunUntilIdle();
    ctl::Settle();
  }
  size_t Requests(const char* endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }
  void WaitKeepLive() {
    ASSERT_TRUE(test::PumpUntil([&] { return !Applet()->IsKeepLiveBusy(); }));
  }
  // One keep-alive tick, and its answer handled.
  void Tick() {
    test::Advance(kShareKeepLiveMs);
    WaitKeepLive();
  }
  void SlideToTheEnd() {
    for (int i = 0; i < 40; ++i) test::Advance(kShareSlideMs);
  }
  // A click on one of the applet's buttons, once the applet has come back
  // above the annotation board (which a drawing tool raises).
  void Press(int id) {
    test::Advance(kShareTopMostMs);
    ClickItem(AppletWnd(), id);
    test::RunUntilIdle();
  }
  static void Drag(const std::vector<POINT>& path) {
    test::MoveTo(path.front());
    test::Press();
    test::RunUntilIdle();
    for (size_t i = 1; i < path.size(); ++i) {
      test::MoveTo(path[i]);
      test::RunUntilIdle();
    }
    test::Release();
    test::RunUntilIdle();
  }
  // Closes the next prompt and keeps its text.
  void AnswerPrompt(std::wstring* text) {
    test::WhenIdle([text] {
      HWND p = OpenPrompt();
      ASSERT_NE(p, nullptr);
      wchar_t buf[256] = L"";
      ::GetWindowTextW(::GetDlgItem(p, IDC_TIP_TEXT), buf, 256);
      *text = buf;
      ClickItem(p, IDC_TIP_OK);
    });
  }
};

TEST_F(ShareAppletTest, StartWhileIdleSharesTheDesktopAndAnnouncesItWithTheBroadcast) {
  ASSERT_TRUE(LogIn());
  CreateView();
  ASSERT_NE(AppletWnd(), nullptr);
  EXPECT_FALSE(::IsWindowVisible(AppletWnd()));
  EXPECT_EQ(::GetWindow(AppletWnd(), GW_OWNER), nullptr);
  EXPECT_TRUE(::GetWindowLongW(AppletWnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  const _live_captureSrc_info before = view_.GetLiveSrcInfo();

  // 屏幕共享 from the source menu, as the presenter picks it.
  test::WhenIdle([] {
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    ASSERT_NE(menu, nullptr);
    test::Click(menu, POINT{30, 1 + 3 * 28 + 14});
  });
  ClickItem(view_.m_hWnd, IDC_VIDEO_SOURCE_BTN);
  test::RunUntilIdle();
  ctl::Settle();

  EXPECT_TRUE(Applet()->IsSharing());
  EXPECT_TRUE(view_.IsScreenSharing());
  EXPECT_TRUE(::IsWindowVisible(AppletWnd()));
  EXPECT_EQ(ArgsOf("zvlive_set_audio_capture_mode"),
            "4");  // mode 3, the microphone and system sound
  EXPECT_EQ(ArgsOf("zvlive_switch_media_src").rfind("type=0 id=0 flag=0 rect=0,0,1920,1080 ", 0),
            0u)
      << ArgsOf("zvlive_switch_media_src");
  char display[64];
  std::snprintf(display, sizeof display, "%p,1",
                static_cast<void*>(Applet()->GetPreview()->m_hWnd));
  EXPECT_EQ(ArgsOf("zvlive_set_display"), display);
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, before.srcType);
  EXPECT_EQ(view_.GetLiveSrcInfo().srcId, before.srcId);
  EXPECT_FALSE(view_.GetSourceButton()->IsWindowEnabled());
  EXPECT_TRUE(SourceButtonShows(IDB_SOURCE_SCREEN));
  for (int id = IDC_SHARE_MOUSE_BTN; id <= IDC_SHARE_CLEAR_BTN; ++id)
    EXPECT_TRUE(::IsWindowEnabled(Button(id))) << id;
  EXPECT_EQ(Applet()->GetCurrentTool(), 0);
  EXPECT_EQ(Applet()->GetDockSide(), 1);

  // Nothing reaches the service before the broadcast runs.
  test::Advance(3 * kShareKeepLiveMs);
  EXPECT_EQ(Requests("screen/share"), 0u);
  EXPECT_EQ(Requests(kKeepLive), 0u);

  StartResult();
  // The announcement goes out at once, from the keep-alive's worker.
  WaitKeepLive();
  EXPECT_EQ(Requests("screen/share"), 1u);
  EXPECT_EQ(ArgsOf("zvlive_set_audio_capture_mode"),
            "4");  // mode 3, the microphone and system sound
  Tick();
  EXPECT_EQ(Requests(kKeepLive), 1u);
  Tick();
  EXPECT_EQ(Requests(kKeepLive), 2u);
  EXPECT_EQ(Requests("screen/share"), 1u);
  EXPECT_TRUE(Applet()->IsSharing());
}

TEST_F(ShareAppletTest, KeepLiveAnswersThatStopTheShareAndThoseThatDoNot) {
  ASSERT_TRUE(LogIn());
  CreateView();
  StartResult();
  struct Row {
    int errcode;
    const char* result;  // JSON of "result"
    bool stops;
    const wchar_t* prompt;
  };
  const Row rows[] = {
      {0, R"({"status":"0"})", true, L"屏幕共享已停止，请单击【确定】退出"},
      {0, R"({"status":"1"})", false, nullptr},
      {0, R"({"status":""})", false, nullptr},
      {0, R"({"status":"0abc"})", false, nullptr},
      {0, R"("not an object")", false, nullptr},
      {1000, R"("")", false, nullptr},
      {7, R"("")", false, nullptr},
      {1001, R"("")", true, L"参数定义或者格式错误，code = 1001，请单击【确定】退出"},
      {1002, R"("")", true, L"屏幕共享已经停止，code = 1002，请单击【确定】退出"},
      {3011, R"("")", true, L"屏幕共享已经停止，code = 3011，请单击【确定】退出"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.errcode) + " " + row.result);
    svc_.reply(testsupport::LbPath(kKeepLive), Reply("{\"errcode\":" + std::to_string(row.errcode) +
                                                     ",\"result\":" + row.result + "}"));
    if (!Applet()->IsSharing()) OpenShare();
    ASSERT_TRUE(Applet()->IsSharing());
    svc_.clearRequests();
    std::wstring prompt;
    if (row.stops) AnswerPrompt(&prompt);
    Tick();
    EXPECT_EQ(Requests(kKeepLive), 1u);
    EXPECT_EQ(Applet()->IsSharing(), !row.stops);
    EXPECT_EQ(Applet()->IsStoppedByKeepLive(), row.stops);
    if (row.stops) {
      EXPECT_EQ(prompt, row.prompt);
      EXPECT_FALSE(::IsWindowVisible(AppletWnd()));
      EXPECT_EQ(Requests("screen/close"), 1u);
    }
    EXPECT_EQ(test::PendingIdleHooks(), 0u);
  }
}

TEST_F(ShareAppletTest, OneKeepLiveInFlightAndARefusedAnnouncementIsRepeated) {
  ASSERT_TRUE(LogIn());
  CreateView();
  // The service refuses the first announcement: the ticks repeat it, and
  // keep-alives follow only once it is taken.
  svc_.replyOnce(testsupport::LbPath("screen/share"), Reply(R"({"errcode":1001,"result":""})"));
  svc_.replyOnce(testsupport::LbPath("screen/share"), Reply(R"({"errcode":1001,"result":""})"));
  OpenShare();
  StartResult();
  // The announcement goes out at once, from the keep-alive's worker.
  WaitKeepLive();
  EXPECT_EQ(Requests("screen/share"), 1u);
  Tick();
  EXPECT_EQ(Requests("screen/share"), 2u);
  EXPECT_EQ(Requests(kKeepLive), 0u);
  Tick();
  EXPECT_EQ(Requests("screen/share"), 3u);
  EXPECT_EQ(Requests(kKeepLive), 0u);
  Tick();
  EXPECT_EQ(Requests("screen/share"), 3u);
  EXPECT_EQ(Requests(kKeepLive), 1u);

  // A reply held past the next ticks: no second request meanwhile.
  std::promise<void> release;
  testsupport::FakeReply held = Reply(R"({"errcode":0,"result":""})");
  held.holdUntil = release.get_future().share();
  svc_.replyOnce(testsupport::LbPath(kKeepLive), held);
  svc_.clearRequests();
  test::Advance(kShareKeepLiveMs);
  ASSERT_TRUE(svc_.waitForRequests(1));
  EXPECT_TRUE(Applet()->IsKeepLiveBusy());
  test::Advance(kShareKeepLiveMs);
  test::Advance(kShareKeepLiveMs);
  EXPECT_EQ(Requests(kKeepLive), 1u);
  release.set_value();
  WaitKeepLive();
  Tick();
  EXPECT_EQ(Requests(kKeepLive), 2u);
  EXPECT_TRUE(Applet()->IsSharing());
}

TEST_F(ShareAppletTest, StopClearsTheBoardHidesAndGivesTheSourceBackWhateverTheServiceSays) {
  ASSERT_TRUE(LogIn());
  CreateView();
  const int previous = view_.GetLiveSrcInfo().srcType;
  struct Row {
    const char* name;
    testsupport::FakeReply close;
    size_t closes;  // requests to "screen/close", the repeat included
  };
  const Row rows[] = {
      {"taken", Reply(R"({"errcode":0,"result":""})"), 1},
      {"500", Reply("oops", 500), 2},
      {"dropped", Reply(R"({"errcode":0,"result":""})", 200, 0), 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenShare();
    SlideToTheEnd();
    // The board lies over the screen only once a drawing tool is chosen.
    EXPECT_EQ(AnnotationBoard(), nullptr);
    Press(IDC_SHARE_PEN_BTN);
    EXPECT_NE(AnnotationBoard(), nullptr);
    Drag({{300, 600}, {500, 600}, {800, 600}});
    ASSERT_EQ(test::SnapshotScreen().Pixel(400, 600), kRed);
    svc_.replyOnce(testsupport::LbPath("screen/close"), row.close);
    svc_.clearRequests();
    ctl::ClearJournal();

    Press(IDC_SHARE_STOP_BTN);
    ctl::Settle();
    EXPECT_FALSE(Applet()->IsSharing());
    EXPECT_FALSE(::IsWindowVisible(AppletWnd()));
    EXPECT_NE(test::SnapshotScreen().Pixel(400, 600), kRed) << "the drawings are cleared";
    EXPECT_EQ(AnnotationBoard(), nullptr) << "the board goes with the share";
    EXPECT_NE(ArgsOf("zvlive_switch_media_src").find("type=" + std::to_string(previous)),
              std::string::npos);
    EXPECT_EQ(ArgsOf("zvlive_set_display"), ([&] {
                char d[64];
                std::snprintf(d, sizeof d, "%p,1", static_cast<void*>(view_.GetSurface()->m_hWnd));
                return std::string(d);
              })());
    EXPECT_TRUE(view_.GetSourceButton()->IsWindowEnabled());
    for (int id = IDC_SHARE_MOUSE_BTN; id <= IDC_SHARE_CLEAR_BTN; ++id)
      EXPECT_FALSE(::IsWindowEnabled(Button(id))) << id;
    // The close goes out from a worker; the applet hears back from it.
    ASSERT_TRUE(test::PumpUntil([&] { return !Applet()->IsClosing(); }, 20000));
    EXPECT_EQ(Requests("screen/close"), 1u);

    // The mouse passes through the board again, to the frame beneath.
    test::Spy spy(frame_->hwnd, {WM_LBUTTONDOWN});
    test::Click(POINT{400, 600});
    test::RunUntilIdle();
    EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);

    test::Advance(kShareStopRetryMs);
    if (row.closes > 1) {
      ASSERT_TRUE(svc_.waitForRequests(2));
    }
    test::Advance(3 * kShareStopRetryMs);
    EXPECT_EQ(Requests("screen/close"), row.closes);
  }
}

TEST_F(ShareAppletTest, DestroyedWhileSharingStopsWithoutSwitchingBack) {
  ASSERT_TRUE(LogIn());
  CreateView();
  OpenShare();
  ctl::ClearJournal();
  svc_.clearRequests();
  view_.DestroyWindow();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);
  // The close goes out from the service library's own thread.
  EXPECT_TRUE(test::PumpUntil([&] { return Requests("screen/close") == 1u; }, 20000));
  test::Advance(3 * kShareStopRetryMs);
  EXPECT_EQ(Requests("screen/close"), 1u);
}

TEST_F(ShareAppletTest, DocksAtTheEdgesAndSlidesOutOfSightAndBack) {
  CreateView();
  OpenShare();
  SlideToTheEnd();
  const CRect start = AppletRect();
  const int w = start.Width(), h = start.Height();
  EXPECT_EQ(start.top, -2);
  EXPECT_EQ(start.right, 1920 - 30);
  EXPECT_TRUE(Applet()->IsAutoHideArmed());

  struct Row {
    CRect proposed;
    CRect docked;
    int side;
  };
  const Row rows[] = {
      {{500, 0, 500 + w, h}, {500, -2, 500 + w, h - 2}, 1},
      {{500, 1079 - h, 500 + w, 1079}, {500, 1080 - h, 500 + w, 1080}, 2},
      {{0, 400, w, 400 + h}, {0, 400, w, 400 + h}, 3},
      {{1919 - w, 400, 1919, 400 + h}, {1920 - w, 400, 1920, 400 + h}, 4},
      {{500, 400, 500 + w, 400 + h}, {500, 400, 500 + w, 400 + h}, 0},
  };
  for (const Row& row : rows) {
    CRect r = row.proposed;
    Applet()->DockToEdge(&r);
    EXPECT_EQ(r, row.docked) << row.side;
    EXPECT_EQ(Applet()->GetDockSide(), row.side);
  }
  EXPECT_FALSE(Applet()->IsAutoHideArmed()) << "a move off the edges ends the check";

  // A caption drag against the top edge docks it there.
  ::SetWindowPos(AppletWnd(), nullptr, 600, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  test::RunUntilIdle();
  // (Grabbed on the applet's own background, between the caption and the preview.)
  test::MoveTo(POINT{600 + 40, 300 + 28});
  test::Press();
  test::WhenIdle([] { test::MoveTo(POINT{640, 28 + 1}); });
  test::WhenIdle([] { test::Release(); });
  test::RunUntilIdle();
  EXPECT_EQ(AppletRect().top, -2);
  EXPECT_EQ(AppletRect().left, 600);
  EXPECT_EQ(Applet()->GetDockSide(), 1);

  // The pointer over the docked applet arms the leave check; once it has
  // gone, the applet slides up until a 4-pixel strip is left; the pointer on
  // the strip brings it back.
  test::MoveTo(POINT{650, 29});
  test::RunUntilIdle();
  EXPECT_TRUE(Applet()->IsAutoHideArmed());
  test::MoveTo(POINT{200, 900});
  test::RunUntilIdle();
  test::Advance(kShareAutoHideMs);
  EXPECT_FALSE(Applet()->IsAutoHideArmed());
  test::Advance(2 * kShareSlideMs);
  EXPECT_LT(AppletRect().top, -2) << "under way";
  EXPECT_GT(AppletRect().bottom, 4);
  SlideToTheEnd();
  EXPECT_EQ(AppletRect().bottom, 4);
  EXPECT_EQ(AppletRect().left, 600);

  test::MoveTo(POINT{640, 1});
  test::RunUntilIdle();
  EXPECT_TRUE(Applet()->IsAutoHideArmed());
  SlideToTheEnd();
  EXPECT_EQ(AppletRect().top, -2);

  // With the colour menu open it stays, wherever the pointer goes.
  LONG topWhileOpen = 0;
  bool openSeen = false;
  test::WhenIdle([&] {
    openSeen = Applet()->IsColorMenuOpen();
    test::MoveTo(POINT{200, 900});
    test::Advance(kShareAutoHideMs);
    SlideToTheEnd();
    topWhileOpen = AppletRect().top;
    test::Key(VK_ESCAPE);
  });
  Press(IDC_SHARE_COLOR_BTN);
  EXPECT_TRUE(openSeen);
  EXPECT_EQ(topWhileOpen, -2);
  EXPECT_FALSE(Applet()->IsColorMenuOpen());
}

TEST_F(ShareAppletTest, ToolsColoursAndDrawingOnTheScreen) {
  CreateView();
  OpenShare();
  SlideToTheEnd();

  // The colour menu: red is marked before any choice; blue chosen is marked next time.
  auto pickColour = [&](int downs, bool* redMarked, bool* blueMarked, const char* png) {
    test::WhenIdle([=, this] {
      HMENU m = Applet()->GetToolButton(IDC_SHARE_COLOR_BTN)->GetMenu();
      *redMarked = ::GetMenuState(m, ID_SHARE_COLOR_RED, MF_BYCOMMAND) & MF_CHECKED;
      *blueMarked = ::GetMenuState(m, ID_SHARE_COLOR_RED + 2, MF_BYCOMMAND) & MF_CHECKED;
      if (png) {
        CRect b;
        ::GetWindowRect(Button(IDC_SHARE_COLOR_BTN), &b);
        hosttest::ScreenPart(CRect(b.left - 120, 0, b.right + 120, b.bottom + 230))
            .SavePng(hosttest::OutputFolder() + "/" + png);
      }
      for (int i = 0; i < downs; ++i) test::Key(VK_DOWN);
      test::Key(downs ? VK_RETURN : VK_ESCAPE);
    });
    Press(IDC_SHARE_COLOR_BTN);
    EXPECT_FALSE(Applet()->IsColorMenuOpen());
  };
  bool red = false, blue = false;
  pickColour(3, &red, &blue, nullptr);
  EXPECT_TRUE(red);
  EXPECT_FALSE(blue);
  EXPECT_EQ(Applet()->GetLastColorCmd(), int(ID_SHARE_COLOR_RED + 2));
  pickColour(0, &red, &blue, "share_applet_colour_menu.png");
  EXPECT_FALSE(red);
  EXPECT_TRUE(blue);

  // The pen draws in the chosen colour; its button is the lit one.
  Press(IDC_SHARE_PEN_BTN);
  EXPECT_EQ(Applet()->GetCurrentTool(), 1);
  Drag({{300, 700}, {600, 700}});
  EXPECT_EQ(test::SnapshotScreen().Pixel(450, 700), kBlue);
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(Button(IDC_SHARE_PEN_BTN)).Pixel(1, 1), kSelected);
  for (int id : {IDC_SHARE_MOUSE_BTN, IDC_SHARE_RECT_BTN, IDC_SHARE_DELETE_BTN})
    EXPECT_EQ(test::Snapshot(Button(id)).Pixel(1, 1), kBack) << id;

  // Clear keeps the pen (and its colour).
  Press(IDC_SHARE_CLEAR_BTN);
  EXPECT_NE(test::SnapshotScreen().Pixel(450, 700), kBlue);
  EXPECT_EQ(Applet()->GetCurrentTool(), 1);
  Drag({{300, 760}, {600, 760}});
  EXPECT_EQ(test::SnapshotScreen().Pixel(450, 760), kBlue);

  // Back to red for the picture, a stroke across the desktop.
  test::WhenIdle([] {
    test::Key(VK_DOWN);
    test::Key(VK_RETURN);
  });
  Press(IDC_SHARE_COLOR_BTN);
  Press(IDC_SHARE_PEN_BTN);
  Drag({{1450, 420}, {1550, 380}, {1650, 420}, {1750, 380}, {1850, 420}});
  EXPECT_EQ(Applet()->GetLastColorCmd(), int(ID_SHARE_COLOR_RED));

  // Over the board, the applet still takes its own clicks; keys leave it open;
  // a press with no page view registered is harmless.
  Press(IDC_SHARE_MOUSE_BTN);
  EXPECT_EQ(Applet()->GetCurrentTool(), 0);
  ::SetFocus(Button(IDC_SHARE_PEN_BTN));
  test::Key(VK_ESCAPE);
  test::Key(VK_RETURN);
  test::RunUntilIdle();
  EXPECT_TRUE(::IsWindowVisible(AppletWnd()));
  EXPECT_TRUE(Applet()->IsSharing());

  // The picture: the applet docked at the top right over the desktop, its
  // preview showing the screen, and the red stroke beside it.
  test::MoveTo(POINT{1000, 900});
  for (int i = 0; i < 3; ++i) {
    test::Advance(1000 / 15);
    ctl::Settle();
  }
  test::RunUntilIdle();
  test::Image screen = test::SnapshotScreen();
  EXPECT_EQ(screen.Pixel(1550, 380), kRed);
  EXPECT_GE(ctl::FramesPresented(Applet()->GetPreview()->m_hWnd), 1u);
  screen.SavePng(hosttest::OutputFolder() + "/share_applet_annotation.png");
  CRect r = AppletRect();
  hosttest::ScreenPart(CRect(1380, 0, 1920, r.bottom + 240))
      .SavePng(hosttest::OutputFolder() + "/share_applet_docked.png");
}

}  // namespace
}  // namespace livetest
