#pragma once
// The annotation overlay through the library's own API on a small virtual
// screen, with a plain window beneath it that counts the clicks it gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drastelle.h"
#include "drastelle_api.h"
#include "winbase/debug.h"
#include "winui/test.h"

namespace drastelle::testing {

constexpr uint32_t kOpaqueRed = 0xFFFF0000u;
constexpr uint32_t kOpaqueBlue = 0xFF0000FFu;
// White seen through the overlay's background (black, alpha 1): one step darker.
constexpr uint32_t kWhiteThrough = 0xFFFEFEFEu;

// Collects the library's debugger lines for the life of the object.
struct LogLines {
  LogLines() {
    winbase::SetDebugOutputSink([this](const std::string& s) { lines.push_back(s); });
  }
  ~LogLines() { winbase::SetDebugOutputSink({}); }
  // Lines whose message (after the stamp) is exactly `text`.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines) {
      size_t at = l.find("] ");
      n += at != std::string::npos && l.compare(at + 2, std::string::npos, text + "\n") == 0;
    }
    return n;
  }
  std::vector<std::string> lines;
};

struct OverlayTest : ::testing::Test {
  OverlayTest() {
    CDrastelle::unInit();  // whatever an earlier test left
    test::InitOptions options;
    options.screen = {640, 480};
    options.workArea = {0, 0, 640, 440};
    test::Init(options);
    beneath.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300),
                     nullptr, 0);
    test::RunUntilIdle();
    test::Fill(beneath.GetSafeHwnd(), 0xFFFFFFFFu);
  }
  ~OverlayTest() override {
    CDrastelle::unInit();
    beneath.DestroyWindow();
  }
  // init and a type-2 board; the id.
  int Open() {
    CDrastelle::init();
    int id = CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr);
    test::RunUntilIdle();
    return id;
  }
  CAnnotWindow& Annot() { return drastInstance->annot; }
  HWND Overlay() { return drastInstance ? Annot().GetSafeHwnd() : nullptr; }
  int Strokes() { return int(Annot().m_canvas.m_strokes.size()); }
  DWORD ExStyle() { return DWORD(::GetWindowLongW(Overlay(), GWL_EXSTYLE)); }
  static uint32_t At(int x, int y) { return test::SnapshotScreen().Pixel(x, y); }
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
  static void Click(POINT pt) {
    test::Click(pt);
    test::RunUntilIdle();
  }

  CWnd beneath;
};

}  // namespace drastelle::testing
