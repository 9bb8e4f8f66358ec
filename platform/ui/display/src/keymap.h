#pragma once
#include <string>

#include "winuser.h"

namespace winui::display {
// The virtual key a client names: one letter or digit, "F1".."F24", or a key
// name such as "Enter", "Escape", "PageDown", "Ctrl" (case ignored); 0 if none.
UINT VkOfName(const std::string& name);
}  // namespace winui::display
