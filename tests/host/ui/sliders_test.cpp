// The volume slider and the media position bar: positions from points and
// steps, what each apply mode sets and when, the seek on release, and the
// double buffer they paint through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryDC.h"
#include "QNVideoView.h"
#include "SliderProgress.h"
#include "box_host.h"
#include "media_clip.h"
#include "objbase.h"
#include "temp_home.h"
#include "tip_fixture.h"
#include "winbase/codepage.h"
#include "winmedia/media_testing.h"

namespace {

// A plain global, because the engine's entries in the call table are bare function pointers that
// cannot carry a test object. Entries keep the order of the calls.
std::vector<std::string> g_engine;
// std::to_string prints a float with six decimals, so 0.2 is recorded as "0.200000" and the
// expected strings must be spelled that way.
int RecordOutput(float level) {
  g_engine.push_back("AdjustingAudioOutPut " + std::to_string(level));
  return 0;
}
int RecordSeek(unsigned percent) {
  g_engine.push_back("MediaFileSeek " + std::to_string(percent));
  return 0;
}

class SliderTest : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    // The program's own calls but for the engine's, which are recorded.
    saved_ = GetSliderCalls();
    // Replaced only after the table was copied to saved_; TearDown puts the whole copy back, or
    // later tests would go on calling the recorders.
    GetSliderCalls().adjustingAudioOutPut = &RecordOutput;
    GetSliderCalls().mediaFileSeek = &RecordSeek;
    g_engine.clear();
    winmedia_testing::ResetDevices();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));  // as the program's start-up does
  }
  void TearDown() override {
    CoUninitialize();
    GetSliderCalls() = saved_;
    winmedia_testing::ResetDevices();
    uitest::ControlTest::TearDown();
  }
  // The ASSERT leaves Make alone, not the calling test, so a failed Create skips SetRange and the
  // test runs on. The corner at (20, 20) is why pixel checks on the screen shot add 20.
  template <class Slider>
  void Make(Slider& s, int width, int height, int range) {
    ASSERT_TRUE(s.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                         CRect(20, 20, 20 + width, 20 + height), &host, 100));
    s.SetRange(range);
  }
  // Presses at xs[0], moves through the other points and releases at the last; a single point is a
  // plain click, and xs must not be empty. Running until idle between moves lets the slider handle
  // each point before the next one arrives.
  static void Drag(HWND h, std::vector<int> xs, int y) {
    test::MoveTo(h, {xs[0], y});
    test::Press();
    for (size_t i = 1; i < xs.size(); ++i) {
      test::RunUntilIdle();
      test::MoveTo(h, {xs[i], y});
    }
    test::RunUntilIdle();
    test::Release();
    test::RunUntilIdle();
  }
  SliderCalls saved_{};
};

TEST_F(SliderTest, VolumeThumbFollowsThePositionAndClicksJumpWithoutDragging) {
  CMicSliderProgress slider;
  Make(slider, 200, 16, 100);
  slider.SetPos(100);
  // The thumb's x is width * pos / range: 200 * 30 / 100 = 60 below. At 100 that would be 200, but
  // the thumb stops at 196 to stay inside the control.
  EXPECT_EQ(slider.GetThumbX(), 196);
  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(20 + 150, 20 + 8), 0xFF45A8FEu);  // the fill over the whole track
  slider.SetPos(30);
  EXPECT_EQ(slider.GetThumbX(), 60);
  // Past the range of 100, so the position is held at the maximum.
  slider.SetPos(250);
  EXPECT_EQ(slider.GetPos(), 100);

  // A click beside the thumb jumps; the moves after it drag nothing.
  slider.SetPos(30);
  slider.SetMode(1);
  winmedia_testing::SetMixers({winmedia_testing::MixerSpec{}});
  // The thumb is at 60, so 152 misses it. Had the move to 180 dragged, the position would be (180
  // - 2) / 2 = 89.
  Drag(slider.m_hWnd, {152, 180}, 4);
  EXPECT_EQ(slider.GetPos(), 75);  // (152 - 2) / 2
  // Only the release applied the level.
  EXPECT_EQ(winmedia_testing::GetMixerValues(0).volumeSets, 1);
}

TEST_F(SliderTest, ApplyModesSetTheirLevelWhenTheTableSays) {
  // The mode picks the target of the level: 0 the engine, 1 the mixer, 2 the speaker; -1 sets
  // nothing.
  for (int mode : {-1, 0, 1, 2}) {
    CMicSliderProgress slider;
    Make(slider, 200, 16, 100);
    slider.SetPos(50);  // thumb at 100
    slider.SetMode(mode);
    g_engine.clear();
    winmedia_testing::ResetDevices();
    winmedia_testing::SetMixers({winmedia_testing::MixerSpec{}});
    // On the thumb at 100, so this press starts a drag instead of a jump. The moves then give (62
    // - 2) / 2 = 30 and (42 - 2) / 2 = 20.
    test::MoveTo(slider.m_hWnd, {101, 4});
    test::Press();
    test::RunUntilIdle();
    test::MoveTo(slider.m_hWnd, {62, 4});
    test::RunUntilIdle();
    test::MoveTo(slider.m_hWnd, {42, 4});
    test::RunUntilIdle();
    // Counted before the release to tell the two apart: mixer and speaker are set on both moves
    // and once more on release, 2 then 3, while the engine hears of the release alone.
    int mixerAfterMoves = winmedia_testing::GetMixerValues(0).volumeSets;
    int speakerAfterMoves = winmedia_testing::PlaybackLevelSets();
    size_t engineAfterMoves = g_engine.size();
    test::Release();
    test::RunUntilIdle();
    SCOPED_TRACE(mode);
    EXPECT_EQ(slider.GetPos(), 20);
    EXPECT_EQ(mixerAfterMoves, mode == 1 ? 2 : 0);
    EXPECT_EQ(speakerAfterMoves, mode == 2 ? 2 : 0);
    EXPECT_EQ(engineAfterMoves, 0u);
    EXPECT_EQ(winmedia_testing::GetMixerValues(0).volumeSets, mode == 1 ? 3 : 0);
    EXPECT_EQ(winmedia_testing::PlaybackLevelSets(), mode == 2 ? 3 : 0);
    if (mode == 1) {
      // The mixer's scale ends at 65535, so 20 percent is 13107.
      EXPECT_EQ(winmedia_testing::GetMixerValues(0).volume, 65535u * 20 / 100);
    }
    if (mode == 2) {
      EXPECT_FLOAT_EQ(winmedia_testing::PlaybackLevel(), 0.2f);
    }
    EXPECT_EQ(g_engine, mode == 0 ? std::vector<std::string>{"AdjustingAudioOutPut 0.200000"}
                                  : std::vector<std::string>{});
    slider.DestroyWindow();
  }
}

TEST_F(SliderTest, ReleaseLeftOfTheControlAppliesZero) {
  CMicSliderProgress slider;
  Make(slider, 200, 16, 100);
  slider.SetPos(50);
  slider.SetMode(0);
  // The press takes the thumb at 100 and the last point lies outside the window, where x would
  // give a negative position; it is held at 0. Mode 0 applies on release, hence a single entry.
  Drag(slider.m_hWnd, {101, 60, -40}, 4);
  EXPECT_EQ(slider.GetPos(), 0);
  EXPECT_EQ(slider.GetThumbX(), 0);
  EXPECT_EQ(g_engine, std::vector<std::string>{"AdjustingAudioOutPut 0.000000"});
}

TEST_F(SliderTest, FailingSpeakerIsLoggedAndThePositionKept) {
  uitest::LogCapture log;
  CMicSliderProgress slider;
  Make(slider, 200, 16, 100);
  slider.SetMode(2);
  // Makes the endpoint fail at the step that sets the level, after the earlier steps have
  // succeeded and left objects to release.
  winmedia_testing::SetPlaybackEndpoint(true, winmedia_testing::EndpointStep::SetLevel);
  Drag(slider.m_hWnd, {82}, 4);  // a jump to 40, applied on release
  EXPECT_EQ(slider.GetPos(), 40);
  EXPECT_EQ(slider.GetThumbX(), 80);
  EXPECT_TRUE(
      log.Has("<WARNING> CMicSliderProgress SetSpeakerVolume failed at "
              "SetMasterVolumeLevelScalar"))
      << log.Text();
  // The failing path has to release each endpoint object it obtained, or the count stays above
  // zero.
  EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 0);
}

TEST_F(SliderTest, NoWidthAppliesNothing) {
  CMicSliderProgress volume;
  Make(volume, 0, 16, 100);
  volume.SetMode(0);
  CSliderProgress bar;
  ASSERT_TRUE(bar.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, CRect(20, 60, 20, 80),
                         &host, 101));
  bar.SetRange(100);
  // The messages are sent straight to the windows, since an injected pointer cannot hit a window
  // without area. With no width there is nothing to measure x against, so neither position nor
  // engine may change.
  for (CWnd* w : {static_cast<CWnd*>(&volume), static_cast<CWnd*>(&bar)}) {
    // A press on a window without width goes to it while it has the capture.
    w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 4));
    w->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(30, 4));
  }
  EXPECT_EQ(volume.GetPos(), 0);
  EXPECT_EQ(bar.GetPos(), 0);
  EXPECT_TRUE(g_engine.empty());
}

TEST_F(SliderTest, PositionBarStepsToTheEndAndSeeksThePreviewOrTheEngine) {
  CSliderProgress bar;
  Make(bar, 200, 22, 3);
  std::vector<int> thumbs;
  // Four steps over a range of 3: 200 / 3 = 66 and 400 / 3 = 133 in whole pixels, and the fourth
  // must leave the position at 3.
  for (int i = 0; i < 4; ++i) {
    bar.StepIt();
    thumbs.push_back(bar.GetThumbX());
  }
  // 66, 133, then the end (clamped to W - 10), and no step past it.
  EXPECT_EQ(thumbs, (std::vector<int>{66, 133, 190, 190}));
  EXPECT_EQ(bar.GetPos(), 3);
  bar.ResetPos();
  EXPECT_EQ(bar.GetPos(), 0);
  EXPECT_EQ(bar.GetThumbX(), 0);

  bar.SetRange(100);
  // A file previewed in the media-file dialog takes the seek; otherwise the
  // engine, which plays the file of the broadcast.
  testsupport::TempHome home;
  const std::string clip = home.path() + "/clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 10));
  // view registers the video view with the window manager, window creates its dialog, and
  // previewing starts the clip in the dialog's player. All three are needed before the seek goes
  // to the preview.
  struct Case {
    bool view, window, previewing;
    std::vector<std::string> engine;
  };
  const Case cases[] = {
      {false, false, false, {"MediaFileSeek 40"}},
      {true, false, false, {"MediaFileSeek 40"}},  // the dialog has no window
      {true, true, false, {"MediaFileSeek 40"}},
      {true, true, true, {}},
  };
  for (const Case& c : cases) {
    CQNVideoView view;
    if (c.view) CQNWndMgr::GetInstance()->SetVideoView(&view);
    CVideoDocDlg* dlg = view.GetVideoDocDlg();
    // Set before the dialog is created, so its playlist path already lies in the temporary home.
    dlg->SetPlaylistPath(winbase::Utf8ToWide(home.path()) + L"/mediafilelst.xml");
    if (c.window) {
      ASSERT_TRUE(dlg->Create(CVideoDocDlg::IDD, nullptr));
    }
    if (c.previewing) dlg->GetPlayer()->PreviewMidea(clip.c_str());
    g_engine.clear();
    // Half the 10-pixel thumb is taken off: (85 - 5) * 100 / 200 = 40. The bar is not reset
    // between cases, so from the second on the thumb already stands at 80, under the pointer.
    Drag(bar.m_hWnd, {85}, 10);  // a jump to 40
    SCOPED_TRACE(testing::Message() << c.view << c.window << c.previewing);
    EXPECT_EQ(g_engine, c.engine);
    if (c.previewing) {
      // 40 percent of the 10-second clip is 4 seconds, at 10000000 units a second.
      EXPECT_EQ(dlg->GetPlayer()->GetPlayer()->Position(), 4LL * 10000000);
    }
    // The view is local to this pass, so the manager must let go of its pointer before the view is
    // destroyed.
    CQNWndMgr::GetInstance()->SetVideoView(nullptr);
    if (dlg->m_hWnd) dlg->DestroyWindow();
  }
}

TEST_F(SliderTest, PictureOfBothSliders) {
  CMicSliderProgress popup, settings;
  Make(popup, 200, 16, 100);
  popup.SetBkColor(0x302B26);
  popup.SetPos(100);
  CSliderProgress bar;
  ASSERT_TRUE(bar.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, CRect(20, 50, 320, 72),
                         &host, 101));
  bar.SetRange(10);
  // Four of ten steps on a width of 300 put the thumb at 120; the pixel at 125 below is the middle
  // of its 10 pixels, and the one at 60 lies in the fill.
  for (int i = 0; i < 4; ++i) bar.StepIt();
  ASSERT_TRUE(settings.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                              CRect(20, 90, 220, 106), &host, 102));
  settings.SetRange(100);
  settings.SetPos(30);
  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(20 + 60 + 1, 90 + 8), 0xFF45A8FEu);  // the thumb at 30 %
  EXPECT_EQ(shot.Pixel(20 + 100, 90 + 8), 0xFFB9B9B9u);     // the track past it
  EXPECT_EQ(shot.Pixel(20 + 60, 50 + 8), 0xFF005AAFu);      // the bar's fill
  EXPECT_EQ(shot.Pixel(20 + 125, 50 + 8), 0xFFD2D2D2u);     // its thumb at 120
  CRect r(0, 0, 340, 120);
  // The picture is written for viewing; the test checks that saving works, not what the file
  // shows.
  ASSERT_TRUE(uitest::Crop(shot, r).SavePng(uitest::OutputFolder() + "/sliders.png"));
}

TEST_F(SliderTest, MemoryDCReachesTheTargetOnlyWhenItGoes) {
  CClientDC target(&host);
  target.FillSolidRect(CRect(0, 0, 40, 40), RGB(0, 0, 255));
  auto pixel = [&](int x, int y) { return target.GetPixel(x, y); };
  {
    // The block sets the lifetime of mem: drawing stays in its bitmap, so the target is still blue
    // inside, and its destructor copies the red over at the closing brace.
    CMemoryDC mem(&target, CRect(0, 0, 40, 40));
    mem.FillSolidRect(CRect(0, 0, 40, 40), RGB(255, 0, 0));
    EXPECT_EQ(pixel(10, 10), RGB(0, 0, 255));
  }
  EXPECT_EQ(pixel(10, 10), RGB(255, 0, 0));
  // The last pixel inside the rectangle, whose right and bottom edges are exclusive, so the copy
  // must cover all of it.
  EXPECT_EQ(pixel(39, 39), RGB(255, 0, 0));
}

}  // namespace
