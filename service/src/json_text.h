#pragma once
// The library's one way to read and write JSON text: reading never throws,
// writing keeps non-ASCII text as UTF-8.
#include <json/value.h>

#include <string>
#include <string_view>

namespace ostrel {

// False (and `out` unspecified) when the text is not valid JSON.
bool parseJsonText(std::string_view text, Json::Value* out);
// Compact on one line, or styled with three-blank indents.
std::string jsonText(const Json::Value& v, bool styled = false);

}  // namespace ostrel
