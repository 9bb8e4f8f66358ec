/*
 * Hands its table over during static initialisation; the weak function's address, null when
 * undefined, also tells whether a harness is present.
 */
#include "test_seam.h"

#include "wm_internal.h"

namespace {

constexpr winui::TestSeam kSeam{&winui::gdi::ObjectCount, &winui::gdi::UseFixedFont,
                                &winui::DeliverDeviceChange, &winui::gdi::FailDibSections};

[[maybe_unused]] const bool kHanded = [] {
  if (WinuiAttachTestSeam) WinuiAttachTestSeam(&kSeam);
  return true;
}();

}  // namespace

bool winui::UnderTestHarness() { return WinuiAttachTestSeam != nullptr; }
