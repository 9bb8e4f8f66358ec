// The live video view's broadcast control against the scriptable engine and
// the fake service: start, connect failures and re-pushes, the retry prompt,
// the engine's events, and the pictures of the view.
#include <map>

#include "live_fixture.h"

namespace livetest {
namespace {

using VideoViewTest = LiveTest;

TEST_F(VideoViewTest, StartWithPhoneLoginThenResultPushesAndShowsTheOverlay) {
  ASSERT_TRUE(LogIn());
  SetLoginKind(2);
  CreateView();
  ctl::QueuePushOutcome(0, 60000);  // connects only after the time-out
  EXPECT_TRUE(StartButtonShows(IDB_LIVE_START));
  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("room/start")));
  EXPECT_FALSE(view_.IsStartVideo());  // nothing changes before the service confirms

  StartResult();
  EXPECT_TRUE(view_.IsStartVideo());
  EXPECT_TRUE(CalledBefore("zvlive_set_audio_capture_mode", "zvlive_start"));
  EXPECT_TRUE(ShadeShown());
  CRect shade, frame;
  view_.GetShadeDlg()->GetWindowRect(&shade);
  frame_->frame->GetWindowRect(&frame);
  EXPECT_EQ(shade, frame);
  EXPECT_TRUE(CQNVideoView::m_bRtmpShadeTime);
  // The status bar's clock runs from 0.
  EXPECT_EQ(bar_.GetLiveSeconds(), 0);
  test::Advance(1000);
  EXPECT_EQ(bar_.GetLiveSeconds(), 1);
  EXPECT_TRUE(StartButtonShows(IDB_LIVE_STOP));
  // The overlay blends the frame with the pane colour at alpha 200.
  test::Fill(frame_->hwnd, 0xFFFFFFFF);
  test::Image shot = test::SnapshotScreen();
  uint32_t px = shot.Pixel(frame.right - 5, frame.top + 300);
  int red = int((px >> 16) & 0xFF);
  EXPECT_NEAR(red, (38 * 200 + 255 * 55) / 255, 3);

  // After a stop that keeps the program open, a new start goes straight to
  // the live-room dialog, and the capture keeps running.
  view_.ResetStopState();
  view_.PostMessage(WM_HIDE_VIDEO_SHADE);
  test::RunUntilIdle();
  EXPECT_FALSE(ShadeShown());
  EXPECT_TRUE(ctl::IsMediaRunning());
  EXPECT_FALSE(ctl::IsPushing());
  SetLoginKind(1);
  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  // Shown without the question about a running live.
  EXPECT_TRUE(frame_->frame->GetCreateWebCastDlg()->IsWindowVisible());
}

TEST_F(VideoViewTest, StartWithoutMicrophoneIsRefusedWithAPrompt) {
  ctl::SetMicrophones({});
  SetLoginKind(1);
  CreateView();
  std::wstring text;
  test::WhenIdle([&] {
    HWND box = OpenPrompt();
    ASSERT_NE(box, nullptr);
    wchar_t buf[128] = {};
    ::GetWindowTextW(::GetDlgItem(box, IDC_TIP_TEXT), buf, 128);
    text = buf;
    ClickItem(box, IDC_TIP_OK);
  });
  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  EXPECT_EQ(text, L"您当前没有麦克风，无法开启直播！");
  EXPECT_FALSE(frame_->frame->GetCreateWebCastDlg()->IsWindowVisible());
}

TEST_F(VideoViewTest, ConnectFailureRePushesAfterFiveSecondsUnlessStoppedOrConnected) {
  ASSERT_TRUE(LogIn());
  CreateView();
  enum class Then { Nothing, Connect, Stop };
  for (Then then : {Then::Nothing, Then::Connect, Then::Stop}) {
    SCOPED_TRACE(int(then));
    StartResult();
    int code = -5;
    Event(1, &code);
    test::RunUntilIdle();
    ctl::ClearJournal();
    test::Advance(3000);
    if (then == Then::Connect) Event(0);
    if (then == Then::Stop) view_.StopLiveVideo();
    test::RunUntilIdle();
    ctl::ClearJournal();
    ctl::QueuePushOutcome(-1, 100000);  // the re-push stays pending
    test::Spy reconnects(bar_.m_hWnd, {WM_RTMP_RECONNECT_COUNT});
    test::Advance(1999);
    EXPECT_EQ(CountCalls("zvlive_start"), 0u);
    test::Advance(1);
    ctl::Settle();
    EXPECT_EQ(CountCalls("zvlive_start"), then == Then::Nothing ? 1u : 0u)
        << testing::PrintToString(Calls()) << view_.IsStartVideo();
    if (then == Then::Nothing) {
      EXPECT_EQ(view_.GetReconnectCount(), 1);
      // The re-push is counted and the status bar hears it as it is made;
      // the engine's next reconnect report counts on from there.
      test::RunUntilIdle();
      ASSERT_EQ(reconnects.Count(WM_RTMP_RECONNECT_COUNT), 1u);
      EXPECT_EQ(reconnects.Messages().back().lParam, 1);
      int code = -104;
      Event(3, &code);
      test::RunUntilIdle();
      ASSERT_EQ(reconnects.Count(WM_RTMP_RECONNECT_COUNT), 2u);
      EXPECT_EQ(reconnects.Messages().back().lParam, 2);
    } else {
      EXPECT_EQ(reconnects.Count(WM_RTMP_RECONNECT_COUNT), 0u);
    }
    view_.StopLiveVideo();
    view_.PostMessage(WM_HIDE_VIDEO_SHADE);
    view_.InitVideoLive();
    test::RunUntilIdle();
  }
}

TEST_F(VideoViewTest, MissingPushUrlNeverReachesTheEngineAndThePromptStillComes) {
  // Not logged in: the service core holds no push address.
  CreateView();
  StartResult();
  EXPECT_EQ(CountCalls("zvlive_start"), 0u);
  EXPECT_TRUE(view_.IsStartVideo());
  bool prompted = false;
  test::WhenIdle([&] {
    HWND box = OpenPrompt();
    prompted = box != nullptr;
    if (box) ClickItem(box, IDC_TIP_CANCEL);  // end the broadcast
  });
  SetLoginKind(2);
  for (int i = 0; i < 8; ++i) test::Advance(5000);
  test::RunUntilIdle();
  EXPECT_TRUE(prompted);
  EXPECT_EQ(CountCalls("zvlive_start"), 0u);
}

// The 40-second prompt: re-push (button or close box), or end the
// broadcast, which asks as the stop button does unless logged in by phone.
TEST_F(VideoViewTest, RetryPromptTable) {
  ASSERT_TRUE(LogIn());
  CreateView();
  enum Answer { RePush, CloseBox, End };
  enum Second { None, Allow, Deny, Cancel };
  struct Case {
    Answer answer;
    int loginKind;
    Second second;
    const char* stop;  // the stop request's replay choice, or null for none
    bool rearmed;      // the time-out runs again
  };
  const Case cases[] = {
      {RePush, 1, None, nullptr, true}, {CloseBox, 1, None, nullptr, true},
      {End, 2, None, "deny", false},    {End, 1, Allow, "allow", false},
      {End, 1, Deny, "deny", false},    {End, 1, Cancel, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << " " << c.loginKind << " " << c.second);
    SetLoginKind(c.loginKind);
    for (int i = 0; i < 3; ++i) ctl::QueuePushOutcome(0, 1000000000);  // never within the test
    StartResult();
    svc_.clearRequests();
    ctl::ClearJournal();
    // Hooks left over by a case (no prompt came) find their case over.
    struct State {
      bool active = true;
      int prompts = 0, again = 0;
    };
    auto st = std::make_shared<State>();
    test::WhenIdle([st, c] {
      HWND box = OpenPrompt();
      if (!st->active || !box) return;
      ++st->prompts;
      if (c.answer == RePush) ClickItem(box, IDC_TIP_OK);
      if (c.answer == CloseBox) test::CloseRequest(box);
      if (c.answer == End) ClickItem(box, IDC_TIP_CANCEL);
    });
    if (c.second != None)
      test::WhenIdle([st, c] {
        HWND box = OpenPrompt();
        if (!st->active || !box) return;
        if (c.second == Deny) ClickItem(box, IDC_TIP_REPLAY_DENY);
        if (c.second == Cancel)
          ClickItem(box, IDC_TIP_CANCEL);
        else
          test::WhenIdle([box] {
            if (::IsWindow(box)) ClickItem(box, IDC_TIP_OK);
          });
      });
    test::Advance(39999);
    EXPECT_EQ(st->prompts, 0);
    test::Advance(1);
    test::RunUntilIdle();
    ctl::Settle();
    EXPECT_EQ(st->prompts, 1);
    EXPECT_EQ(CountCalls("zvlive_start"), c.answer != End ? 1u : 0u);
    if (c.stop) {
      ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("room/stop")));
      EXPECT_EQ(svc_.last().params["canplay"], c.stop);
    } else {
      EXPECT_EQ(svc_.requests().size(), 0u);
    }
    EXPECT_TRUE(ShadeShown());
    // A re-armed time-out asks once more; otherwise nothing comes.
    if (c.rearmed)
      test::WhenIdle([st] {
        HWND box = OpenPrompt();
        if (!st->active || !box) return;
        ++st->again;
        ClickItem(box, IDC_TIP_OK);
      });
    test::Advance(40000);
    test::RunUntilIdle();
    EXPECT_EQ(st->again, c.rearmed ? 1 : 0);
    st->active = false;
    view_.ResetStopState();
    view_.HideVideoShadeDlg();
    test::RunUntilIdle();
  }
}

TEST_F(VideoViewTest, EngineEventTable) {
  ASSERT_TRUE(LogIn());
  CreateView();
  auto barPosts = [&](UINT msg) {
    MSG m;
    int n = 0;
    while (::PeekMessageW(&m, bar_.m_hWnd, msg, msg, PM_REMOVE)) ++n;
    return n;
  };
  // Event 7 while idle posts nothing; while live it does.
  int band[2] = {800000, 40};
  Event(7, band);
  EXPECT_EQ(barPosts(WM_LIVE_NET_BAND), 0);
  StartResult();
  Event(7, band);
  EXPECT_EQ(barPosts(WM_LIVE_NET_BAND), 1);
  // Event 3 counts, event 0 resets and hides the overlay.
  int code = -3;
  Event(3, &code);
  Event(3, &code);
  EXPECT_EQ(view_.GetReconnectCount(), 2);
  Event(0);
  test::RunUntilIdle();
  EXPECT_EQ(view_.GetReconnectCount(), 0);
  EXPECT_FALSE(ShadeShown());
  EXPECT_FALSE(CQNVideoView::m_bRtmpShadeTime);
  // Event 6 reaches the media-file dialog only with a name; the copy is
  // freed by the receiver (the sanitizer checks), or by the callback when
  // the post fails.
  CVideoDocDlg* dlg = view_.GetVideoDocDlg();
  dlg->CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  char empty[] = "", name[] = "a.mp4";
  Event(6, empty);
  Event(6, name);
  MSG m;
  int ended = 0;
  while (
      ::PeekMessageW(&m, dlg->m_hWnd, WM_MEDIA_FILE_PLAY_END, WM_MEDIA_FILE_PLAY_END, PM_REMOVE)) {
    EXPECT_STREQ(reinterpret_cast<char*>(m.lParam), "a.mp4");
    delete[] reinterpret_cast<char*>(m.lParam);
    ++ended;
  }
  EXPECT_EQ(ended, 1);
  dlg->DestroyWindow();

  // Events 8 and 10 give way to the picture only for the camera source; a
  // hundred reports make one switch.
  ctl::ClearJournal();
  for (int i = 0; i < 100; ++i) Event(10);
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 1u);
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 3);
  EXPECT_TRUE(SourceButtonShows(IDB_SOURCE_PICTURE));
  ctl::ClearJournal();
  Event(8);
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);  // already the picture

  // Event 9: the no-DirectX picture from then on, also after a stop.
  Event(9);
  test::RunUntilIdle();
  view_.StopLiveVideo();
  EXPECT_FALSE(view_.IsStartVideo());
  // The no-DirectX picture (a screen crossed out in red), not the idle one.
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(view_.GetSurface()->m_hWnd);
  int red = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      uint32_t px = shot.Pixel(x, y);
      red += ((px >> 16) & 0xFF) > 180 && ((px >> 8) & 0xFF) < 120 && (px & 0xFF) < 120;
    }
  EXPECT_GT(red, 5);

  // After the view is gone nothing reaches it.
  view_.DestroyWindow();
  Event(0);
  Event(3, &code);
  Event(10);
  test::RunUntilIdle();
  EXPECT_EQ(CQNWndMgr::GetInstance()->GetVideoView(), nullptr);
}

TEST_F(VideoViewTest, SwitchVideoTable) {
  CreateView();
  struct Case {
    int srcType;
    int cameras;
    UINT bitmap;
    int engineType;    // what the engine is switched to
    const char* mode;  // the engine's own numbering: 0 microphone, 4 with the sound of the source
  };
  const Case cases[] = {
      {0, 1, IDB_SOURCE_SCREEN, 0, "4"},  {1, 1, IDB_SOURCE_CAMERA, 1, "0"},
      {2, 1, IDB_SOURCE_FILE, 2, "4"},    {3, 1, IDB_SOURCE_PICTURE, 3, "0"},
      {7, 1, IDB_SOURCE_PICTURE, 7, "0"}, {0, 0, IDB_SOURCE_SCREEN, 0, "4"},
      {1, 0, IDB_SOURCE_CAMERA, 3, "0"}, {2, 0, IDB_SOURCE_FILE, 2, "4"},
      {3, 0, IDB_SOURCE_PICTURE, 3, "0"}, {7, 0, IDB_SOURCE_PICTURE, 7, "0"},
  };
  // The stored source is the picture, so an engine report about a file the
  // test does not have switches nothing.
  view_.SetLiveSrcInfo(3, 0, false, 0, 0, 0, 0, 0, 0, 0, nullptr);
  char file[] = "/media/a.mp4";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcType << " " << c.cameras);
    if (c.cameras)
      ctl::SetCameras({{0, "cam"}});
    else
      ctl::SetCameras({});
    view_.SetSourceBtnImage(IDB_SOURCE_PICTURE);  // "other" keeps what was there
    _live_captureSrc_info in{
        c.srcType, 0, false, 0, 0, 0, 0, 640, 480, 15, c.srcType == 2 ? file : nullptr};
    ctl::ClearJournal();
    _live_captureSrc_info out = view_.SwitchVideo(in, false);
    EXPECT_EQ(out.srcType, c.engineType);
    if (c.engineType == 3 && c.srcType == 1) {
      EXPECT_EQ(out.filePath, view_.GetDefaultVideoImage());
    }
    EXPECT_TRUE(SourceButtonShows(c.bitmap));
    EXPECT_TRUE(CalledBefore("zvlive_set_audio_capture_mode", "zvlive_switch_media_src"));
    EXPECT_EQ(ArgsOf("zvlive_set_audio_capture_mode"), c.mode);
    EXPECT_NE(ArgsOf("zvlive_switch_media_src").find("type=" + std::to_string(c.engineType)),
              std::string::npos)
        << ArgsOf("zvlive_switch_media_src");
  }
}

TEST_F(VideoViewTest, SourceMenuOpensTheSourceEntryPoints) {
  CreateView();
  auto choose = [&](int row) {
    test::WhenIdle([row] {
      // Rows are 28 pixels high from the menu's top border.
      HWND menu = ::FindWindowW(L"#32768", nullptr);
      ASSERT_NE(menu, nullptr);
      test::Click(menu, POINT{30, 1 + row * 28 + 14});
    });
    ClickItem(view_.m_hWnd, IDC_VIDEO_SOURCE_BTN);
    test::RunUntilIdle();
  };
  choose(3);  // 屏幕共享 while not live: the applet opens, nothing is announced
  EXPECT_TRUE(view_.IsScreenSharing());
  EXPECT_TRUE(view_.GetShareApplet()->IsWindowVisible());
  EXPECT_TRUE(svc_.requestsTo(testsupport::LbPath("screen/share")).empty());
  EXPECT_FALSE(view_.GetSourceButton()->IsWindowEnabled());
  view_.EnableScreenBtn();
  EXPECT_TRUE(view_.GetSourceButton()->IsWindowEnabled());
  // The camera dialog, made hidden with the view, opens over the disabled frame.
  choose(0);
  EXPECT_TRUE(view_.GetVideoCameraDlg()->IsWindowVisible());
  EXPECT_FALSE(frame_->frame->IsWindowEnabled());
  view_.GetVideoCameraDlg()->CloseDialog();
  EXPECT_TRUE(frame_->frame->IsWindowEnabled());
}

// The engine's frames in the surface: the camera's bars, then the picture,
// then, after a stop, the idle picture of the view itself.
TEST_F(VideoViewTest, PreviewShowsTheSourceThenTheIdlePicture) {
  CreateView();
  HWND surface = view_.GetSurface()->m_hWnd;
  auto column = [&](int x) {
    test::RunUntilIdle();
    test::Image shot = test::Snapshot(surface);
    std::map<uint32_t, int> seen;
    for (int y = 0; y < shot.height; ++y) ++seen[shot.Pixel(x, y) & 0xFFFFFF];
    uint32_t most = 0;
    for (auto [c, n] : seen)
      if (n > seen[most]) most = c;
    return most;
  };
  ctl::Settle();
  uint64_t frames = ctl::FramesPresented(surface);
  EXPECT_GE(frames, 1u);
  EXPECT_EQ(column(5), 0xFFFFFFu);   // the white bar
  EXPECT_EQ(column(45), 0xFFFF00u);  // then yellow
  test::Advance(1000 / 15);
  ctl::Settle();
  EXPECT_EQ(ctl::FramesPresented(surface), frames + 1);

  view_.SwitchPicture();
  test::Advance(1000 / 15);
  ctl::Settle();
  uint32_t corner = column(2);
  EXPECT_NEAR(int((corner >> 16) & 0xFF), 38, 6);  // the picture's dark pane (a JPEG)
  EXPECT_NEAR(int(corner & 0xFF), 48, 6);

  view_.StopLiveVideo();
  frames = ctl::FramesPresented(surface);
  test::Advance(1000);
  ctl::Settle();
  EXPECT_EQ(ctl::FramesPresented(surface), frames);
  EXPECT_EQ(column(2), 0x262B30u);  // the idle picture, exactly
}

}  // namespace
}  // namespace livetest
