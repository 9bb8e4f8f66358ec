#pragma once
// The few inside switches of the layer a test binary needs (fixed text
// metrics, the drawing object count, device notices from nowhere). Nothing is
// exported for them: when the layer is loaded it hands this table to
// WinuiAttachTestSeam, which only the test-only harness defines. In the
// program the function does not exist and nothing is handed.
#include <cstddef>
#include <string>

#include "gdi_testing.h"
#include "objbase.h"
#include "windef.h"

namespace winui {

struct TestSeam {
  size_t (*objectCount)();
  void (*useFixedFont)(const gdi::FixedFont&);
  void (*deviceChange)(UINT event, const GUID& cls, const std::wstring& path);
  void (*failDibSections)(int count);
};

}  // namespace winui

extern "C" __attribute__((weak)) void WinuiAttachTestSeam(const winui::TestSeam* seam);
