#include "long_push_dispatch.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Ostrel.h"
#include "callbacks.h"
#include "json_text.h"
#include "text_utils.h"

namespace ostrel {
namespace {

constexpr size_t kMessageSize = 102400;

// Owns the texts of one list for the duration of the callback calls.
struct MsgList {
  std::vector<std::unique_ptr<char[]>> owned;
  std::vector<char*> view;
  void add(const std::string& text) {
    auto buf = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf.get(), text.c_str(), text.size() + 1);
    view.push_back(buf.get());
    owned.push_back(std::move(buf));
  }
};

bool ParseJson(const std::string& text, Json::Value* out) { return parseJsonText(text, out); }

std::string CompactText(const Json::Value& v) { return jsonText(v) + "\n"; }

// The kind is the leading decimal digits of the "ptype" text; none give 0.
int KindOf(const Json::Value& msg) {
  const Json::Value& p = msg["ptype"];
  if (p.isString()) {
    std::string s = p.asString();
    int kind = 0;
    for (char c : s) {
      if (c < '0' || c > '9' || kind > 100000) break;
      kind = kind * 10 + (c - '0');
    }
    return kind;
  }
  // The service sends strings; a number in range is read as what it says.
  if (p.isIntegral() && p.isInt()) return p.asInt();
  return 0;
}

void dealAllMessageList(const Json::Value& list, MsgList* base, MsgList* chat) {
  if (list.empty()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL-LPS:", "dealAllMessageList");
  for (const Json::Value& msg : list) {
    if (!msg.isObject() || msg.empty()) continue;
    int kind = KindOf(msg);
    std::string text = CompactText(msg);
    if (text.size() >= kMessageSize) {
      // Never deliver a cut message: it would be broken JSON to the receiver.
      ZephalDebugLog(ZEPHAL_LOG_WARNING,
                     "OSTREL-LPS:", "dealAllMessageList skips a message of %zu bytes", text.size());
      continue;
    }
    if (kind == 0) {
      // The ANSI text is never longer than twice the UTF-8 text; a work buffer
      // of the message's own size keeps a busy room from clearing 100 KB per message.
      std::string buf(std::min(kMessageSize, 2 * text.size() + 16), '\0');
      std::memcpy(buf.data(), text.c_str(), text.size() + 1);
      utf8ToAnsi(buf.data(), buf.size());
      unescapePunctuation(buf.data(), buf.size());
      base->add(buf.c_str());
    } else if (kind == 1) {
      chat->add(text);
    }
  }
}

void didReceivedCustomUserMsg(MsgList* base, MsgList* chat) {
  Callbacks& c = callbacks();
  if (ZephalMsgListCallBack fn = c.chat.load(); fn && !chat->view.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL:", "chatNotification: ChatMsgList");
    fn(&chat->view);
  }
  ZephalMsgListCallBack custom = c.customMsg.load();
  if (!custom) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG,
                   "OSTREL-WARNING:", "didReceivedCustomUserMsg: do not implement delegate!!!");
  } else if (!base->view.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL-WARNING:", "didReceivedCustomUserMsg: BaseMsgList");
    custom(&base->view);
  }
}

}  // namespace

void dispatchLongPushPayload(const char* payload) {
  if (!payload) return;
  std::string text(payload, strnlen(payload, kLongPushPayloadSize - 1));
  // "result" is read whole (as an object, or a string holding its JSON text):
  // cutting it at a text limit would only turn a large push into broken JSON.
  Json::Value root;
  if (!ParseJson(text, &root) || !root.isObject()) return;
  const Json::Value& value = root["result"];
  Json::Value result;
  if (value.isString()) {
    if (!ParseJson(value.asString(), &result)) return;
  } else {
    result = value;
  }
  if (!result.isObject()) return;
  const Json::Value& msgs = result["msg"];
  if (!msgs.isArray()) return;
  MsgList base, chat;
  dealAllMessageList(msgs, &base, &chat);
  if (msgs.empty()) return;
  didReceivedCustomUserMsg(&base, &chat);
}

}  // namespace ostrel
