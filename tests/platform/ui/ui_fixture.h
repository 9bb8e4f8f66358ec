/*
 * Test windows created here carry a pointer to a Handlers object in their user data. The fixture
 * passes that pointer as the creation parameter, the window procedure stores it on WM_NCCREATE,
 * and from then on each message is looked up in the object's map, with default processing when
 * there is no entry. Messages sent before WM_NCCREATE find no pointer and also get default
 * processing.
 */
#pragma once
// A window class whose messages are answered by per-window lambdas, and a
// fixture that starts every test on a fresh virtual desktop.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winui/test.h"
#include "winuser.h"

// Detaches itself from its windows when it goes out of scope, so windows that
// outlive a test body fall back to default processing.
struct Handlers {
  std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> on;
  std::vector<HWND> windows;
  Handlers() = default;
  // Answers msg with 0 after noting `text` in the log.
  void Note(UINT msg, std::vector<std::string>* log, std::string text) {
    // The log is captured by pointer, so it must outlive this object's use; the text is copied.
    on[msg] = [log, text](HWND, WPARAM, LPARAM) -> LRESULT {
      log->push_back(text);
      return 0;
    };
  }
  // Windows keep this object's address, so a copy would not be the one they call.
  Handlers(const Handlers&) = delete;
  ~Handlers() {
    // Destroyed windows stay in the list, hence the IsWindow check; the comparison spares user
    // data that was since replaced.
    for (HWND h : windows)
      if (IsWindow(h) && GetWindowLongPtrW(h, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  }
};

inline LRESULT HandlerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    if (cs->lpCreateParams) static_cast<Handlers*>(cs->lpCreateParams)->windows.push_back(h);
  }
  auto* hs = reinterpret_cast<Handlers*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (hs) {
    auto it = hs->on.find(m);
    // An entry replaces default processing, so one for WM_NCCREATE must return nonzero or creation
    // fails.
    if (it != hs->on.end()) return it->second(h, wp, lp);
  }
  return DefWindowProcW(h, m, wp, lp);
}

inline const wchar_t* TestClass(bool dblclks = true) {
  // Shared by all including sources: registration happens once per process and must outlast each
  // test's Init.
  static bool done = false;
  if (!done) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HandlerProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"TestWnd";
    RegisterClassExW(&wc);
    wc.style = 0;
    wc.lpszClassName = L"TestWndPlain";
    RegisterClassExW(&wc);
    done = true;
  }
  return dblclks ? L"TestWnd" : L"TestWndPlain";
}

struct WindowSpec {
  RECT rect{0, 0, 100, 100};
  DWORD style = WS_POPUP | WS_VISIBLE;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  int id = 0;
  bool dblclks = true;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { test::Init(); }
  void TearDown() override { test::Init(); }

  HWND Make(const WindowSpec& s, Handlers* hs = nullptr) {
    if (!hs) {
      // Held by pointer so that addresses stay valid as the vector grows.
      owned_.push_back(std::make_unique<Handlers>());
      hs = owned_.back().get();
    }
    // The rect holds edges: {10, 20, 60, 40} makes a 50 by 20 window at (10, 20).
    return CreateWindowExW(s.exStyle, TestClass(s.dblclks), L"", s.style, s.rect.left, s.rect.top,
                           s.rect.right - s.rect.left, s.rect.bottom - s.rect.top, s.parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(s.id)), nullptr, hs);
  }
  HWND Child(HWND parent, RECT r, int id = 0, DWORD extraStyle = 0, Handlers* hs = nullptr) {
    WindowSpec s;
    s.rect = r;
    s.style = WS_CHILD | WS_VISIBLE | extraStyle;
    s.parent = parent;
    s.id = id;
    return Make(s, hs);
  }
  std::vector<std::unique_ptr<Handlers>> owned_;
};
