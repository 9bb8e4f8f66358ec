#include "long_push_dispatch.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.h"
#include "OstrelRoomLog.h"
#include "callbacks.h"
#include "json_text.h"
#include "text_utils.h"

namespace ostrel {
namespace {

constexpr size_t kMessageSize = 102400;

// The texts of one list, owned for the duration of the callback calls.
struct MsgList {
  std::vector<std::string> texts;
  std::vector<char*> view;
  // The list as the callbacks take it, once every text is in place.
  std::vector<char*>* Viewed() {
    view.clear();
    for (std::string& t : texts) view.push_back(t.data());
    return &view;
  }
};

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
      // Told at its sender's rate, as every refusal of a member's push.
      const Json::Value& from = msg[kind == 1 ? "srcname" : "src"];
      OstrelRoomRefuse("OSTREL-LPS:", from.isString() ? from.asString() : std::string(),
                       "dealAllMessageList skips a message of " + std::to_string(text.size()) +
                           " bytes");
      continue;
    }
    if (kind == 0) {
      if (!isAsciiText(text)) {
        // The ANSI text is never longer than twice the UTF-8 text; a work
        // buffer of the message's own size keeps a busy room from clearing
        // 100 KB per message. ASCII text reads the same in both.
        std::string buf(std::min(kMessageSize, 2 * text.size() + 16), '\0');
        std::memcpy(buf.data(), text.c_str(), text.size() + 1);
        utf8ToAnsi(buf.data(), buf.size());
        text.assign(buf.c_str());
      }
      text.resize(restorePunctuation(text.data(), text.size()));
      base->texts.push_back(std::move(text));
    } else if (kind == 1) {
      chat->texts.push_back(std::move(text));
    }
  }
}

void didReceivedCustomUserMsg(MsgList* base, MsgList* chat) {
  Callbacks& c = callbacks();
  if (ZephalMsgListCallBack fn = c.chat.load(); fn && !chat->texts.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL:", "chatNotification: ChatMsgList");
    fn(chat->Viewed());
  }
  ZephalMsgListCallBack custom = c.customMsg.load();
  if (!custom) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG,
                   "OSTREL-WARNING:", "didReceivedCustomUserMsg: do not implement delegate!!!");
  } else if (!base->texts.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL-WARNING:", "didReceivedCustomUserMsg: BaseMsgList");
    custom(base->Viewed());
  }
}

}  // namespace

void dispatchLongPushPayload(const char* payload) {
  if (!payload) return;
  // "result" is read whole (as an object, or a string holding its JSON text):
  // cutting it at a text limit would only turn a large push into broken JSON.
  Json::Value root;
  if (!parseJsonText(std::string_view(payload, strnlen(payload, kLongPushPayloadSize - 1)),
                     &root) ||
      !root.isObject())
    return;
  const Json::Value& value = root["result"];
  Json::Value parsed;
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end) ||
        !parseJsonText(std::string_view(begin, end - begin), &parsed))
      return;
  }
  const Json::Value& result = value.isString() ? parsed : value;
  if (!result.isObject()) return;
  const Json::Value& msgs = result["msg"];
  if (!msgs.isArray()) return;
  MsgList base, chat;
  dealAllMessageList(msgs, &base, &chat);
  if (msgs.empty()) return;
  didReceivedCustomUserMsg(&base, &chat);
}

}  // namespace ostrel
