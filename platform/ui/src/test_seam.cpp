#include "test_seam.h"

namespace {

constexpr winui::TestSeam kSeam{&winui::gdi::ObjectCount, &winui::gdi::UseFixedFont};

[[maybe_unused]] const bool kHanded = [] {
  if (WinuiAttachTestSeam) WinuiAttachTestSeam(&kSeam);
  return true;
}();

}  // namespace
