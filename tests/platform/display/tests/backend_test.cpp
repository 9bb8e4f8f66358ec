// The display backend under a real (virtual) X server: the picture reaches the
// real window, and the desktop's input comes back as the layer's.
#include <X11/keysym.h>

#include <cstring>

#include "desktop_pieces.h"
#include "imm.h"
#include "winbase/codepage.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"
#include "x_session.h"
#include "xclip_helpers.h"

namespace displaytest {
namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND Popup(RECT r, DWORD ex = 0) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"DisplayTestWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND h = CreateWindowExW(ex, L"DisplayTestWnd", L"Shown", WS_POPUP | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(h);
  SetFocus(h);
  test::RunUntilIdle();
  return h;
}

constexpr uint32_t kRed = 0xFF0000;

using Backend = XSession;

TEST_F(Backend, RedWindowShowsRedInTheRealWindow) {
  HWND h = Popup(RECT{100, 100, 400, 300});
  test::Fill(h, 0xFFFF0000u);
  InvalidateRect(h, nullptr, FALSE);  // nothing paints it over: the fill is the content
  ASSERT_TRUE(Until([&] { return RealPixel(150, 150) == kRed; }));
  EXPECT_EQ(RealPixel(399, 299), kRed);
  EXPECT_EQ(RealPixel(400, 300), winui::kDesktopColor & 0xFFFFFF);
  EXPECT_EQ(RealPixel(99, 99), winui::kDesktopColor & 0xFFFFFF);

  // The real window as the desktop shows it, for the eye.
  XWindowAttributes a;
  XGetWindowAttributes(x_, window_, &a);
  XImage* img = XGetImage(x_, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  test::Image out;
  out.width = a.width;
  out.height = a.height;
  out.rgba.resize(static_cast<size_t>(a.width) * a.height * 4);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      o[3] = 0xFF;
    }
  XDestroyImage(img);
  EXPECT_TRUE(out.SavePng(OutputFolder() + "/display_red_window.png"));
}

// The real window shows the screen as composed after each change, and only
// what changed was drawn into it: a mark the test drew into the real window
// away from the change (a control repainting) is still there.
TEST_F(Backend, OnlyWhatChangedIsDrawnAndTheWindowShowsTheScreen) {
  HWND h = Popup(RECT{100, 100, 700, 500});
  test::Fill(h, 0xFF3070C0u);
  InvalidateRect(h, nullptr, FALSE);
  struct Change {
    const char* what;
    RECT control;  // the popup's child that repaints, in the popup
    RECT mark;     // real window coordinates
  };
  // Each mark lies outside the box around its change and the one before: on
  // a loaded machine the display may draw both at once, as one box.
  const std::vector<Change> changes = {
      {"a square", {200, 100, 400, 300}, {120, 460, 140, 480}},
      {"a corner", {570, 370, 590, 390}, {390, 290, 410, 310}},
      {"beside a mark", {250, 190, 260, 210}, {362, 278, 372, 288}},
  };
  Marks marks;
  auto shown = [&](std::string* first) {
    winui::ScreenImage screen;
    winui::ComposeScreen(&screen);
    XWindowAttributes a;
    return XGetWindowAttributes(x_, window_, &a) && a.width == screen.width &&
           a.height == screen.height &&
           marks.WindowShows(x_, window_, screen.pixels, screen.width, screen.height, first);
  };
  COLORREF colour = RGB(200, 30, 30);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const RECT& r = c.control;
    HWND control =
        CreateWindowExW(0, L"DisplayTestWnd", L"", WS_CHILD | WS_VISIBLE, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, h, nullptr, nullptr, nullptr);
    std::string first;
    ASSERT_TRUE(Until([&] { return shown(&first); })) << "first at " << first;
    marks.Draw(x_, window_, c.mark);
    PaintParts(control, {RECT{0, 0, r.right - r.left, r.bottom - r.top}}, colour);
    colour = RGB(GetGValue(colour), GetBValue(colour), GetRValue(colour));
    EXPECT_TRUE(Until([&] { return shown(&first); })) << "first at " << first;
    EXPECT_TRUE(Marks::Shows(x_, window_, c.mark));
  }
}

TEST_F(Backend, ClickLandsAtTheClientPoint) {
  HWND h = Popup(RECT{200, 150, 500, 450});
  test::Spy spy(h, {WM_LBUTTONDOWN, WM_LBUTTONUP});
  MovePointer(230, 190);
  Button(1, true);
  Button(1, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONUP) == 1; }));
  auto m = spy.Messages();
  ASSERT_EQ(m[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 40);
}

TEST_F(Backend, WheelNotchIs120) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_MOUSEWHEEL});
  MovePointer(50, 50);
  Button(4, true);  // away from the user
  Button(4, false);
  Button(5, true);
  Button(5, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_MOUSEWHEEL) == 2; }));
  auto m = spy.Messages();
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[1].wParam), -120);
}

TEST_F(Backend, KeysAndTextGiveOneCharacterEach) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_CHAR, WM_KEYDOWN});
  Tap(XK_a);
  Key(XK_Shift_L, true);
  Tap(XK_a);
  Key(XK_Shift_L, false);
  Tap(XK_Return);
  Tap(XK_F5);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_KEYDOWN) >= 5; }));
  test::RunUntilIdle();
  std::wstring chars;
  for (auto& m : spy.Messages())
    if (m.message == WM_CHAR) chars += static_cast<wchar_t>(m.wParam);
  EXPECT_EQ(chars, L"aA\r");
}

TEST_F(Backend, CtrlVPastesIntoAnEdit) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 200, 30,
                              nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(edit);
  SetFocus(edit);
  winui::SetClipboardText(L"粘贴 paste");
  test::RunUntilIdle();
  Key(XK_Control_L, true);
  Tap(XK_v);
  Key(XK_Control_L, false);
  wchar_t buf[64] = {};
  ASSERT_TRUE(Until([&] {
    GetWindowTextW(edit, buf, 64);
    return std::wstring(buf) == L"粘贴 paste";
  })) << winbase::WideToUtf8(buf);
}

TEST_F(Backend, FocusLossReleasesAHeldButton) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_LBUTTONDOWN, WM_LBUTTONUP});
  MovePointer(20, 20);
  Button(1, true);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  SetCapture(h);
  // Another client takes the keyboard focus, as switching to another program does.
  Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(x_, other);
  XSync(x_, False);
  XSetInputFocus(x_, other, RevertToParent, CurrentTime);
  XFlush(x_);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
  Button(1, false);
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

using xcliptest::DesktopClipboard;
using xcliptest::XclipOwner;

TEST_F(Backend, TheInputMethodOpensWhereTheFocusedWindowAsks) {
  HWND h = Popup(RECT{100, 100, 400, 300});
  RECT r{};
  // Without a request: the focused window's rectangle.
  ASSERT_TRUE(winui::display::TextInputRect(&r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 300);
  // A rich edit's caret: from its composition point down to its candidates.
  HIMC imc = ImmGetContext(h);
  COMPOSITIONFORM comp{CFS_POINT, POINT{30, 40}, {}};
  CANDIDATEFORM cand{0, CFS_CANDIDATEPOS, POINT{30, 45}, {}};
  ASSERT_TRUE(ImmSetCompositionWindow(imc, &comp));
  ASSERT_TRUE(ImmSetCandidateWindow(imc, &cand));
  ImmReleaseContext(h, imc);
  ASSERT_TRUE(winui::display::TextInputRect(&r));
  EXPECT_EQ(r.left, 130);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.bottom, 145);
  SetFocus(nullptr);
  EXPECT_FALSE(winui::display::TextInputRect(&r));
}

TEST_F(Backend, ClipboardTextGoesBothWaysWithoutEcho) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip not installed";
  winui::SetClipboardText(L"课堂 out");
  ASSERT_TRUE(Until([] { return DesktopClipboard() == "课堂 out"; }));

  // A window of ours owns the layer's clipboard until the desktop's text comes.
  HWND owner = Popup(RECT{500, 500, 600, 600});
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  CloseClipboard();
  ASSERT_EQ(GetClipboardOwner(), owner);
  Atom clipboard = XInternAtom(x_, "CLIPBOARD", False);
  Window ours = XGetSelectionOwner(x_, clipboard);
  XclipOwner other("文字 in");
  Window otherOwner = 0;
  ASSERT_TRUE(Until([&] {
    otherOwner = XGetSelectionOwner(x_, clipboard);
    return otherOwner != 0 && otherOwner != ours;
  }));
  std::wstring text;
  ASSERT_TRUE(Until([&] { return winui::GetClipboardText(&text) && text == L"文字 in"; }));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  // What came from the desktop is not sent back: the other program keeps it.
  HWND h = Popup(RECT{0, 0, 100, 100});
  test::Spy spy(h, {WM_LBUTTONUP});
  MovePointer(10, 10);
  Button(1, true);
  Button(1, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(XGetSelectionOwner(x_, clipboard), otherOwner);
  EXPECT_EQ(DesktopClipboard(), "文字 in");
}

TEST(DesktopPieces, CfHtmlOffsetsMarkTheFragment) {
  for (const std::string& frag : std::vector<std::string>{"", "<p>a&amp;b</p>", std::string(3000, 'x')}) {
    std::string cf = winui::display::CfHtml(frag);
    EXPECT_EQ(winui::display::HtmlFragment(cf), frag);
    size_t start = std::stoul(cf.substr(cf.find("StartHTML:") + 10, 10));
    size_t end = std::stoul(cf.substr(cf.find("EndHTML:") + 8, 10));
    EXPECT_EQ(cf.compare(start, 6, "<html>"), 0);
    EXPECT_EQ(end, cf.size());
  }
  // Offsets past the block or reversed give nothing.
  EXPECT_EQ(winui::display::HtmlFragment("StartFragment:0000000050\r\nEndFragment:0000009999\r\n"), "");
  EXPECT_EQ(winui::display::HtmlFragment("StartFragment:0000000020\r\nEndFragment:0000000010\r\n"), "");
}

TEST_F(Backend, WindowButtonsReachTheTaskbarWindow) {
  HWND main = Popup(RECT{50, 50, 450, 350});
  test::Spy spy(main, {WM_SYSCOMMAND});
  // The real window carries the active taskbar window's title.
  SetWindowTextW(main, L"直播课堂 Talvenor");
  Atom netName = XInternAtom(x_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
  auto title = [&] {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x_, window_, netName, 0, 1024, False, utf8, &type, &format, &n, &rest,
                           &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return out;
  };
  ASSERT_TRUE(Until([&] { return title() == "直播课堂 Talvenor"; })) << title();

  // Every taskbar window minimised: the real window asks the desktop to iconify it.
  XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
  Atom changeState = XInternAtom(x_, "WM_CHANGE_STATE", False);
  ShowWindow(main, SW_MINIMIZE);
  bool iconify = false;
  ASSERT_TRUE(Until([&] {
    while (XPending(x_)) {
      XEvent e;
      XNextEvent(x_, &e);
      iconify =
          iconify || (e.type == ClientMessage && e.xclient.window == window_ &&
                      e.xclient.message_type == changeState && e.xclient.data.l[0] == IconicState);
    }
    return iconify;
  }));

  // The desktop restores it (as a window manager marks it): the window minimised last comes back.
  Atom state = XInternAtom(x_, "_NET_WM_STATE", False);
  Atom hidden = XInternAtom(x_, "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(x_, window_, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hidden), 1);
  XSync(x_, False);
  XChangeProperty(x_, window_, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
  XFlush(x_);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_SYSCOMMAND) == 1; }));
  EXPECT_EQ(spy.Messages()[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_RESTORE));

  // The real window's close button (the desktop asks through WM_DELETE_WINDOW).
  SendCloseRequest(x_, window_);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_SYSCOMMAND) == 2; }));
  EXPECT_EQ(spy.Messages()[1].wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

// A pinned virtual screen half the real window's size: the picture is scaled
// up and the pointer mapped back.
class ScaledBackend : public XSession {
 protected:
  ScaledBackend() {
    screenWidth_ = 960;
    screenHeight_ = 540;
  }
};

TEST_F(ScaledBackend, PictureScalesAndPointerMapsBack) {
  HWND h = Popup(RECT{100, 100, 200, 150});
  test::Fill(h, 0xFFFF0000u);
  InvalidateRect(h, nullptr, FALSE);
  ASSERT_TRUE(Until([&] { return RealPixel(210, 210) == kRed; }));  // (105, 105) doubled
  EXPECT_EQ(RealPixel(190, 190), winui::kDesktopColor & 0xFFFFFF);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.right, 960);
  EXPECT_EQ(work.bottom, 540);  // all of it: the desktop has its own task bar

  test::Spy spy(h, {WM_LBUTTONDOWN});
  MovePointer(230, 250);
  Button(1, true);
  Button(1, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  EXPECT_EQ(GET_X_LPARAM(spy.Messages()[0].lParam), 15);
  EXPECT_EQ(GET_Y_LPARAM(spy.Messages()[0].lParam), 25);
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

// The picture of the pointer the X server shows now.
std::vector<unsigned long> PointerImage(Display* x) {
  XFixesCursorImage* img = XFixesGetCursorImage(x);
  if (!img) return {};
  std::vector<unsigned long> px(img->pixels, img->pixels + img->width * img->height);
  px.push_back(img->width);
  XFree(img);
  return px;
}

TEST_F(Backend, TheLayersCursorIsTheRealOne) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = L"DisplayTextWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND text = CreateWindowExW(0, L"DisplayTextWnd", L"", WS_POPUP | WS_VISIBLE, 300, 300, 200, 100,
                              nullptr, nullptr, nullptr, nullptr);
  test::RunUntilIdle();
  MovePointer(100, 100);
  ASSERT_TRUE(Until([&] { return GetCursor() == LoadCursorW(nullptr, IDC_ARROW); }));
  std::vector<unsigned long> arrow;
  ASSERT_TRUE(Until([&] { return !(arrow = PointerImage(x_)).empty(); }));
  MovePointer(350, 350);
  ASSERT_TRUE(Until([&] { return GetCursor() == LoadCursorW(nullptr, IDC_IBEAM); }));
  EXPECT_TRUE(Until([&] {
    std::vector<unsigned long> now = PointerImage(x_);
    return !now.empty() && now != arrow;
  }));
  DestroyWindow(text);
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

TEST_F(Backend, TheIconFollowsTheActiveTaskbarWindow) {
  HWND main = Popup(RECT{50, 50, 450, 350});
  test::Image red(32, 32, std::vector<uint8_t>(32 * 32 * 4));
  for (size_t i = 0; i < red.rgba.size(); i += 4) red.rgba[i] = red.rgba[i + 3] = 255;
  std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/display-icon-" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(red.SavePng(file));
  std::wstring wide(file.begin(), file.end());
  auto icon =
      static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  std::remove(file.c_str());
  ASSERT_NE(icon, nullptr);
  SendMessageW(main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  Atom netIcon = XInternAtom(x_, "_NET_WM_ICON", False);
  std::vector<unsigned long> words;
  ASSERT_TRUE(Until([&] {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    words.clear();
    if (XGetWindowProperty(x_, window_, netIcon, 0, 4096, False, XA_CARDINAL, &type, &format, &n,
                           &rest, &data) == Success &&
        data) {
      auto* w = reinterpret_cast<unsigned long*>(data);
      words.assign(w, w + n);
      XFree(data);
    }
    return words.size() >= 3;
  }));
  EXPECT_EQ(words[0], 32u);
  EXPECT_EQ(words[1], 32u);
  EXPECT_EQ(words[2] & 0xFFFFFFFFu, 0xFFFF0000u);
  DestroyWindow(main);
  DestroyIcon(icon);
}

}  // namespace
}  // namespace displaytest
