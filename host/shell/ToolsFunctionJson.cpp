// JSON text to flat maps and back. Replies come from the network, so every
// function here takes any text without throwing: numbers are read by value
// (a 64-bit integer is never read as a 32-bit one), and nothing jsoncpp
// raises leaves a function.
#include <json/json.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"

using tools_detail::CopyBounded;
using tools_detail::Format;
using tools_detail::kTag;

namespace {

bool Parse(const char* text, Json::Value* root) {
  Json::CharReaderBuilder builder;  // comments allowed
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const char* end = text + std::strlen(text);
  return reader->parse(text, end, root, nullptr);
}

std::string Write(const Json::Value& v, const char* indentation) {
  Json::StreamWriterBuilder w;
  w["indentation"] = indentation;
  w["emitUTF8"] = true;
  // With comments kept every array is spread over lines; short arrays of
  // replies belong on one.
  w["commentStyle"] = "None";
  return Json::writeString(w, v);
}

// The styled form: three-blank indents, short arrays on one line, a final
// line feed.
std::string Styled(const Json::Value& v) { return Write(v, "   ") + "\n"; }

std::string Compact(const Json::Value& v) { return Write(v, ""); }

enum class Number { Int, UInt, Real };

// Integer literals within 32 bits are integers (signed first), everything
// else a real, as the reader has always told them apart.
Number Classify(const Json::Value& v) {
  if (v.type() == Json::realValue) return Number::Real;
  if (v.isInt()) return Number::Int;
  if (v.isUInt()) return Number::UInt;
  return Number::Real;
}

// The value text of a flat map member; false when nothing is inserted.
bool MemberText(const Json::Value& v, std::string* out) {
  switch (v.type()) {
    case Json::stringValue:
      *out = v.asString();
      return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      switch (Classify(v)) {
        case Number::Int:
          *out = Format("%d", v.asInt());
          break;
        case Number::UInt:
          // Written as its number: an empty text would lose it.
          *out = Format("%u", v.asUInt());
          break;
        case Number::Real:
          *out = Format("%f", v.asDouble());
          break;
      }
      return true;
    case Json::booleanValue:
      *out = v.asBool() ? "1" : "0";
      return true;
    case Json::nullValue:
      *out = "null\n";
      return true;
    case Json::arrayValue:
      *out = Styled(v);
      return true;
    case Json::objectValue:
      return false;
  }
  return false;
}

void Flatten(const Json::Value& object, FlatMap* map) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json::Value& v = *it;
    if (v.isObject()) {
      if (v.empty()) continue;
      Flatten(v, map);
      map->emplace(it.name(), std::string());
      continue;
    }
    std::string text;
    if (MemberText(v, &text)) map->emplace(it.name(), std::move(text));
  }
}

// A member read as an integer: 32-bit values as "%d", larger integers and
// reals as their whole-number text, arrays and objects as empty text.
std::string IntegerText(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue:
      return v.asString();
    case Json::nullValue:
      return "0";
    case Json::booleanValue:
      return v.asBool() ? "1" : "0";
    case Json::intValue:
      return Format("%lld", static_cast<long long>(v.asLargestInt()));
    case Json::uintValue:
      return Format("%llu", static_cast<unsigned long long>(v.asLargestUInt()));
    case Json::realValue: {
      double whole = std::trunc(v.asDouble());
      return Format("%.0f", whole == 0 ? 0.0 : whole);  // no "-0"
    }
    default:
      return std::string();
  }
}

FlatMap ObjectToMap(const Json::Value& object) {
  FlatMap map;
  for (auto it = object.begin(); it != object.end(); ++it) map.emplace(it.name(), IntegerText(*it));
  return map;
}

std::string ObjectText(const FlatMap& map) {
  Json::Value object(Json::objectValue);
  for (const auto& [name, value] : map) object[name] = value;
  return Compact(object);
}

// Copies a built text without a terminator, keeping room for the caller's
// zero after it.
void CopyUnterminated(char* out, size_t size, const std::string& text, const char* function) {
  if (!out) return;
  if (text.size() + 1 > size) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "%s refused: %zu bytes do not fit %zu", function,
                   text.size() + 1, size);
    return;
  }
  std::memcpy(out, text.data(), text.size());
}

template <class Fn>
void Guarded(const char* function, Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s failed: %s", function, e.what());
  }
}

}  // namespace

void ParseJsonToMap(const char* text, FlatMap* map) {
  if (!text || !map) return;
  Guarded("ParseJsonToMap", [&] {
    Json::Value root;
    if (Parse(text, &root) && root.isObject()) Flatten(root, map);
  });
}

void GetJsonMapValue(FlatMap& map, const char* name, char* out, size_t size) {
  if (!name || !*name || !out || map.empty()) return;
  const std::string& value = map[name];
  if (!value.empty()) CopyBounded(out, size, value, "GetJsonMapValue");
}

void BuildJsonObject(const FlatMap* map, char* out, size_t size) {
  if (!map || map->empty() || !out) return;
  Guarded("BuildJsonObject",
          [&] { CopyUnterminated(out, size, ObjectText(*map), "BuildJsonObject"); });
}

void ParseJsonArrayToMaps(const char* text, FlatMapList* list) {
  if (!text || !*text || !list) return;
  Guarded("ParseJsonArrayToMaps", [&] {
    Json::Value root;
    if (!Parse(text, &root) || !root.isArray()) return;
    for (const Json::Value& element : root)
      if (element.isObject()) list->push_back(ObjectToMap(element));
  });
}

void BuildJsonArray(const FlatMapList* list, char* out, size_t size) {
  if (!list || list->empty() || !out) return;
  Guarded("BuildJsonArray", [&] {
    std::string text = "[";
    for (size_t i = 0; i < list->size(); ++i) {
      if (i) text += ",";
      text += ObjectText((*list)[i]) + "\n";
    }
    text += "]";
    CopyUnterminated(out, size, text, "BuildJsonArray");
  });
}

void ParseJsonStringArray(const char* text, TextList* list) {
  if (!text || !*text || !list) return;
  Guarded("ParseJsonStringArray", [&] {
    Json::Value root;
    if (!Parse(text, &root) || !root.isArray()) return;
    for (const Json::Value& element : root)
      if (element.isString() && !element.asString().empty()) list->push_back(element.asString());
  });
}

void ParseHasMsgReply(const char* text, char* out, FlatMapList* list) {
  if (!text || !*text || !list) return;
  Guarded("ParseHasMsgReply", [&] {
    Json::Value parsed;
    if (!Parse(text, &parsed) || !parsed.isObject()) return;
    const Json::Value& root = parsed;  // lookups of missing names add nothing
    const Json::Value& hasmsg = root["hasmsg"];
    if (out && hasmsg.isInt() && hasmsg.type() != Json::realValue) {
      std::string digits = Format("%d", hasmsg.asInt());
      std::memcpy(out, digits.data(), digits.size());
    }
    const Json::Value& msg = root["msg"];
    if (!msg.isArray()) return;
    for (const Json::Value& element : msg)
      if (element.isObject() && !element.empty()) list->push_back(ObjectToMap(element));
  });
}
