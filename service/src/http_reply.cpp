// Reading a finished exchange's reply into its result record.
#include "http_reply.h"

#include <json/json.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "callbacks.h"
#include "http_kit.h"
#include "http_util.h"
#include "json_text.h"

namespace ostrel {
namespace {

constexpr const char* kTag = kHttpKitTag;

void FatalCheck(int code) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "parseZephalFatalException(errorCode = %d)", code);
  int fatal = code == ZEPHAL_FATAL_SESSION_ENDED ? 1 : code == ZEPHAL_FATAL_ACCOUNT ? 2 : 0;
  if (!fatal) return;
  if (ZephalFatalExceptionCallBack fn = callbacks().fatal.load()) {
    fn(fatal);
  } else {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, "OSTREL-HTTPKIT-WANGING:",
                   "not found OstrelDelegate: didZephalFatalException:%d", fatal);
  }
}

std::string JsonText(const Json::Value& v, bool styled) { return jsonText(v, styled); }

// Text of a member value: strings as they are, numbers in full, booleans as
// 1 or 0, anything else as its styled JSON text.
std::string MemberText(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue:
      return v.asString();
    case Json::intValue:
      return std::to_string(v.asLargestInt());
    case Json::uintValue:
      return std::to_string(v.asLargestUInt());
    case Json::realValue:
      return JsonText(v, false);
    case Json::booleanValue:
      return v.asBool() ? "1" : "0";
    default:
      return JsonText(v, true);
  }
}

// A number, or decimal text; a real counts only when it is a whole number in
// range. Null, true, objects and other text are no code.
std::optional<int> ErrcodeOf(const Json::Value& v) {
  if (v.isString()) return errcodeFromText(v.asString());
  if (v.isNumeric() && v.isInt()) return v.asInt();
  return std::nullopt;
}

// A reply whose code cannot be read hands nothing on.
int BadCode(ZVHttpResult* res) {
  res->m_values->clear();
  res->m_msgList->clear();
  return ZEPHAL_HTTP_BAD_REPLY;
}

// Most replies are one flat object of plain members: {"errcode":0,"a":"b",
// "n":12}. Such a reply is read here in one pass, straight into the result,
// with what the general reader below would give: strings without escapes (as
// they are) and integers without a sign of zero or leading zeros (the same
// digits), no two members of one name. Anything else (an escape, a fraction,
// true, null, an array, a nested object, a comment, a repeated name, anything
// after the object) is left to the general reader: nothing, and `res` is
// untouched. Else the reply's code.
std::optional<int> ParseFlatJson(std::string_view text, ZVHttpResult* res) {
  struct Member {
    std::string_view name, value;
  };
  Member members[16];
  size_t count = 0;
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
  };
  // A string without escapes or control characters; its text without quotes.
  auto readString = [&](std::string_view* out) {
    if (i >= text.size() || text[i] != '"') return false;
    const size_t start = ++i;
    while (i < text.size() && text[i] != '"') {
      if (text[i] == '\\' || static_cast<unsigned char>(text[i]) < 0x20) return false;
      ++i;
    }
    if (i >= text.size()) return false;
    *out = text.substr(start, i++ - start);
    return true;
  };
  // An integer of at most 18 digits (so it fits), no leading zero, no "-0".
  auto readInteger = [&](std::string_view* out) {
    const size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const size_t n = i - digits;
    if (n == 0 || n > 18 || (text[digits] == '0' && (n > 1 || digits > start))) return false;
    if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return false;
    *out = text.substr(start, i - start);
    return true;
  };
  skipSpace();
  if (i >= text.size() || text[i++] != '{') return std::nullopt;
  skipSpace();
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      if (count == std::size(members)) return std::nullopt;
      Member& m = members[count];
      if (!readString(&m.name)) return std::nullopt;
      for (size_t k = 0; k < count; ++k)
        if (members[k].name == m.name) return std::nullopt;
      skipSpace();
      if (i >= text.size() || text[i++] != ':') return std::nullopt;
      skipSpace();
      const bool quoted = i < text.size() && text[i] == '"';
      if (!(quoted ? readString(&m.value) : readInteger(&m.value))) return std::nullopt;
      ++count;
      skipSpace();
      if (i < text.size() && text[i] == ',') {
        ++i;
        skipSpace();
        continue;
      }
      if (i < text.size() && text[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skipSpace();
  if (i != text.size()) return std::nullopt;

  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "parseJsonResult(mem.size = %d)", static_cast<int>(count));
  int code = 0;
  bool badCode = false;
  for (size_t k = 0; k < count; ++k) {
    const Member& m = members[k];
    if (m.name == "errcode") {
      // A code in text or as a number reads alike (a number here has no
      // sign of plus nor leading zeros, which text may have).
      std::optional<int> read = errcodeFromText(m.value);
      badCode = !read;
      code = read.value_or(0);
    } else if (m.name == "errmsg") {
      copyToBuffer(res->m_errmsg, ZEPHAL_HTTP_TEXT_SIZE, m.value);
    } else {
      res->m_values->emplace(std::string(m.name), std::string(m.value));
    }
  }
  if (badCode) return BadCode(res);
  FatalCheck(code);
  return code;
}

int ParseJson(std::string_view reply, ZVHttpResult* res) {
  if (std::optional<int> code = ParseFlatJson(reply, res)) return *code;
  Json::Value root;
  if (!parseJsonText(reply, &root) || !root.isObject()) return ZEPHAL_HTTP_BAD_REPLY;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "parseJsonResult(mem.size = %d)",
                 static_cast<int>(root.size()));
  int code = 0;
  bool badCode = false;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string name = it.name();
    const Json::Value& v = *it;
    if (name == "errcode") {
      std::optional<int> read = ErrcodeOf(v);
      badCode = !read;
      code = read.value_or(0);
    } else if (name == "errmsg") {
      copyToBuffer(res->m_errmsg, ZEPHAL_HTTP_TEXT_SIZE, MemberText(v));
    } else if (name == "msglist" && v.isArray()) {
      for (const auto& item : v) {
        if (item.isNull()) {
          res->m_msgList->emplace_back();
        } else if (item.isBool()) {
          res->m_msgList->emplace_back(item.asBool() ? "true" : "false");
        } else if (item.isString()) {
          res->m_msgList->push_back(item.asString());
        } else {
          res->m_msgList->push_back(JsonText(item, false));
        }
      }
    } else if (name == "fail" && v.isArray()) {
      std::string joined;
      for (const auto& item : v) {
        if (!item.isString()) continue;
        if (!joined.empty()) joined.push_back(',');
        joined += item.asString();
      }
      res->m_values->emplace(name, joined);
    } else {
      res->m_values->emplace(name, MemberText(v));
    }
  }
  if (badCode) return BadCode(res);
  FatalCheck(code);
  return code;
}

int ParseKeyValues(std::string_view reply, int format, ZVHttpResult* res) {
  int code = 0;
  bool badCode = false;
  std::map<std::string, std::string> seen;
  size_t pos = 0;
  while (pos <= reply.size()) {
    size_t end = reply.find('\n', pos);
    if (end == std::string_view::npos) end = reply.size();
    std::string line(reply.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    if (!seen.emplace(key, line.substr(eq + 1)).second) continue;
    const std::string& value = seen[key];
    if (key == "errcode") {
      std::optional<int> read = errcodeFromText(value);
      badCode = !read;
      code = read.value_or(0);
    } else if (format == ZEPHAL_RESULT_KEYVALUE_MSG && key == "msg") {
      res->m_msgList->push_back(value);
    } else {
      res->m_values->emplace(key, value);
    }
  }
  if (badCode) return BadCode(res);
  FatalCheck(code);
  return code;
}

}  // namespace

int parseReplyBody(int format, std::string_view reply, ZVHttpResult* res) {
  switch (format) {
    case ZEPHAL_RESULT_TEXT:
      copyToBuffer(res->m_text, ZEPHAL_HTTP_REPLY_SIZE, reply);
      return 0;
    case ZEPHAL_RESULT_JSON:
      return ParseJson(reply, res);
    case ZEPHAL_RESULT_KEYVALUE:
    case ZEPHAL_RESULT_KEYVALUE_PLAIN:
    case ZEPHAL_RESULT_KEYVALUE_MSG:
      return ParseKeyValues(reply, format, res);
    default:
      return 0;
  }
}

}  // namespace ostrel
