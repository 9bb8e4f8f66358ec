// JSON text to flat maps and back. Replies come from the network, so every
// function here takes any text without throwing: numbers are read by value
// (a 64-bit integer is never read as a 32-bit one), and nothing jsoncpp
// raises leaves a function.
#include <json/json.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"

using tools_detail::CopyIfFits;
using tools_detail::Format;
using tools_detail::kTag;

namespace {

bool Parse(const char* text, Json::Value* root) {
  Json::CharReaderBuilder builder;     // comments allowed
  builder["collectComments"] = false;  // but never written back
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const char* end = text + std::strlen(text);
  return reader->parse(text, end, root, nullptr);
}

// The styled form of a value: three-blank indents, members as "name" : value,
// arrays of short scalars on one line within 74 columns, a final line feed.
// Byte for byte what jsoncpp's styled stream writer gives (the JSON tests hold
// the two side by side), written straight into one string: replies carry
// arrays of a megabyte, and the stream writer takes as long as the parse.
class StyledText {
 public:
  std::string Write(const Json::Value& root) {
    indented_ = true;
    Value(root);
    out_ += '\n';
    return std::move(out_);
  }

 private:
  static constexpr size_t kRightMargin = 74;

  void NewLine() {
    out_ += '\n';
    out_ += indent_;
  }
  void WithIndent(const std::string& text) {
    if (!indented_) NewLine();
    out_ += text;
    indented_ = false;
  }

  static void Quoted(const std::string& s, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    *out += '"';
    for (unsigned char c : s) {
      switch (c) {
        case '"':
          *out += "\\\"";
          break;
        case '\\':
          *out += "\\\\";
          break;
        case '\b':
          *out += "\\b";
          break;
        case '\f':
          *out += "\\f";
          break;
        case '\n':
          *out += "\\n";
          break;
        case '\r':
          *out += "\\r";
          break;
        case '\t':
          *out += "\\t";
          break;
        default:
          if (c < 0x20) {
            *out += "\\u00";
            *out += kHex[c >> 4];
            *out += kHex[c & 0xF];
          } else {
            *out += char(c);  // UTF-8 passes as it is
          }
      }
    }
    *out += '"';
  }

  static std::string Real(double d) {
    if (std::isnan(d)) return "null";
    if (std::isinf(d)) return d < 0 ? "-1e+9999" : "1e+9999";
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.17g", d);
    std::string text = buf;
    // A whole number still reads back as a real.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  }

  // Scalars and empty containers: the text they take on a line.
  static std::string Plain(const Json::Value& v) {
    switch (v.type()) {
      case Json::nullValue:
        return "null";
      case Json::intValue:
        return std::to_string(v.asLargestInt());
      case Json::uintValue:
        return std::to_string(v.asLargestUInt());
      case Json::realValue:
        return Real(v.asDouble());
      case Json::booleanValue:
        return v.asBool() ? "true" : "false";
      case Json::stringValue: {
        std::string text;
        Quoted(v.asString(), &text);
        return text;
      }
      case Json::arrayValue:
        return "[]";
      case Json::objectValue:
        return "{}";
    }
    return std::string();
  }

  void Value(const Json::Value& v) {
    if (v.isObject() && !v.empty()) {
      WithIndent("{");
      indent_ += "   ";
      for (auto it = v.begin(); it != v.end();) {
        std::string name;
        Quoted(it.name(), &name);
        WithIndent(name);
        out_ += " : ";
        Value(*it);
        if (++it != v.end()) out_ += ',';
      }
      indent_.resize(indent_.size() - 3);
      WithIndent("}");
    } else if (v.isArray() && !v.empty()) {
      Array(v);
    } else {
      out_ += Plain(v);
    }
  }

  void Array(const Json::Value& v) {
    const Json::ArrayIndex size = v.size();
    bool multiline = size * 3 >= kRightMargin;
    for (Json::ArrayIndex i = 0; i < size && !multiline; ++i)
      multiline = (v[i].isArray() || v[i].isObject()) && !v[i].empty();
    std::vector<std::string> children;
    if (!multiline) {
      size_t length = 4 + (size - 1) * 2;  // "[ ", ", " between, " ]"
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        children.push_back(Plain(v[i]));
        length += children.back().size();
      }
      multiline = length >= kRightMargin;
    }
    if (!multiline) {
      out_ += "[ ";
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i) out_ += ", ";
        out_ += children[i];
      }
      out_ += " ]";
      return;
    }
    WithIndent("[");
    indent_ += "   ";
    for (Json::ArrayIndex i = 0; i < size; ++i) {
      if (!children.empty()) {
        WithIndent(children[i]);
      } else {
        if (!indented_) NewLine();
        indented_ = true;
        Value(v[i]);
        indented_ = false;
      }
      if (i + 1 < size) out_ += ',';
    }
    indent_.resize(indent_.size() - 3);
    WithIndent("]");
  }

  std::string out_;
  std::string indent_;
  bool indented_ = true;
};

std::string Styled(const Json::Value& v) { return StyledText().Write(v); }

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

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

// Names this reading inserted, with the depth they were met at.
using FlatDepths = std::map<std::string, int>;

// Inserts `name` met at `depth`. A member of an outer level is never
// shadowed by one nested deeper, whichever comes first in byte order: a
// message's own top-level members (its sender above all) cannot be named
// from inside its content. Among members of one depth the first met depth
// first stays; what the caller's map held before stays too.
void PutFlat(const std::string& name, std::string text, int depth, FlatMap* map,
             FlatDepths* depths) {
  auto met = depths->find(name);
  if (met == depths->end()) {
    if (map->emplace(name, std::move(text)).second) depths->emplace(name, depth);
    return;
  }
  if (depth >= met->second) return;
  (*map)[name] = std::move(text);
  met->second = depth;
}

void Flatten(const Json::Value& object, int depth, FlatMap* map, FlatDepths* depths) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json::Value& v = *it;
    if (v.isObject()) {
      if (v.empty()) continue;
      Flatten(v, depth + 1, map, depths);
      PutFlat(it.name(), std::string(), depth, map, depths);
      continue;
    }
    std::string text;
    if (MemberText(v, &text)) PutFlat(it.name(), std::move(text), depth, map, depths);
  }
}

void Flatten(const Json::Value& root, FlatMap* map) {
  FlatDepths depths;
  Flatten(root, 0, map, &depths);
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

// The value Flatten keeps under `name`: the one met at the least depth, the
// first met depth first among those. Null when none is kept or the name is a
// nested object's (kept as empty text); `kept` tells the two apart.
void FindFlatMember(const Json::Value& object, const std::string& name, int depth, int* best,
                    const Json::Value** found) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json::Value& v = *it;
    if (v.isObject()) {
      if (v.empty()) continue;
      FindFlatMember(v, name, depth + 1, best, found);
      if (it.name() == name && depth < *best) *best = depth, *found = nullptr;
    } else if (it.name() == name && depth < *best) {
      *best = depth, *found = &v;
    }
  }
}

const Json::Value* FlatMember(const Json::Value& object, const std::string& name, bool* kept) {
  int best = std::numeric_limits<int>::max();
  const Json::Value* found = nullptr;
  FindFlatMember(object, name, 0, &best, &found);
  *kept = best != std::numeric_limits<int>::max();
  return found;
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

void ParseLaunchJsonToMap(const char* text, FlatMap* map) {
  if (!text || !map) return;
  Guarded("ParseLaunchJsonToMap", [&] {
    Json::Value root;
    if (!Parse(text, &root) || !root.isObject()) return;
    for (auto it = root.begin(); it != root.end(); ++it)
      map->emplace(it.name(), it->isString() ? it->asString() : std::string());
  });
}

std::string LoggableText(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

void GetJsonMapValue(FlatMap& map, const char* name, char* out, size_t size) {
  if (!name || !*name || !out || map.empty()) return;
  const std::string& value = map[name];
  if (!value.empty()) CopyIfFits(out, size, value, "GetJsonMapValue");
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

void ParseJsonMemberArrayToMaps(const char* text, const char* name, FlatMapList* list) {
  if (!text || !name || !list) return;
  Guarded("ParseJsonMemberArrayToMaps", [&] {
    Json::Value root;
    if (!Parse(text, &root) || !root.isObject()) return;
    bool kept = false;
    const Json::Value* member = FlatMember(root, name, &kept);
    if (!member) return;
    // Text holding the array is read as the array.
    Json::Value inner;
    if (member->isString()) {
      if (!*member->asCString() || !Parse(member->asCString(), &inner)) return;
      member = &inner;
    }
    if (!member->isArray()) return;
    for (const Json::Value& element : *member)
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
