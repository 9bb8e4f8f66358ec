#include "redact.h"

#include <json/json.h>
#include <strings.h>

#include <cstring>
#include <memory>

#include "Ostrel.h"
#include "json_text.h"

namespace ostrel {
namespace {

// "rtmp" is the room's push address, whose path carries the stream key.
const char* const kSecretNames[] = {"pwd", "password", "ss",   "anchorPwd", "qrenc",
                                    "enc", "qrid",     "token", "rtmp"};

// Depth limit of the JSON walk: deeper values are blanked whole.
constexpr int kMaxDepth = 16;

bool ParseJson(const std::string& text, Json::Value* out) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return false;
  return parseJsonText(text, out);
}

std::string Compact(const Json::Value& v) { return jsonText(v); }

std::string Scan(const std::string& t);

void Walk(Json::Value& v, int depth) {
  if (depth > kMaxDepth) {
    v = kRedacted;
    return;
  }
  if (v.isObject()) {
    for (const auto& name : v.getMemberNames()) {
      Json::Value& member = v[name];
      if (isSecretName(name)) {
        member = kRedacted;
      } else {
        Walk(member, depth + 1);
      }
    }
  } else if (v.isArray()) {
    for (auto& item : v) Walk(item, depth + 1);
  } else if (v.isString()) {
    // Replies carry JSON objects as text ("data", "result"): look inside.
    Json::Value inner;
    // Other texts (an address with a query) have their pairs blanked.
    if (ParseJson(v.asString(), &inner)) {
      Walk(inner, depth + 1);
      v = Compact(inner);
    } else {
      std::string scanned = Scan(v.asString());
      if (scanned != v.asString()) v = scanned;
    }
  }
}

bool NameAt(const std::string& t, size_t pos, size_t* len) {
  for (const char* name : kSecretNames) {
    size_t n = std::strlen(name);
    if (t.size() - pos >= n && strncasecmp(t.c_str() + pos, name, n) == 0) {
      *len = n;
      return true;
    }
  }
  return false;
}

bool At(const std::string& t, size_t pos, const char* what) {
  return t.compare(pos, std::strlen(what), what) == 0;
}

// Text that is no whole JSON value (cut short, or pairs of a query): the
// secret members are found by their quoted names and the pairs by "name=".
std::string Scan(const std::string& t) {
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    // A quoted name: "name" or, inside a JSON string, \"name\".
    const char* quote = At(t, i, "\\\"") ? "\\\"" : t[i] == '"' ? "\"" : nullptr;
    size_t len = 0;
    if (quote) {
      size_t q = std::strlen(quote);
      size_t p = i + q;
      if (NameAt(t, p, &len) && At(t, p + len, quote)) {
        size_t j = p + len + q;
        while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
        if (j < t.size() && t[j] == ':') {
          ++j;
          while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
          size_t end = j;
          if (At(t, j, quote)) {
            end = j + q;
            // Up to the closing quote of the same kind (escapes skipped).
            while (end < t.size() && !At(t, end, quote)) end += (t[end] == '\\' && q == 1) ? 2 : 1;
            end = end < t.size() ? end + q : t.size();
          } else {
            while (end < t.size() && !std::strchr(",}] \t\r\n\\", t[end])) ++end;
          }
          out.append(t, i, j - i);
          out += std::string(quote) + kRedacted + quote;
          i = end;
          continue;
        }
      }
    }
    bool pairStart = i == 0 || std::strchr("?&;, \t\r\n", t[i - 1]);
    if (pairStart && NameAt(t, i, &len) && i + len < t.size() && t[i + len] == '=') {
      out.append(t, i, len + 1);
      out += kRedacted;
      i += len + 1;
      while (i < t.size() && !std::strchr("& \t\r\n", t[i])) ++i;
      continue;
    }
    out.push_back(t[i++]);
  }
  return out;
}

}  // namespace

bool isSecretName(const std::string& name) {
  for (const char* s : kSecretNames)
    if (strcasecmp(name.c_str(), s) == 0) return true;
  return false;
}

std::string redactForLog(const std::string& text) {
  Json::Value root;
  if (ParseJson(text, &root)) {
    Walk(root, 0);
    // The log keeps the reply's closing line feed, if it had one.
    return Compact(root) + (!text.empty() && text.back() == '\n' ? "\n" : "");
  }
  return Scan(text);
}

}  // namespace ostrel

std::string OstrelRedactForLog(const std::string& text) { return ostrel::redactForLog(text); }
