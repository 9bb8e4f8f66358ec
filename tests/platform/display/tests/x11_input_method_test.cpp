// The x11 display with the desktop's input method: an ibus daemon with its
// XIM front end and its panel on the test's Xvfb, and an engine of the
// test's that composes on "z" and commits a phrase on the space after it.
// The phrase reaches the focused edit whole, the keys the engine gives back
// arrive as plain keys, and the candidate window opens at the caret the
// focused window asked for.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imm.h"
#include "winbase/codepage.h"
#include "winui/controls.h"
#include "x11_session.h"
// Xlib last: its macros would otherwise meet the layer's names.
#include <X11/keysym.h>

#ifdef IBUS_TEST_ENGINE

namespace x11test {
namespace {

class X11InputMethod : public ::testing::Test, protected X11Desktop {
 protected:
  void SetUp() override {
    std::string why = Unavailable(false);
    if (!why.empty()) GTEST_SKIP() << why;
    if (!Installed("ibus-daemon") || !std::filesystem::exists("/usr/libexec/ibus-x11"))
      GTEST_SKIP() << "ibus (its daemon and XIM front end) not installed";
    // The panel's windows come and go while the test walks the tree: a
    // window gone meanwhile is no failure of the test's connection.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(false));
    char folder[] = "/tmp/talvenor-ibus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    report_ = folder_ + "/engine";
    // The daemon, its front end, panel and engine: a home and a bus of
    // their own, on this display.
    const std::string bus = "unix:path=" + folder_ + "/bus";
    std::vector<std::string> env{"env", "HOME=" + folder_, "IBUS_ADDRESS=" + bus, "NO_AT_BRIDGE=1",
                                 "GTK_A11Y=none"};
    auto with = [&](std::vector<std::string> argv) {
      std::vector<std::string> all = env;
      all.insert(all.end(), argv.begin(), argv.end());
      return all;
    };
    daemon_ = std::make_unique<Child>(
        with({"ibus-daemon", "--xim", "--panel=/usr/libexec/ibus-ui-gtk3", "--config=disable",
              "--emoji-extension=disable", "--cache=none", "--address=" + bus}));
    ASSERT_TRUE(Until([&] { return std::filesystem::exists(folder_ + "/bus"); }));
    engine_ = std::make_unique<Child>(with({IBUS_TEST_ENGINE, report_}));
    ASSERT_TRUE(Until([&] { return Heard("ready"); })) << "the engine did not start";
    // The front end is up once it names itself on the root.
    ASSERT_TRUE(Until([&] { return XimServerUp(); })) << "no XIM server on the display";
    setenv("XMODIFIERS", "@im=ibus", 1);
    test::Init();
    StartDisplay();
  }

  void TearDown() override {
    winui::display::Stop();
    unsetenv("XMODIFIERS");
    engine_.reset();
    daemon_.reset();
    CloseDesktop();
    XSetErrorHandler(nullptr);
    test::Init();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool XimServerUp() {
    bool up = false;
    for (Atom a : Atoms(root_, "XIM_SERVERS")) {
      char* name = XGetAtomName(x_, a);
      if (name && std::string(name) == "@server=ibus") up = true;
      XFree(name);
    }
    return up;
  }

  std::vector<std::string> Lines() {
    std::ifstream in(report_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Heard() {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }
  bool Heard(const std::string& line) {
    auto all = Lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // The last spot the engine was told of, in screen terms.
  bool LastCursor(POINT* at) {
    bool any = false;
    for (const std::string& line : Lines()) {
      std::istringstream in(line);
      std::string word;
      int x, y;
      if (in >> word && word == "cursor" && in >> x >> y) *at = POINT{x, y}, any = true;
    }
    return any;
  }
  // The panel's candidate window, where the screen shows it; 0 when none.
  Window CandidateWindow(RECT* where) {
    Window rootRet, parent, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(x_, root_, &rootRet, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_, kids[i], &a) || a.map_state != IsViewable) continue;
      XClassHint hint{};
      if (!XGetClassHint(x_, kids[i], &hint)) continue;
      bool panel = hint.res_name && std::string(hint.res_name).find("ibus") != std::string::npos;
      XFree(hint.res_name);
      XFree(hint.res_class);
      if (!panel || a.width < 8 || a.height < 8) continue;
      found = kids[i];
      *where = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
    }
    XFree(kids);
    return found;
  }

  std::string folder_, report_;
  std::unique_ptr<Child> daemon_, engine_;
};

TEST_F(X11InputMethod, TheCommittedPhraseArrivesWholeAndTheCandidatesOpenAtTheCaret) {
  HWND frame = MakeWindow(L"frame", RECT{300, 200, 900, 500}, nullptr, WS_POPUP | WS_VISIBLE);
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 40, 100, 500, 30,
                              frame, nullptr, nullptr, nullptr);
  Window frameX = ShownWindow(frame);
  ASSERT_NE(frameX, 0u);
  SetForegroundWindow(frame);
  SetFocus(edit);
  ASSERT_TRUE(Until([&] { return Focus() == frameX && GetFocus() == edit; }));
  // The caret where the chat's input box has it asks for the composition
  // at the caret's top and the candidates below it.
  const POINT caretTop{120, 6}, caretBottom{120, 24};
  HIMC imc = ImmGetContext(edit);
  COMPOSITIONFORM comp{};
  comp.dwStyle = CFS_POINT;
  comp.ptCurrentPos = caretTop;
  ImmSetCompositionWindow(imc, &comp);
  CANDIDATEFORM cand{};
  cand.dwStyle = CFS_CANDIDATEPOS;
  cand.ptCurrentPos = caretBottom;
  ImmSetCandidateWindow(imc, &cand);
  ImmReleaseContext(edit, imc);
  POINT spot = caretBottom;
  ClientToScreen(edit, &spot);

  // A key the engine gives back is a plain key; "z" opens the candidates,
  // the space commits the phrase.
  Tap(XK_a);
  ASSERT_TRUE(Until([&] {
    wchar_t buf[64] = {};
    GetWindowTextW(edit, buf, 64);
    return std::wstring(buf) == L"a";
  }));
  // The panel may choose its own engine once more as the first keys come
  // (the test's engine takes the place back at once): that engine gives the
  // "z" back as a plain key, so it is erased and "z" typed again.
  RECT shown{};
  auto text = [&] {
    wchar_t buf[64] = {};
    GetWindowTextW(edit, buf, 64);
    return std::wstring(buf);
  };
  EXPECT_TRUE(Until([&] {
    Tap(XK_z);
    if (test::PumpUntil([&] { return CandidateWindow(&shown) != 0; }, 2000)) return true;
    if (text() != L"a") {
      Tap(XK_BackSpace);
      test::PumpUntil([&] { return text() == L"a"; }, 2000);
    }
    return false;
  })) << "no candidate window; the engine heard:\n"
      << Heard();
  ASSERT_EQ(text(), L"a");
  POINT told{};
  EXPECT_TRUE(Until([&] { return LastCursor(&told) && told.x == spot.x && told.y == spot.y; }))
      << "the engine was told (" << told.x << ", " << told.y << "), the caret is at (" << spot.x
      << ", " << spot.y << ")";
  // The panel opens its window at the spot, or just by it.
  EXPECT_TRUE(Until([&] {
    return CandidateWindow(&shown) && std::abs(shown.left - spot.x) <= 16 &&
           shown.top >= spot.y - 4 && shown.top <= spot.y + 16;
  })) << "candidates at ("
      << shown.left << ", " << shown.top << "), the caret at (" << spot.x << ", " << spot.y << ")";
  SaveRoot("x11_input_method_candidates.png");
  Tap(XK_space);
  std::wstring typed;
  EXPECT_TRUE(Until([&] { return (typed = text()).size() >= 6; }));
  EXPECT_EQ(winbase::WideToUtf8(typed), "a你好，世界");
  EXPECT_TRUE(Until([&] { return CandidateWindow(&shown) == 0; }));
  DestroyWindow(frame);
}

}  // namespace
}  // namespace x11test

#endif  // IBUS_TEST_ENGINE
