#include "ChatSouiClasses.h"

#include "StandIn.h"

const std::vector<std::string>& ChatSouiClassNames() {
  static const std::vector<std::string> names = {"SImRichEdit",    "SImageView",     "SButtonEx",
                                                 "SSplitBar",      "SWindowEx",      "SColorMask",
                                                 "SAntialiasSkin", "SSkinVScrollbar"};
  return names;
}

void RegisterChatSouiClasses(void*) {
  for (const auto& name : ChatSouiClassNames()) standin::Record("RegisterSouiClass " + name);
}
