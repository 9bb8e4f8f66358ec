// Owned windows with their owner, style changes as windows hear of them, the
// taskbar's windows and window icons.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ui_fixture.h"
#include "winbase/process.h"

namespace {

using WindowRulesTest = UiTest;

// Checks a window system through its Win32 calls: owned windows, style messages, frame and layered
// changes, the taskbar list, window icons and the file-drop flag. The tests make windows through
// the fixture, change them, then compare handles, style bits, client sizes or pixels of the
// composed screen. Where a test must see a message, a lambda in a Handlers table records it in
// locals of the test, so the table has to outlive its window. RunUntilIdle goes before checks that
// depend on queued input or painting.
std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  // An empty variable counts as unset, so the images then go beside the program's folder rather
  // than to a path made from an empty string.
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  // Makes missing parent folders too and accepts a folder that already exists, so repeated calls
  // are fine; a failure throws and ends the test.
  std::filesystem::create_directories(out);
  return out;
}

// A box closed or hidden gives the activation back to its owner, though a
// small window the owner owns too (a floating button) lies above the owner.
TEST_F(WindowRulesTest, AClosedBoxGivesTheActivationBackToItsOwner) {
  WindowSpec spec;
  spec.rect = RECT{100, 100, 700, 500};
  spec.style = WS_POPUP | WS_VISIBLE;
  HWND frame = Make(spec);
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "destroyed" : "hidden");
    HWND box = CreateWindowExW(0, TestClass(), L"", WS_POPUP | WS_VISIBLE, 300, 200, 200, 150,
                               frame, nullptr, nullptr, nullptr);
    // Made without WS_VISIBLE and then shown with SW_SHOWNOACTIVATE, so the button rises to the
    // top while the box keeps the activation.
    HWND button = CreateWindowExW(WS_EX_TOOLWINDOW, TestClass(), L"", WS_POPUP, 600, 250, 50, 50,
                                  frame, nullptr, nullptr, nullptr);
    ShowWindow(button, SW_SHOWNOACTIVATE);
    ASSERT_EQ(GetActiveWindow(), box);
    // The case depends on this order: with the button topmost, a rule that just activated the next
    // window down from the top would pick the button instead of the frame.
    ASSERT_EQ(GetTopWindow(nullptr), button);
    if (destroy)
      DestroyWindow(box);
    else
      ShowWindow(box, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), frame);
    DestroyWindow(button);
    // A hidden box still exists and is still owned by the frame; in the other round it is already
    // gone.
    if (!destroy) DestroyWindow(box);
  }
}

TEST_F(WindowRulesTest, OwnedDialogStaysAboveItsOwnerHidesWithItAndTakesClicksWhenItIsDisabled) {
  WindowSpec ownerSpec;
  ownerSpec.rect = RECT{100, 100, 700, 500};
  ownerSpec.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND owner = Make(ownerSpec);
  Handlers dialogHs;
  int clicks = 0;
  // The comma counts the click first and then gives 0 as the message's result.
  dialogHs.on[WM_LBUTTONDOWN] = [&](HWND, WPARAM, LPARAM) -> LRESULT { return ++clicks, 0; };
  HWND dialog = CreateWindowExW(0, TestClass(), L"", WS_POPUP | WS_VISIBLE, 300, 200, 200, 150,
                                owner, nullptr, nullptr, &dialogHs);
  ASSERT_EQ(GetWindow(dialog, GW_OWNER), owner);
  test::Fill(owner, 0xFF2050C0u);
  test::Fill(dialog, 0xFFE04020u);

  // The owner activated, clicked and brought to the top: the dialog stays above.
  test::Click(owner, POINT{20, 20});
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  test::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), owner);
  test::Image screen = test::SnapshotScreen();
  EXPECT_TRUE(screen.SavePng(OutputFolder() + "/owned_dialog_above_owner.png"));
  // The dialog covers x 300 to 500 and y 200 to 350, inside the owner's 100 to 700 by 100 to 500.
  // So (400, 260) lies in both and shows which is on top, while (150, 450) lies in the owner
  // alone.
  EXPECT_EQ(screen.Pixel(400, 260), 0xFFE04020u);  // the dialog
  EXPECT_EQ(screen.Pixel(150, 450), 0xFF2050C0u);  // the owner beside it

  // Into the top-most band and out again, the dialog goes along.
  SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Only the owner was passed to SetWindowPos, so the dialog's flag can have come only through the
  // ownership.
  EXPECT_NE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(test::SnapshotScreen().Pixel(400, 260), 0xFFE04020u);
  SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // Disabled with a modal wait, the owner takes no click; the dialog does.
  EnableWindow(owner, FALSE);
  // An owned window is not a child, so disabling the owner leaves it enabled.
  EXPECT_TRUE(IsWindowEnabled(dialog));
  test::Click(dialog, POINT{50, 50});
  test::RunUntilIdle();
  EXPECT_EQ(clicks, 1);
  EnableWindow(owner, TRUE);

  // Minimised owner: the dialog goes with it and comes back with it; a
  // dialog hidden on its own stays hidden.
  HWND hiddenOwned = CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 10, 10, owner, nullptr,
                                     nullptr, nullptr);
  SendMessageW(owner, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  test::RunUntilIdle();
  EXPECT_FALSE(IsWindowVisible(dialog));
  // The desktop's colour here shows that the owner has left this spot as well as the dialog.
  EXPECT_EQ(test::SnapshotScreen().Pixel(400, 260), winui::kDesktopColor);
  SendMessageW(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
  test::RunUntilIdle();
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_FALSE(IsWindowVisible(hiddenOwned));
  EXPECT_EQ(test::SnapshotScreen().Pixel(400, 260), 0xFFE04020u);

  // Closing the owner takes its owned windows along.
  SendMessageW(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
  // SendMessageW returns once the close has been handled, so the handles can be checked without
  // running the message loop.
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(hiddenOwned));
}

TEST_F(WindowRulesTest, StyleChangesAreAnnouncedAndMayBeAmended) {
  Handlers hs;
  // One record per message: the message, the index (GWL_STYLE or GWL_EXSTYLE), the old style and
  // the new one.
  std::vector<std::tuple<UINT, WPARAM, DWORD, DWORD>> seen;
  DWORD addWhileChanging = 0;
  hs.on[WM_STYLECHANGING] = [&](HWND, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* ss = reinterpret_cast<STYLESTRUCT*>(lp);
    seen.emplace_back(WM_STYLECHANGING, wp, ss->styleOld, ss->styleNew);
    // Amended after the record is taken, so the first record keeps the style as asked for and the
    // WM_STYLECHANGED record shows the style as it became.
    ss->styleNew |= addWhileChanging;
    return 0;
  };
  hs.on[WM_STYLECHANGED] = [&](HWND, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* ss = reinterpret_cast<STYLESTRUCT*>(lp);
    seen.emplace_back(WM_STYLECHANGED, wp, ss->styleOld, ss->styleNew);
    return 0;
  };
  WindowSpec s;
  s.style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
  HWND h = Make(s, &hs);
  const DWORD base = WS_POPUP | WS_VISIBLE | WS_CAPTION;

  // One SetWindowLongW call: `set` is asked for, `amend` is what the handler adds on the way. The
  // cases build on one another, as each expects the style the one before left at its index.
  struct Case {
    const char* name;
    int index;
    DWORD set;
    DWORD amend;
    DWORD result;  // what GetWindowLong gives afterwards
  } cases[] = {
      {"caption off", GWL_STYLE, WS_POPUP | WS_VISIBLE, 0, WS_POPUP | WS_VISIBLE},
      {"tool window", GWL_EXSTYLE, WS_EX_TOOLWINDOW, 0, WS_EX_TOOLWINDOW},
      {"amended", GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_CLIENTEDGE, WS_EX_APPWINDOW,
       WS_EX_TOOLWINDOW | WS_EX_CLIENTEDGE | WS_EX_APPWINDOW},
      // Only SetWindowPos moves a window into the top-most band.
      {"top-most refused", GWL_EXSTYLE, WS_EX_TOPMOST, 0, 0},
  };
  DWORD oldStyle = base, oldEx = 0;
  for (auto& c : cases) {
    // Drops the messages of the window's creation and of the case before, so that exactly two are
    // left to count.
    seen.clear();
    addWhileChanging = c.amend;
    // A reference, so the write at the loop's end carries this case's result into the next case of
    // the same index.
    DWORD& old = c.index == GWL_STYLE ? oldStyle : oldEx;
    EXPECT_EQ(DWORD(SetWindowLongW(h, c.index, LONG(c.set))), old) << c.name;
    EXPECT_EQ(DWORD(GetWindowLongW(h, c.index)), c.result) << c.name;
    // Asserted rather than expected, since the lines below index both records.
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(seen[0], std::make_tuple(UINT(WM_STYLECHANGING), WPARAM(c.index), old, c.set))
        << c.name;
    EXPECT_EQ(seen[1], std::make_tuple(UINT(WM_STYLECHANGED), WPARAM(c.index), old, c.result))
        << c.name;
    old = c.result;
  }
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  seen.clear();
  // The refused top-most case left the extended style at 0, so this first call is a real change
  // and makes both messages; the total of two leaves none for the second call.
  SetWindowLongW(h, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  SetWindowLongW(h, GWL_EXSTYLE, WS_EX_TOOLWINDOW);  // no change, nothing to announce
  EXPECT_EQ(seen.size(), 2u);
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_NE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST_F(WindowRulesTest, ARemovedFrameGrowsTheClientAtTheNextFrameCalculation) {
  WindowSpec s;
  s.rect = RECT{0, 0, 400, 300};
  s.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND h = Make(s);
  RECT before;
  GetClientRect(h, &before);
  SetWindowLongW(h, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
  RECT still;
  GetClientRect(h, &still);
  EXPECT_TRUE(EqualRect(&still, &before));  // nothing until the frame is recalculated
  // Position, size and order stay as they are; SWP_FRAMECHANGED alone asks for the client area to
  // be worked out again.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT after;
  GetClientRect(h, &after);
  // A plain popup has no frame, so the client area becomes the full 400 by 300 window.
  EXPECT_EQ(after.right, 400);
  EXPECT_EQ(after.bottom, 300);
  // Shows that the old frame did take space, without which the sizes above would prove nothing.
  EXPECT_GT(after.bottom, before.bottom);
}

TEST_F(WindowRulesTest, AWindowMadeLayeredLateShowsNothingUntilItsFirstLayeredCall) {
  HWND h = Make(WindowSpec{RECT{10, 10, 110, 110}});
  test::Fill(h, 0xFFFF0000u);
  EXPECT_EQ(test::SnapshotScreen().Pixel(50, 50), 0xFFFF0000u);
  SetWindowLongW(h, GWL_EXSTYLE, WS_EX_LAYERED);
  EXPECT_EQ(test::SnapshotScreen().Pixel(50, 50), winui::kDesktopColor);
  // With LWA_ALPHA alone the colour key of 0 is not used; 200 of 255 is the opacity of the whole
  // window.
  ASSERT_TRUE(SetLayeredWindowAttributes(h, 0, 200, LWA_ALPHA));
  uint32_t px = test::SnapshotScreen().Pixel(50, 50);
  // Adding 127 rounds to the nearest: 255 over 0 gives 51127 / 255 = 200, and 0 over 255 gives
  // 14152 / 255 = 55.
  auto blend = [](uint32_t src, uint32_t dst) { return (src * 200 + dst * 55 + 127) / 255; };
  uint32_t d = winui::kDesktopColor;
  // The window is pure red, so only this channel has a source of 0xFF; the other two are the
  // desktop's share alone. The tolerance of 1 allows for another way of rounding.
  EXPECT_NEAR(double((px >> 16) & 0xFF), blend(0xFF, (d >> 16) & 0xFF), 1.0);
  EXPECT_NEAR(double((px >> 8) & 0xFF), blend(0, (d >> 8) & 0xFF), 1.0);
  EXPECT_NEAR(double(px & 0xFF), blend(0, d & 0xFF), 1.0);
}

TEST_F(WindowRulesTest, TaskbarListsApplicationWindowsTopFirst) {
  auto make = [&](DWORD ex, HWND owner, DWORD style = WS_POPUP | WS_VISIBLE) {
    return CreateWindowExW(ex, TestClass(), L"", style, 0, 0, 50, 50, owner, nullptr, nullptr,
                           nullptr);
  };
  HWND app = make(0, nullptr);
  HWND tool = make(WS_EX_TOOLWINDOW, nullptr);
  HWND owned = make(0, app);
  HWND ownedApp = make(WS_EX_APPWINDOW, app);
  HWND toolApp = make(WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, nullptr);
  HWND hidden = make(0, nullptr, WS_POPUP);
  HWND minimised = make(0, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ShowWindow(minimised, SW_MINIMIZE);
  (void)tool, (void)owned, (void)hidden;
  // Raised last, so the expected order does not simply follow the order of creation.
  SetWindowPos(app, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The owned windows go above their owner with it.
  std::vector<HWND> want{ownedApp, app, minimised, toolApp};
  // Left out are the plain tool window, the owned window without WS_EX_APPWINDOW and the hidden
  // one. WS_EX_APPWINDOW brings in a window that has an owner or the tool style, and a minimised
  // window stays listed.
  EXPECT_EQ(winui::TaskbarWindows(), want);
}

TEST_F(WindowRulesTest, IconsSetPerSizeAndTheSmallOneFallsBackToTheBig) {
  HWND h = Make(WindowSpec{});
  // Made-up handles will do, as the test only stores them and reads them back.
  HICON big = reinterpret_cast<HICON>(uintptr_t(0x1111));
  HICON small = reinterpret_cast<HICON>(uintptr_t(0x2222));
  // WM_SETICON returns the icon it replaces, here none.
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_BIG, LPARAM(big)), 0);
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_SMALL2, 0), LRESULT(big));
  // Only ICON_SMALL2 falls back to the big icon; ICON_SMALL reports just what was set for it.
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, LPARAM(small)), 0);
  // Setting the same icon again returns the one stored by the line above, which shows that it was
  // kept.
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, LPARAM(small)), LRESULT(small));
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), LRESULT(big));
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_SMALL2, 0), LRESULT(small));
}

TEST_F(WindowRulesTest, DragAcceptFilesIsTheWindowsFlag) {
  HWND h = Make(WindowSpec{});
  DragAcceptFiles(h, TRUE);
  // The flag is read back from the extended style, so code that looks only at the style bits sees
  // the change too.
  EXPECT_NE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  DragAcceptFiles(h, FALSE);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

}  // namespace
