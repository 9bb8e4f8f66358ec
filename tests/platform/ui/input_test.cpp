#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ui_fixture.h"
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the heap it has mapped.
extern "C" size_t __sanitizer_get_heap_size();
#endif
#include "winbase/paths.h"
#include "winbase/process.h"

namespace {

using test::Click;
using test::MoveTo;

std::wstring TextOf(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return buf;
}

HWND Field(HWND parent, int y, int id) {
  return CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, y, 200, 24,
                         parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                         nullptr);
}

struct Clicks {
  Handlers hs;
  std::vector<std::pair<UINT, POINT>> got;
  explicit Clicks(std::initializer_list<UINT> msgs) {
    for (UINT m : msgs)
      hs.on[m] = [this, m](HWND, WPARAM, LPARAM l) -> LRESULT {
        got.push_back({m, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}});
        return 0;
      };
  }
  size_t Count(UINT m) const {
    size_t n = 0;
    for (auto& g : got) n += g.first == m;
    return n;
  }
};

// A layered window whose left half is alpha 0 and right half alpha 1.
void PushHalfTransparent(HWND h, int w, int hgt) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * hgt);
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = x < w / 2 ? 0u : 0x01000000u;
  winui::LayeredImage img{reinterpret_cast<const uint8_t*>(px.data()), w, hgt, w * 4, {0, 0}};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(winui::UpdateLayeredWindowImage(h, nullptr, nullptr, img, 0, &bf, ULW_ALPHA));
}

TEST_F(UiTest, LayeredAlphaTransparentStyleAndCaptureDecideWhoGetsTheClick) {
  Clicks below({WM_LBUTTONDOWN}), overlay({WM_LBUTTONDOWN});
  WindowSpec s;
  s.rect = {0, 0, 200, 200};
  HWND b = Make(s, &below.hs);
  s.exStyle = WS_EX_LAYERED | WS_EX_TOPMOST;
  HWND l = Make(s, &overlay.hs);
  PushHalfTransparent(l, 200, 200);
  Click(POINT{50, 50});   // alpha 0: passes through
  Click(POINT{150, 50});  // alpha 1: taken
  test::RunUntilIdle();
  EXPECT_EQ(below.Count(WM_LBUTTONDOWN), 1u);
  EXPECT_EQ(overlay.Count(WM_LBUTTONDOWN), 1u);
  SetWindowLongW(l, GWL_EXSTYLE, GetWindowLongW(l, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  Click(POINT{150, 50});  // click-through
  test::RunUntilIdle();
  EXPECT_EQ(below.Count(WM_LBUTTONDOWN), 2u);
  SetWindowPos(b, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetCapture(b);
  Click(POINT{10, 20});  // outside b, yet b gets it, in its own client coordinates
  test::RunUntilIdle();
  ReleaseCapture();
  ASSERT_EQ(below.got.size(), 3u);
  EXPECT_EQ(below.got.back().second.x, -90);
  EXPECT_EQ(below.got.back().second.y, -80);
}

TEST_F(UiTest, DeepestEnabledChildGetsTheClickADisabledOneSwallowsIt) {
  Clicks parent({WM_LBUTTONDOWN}), child({WM_LBUTTONDOWN}), grand({WM_LBUTTONDOWN});
  WindowSpec s;
  s.rect = {0, 0, 300, 300};
  HWND p = Make(s, &parent.hs);
  HWND c = Child(p, {10, 10, 110, 110}, 1, 0, &child.hs);
  Child(c, {10, 10, 30, 30}, 2, 0, &grand.hs);
  Click(POINT{25, 25});  // inside the grandchild
  Click(POINT{60, 60});  // inside the child only
  Click(POINT{200, 200});
  test::RunUntilIdle();
  EXPECT_EQ(grand.got.size(), 1u);
  EXPECT_EQ(grand.got[0].second.x, 5);
  EXPECT_EQ(child.got.size(), 1u);
  EXPECT_EQ(parent.got.size(), 1u);
  EnableWindow(c, FALSE);
  Click(POINT{60, 60});
  Click(POINT{25, 25});
  test::RunUntilIdle();
  EXPECT_EQ(child.got.size(), 1u);  // swallowed ...
  EXPECT_EQ(grand.got.size(), 1u);
  EXPECT_EQ(parent.got.size(), 1u);  // ... and not handed to the parent
}

TEST_F(UiTest, DoubleClickNeedsTimeDistanceAndTheClassStyle) {
  struct Case {
    DWORD gapMs;
    int dx;
    bool dblclks;
    bool expectDouble;
  } cases[] = {{100, 1, true, true},
               {499, 2, true, true},
               {600, 0, true, false},
               {100, 3, true, false},
               {100, 0, false, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gapMs << "ms dx " << c.dx);
    test::Init();
    Clicks k({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    WindowSpec s;
    s.rect = {0, 0, 100, 100};
    s.dblclks = c.dblclks;
    Make(s, &k.hs);
    Click(POINT{50, 50});
    test::Advance(c.gapMs);
    Click(POINT{50 + c.dx, 50});
    test::RunUntilIdle();
    EXPECT_EQ(k.Count(WM_LBUTTONDBLCLK), c.expectDouble ? 1u : 0u);
    EXPECT_EQ(k.Count(WM_LBUTTONDOWN), c.expectDouble ? 1u : 2u);
    test::Init();
  }
}

TEST_F(UiTest, HoverAndLeaveFireOncePerRequest) {
  Clicks k({WM_MOUSEHOVER, WM_MOUSELEAVE});
  WindowSpec s;
  s.rect = {0, 0, 200, 200};
  HWND h = Make(s, &k.hs);
  HWND c = Child(h, {100, 100, 150, 150});
  MoveTo(POINT{20, 30});
  test::RunUntilIdle();
  TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, h, 100};
  ASSERT_TRUE(TrackMouseEvent(&t));
  test::Advance(99);
  EXPECT_EQ(k.Count(WM_MOUSEHOVER), 0u);
  test::Advance(1);
  ASSERT_EQ(k.Count(WM_MOUSEHOVER), 1u);
  EXPECT_EQ(k.got[0].second.x, 20);
  test::Advance(1000);
  EXPECT_EQ(k.Count(WM_MOUSEHOVER), 1u);
  MoveTo(POINT{120, 120});  // onto a child: that is leaving the client area
  MoveTo(POINT{10, 10});
  test::RunUntilIdle();
  EXPECT_EQ(k.Count(WM_MOUSELEAVE), 1u);
  // Asked while the pointer is already elsewhere: leave comes at once.
  MoveTo(POINT{120, 120});
  test::RunUntilIdle();
  TRACKMOUSEEVENT t2{sizeof t2, TME_LEAVE, h, 0};
  TrackMouseEvent(&t2);
  test::RunUntilIdle();
  EXPECT_EQ(k.Count(WM_MOUSELEAVE), 2u);
  (void)c;
}

// The pointer gone to another program's window (the desktop says so, also
// where that window lies over ours): the leave is told once and the hover
// ends; a window holding the capture keeps the pointer and hears nothing.
TEST_F(UiTest, ThePointerLeavingForAnotherProgramEndsHoverAndTellsTheLeave) {
  Clicks k({WM_MOUSEHOVER, WM_MOUSELEAVE});
  WindowSpec s;
  s.rect = {0, 0, 200, 200};
  HWND h = Make(s, &k.hs);
  MoveTo(POINT{20, 30});
  test::RunUntilIdle();
  TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, h, 100};
  ASSERT_TRUE(TrackMouseEvent(&t));
  SetCapture(h);
  winui::InjectMouseLeave(POINT{50, 50});
  test::RunUntilIdle();
  EXPECT_EQ(k.Count(WM_MOUSELEAVE), 0u);
  ReleaseCapture();
  winui::InjectMouseLeave(POINT{50, 50});
  test::RunUntilIdle();
  test::Advance(1000);
  EXPECT_EQ(k.Count(WM_MOUSELEAVE), 1u);
  EXPECT_EQ(k.Count(WM_MOUSEHOVER), 0u);
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 50);
  winui::InjectMouseLeave(POINT{300, 300});
  test::RunUntilIdle();
  EXPECT_EQ(k.Count(WM_MOUSELEAVE), 1u);
}

TEST_F(UiTest, DraggingByTheCaptionMovesTheWindow) {
  struct Case {
    bool realCaption;  // a caption the hit test finds, or a client click posted as HTCAPTION
  } cases[] = {{true}, {false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.realCaption);
    test::Init();
    Handlers hs;
    hs.on[WM_LBUTTONDOWN] = [](HWND h, WPARAM, LPARAM l) -> LRESULT {
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(h, &pt);
      PostMessageW(h, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
      return 0;
    };
    WindowSpec s;
    s.rect = {100, 100, 300, 250};
    s.style = WS_POPUP | WS_VISIBLE | (c.realCaption ? WS_CAPTION : 0);
    HWND h = Make(s, &hs);
    MoveTo(POINT{150, 110});
    test::Press();
    test::WhenIdle([] { MoveTo(POINT{200, 140}); });
    test::WhenIdle([] { MoveTo(POINT{250, 170}); });
    test::WhenIdle([] { test::Release(); });
    test::RunUntilIdle();
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 160);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(test::PendingIdleHooks(), 0u);
    test::Init();
  }
}

TEST_F(UiTest, SetCursorAsksParentsFirstThenTheMouseMessageCarriesKeyFlags) {
  std::vector<std::string> log;
  Handlers hp, hc;
  bool parentTakes = false;
  hp.on[WM_SETCURSOR] = [&](HWND, WPARAM, LPARAM l) -> LRESULT {
    log.push_back("parent setcursor " + std::to_string(LOWORD(l)) + " " +
                  std::to_string(HIWORD(l)));
    if (parentTakes) SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return parentTakes;
  };
  hc.on[WM_SETCURSOR] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back("child setcursor");
    return DefWindowProcW(h, WM_SETCURSOR, w, l);
  };
  hc.on[WM_MOUSEMOVE] = [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    log.push_back("move " + std::to_string(w));
    return 0;
  };
  WindowSpec s;
  s.rect = {0, 0, 200, 200};
  HWND p = Make(s, &hp);
  Child(p, {0, 0, 100, 100}, 1, 0, &hc);
  SetCursor(LoadCursorW(nullptr, IDC_CROSS));
  test::KeyDown(VK_CONTROL);
  MoveTo(POINT{10, 10});
  test::RunUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"child setcursor", "parent setcursor 1 512", "move 8"}));
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_ARROW));  // the class cursor
  parentTakes = true;
  MoveTo(POINT{11, 10});
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  test::KeyUp(VK_CONTROL);
}

TEST_F(UiTest, KeysGoToTheFocusWithStateCharactersAndAltF4) {
  std::vector<std::pair<UINT, WPARAM>> got;
  Handlers hs;
  for (UINT m : {WM_KEYDOWN, WM_CHAR})
    hs.on[m] = [&got, m](HWND, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_KEYDOWN && (w == VK_CONTROL || w == VK_SHIFT)) return 0;  // modifiers arrive too
      got.push_back({m, w});
      return 0;
    };
  WindowSpec s;
  s.style = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
  HWND top = Make(s);
  HWND edit = Child(top, {0, 0, 50, 20}, 32771, 0, &hs);
  SetFocus(edit);
  test::KeyDown('C', test::kCtrl);
  EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
  EXPECT_TRUE(GetKeyState(VK_CONTROL) < 0);
  test::KeyUp('C', test::kCtrl);
  EXPECT_FALSE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
  test::Key('A', test::kShift);
  test::Key(VK_BACK);
  test::Type(L"中");
  test::RunUntilIdle();
  std::vector<std::pair<UINT, WPARAM>> expect{
      {WM_KEYDOWN, 'C'},     {WM_CHAR, 3}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'},
      {WM_KEYDOWN, VK_BACK}, {WM_CHAR, 8}, {WM_CHAR, L'中'}};
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(got[i], expect[i]) << i;
  test::CloseRequest(top);
  test::RunUntilIdle();
  EXPECT_FALSE(IsWindow(top));
}

// The wheel scrolls what is under the pointer, whichever window has the
// keyboard: a window that does not take it hands it to its parent (the
// default window procedure), and the focus stays where it was.
// A thread can tell that keys wait for its windows before it takes them.
TEST_F(UiTest, InputStateTellsOfKeysWaitingForThisThread) {
  WindowSpec s;
  s.style = WS_POPUP | WS_VISIBLE;
  HWND top = Make(s);
  HWND edit = Child(top, {0, 0, 50, 20}, 32772);
  SetFocus(edit);
  test::RunUntilIdle();
  EXPECT_FALSE(GetInputState());
  test::Key('A');
  EXPECT_TRUE(GetInputState());
  test::RunUntilIdle();
  EXPECT_FALSE(GetInputState());
}

TEST_F(UiTest, TheWheelGoesToTheWindowUnderThePointerThenUpItsParents) {
  std::vector<std::pair<std::string, short>> got;
  auto noting = [&got](Handlers* hs, const std::string& name, bool takes) {
    hs->on[WM_MOUSEWHEEL] = [&got, name, takes](HWND h, WPARAM w, LPARAM l) -> LRESULT {
      got.push_back({name, static_cast<short>(HIWORD(w))});
      return takes ? 0 : DefWindowProcW(h, WM_MOUSEWHEEL, w, l);
    };
  };
  Handlers topHs, inputHs, listHs, rowHs;
  noting(&topHs, "top", true);
  noting(&inputHs, "input", true);
  noting(&listHs, "list", true);
  noting(&rowHs, "row", false);  // a row of the list: the list scrolls
  WindowSpec s;
  s.rect = {100, 100, 400, 400};
  HWND top = Make(s, &topHs);
  HWND input = Child(top, {0, 250, 300, 300}, 1, 0, &inputHs);
  HWND list = Child(top, {0, 0, 300, 200}, 2, 0, &listHs);
  Child(list, {0, 0, 300, 30}, 3, 0, &rowHs);
  SetFocus(input);
  struct Case {
    POINT at;
    int delta;
    std::vector<std::pair<std::string, short>> expect;
  };
  const Case cases[] = {
      {{150, 150}, 120, {{"list", 120}}},                   // over the list
      {{150, 110}, -120, {{"row", -120}, {"list", -120}}},  // over a row: up to the list
      {{150, 375}, -240, {{"input", -240}}},                // over the input itself
      {{150, 325}, 120, {{"top", 120}}},                    // over the frame
      {{600, 600}, 120, {}},                                // over no window of ours
  };
  for (const Case& c : cases) {
    got.clear();
    MoveTo(c.at);
    test::Wheel(c.delta);
    test::RunUntilIdle();
    EXPECT_EQ(got, c.expect) << c.at.x << "," << c.at.y;
    EXPECT_EQ(GetFocus(), input);
  }
  // A window disabled under a modal one takes no wheel, as it takes no click.
  EnableWindow(top, FALSE);
  got.clear();
  MoveTo(POINT{150, 150});
  test::Wheel(120);
  test::RunUntilIdle();
  EXPECT_TRUE(got.empty());
}

TEST_F(UiTest, ClipCursorConfinesTheCursor) {
  RECT clip{100, 100, 200, 150};
  ClipCursor(&clip);
  MoveTo(POINT{500, 10});
  POINT pt;
  GetCursorPos(&pt);
  EXPECT_EQ(pt.x, 199);
  EXPECT_EQ(pt.y, 100);
  ClipCursor(nullptr);
  MoveTo(POINT{500, 10});
  GetCursorPos(&pt);
  EXPECT_EQ(pt.x, 500);
}

// A cursor file: one 2x2 32-bit image with hot spot (1, 0).
std::vector<uint8_t> TinyCursor() {
  std::vector<uint8_t> f;
  auto put16 = [&](uint16_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) {
    f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  put16(0), put16(2), put16(1);
  uint32_t dib = 40 + 2 * 2 * 4 + 2 * 4;
  f.insert(f.end(), {2, 2, 0, 0});
  put16(1), put16(0), put32(dib), put32(6 + 16);
  put32(40), put32(2), put32(4), put16(1), put16(32), put32(0), put32(0), put32(0), put32(0),
      put32(0), put32(0);
  // bottom-up rows: bottom row red/green, top row blue/white, all opaque
  put32(0xFFFF0000), put32(0xFF00FF00), put32(0xFF0000FF), put32(0xFFFFFFFF);
  put32(0), put32(0);  // AND mask
  return f;
}

// A cursor file around one PNG image, the directory entry saying 3x2 with
// hot spot (2, 1).
std::vector<uint8_t> PngCursor(const std::vector<uint8_t>& pngBytes) {
  std::vector<uint8_t> cur = TinyCursor();
  cur.resize(6 + 16);
  cur[6] = 3, cur[7] = 2, cur[10] = 2, cur[12] = 1;
  uint32_t n = static_cast<uint32_t>(pngBytes.size());
  for (int k = 0; k < 4; ++k) cur[14 + k] = static_cast<uint8_t>(n >> (8 * k));
  cur.insert(cur.end(), pngBytes.begin(), pngBytes.end());
  return cur;
}

std::vector<uint8_t> PngOf(int w, int h) {
  winui::RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0xFF)};
  return winui::EncodePng(img);
}

#if defined(__SANITIZE_ADDRESS__)
// A grey PNG of one colour, written directly: a big image in a small file
// (for the one case that reads the sanitizer's heap size).
std::vector<uint8_t> BlankGrayPng(uint32_t w, uint32_t h) {
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    uint32_t n = uint32_t(data.size());
    png.insert(png.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    uLong crc = crc32(0, body.data(), uInt(body.size()));
    png.insert(png.end(),
               {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  };
  chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24),
                 uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, 0, 0, 0, 0});
  std::vector<uint8_t> rows(size_t(w + 1) * h, 0);  // filter byte 0, then black
  uLongf packed = compressBound(uLong(rows.size()));
  std::vector<uint8_t> idat(packed);
  compress2(idat.data(), &packed, rows.data(), uLong(rows.size()), 9);
  idat.resize(packed);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return png;
}
#endif

std::wstring WriteTemp(const std::string& name, const std::vector<uint8_t>& data) {
  std::string path = winbase::GetKnownFolder(winbase::KnownFolder::Temp) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return std::wstring(path.begin(), path.end());
}

TEST_F(UiTest, CursorFilesKeepHotSpotAndImageAndBadFilesGiveNull) {
  auto write = WriteTemp;
  HCURSOR c = LoadCursorFromFileW(write("pen.cur", TinyCursor()).c_str());
  ASSERT_TRUE(c);
  winui::CursorInfo info;
  ASSERT_TRUE(winui::GetCursorInfoOf(c, &info));
  EXPECT_EQ(info.hotSpot.x, 1);
  EXPECT_EQ(info.hotSpot.y, 0);
  ASSERT_EQ(info.bgra.size(), 4u);
  EXPECT_EQ(info.bgra[0], 0xFF0000FFu);  // top-left after flipping the bottom-up rows
  EXPECT_EQ(info.bgra[2], 0xFFFF0000u);
  EXPECT_TRUE(DestroyCursor(c));

  // Newer cursor files carry PNG images.
  winui::RgbaImage png{3, 2, std::vector<uint8_t>(3 * 2 * 4, 0)};
  png.rgba[4 * 4 + 0] = 0x10, png.rgba[4 * 4 + 1] = 0x20, png.rgba[4 * 4 + 2] = 0x30,
                   png.rgba[4 * 4 + 3] = 0xFF;
  HCURSOR pc = LoadCursorFromFileW(write("png.cur", PngCursor(winui::EncodePng(png))).c_str());
  ASSERT_TRUE(pc);
  ASSERT_TRUE(winui::GetCursorInfoOf(pc, &info));
  EXPECT_EQ(info.hotSpot.x, 2);
  EXPECT_EQ(info.hotSpot.y, 1);
  ASSERT_EQ(info.bgra.size(), 6u);
  EXPECT_EQ(info.bgra[4], 0xFF102030u);
  DestroyCursor(pc);
  auto truncated = TinyCursor();
  truncated.resize(40);
  auto badOffset = TinyCursor();
  badOffset[18] = 0xFF;
  for (auto* p : {L"/nonexistent/res/cursor/PenCursor.cur"})
    EXPECT_EQ(LoadCursorFromFileW(p), nullptr);
  EXPECT_EQ(LoadCursorFromFileW(write("short.cur", truncated).c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFileW(write("off.cur", badOffset).c_str()), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

// A PNG image's size is read from its header before anything is decoded: a
// header claiming 30000 x 30000 with no pixel data behind it is refused as
// surely as a real image past the largest cursor.
TEST_F(UiTest, PngCursorsLargerThanACursorAreRefusedByTheirHeader) {
  std::vector<uint8_t> headerOnly = PngOf(1, 1);
  headerOnly.resize(8 + 8 + 13 + 4);  // signature and IHDR only
  for (int k = 0; k < 4; ++k) {
    headerOnly[16 + k] = static_cast<uint8_t>(30000 >> (8 * (3 - k)));
    headerOnly[20 + k] = static_cast<uint8_t>(30000 >> (8 * (3 - k)));
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    bool loads;
  } cases[] = {
      {"largest", PngOf(256, 256), true},
      {"too wide", PngOf(257, 1), false},
      {"too high", PngOf(1, 257), false},
      {"huge header", headerOnly, false},
  };
  for (auto& c : cases) {
    HCURSOR h = LoadCursorFromFileW(WriteTemp("big.cur", PngCursor(c.png)).c_str());
    EXPECT_EQ(h != nullptr, c.loads) << c.name;
    if (h) DestroyCursor(h);
  }
#if defined(__SANITIZE_ADDRESS__)
  // A real 4096 x 4096 image (a small file: one colour) is refused without
  // its 64 MB of pixels ever being made: the heap barely grows.
  std::wstring large = WriteTemp("large.cur", PngCursor(BlankGrayPng(4096, 4096)));
  size_t before = __sanitizer_get_heap_size();
  EXPECT_EQ(LoadCursorFromFileW(large.c_str()), nullptr);
  EXPECT_LT(__sanitizer_get_heap_size() - before, size_t(16) << 20);
#endif
}

// A display backend gives typed text apart from its keys: those keys make
// characters only where no text comes (control characters).
TEST_F(UiTest, KeysWhoseTextComesApartMakeOnlyControlCharacters) {
  Handlers hs;
  std::vector<WPARAM> chars;
  hs.on[WM_CHAR] = [&](HWND, WPARAM c, LPARAM) -> LRESULT { return chars.push_back(c), 0; };
  WindowSpec s;
  HWND h = Make(s, &hs);
  SetFocus(h);
  struct Case {
    UINT vk;
    bool ctrl;
    std::vector<WPARAM> want;
  } cases[] = {
      {'A', false, {}},           {VK_SPACE, false, {}}, {'7', false, {}},
      {VK_RETURN, false, {'\r'}}, {VK_BACK, false, {8}}, {VK_TAB, false, {'\t'}},
      {VK_ESCAPE, false, {27}},   {'V', true, {22}},
  };
  for (auto& c : cases) {
    chars.clear();
    if (c.ctrl) winui::InjectKey(VK_CONTROL, true, winui::kKeyTextApart);
    winui::InjectKey(c.vk, true, winui::kKeyTextApart);
    winui::InjectKey(c.vk, false, winui::kKeyTextApart);
    if (c.ctrl) winui::InjectKey(VK_CONTROL, false, winui::kKeyTextApart);
    test::RunUntilIdle();
    EXPECT_EQ(chars, c.want) << c.vk;
  }
  chars.clear();
  test::Key('A');  // the harness's keys keep making their characters
  test::RunUntilIdle();
  EXPECT_EQ(chars, std::vector<WPARAM>{'a'});
}

// A click on a field followed at once by typing, with nothing pumped in
// between, types into that field: keys go to the focus as it is when the
// thread takes them, after the click before them.
TEST_F(UiTest, KeysRightAfterAClickGoToTheClickedField) {
  WindowSpec s;
  s.rect = {0, 0, 300, 200};
  HWND top = Make(s);
  HWND name = Field(top, 10, 1), password = Field(top, 50, 2);
  SetActiveWindow(top);
  SetFocus(password);  // the field typed into before
  Click(name, POINT{5, 5});
  test::Type(L"demo");
  Click(password, POINT{5, 5});
  test::Type(L"pwx");
  test::Key(VK_BACK);
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(name), L"demo");
  EXPECT_EQ(TextOf(password), L"pw");
}

// The same when the clicked field belongs to another thread's window (a
// worker's prompt box): the keys wait until that thread has handled the
// click, then go to its field, not to the field that had the focus.
TEST_F(UiTest, KeysRightAfterAClickOnAnotherThreadsFieldGoThere) {
  WindowSpec s;
  s.rect = {0, 0, 300, 100};
  HWND top = Make(s);
  HWND mine = Field(top, 10, 1);
  SetActiveWindow(top);
  SetFocus(mine);
  std::promise<std::pair<HWND, DWORD>> made;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    HWND box = CreateWindowExW(0, TestClass(), L"", WS_POPUP | WS_VISIBLE, 400, 0, 300, 100,
                               nullptr, nullptr, nullptr, nullptr);
    made.set_value({Field(box, 10, 1), GetCurrentThreadId()});
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    DestroyWindow(box);  // activates this thread's window: it pumps meanwhile
    done = true;
  });
  const auto [field, tid] = made.get_future().get();
  HWND theirs = field;
  Click(theirs, POINT{5, 5});
  test::Type(L"demo");
  // This thread pumps too: had the keys been sent to the old focus, they
  // would land in its field here.
  EXPECT_TRUE(test::PumpUntil([&] { return TextOf(theirs) == L"demo"; }, 30000));
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(mine), L"");
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }, 30000));
  worker.join();
}

}  // namespace
