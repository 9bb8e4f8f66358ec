#include "chat_gate.h"

#include <atomic>
#include <initializer_list>

#include "Ostrel.h"
#include "OstrelRoomLog.h"
#include "chat_instance.h"

namespace quibrel {
namespace {

constexpr const char* kWarningTag = "QUIBREL-WARNING:";
// What ends a text that was cut: "…".
constexpr const char* kCutMark = "\xE2\x80\xA6";

std::atomic<size_t> g_refused{0};

const std::string& field(const StringMap& push, const char* key) {
  static const std::string none;
  auto it = push.find(key);
  return it == push.end() ? none : it->second;
}

// The first of `keys` whose bytes pass `bound`, or null.
const char* pastBytes(const StringMap& map, std::initializer_list<const char*> keys,
                      long long bound) {
  for (const char* key : keys)
    if (field(map, key).size() > size_t(bound)) return key;
  return nullptr;
}

std::string why(const char* key, size_t bytes) {
  return std::string(key) + " of " + std::to_string(bytes) + " bytes";
}

}  // namespace

bool admitPushedLine(StringMap& push) {
  constexpr PushKind kLine = PushKind::ChatLine;
  const std::string& sender = field(push, "srcname");
  if (sender.size() > size_t(PushLimit(kLine, PushField::Id))) {
    refusePush(kLine, sender, "sender id");
    return false;
  }
  if (const char* key =
          pastBytes(push, {"id", "group", "gid", "fid", "ftid", "mime", "time", "size", "duration"},
                    PushLimit(kLine, PushField::Id))) {
    refusePush(kLine, sender, why(key, field(push, key).size()));
    return false;
  }
  if (const char* key =
          pastBytes(push, {"ext", "msgsum", "fp"}, PushLimit(kLine, PushField::Extension))) {
    refusePush(kLine, sender, why(key, field(push, key).size()));
    return false;
  }
  const std::string& name = field(push, "filename");
  if (PushUtf16Units(name) > size_t(PushLimit(kLine, PushField::Name))) {
    refusePush(kLine, sender, why("filename", name.size()));
    return false;
  }
  // What the program reads of the extension: the sender's own id, name and
  // picture.
  StringMap ext;
  const std::string& extText = field(push, "ext");
  if (!extText.empty() && jsonTextToMap(extText.c_str(), ext)) {
    const char* key =
        pastBytes(ext, {"uid", "role", "text_type", "action"}, PushLimit(kLine, PushField::Id));
    if (!key && field(ext, "headimgurl").size() > size_t(PushLimit(kLine, PushField::Url)))
      key = "headimgurl";
    if (key) {
      refusePush(kLine, sender, why((std::string("ext ") + key).c_str(), field(ext, key).size()));
      return false;
    }
  }
  // The text: what the presenter's chat box holds. A longer one is kept cut
  // there, the cut marked, as the room's gate shows a line it cuts.
  auto text = push.find("text");
  if (text != push.end()) {
    const size_t bound = size_t(PushLimit(kLine, PushField::Characters));
    if (PushUtf16Prefix(text->second, bound) < text->second.size()) {
      // The mark is one unit of the bound.
      const size_t keep = PushUtf16Prefix(text->second, bound - 1);
      const size_t length = text->second.size();
      text->second.resize(keep);
      text->second += kCutMark;
      refusePush(kLine, sender,
                 "text cut to " + std::to_string(keep) + " of " + std::to_string(length) + " bytes");
    }
  }
  return true;
}

bool admitGroupNotice(const StringMap& push, ChatInstance& chat) {
  constexpr PushKind kNotice = PushKind::GroupNotice;
  const std::string& sender = field(push, "srcname");
  const long long idBound = PushLimit(kNotice, PushField::Id);
  if (sender.size() > size_t(idBound)) {
    refusePush(kNotice, sender, "sender id");
    return false;
  }
  if (const char* key =
          pastBytes(push, {"group", "gid", "leave", "ltype", "total", "invite"}, idBound)) {
    refusePush(kNotice, sender, why(key, field(push, key).size()));
    return false;
  }
  const std::string& joined = field(push, "join");
  if (joined.size() > size_t(PushLimit(kNotice, PushField::Content))) {
    refusePush(kNotice, sender, why("join", joined.size()));
    return false;
  }
  // Each account of the list is an id.
  size_t start = 0;
  for (size_t comma; (comma = joined.find(',', start)) != std::string::npos; start = comma + 1)
    if (comma - start > size_t(idBound)) return refusePush(kNotice, sender, "join account"), false;
  if (joined.size() - start > size_t(idBound))
    return refusePush(kNotice, sender, "join account"), false;
  // Only the presenter's own groups are kept; a notice naming another would
  // have the program ask the service about it and store it.
  const std::string& named = field(push, "group");
  const std::string& group = named.empty() ? field(push, "gid") : named;
  const char* room = COstrel::getUserRoomID();
  if (group.empty() || (!(room && group == room) && !chat.store.sessions().holdsGroup(group))) {
    // Told at the group's rate: a room's members are many senders.
    refuseWithLine(kWarningTag, "group " + group,
                   OstrelRoomRefusal(PushKindName(kNotice), sender, "group not the presenter's"));
    return false;
  }
  return true;
}

void refusePush(PushKind kind, const std::string& sender, const std::string& why) {
  refuseWithLine(kWarningTag, sender, OstrelRoomRefusal(PushKindName(kind), sender, why));
}

void refuseWithLine(const char* tag, const std::string& sender, const std::string& line) {
  g_refused.fetch_add(1, std::memory_order_relaxed);
  OstrelRoomRefuse(tag, sender, line);
}

std::string memberText(const std::string& text) {
  return OstrelRoomPayload(text.c_str(), text.size());
}

size_t refusedPushCount() { return g_refused.load(std::memory_order_relaxed); }

}  // namespace quibrel
