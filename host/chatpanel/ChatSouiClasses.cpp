/*
 * Registers a fixed list of widget class names with the application, one call per name in list
 * order; a null application registers nothing.
 */
#include "ChatSouiClasses.h"

#include "SouiHost.h"

const std::vector<std::string>& ChatSouiClassNames() {
  static const std::vector<std::string> names = {"SImRichEdit",    "SImageView",     "SButtonEx",
                                                 "SSplitBar",      "SWindowEx",      "SColorMask",
                                                 "SAntialiasSkin", "SSkinVScrollbar"};
  return names;
}

void RegisterChatSouiClasses(SApplication* app) {
  if (!app) return;
  for (const auto& name : ChatSouiClassNames()) app->RegisterWindowClass(name);
}
