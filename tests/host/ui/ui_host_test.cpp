// The toolkit before the program hands it its hooks (or in a program that
// hands none): a main frame that exists is not seen, the log lines go nowhere
// and the sliders set nothing; with the hooks back, the program's log has the
// toolkit's lines again.
#include <gtest/gtest.h>

#include <utility>

#include "SliderProgress.h"
#include "TipInfoDlg.h"
#include "UiHost.h"
#include "box_host.h"
#include "tip_fixture.h"
#include "winmedia/media_testing.h"

namespace {

// Takes every hook away for its life.
class WithoutHooks {
 public:
  WithoutHooks()
      : sink_(SetUiLogSink(nullptr)),
        window_(SetUiMainWindow(nullptr)),
        calls_(std::exchange(GetSliderCalls(), SliderCalls{})) {}
  ~WithoutHooks() {
    SetUiLogSink(sink_);
    SetUiMainWindow(window_);
    GetSliderCalls() = calls_;
  }

 private:
  UiLogSink sink_;
  IUiMainWindow* window_;
  SliderCalls calls_;
};

class UiHostTest : public uitest::ControlTest {
 protected:
  void TearDown() override {
    winmedia_testing::ResetDevices();
    uitest::ControlTest::TearDown();
  }
};

TEST_F(UiHostTest, WithoutTheProgramsHooksTheToolkitReachesNothingAbove) {
  uitest::FrameHolder main;
  uitest::LogCapture log;
  {
    WithoutHooks none;
    CTipInfoDlg box;
    box.InitDlgInfo(L"x", L"提示", -1);
    CRect at;
    CDialog* registered = &box;
    test::WhenIdle([&] {
      box.GetWindowRect(&at);
      registered = main.frame->GetPopupDialog();
      test::CloseRequest(box.m_hWnd);
    });
    box.DoModal();
    // The middle of the work area (1920 x 1040), not of the frame.
    EXPECT_EQ(at.TopLeft(), CPoint(960 - 157, 520 - 78));
    EXPECT_EQ(registered, nullptr);

    winmedia_testing::SetMixers({winmedia_testing::MixerSpec{}});
    for (int mode : {0, 1, 2}) {
      CMicSliderProgress slider;
      ASSERT_TRUE(slider.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                                CRect(20, 20, 220, 36), &host, 100));
      slider.SetRange(100);
      slider.SetMode(mode);
      test::Advance(1000);  // no double click with the one before
      test::Click(slider.m_hWnd, {82, 4});
      test::RunUntilIdle();
      EXPECT_EQ(slider.GetPos(), 40) << mode;
    }
    EXPECT_EQ(winmedia_testing::GetMixerValues(0).volumeSets, 0);
    EXPECT_EQ(winmedia_testing::PlaybackLevelSets(), 0);
    CSliderProgress bar;
    ASSERT_TRUE(bar.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                           CRect(20, 60, 220, 82), &host, 101));
    bar.SetRange(100);
    test::Advance(1000);
    test::Click(bar.m_hWnd, {85, 10});
    test::RunUntilIdle();
    EXPECT_EQ(bar.GetPos(), 40);
  }
  EXPECT_FALSE(log.Has("CTipInfoDlg")) << log.Text();
  CTipInfoDlg again;
  again.InitDlgInfo(L"x", L"提示", 0);
  EXPECT_TRUE(log.Has("CTipInfoDlg InitDlgInfo type = 0\n")) << log.Text();
}

}  // namespace
