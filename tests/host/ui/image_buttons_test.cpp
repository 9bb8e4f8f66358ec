// The two image buttons over a strip the tests write: left half red, right
// half green.
#include <gtest/gtest.h>

#include <filesystem>

#include "BFHoverButton.h"
#include "DoubleStateButton.h"
#include "box_host.h"
#include "temp_home.h"
#include "winbase/clock.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
constexpr UINT kStrip = 700, kMissing = 799;

// A strip of frames of the given colours (0xRRGGBB), frame by frame.
void WriteStrip(const std::string& res, UINT id, int frameW, int h,
                std::initializer_list<uint32_t> colours) {
  test::Image img;
  img.width = frameW * int(colours.size());
  img.height = h;
  img.rgba.resize(size_t(img.width * h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint32_t c = *(colours.begin() + x / frameW);
      uint8_t* p = &img.rgba[size_t(y * img.width + x) * 4];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
    }
  std::filesystem::create_directories(res + "/bitmap");
  img.SavePng(res + "/bitmap/" + std::to_string(id) + ".png");
}

class ImageButtonTest : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    WriteStrip(home_.path(), kStrip, 78, 30, {0xFF0000, 0x00FF00});
    winui::gdi::SetResourceFolder(home_.path());
  }
  void TearDown() override {
    winui::gdi::SetResourceFolder("");
    uitest::ControlTest::TearDown();
  }
  // The colour the button shows, after everything pending has run.
  uint32_t Shown(CWnd& button) {
    test::RunUntilIdle();
    return test::Snapshot(button.m_hWnd).Pixel(5, 5);
  }
  CSize Size(CWnd& button) {
    CRect r;
    button.GetWindowRect(&r);
    return r.Size();
  }
  testsupport::TempHome home_;
};

constexpr DWORD kOwnerDrawn = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;

TEST_F(ImageButtonTest, DoubleStateFlipsOnEachCompletedClick) {
  CDoubleStateButton button;
  ASSERT_TRUE(button.Create(L"确定", kOwnerDrawn, CRect(20, 20, 60, 40), &host, 1040));
  EXPECT_TRUE(button.SetBitmaps(kStrip));
  EXPECT_EQ(Size(button), CSize(78, 30));
  EXPECT_EQ(Shown(button), kRed);

  test::Click(button.m_hWnd, {10, 10});
  EXPECT_EQ(Shown(button), kGreen);
  test::Advance(1000);
  test::Click(button.m_hWnd, {10, 10});
  EXPECT_EQ(Shown(button), kRed);
  EXPECT_EQ(host.clicks, (std::vector<int>{1040, 1040}));

  // A double click is two clicks.
  test::Advance(1000);
  test::DoubleClick(test::ScreenPoint(button.m_hWnd, {10, 10}));
  EXPECT_EQ(Shown(button), kRed);
  EXPECT_EQ(host.clicks.size(), 4u);

  // Pressed, dragged off and released: no click, no flip.
  test::Advance(1000);
  test::MoveTo(button.m_hWnd, {10, 10});
  test::Press();
  test::RunUntilIdle();
  test::MoveTo(host.m_hWnd, {300, 200});
  test::RunUntilIdle();
  test::Release();
  EXPECT_EQ(Shown(button), kRed);
  EXPECT_EQ(host.clicks.size(), 4u);
}

TEST_F(ImageButtonTest, DoubleStateWithoutItsBitmapKeepsItsSizeAndDrawsNothing) {
  CDoubleStateButton button;
  ASSERT_TRUE(button.Create(L"", kOwnerDrawn, CRect(20, 20, 60, 40), &host, 1001));
  EXPECT_TRUE(button.SetBitmaps(kMissing));
  EXPECT_EQ(Size(button), CSize(40, 20));
  // Whatever the button's own painting leaves, no strip colour shows.
  uint32_t shown = Shown(button);
  EXPECT_NE(shown, kRed);
  EXPECT_NE(shown, kGreen);
  // A later good strip still takes.
  button.SetBitmaps(kStrip);
  EXPECT_EQ(Size(button), CSize(78, 30));
}

// Exposes the tooltip the buttons keep to themselves.
template <class Button>
struct Probe : Button {
  CToolTipCtrl* Tip() const { return this->m_pToolTip; }
};

TEST_F(ImageButtonTest, EmptyTooltipTextMakesNoTooltip) {
  Probe<CDoubleStateButton> button;
  ASSERT_TRUE(button.Create(L"", kOwnerDrawn, CRect(20, 20, 60, 40), &host, 1040));
  button.SetToolTipText(L"");
  EXPECT_EQ(button.Tip(), nullptr);
  button.SetToolTipText(L"发布");
  ASSERT_NE(button.Tip(), nullptr);
  EXPECT_EQ(button.Tip()->GetToolCount(), 1);
  button.SetToolTipText(L"重新推流");  // same tool, new text
  EXPECT_EQ(button.Tip()->GetToolCount(), 1);
}

TEST_F(ImageButtonTest, HoverShowsTheSecondFrameAndOneTipPerEntry) {
  Probe<CBFHoverButton> button;
  ASSERT_TRUE(button.Create(L"", kOwnerDrawn, CRect(20, 20, 60, 40), &host, 1050));
  button.SetBitmaps(kStrip);
  button.SetToolTipText(L"分享");
  EXPECT_EQ(Size(button), CSize(78, 30));
  test::Spy hovers(button.m_hWnd, {WM_MOUSEHOVER});
  EXPECT_EQ(Shown(button), kRed);

  for (int entry = 1; entry <= 2; ++entry) {
    test::MoveTo(button.m_hWnd, {10, 10});
    test::RunUntilIdle();
    test::Advance(1);  // the hover time
    EXPECT_EQ(Shown(button), kGreen) << entry;
    ASSERT_NE(button.Tip(), nullptr);
    EXPECT_TRUE(button.Tip()->IsWindowVisible()) << entry;
    // Moving about inside the button and resting there pops nothing more.
    test::MoveTo(button.m_hWnd, {30, 12});
    test::RunUntilIdle();
    test::Advance(500);
    EXPECT_EQ(hovers.Count(WM_MOUSEHOVER), size_t(entry));
    test::MoveTo(host.m_hWnd, {300, 200});
    test::RunUntilIdle();
    EXPECT_EQ(Shown(button), kRed) << entry;
  }
}

TEST_F(ImageButtonTest, HoverButtonPressedAndDisabledFrames) {
  // The strip has two frames: pressed shows the hover frame, disabled the
  // normal one.
  CBFHoverButton button;
  ASSERT_TRUE(button.Create(L"", kOwnerDrawn, CRect(20, 20, 60, 40), &host, 1050));
  button.SetBitmaps(kStrip);
  button.SetState(TRUE);
  EXPECT_EQ(Shown(button), kGreen);
  button.SetState(FALSE);
  EXPECT_EQ(Shown(button), kRed);
  button.EnableWindow(FALSE);
  button.Invalidate();
  EXPECT_EQ(Shown(button), kRed);
}

TEST_F(ImageButtonTest, ImageButtonsShowTheHand) {
  CDoubleStateButton a;
  CBFHoverButton b;
  ASSERT_TRUE(a.Create(L"", kOwnerDrawn, CRect(10, 10, 50, 30), &host, 1));
  ASSERT_TRUE(b.Create(L"", kOwnerDrawn, CRect(100, 10, 140, 30), &host, 2));
  for (CWnd* w : {static_cast<CWnd*>(&a), static_cast<CWnd*>(&b)}) {
    test::MoveTo(host.m_hWnd, {300, 200});
    test::RunUntilIdle();
    test::MoveTo(w->m_hWnd, {5, 5});
    test::RunUntilIdle();
    EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  }
}

}  // namespace
