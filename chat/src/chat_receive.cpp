// The receive pipeline: pushed chat messages are admitted on the delivering
// thread, then stored with their conversations, counted as unread, rung and
// announced to the host on the receiver's thread.
#include <algorithm>
#include <deque>
#include <memory>

#include "OstrelRoomLog.h"
#include "chat_gate.h"
#include "chat_log.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "chat_worker.h"
#include "winbase/safename.h"
#include "winbase/sound.h"

namespace quibrel {
namespace {

constexpr const char* kTag = "QUIBREL:";

struct MimeKind {
  const char* mime;
  int type;
};

constexpr MimeKind kMimeKinds[] = {
    {"text", MESSAGE_TYPE_TEXT},           {"image", MESSAGE_TYPE_IMAGE},
    {"audio", MESSAGE_TYPE_AUDIO},         {"file", MESSAGE_TYPE_FILE},
    {"video", MESSAGE_TYPE_VIDEO},         {"custom", MESSAGE_TYPE_CUSTOM},
    {"like", MESSAGE_TYPE_LIKE},           {"profit", MESSAGE_TYPE_PROFIT},
    {"groupchat", MESSAGE_TYPE_GROUPCHAT},
};

// A pushed file name is the sender's: only its last component is kept, made
// into one safe file name.
std::string safeBaseName(const std::string& pushed) {
  size_t sep = pushed.find_last_of("\\/");
  std::string base = sep == std::string::npos ? pushed : pushed.substr(sep + 1);
  return winbase::MakeSafePathComponent(base, "file", 128);
}

// Names of the local copies: our own stamp and a sanitised extension; the
// pushed name itself never becomes part of a local path.
void nameMediaFiles(MessageRecord& r, ChatSettings& settings) {
  if (r.messageType != MESSAGE_TYPE_IMAGE && r.messageType != MESSAGE_TYPE_AUDIO &&
      r.messageType != MESSAGE_TYPE_FILE && r.messageType != MESSAGE_TYPE_VIDEO)
    return;
  r.fileName = safeBaseName(r.fileName);
  char local[kTextSize] = {};
  createMediaFileName(r.messageType, r.fileName.c_str(), local);
  r.fileLocalName = local;
  if (r.messageType == MESSAGE_TYPE_VIDEO)
    r.fileThumbnailName = "thumbnail_" + r.fileLocalName + ".jpg";
  settings.countFileTranspond(r.fileName.c_str());
}

void announce(QuibrelBaseMessage* message, QuibrelBaseChat* chat) {
  if (auto fn = activeCallback<didReceivedMsgCallBack>(CB_didReceivedMsg)) fn(message, chat);
}

void announceChat(QuibrelBaseChat* chat) {
  if (auto fn = activeCallback<didUpdateChatSessionInfoCallBack>(CB_didUpdateChatSessionInfo))
    fn(chat);
}

}  // namespace

bool createReceivedMessageRecord(ChatInstance& chat, const StringMap& push, MessageRecord* r) {
  if (!r || push.empty()) return false;
  std::string type = mapText(push, "type");
  r->messageId = mapText(push, "id");
  r->senderId = mapText(push, "srcname");
  r->mimeType = lowerText(mapText(push, "mime"));
  r->textContent = mapText(push, "text");
  r->fileThumbnailId = mapText(push, "ftid");
  r->msgSummary = mapText(push, "msgsum");
  r->extension = mapText(push, "ext");
  r->fileName = mapText(push, "filename");
  r->fileSize = std::max(0, toInt(mapText(push, "size")));
  r->mediaDuration = std::max(0, toInt(mapText(push, "duration")));
  r->fileId = mapText(push, "fid");
  r->createTime = nowSeconds();
  r->sendTime = toInt(mapText(push, "time"));
  r->messageDirection = MESSAGE_DIRECTION_RECEIVE;
  r->messageStatus = MESSAGE_STATUS_UNREAD;
  r->sessionId = mapText(push, type == "GMG" ? "group" : "srcname");
  if (r->messageId.empty() || r->sessionId.empty()) return false;
  r->messageType = 0;
  for (const auto& kind : kMimeKinds)
    if (r->mimeType == kind.mime) r->messageType = kind.type;
  if (r->messageType == 0) {
    refuseWithLine("ZVSERVICE-CHAT-WARNING:", r->senderId,
                   "Does not support mimeType = " + memberText(r->mimeType));
    return false;
  }
  if (r->messageType == MESSAGE_TYPE_IMAGE || r->messageType == MESSAGE_TYPE_FILE)
    r->fp = mapText(push, "fp");
  nameMediaFiles(*r, *chat.settings);

  ChatStore& store = chat.store;
  // One delivery pushed twice, or by two threads at once, is stored once.
  StoreGuard guard = store.lock();
  MessageRecord existing;
  if (store.messages().findMessageByMessageID(r->messageId.c_str(), &existing)) {
    refuseWithLine("QUIBREL-WARNING:", r->senderId,
                   "createReceivedMessageRecord: messageID = " + memberText(r->messageId) +
                       " is already Exist!!!");
    return false;
  }
  if (!store.messages().insertMessage(*r)) return false;
  SessionRecord session;
  if (store.sessions().findSessionBySessionID(r->sessionId.c_str(), &session)) {
    session.lastMsgId = r->messageId;
    session.unreadMessageTotal += 1;
    session.lastMsgTime = r->createTime;
    store.sessions().updateSession(session);
    return true;
  }
  bool group = type == "GMG";
  session = newSessionRow(r->sessionId, group ? SESSION_TYPE_GROUP : SESSION_TYPE_SINGLE);
  session.lastMsgId = r->messageId;
  session.unreadMessageTotal = 1;
  session.lastMsgTime = r->createTime;
  if (!group) session.sessionName = r->senderId;
  store.sessions().insertSession(session);
  if (!group) ensureMember(store, r->senderId, r->senderId);
  return true;
}

void addMessageRecordNotification(ChatInstance& chat, const MessageRecord& record) {
  SessionRecord session;
  bool found = chat.store.sessions().findSessionBySessionID(record.sessionId.c_str(), &session);
  chatLog(ZEPHAL_LOG_DEBUG, kTag, "addMessageRecordNotification ret = %d", found ? 1 : 0);
  if (found) {
    loadOneMMSRecords(chat, record);
    return;
  }
  if (!chat.store.isOpen()) {
    // A store that cannot be read says nothing about the conversation.
    chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-WARNING:",
            "addMessageRecordNotification: store closed, messageID = %s not announced",
            record.messageId.c_str());
    return;
  }
  std::string id = record.sessionId;
  if (auto fn = activeCallback<didGroupRemovedCallBack>(CB_didGroupRemoved))
    fn(id.data(), LEAVE_TYPE_DISMISSED);
  notifySessionList(chat);
}

void loadOneMMSRecords(ChatInstance& chat, const MessageRecord& record) {
  SessionRecord session;
  bool found = chat.store.sessions().findSessionBySessionID(record.sessionId.c_str(), &session);
  chatLog(ZEPHAL_LOG_DEBUG, kTag, "loadOneMMSRecords findSessionBySessionID ret = %d",
          found ? 1 : 0);
  std::unique_ptr<QuibrelBaseMessage> message(transformMessageObjectByMessageTable(record));
  if (!found || !message) return;
  std::unique_ptr<QuibrelBaseChat> conversation(transformChatObjectBySessionTable(session));
  if (!conversation) return;
  announce(message.get(), conversation.get());
  if (record.messageDirection == MESSAGE_DIRECTION_RECEIVE &&
      record.messageStatus == MESSAGE_STATUS_UNREAD)
    ringForNewMessage(chat, record.messageId.c_str());
  announceChat(conversation.get());
}

void notifyReceivedMessages(ChatInstance& chat, const std::vector<MessageRecord>& records) {
  if (records.empty()) return;
  auto batch = activeCallback<didReceivedMsgsCallBack>(CB_didReceivedMsgs);
  if (!batch) {
    // A host that takes messages one at a time still gets every one.
    for (const MessageRecord& r : records) addMessageRecordNotification(chat, r);
    return;
  }
  std::vector<QuibrelBaseMessage*> messages;
  for (const MessageRecord& r : records) {
    QuibrelBaseMessage* m = transformMessageObjectByMessageTable(r);
    if (!m) continue;
    messages.push_back(m);
    if (m->messageDirection == MESSAGE_DIRECTION_RECEIVE && m->messageType != MESSAGE_TYPE_LOCAL)
      ringForNewMessage(chat, m->messageId);
  }
  batch(&messages);
  notifySessionList(chat);
  for (QuibrelBaseMessage* m : messages) delete m;
}

std::vector<QuibrelBaseChat*>* buildSessionList(ChatInstance& chat, size_t others) {
  std::vector<SessionRecord> rows;
  const size_t limit = others == SIZE_MAX ? SIZE_MAX : others + 1;
  chat.store.sessions().queryShownSessions(limit, &rows);
  // The room's group is always listed; the others kept are the latest.
  const char* room = COstrel::getUserRoomID();
  auto isRoom = [&](const SessionRecord& r) { return room && r.sessionId == room; };
  if (rows.size() == limit && std::none_of(rows.begin(), rows.end(), isRoom)) {
    rows.pop_back();
    SessionRecord roomRow;
    if (room && chat.store.sessions().findSessionBySessionID(room, &roomRow) &&
        roomRow.lastMsgTime > 0 && roomRow.lastInfoSyncTime > 0)
      rows.push_back(std::move(roomRow));
  }
  auto* list = new std::vector<QuibrelBaseChat*>;
  for (const SessionRecord& r : rows)
    if (QuibrelBaseChat* c = transformChatObjectBySessionTable(r)) list->push_back(c);
  return list;
}

namespace {

using Listing = ChatInstance::Listing;
using ListedChat = ChatInstance::ListedChat;

// The list's order: pinned first, then by pin time, then by the last line,
// then as stored.
bool listedBefore(const ListedChat& a, const ListedChat& b) {
  const SessionRecord &x = a.row, &y = b.row;
  if (x.isTop != y.isTop) return x.isTop;
  if (x.setTopTime != y.setTopTime) return x.setTopTime > y.setTopTime;
  if (x.lastMsgTime != y.lastMsgTime) return x.lastMsgTime > y.lastMsgTime;
  return a.key < b.key;
}

ListedChat listedChat(Listing& listing, SessionRecord row, int64_t key) {
  ++listing.madeChats;
  std::shared_ptr<const QuibrelBaseChat> chat(transformChatObjectBySessionTable(row));
  return ListedChat{std::move(row), key, std::move(chat)};
}

// The first kListedConversations + 1 listed conversations, read whole.
void rebuildListing(ChatInstance& chat, Listing& listing, const std::string& room) {
  const size_t limit = kListedConversations + 1;
  std::vector<SessionRecord> rows;
  std::vector<int64_t> keys;
  chat.store.sessions().queryShownSessions(limit + 1, &rows, &keys);
  listing.more = rows.size() > limit;
  rows.resize(std::min(rows.size(), limit));
  listing.rows.clear();
  listing.roomRow.reset();
  for (size_t i = 0; i < rows.size(); ++i) {
    listing.rows.push_back(listedChat(listing, std::move(rows[i]), keys[i]));
    if (!room.empty() && listing.rows.back().row.sessionId == room)
      listing.roomRow = listing.rows.back();
  }
  SessionRecord roomRow;
  int64_t key = 0;
  if (!room.empty() && !listing.roomRow &&
      chat.store.sessions().findListedSession(room.c_str(), &roomRow, &key) &&
      SessionTableDB::isListed(roomRow))
    listing.roomRow = listedChat(listing, std::move(roomRow), key);
  listing.room = room;
  listing.built = true;
}

// One conversation read again and moved to its place; false when the list
// must be read whole (it left the list, and the store holds more to list).
bool updateListing(ChatInstance& chat, Listing& listing, const std::string& id) {
  SessionRecord row;
  int64_t key = 0;
  const bool listed = chat.store.sessions().findListedSession(id.c_str(), &row, &key) &&
                      SessionTableDB::isListed(row);
  auto at = std::find_if(listing.rows.begin(), listing.rows.end(),
                         [&](const ListedChat& c) { return c.row.sessionId == id; });
  const bool was = at != listing.rows.end();
  if (was) listing.rows.erase(at);
  std::optional<ListedChat> now;
  if (listed) now = listedChat(listing, std::move(row), key);
  if (id == listing.room) listing.roomRow = now;
  bool placed = false;
  if (now) {
    auto to = std::lower_bound(listing.rows.begin(), listing.rows.end(), *now, listedBefore);
    if (to != listing.rows.end() || !listing.more) {
      listing.rows.insert(to, std::move(*now));
      placed = true;
    }
  }
  if (was && !placed && listing.more) return false;
  if (listing.rows.size() > kListedConversations + 1) {
    listing.rows.pop_back();
    listing.more = true;
  }
  return true;
}

// What buildSessionList(chat, kListedConversations) gives, from the listing.
std::vector<std::shared_ptr<const QuibrelBaseChat>> listedChats(const Listing& listing) {
  const size_t limit = kListedConversations + 1;
  const bool roomListed =
      std::any_of(listing.rows.begin(), listing.rows.end(),
                  [&](const ListedChat& c) { return c.row.sessionId == listing.room; });
  size_t shown = listing.rows.size();
  const bool roomAdded = shown == limit && !roomListed;
  if (roomAdded) --shown;
  std::vector<std::shared_ptr<const QuibrelBaseChat>> chats;
  for (size_t i = 0; i < shown; ++i)
    if (listing.rows[i].chat) chats.push_back(listing.rows[i].chat);
  if (roomAdded && listing.roomRow && listing.roomRow->chat) chats.push_back(listing.roomRow->chat);
  return chats;
}

}  // namespace

size_t listedChatsMade(ChatInstance& chat) {
  std::lock_guard<std::mutex> lk(chat.listing.mutex);
  return chat.listing.madeChats;
}

void notifySessionList(ChatInstance& chat) {
  // Only what a host listens to is read: a room of thousands of senders has
  // as many conversations. The list is kept and brought up to date by the
  // conversations written since it was last told.
  if (auto fn = activeCallback<didUpdateChatSessionListCallBack>(CB_didUpdateChatSessionList)) {
    std::vector<std::shared_ptr<const QuibrelBaseChat>> chats;
    {
      Listing& listing = chat.listing;
      std::lock_guard<std::mutex> lk(listing.mutex);
      const char* roomId = COstrel::getUserRoomID();
      const std::string room = roomId ? roomId : "";
      SessionTableDB::Changes changes = chat.store.sessions().takeChanges();
      bool whole = changes.all || !listing.built || listing.room != room;
      for (auto it = changes.ids.begin(); !whole && it != changes.ids.end(); ++it)
        whole = !updateListing(chat, listing, *it);
      if (whole) rebuildListing(chat, listing, room);
      chats = listedChats(listing);
    }
    // The objects are the listing's, kept until the list changes; they are
    // never changed once made.
    std::vector<QuibrelBaseChat*> list;
    list.reserve(chats.size());
    for (const auto& c : chats) list.push_back(const_cast<QuibrelBaseChat*>(c.get()));
    fn(&list);
  }
  if (auto fn = activeCallback<didUnReadMessageTotalCallBack>(CB_didUnReadMessageTotal))
    fn(chat.store.sessions().sumUnreadMessages());
}

void notifySessionInfo(ChatInstance& chat, const char* sessionId) {
  if (!sessionId) return;
  auto fn = activeCallback<didUpdateChatSessionInfoCallBack>(CB_didUpdateChatSessionInfo);
  SessionRecord session;
  if (!fn || !chat.store.sessions().findSessionBySessionID(sessionId, &session)) return;
  std::unique_ptr<QuibrelBaseChat> conversation(transformChatObjectBySessionTable(session));
  if (conversation) fn(conversation.get());
}

void ringForNewMessage(ChatInstance& chat, const char* messageId) {
  MessageRecord message;
  SessionRecord session;
  if (!messageId || !chat.store.messages().findMessageByMessageID(messageId, &message) ||
      !chat.store.sessions().findSessionBySessionID(message.sessionId.c_str(), &session))
    return;
  std::string ring = chat.settings->notifyRingUri();
  if (session.isRemind && chat.settings->NoticeBySound.load() && !ring.empty())
    PlaySoundA(ring.c_str(), nullptr, SND_ASYNC | SND_NODEFAULT | SND_FILENAME);
}

namespace {

// The receiver: one thread, started with the first line, that stores the
// lines of each delivery and announces them, in the order they came. The
// long-push thread only reads, parses, admits and hands over, so that a
// member's lines never hold up the pushes of others.
struct Receiver : WorkerThread {
  std::deque<std::vector<StringMap>> deliveries;
  size_t lines = 0;  // lines in the deliveries that wait
};

// Never destroyed: a receiver still running at exit must not take the process down.
Receiver& receiver() {
  static Receiver* r = new Receiver;
  return *r;
}

void runReceiver(unsigned generation) {
  Receiver& r = receiver();
  std::unique_lock<std::mutex> lk(r.mutex);
  for (;;) {
    r.changed.wait(lk, [&] { return generation != r.generation || !r.deliveries.empty(); });
    if (generation != r.generation) return;
    std::vector<StringMap> delivery = std::move(r.deliveries.front());
    r.deliveries.pop_front();
    r.lines -= delivery.size();
    r.busy = true;
    lk.unlock();
    {
      InstanceScope scope;
      if (scope) receiveDelivery(*scope.get(), delivery);
    }
    lk.lock();
    r.busy = false;
    r.changed.notify_all();
  }
}

void postDelivery(std::vector<StringMap> delivery) {
  Receiver& r = receiver();
  std::lock_guard<std::mutex> lk(r.mutex);
  // What waits is bounded: a member who sends faster than lines are stored
  // loses its newest lines, counted and told at its rate.
  while (!delivery.empty() && r.lines + delivery.size() > kReceiveQueuedLines) {
    const std::string sender = mapText(delivery.back(), "srcname");
    refusePush(PushKind::ChatLine, sender, "more lines wait than are stored");
    delivery.pop_back();
  }
  if (delivery.empty()) return;
  r.lines += delivery.size();
  r.deliveries.push_back(std::move(delivery));
  if (!r.thread.joinable()) r.thread = std::thread(runReceiver, r.generation);
  r.changed.notify_all();
}

}  // namespace

void receiveDelivery(ChatInstance& chat, const std::vector<StringMap>& pushes) {
  std::vector<MessageRecord> kept;
  for (const StringMap& push : pushes) {
    MessageRecord record;
    if (createReceivedMessageRecord(chat, push, &record)) kept.push_back(std::move(record));
  }
  if (kept.size() == 1) {
    chatLog(ZEPHAL_LOG_DEBUG, kTag, "ZephalMessageTable messageID = %s, textLength = %zu",
            kept.front().messageId.c_str(), kept.front().textContent.size());
    addMessageRecordNotification(chat, kept.front());
  } else if (kept.size() > 1) {
    notifyReceivedMessages(chat, kept);
  }
}

void dictMessageInfo(std::vector<char*>* texts) {
  InstanceScope scope;
  if (!scope || !texts) return;
  std::vector<StringMap> lines;
  for (const char* text : *texts) {
    // Each text is parsed whole: a long message is never cut into broken JSON.
    StringMap push;
    if (!text || !jsonTextToMap(text, push) || push.empty()) continue;
    // Every line the room's traffic writes goes at its sender's rate; a
    // room's joins and leaves, each of another member, at the group's.
    const std::string type = mapText(push, "type");
    const bool notice = type == "JMG" || type == "LMG" || type == "GUP";
    const std::string group = mapText(push, "group");
    OstrelRoomLogTraffic(kTag, "dictMessageInfo msgType",
                         notice ? "group " + (group.empty() ? mapText(push, "gid") : group)
                                : mapText(push, "srcname"),
                         type.c_str());
    if (type == "MMS" || type == "GMG") {
      // Held to the room's bounds before anything of it is kept.
      if (admitPushedLine(push)) lines.push_back(std::move(push));
    } else if (notice) {
      if (admitGroupNotice(push, *scope.get())) postGroupNotice(std::move(push));
    }
  }
  if (!lines.empty()) postDelivery(std::move(lines));
}

void stopReceiving() {
  Receiver& r = receiver();
  r.stop([&] {
    r.deliveries.clear();
    r.lines = 0;
  });
}

bool waitReceivedIdle(int timeoutMs) {
  Receiver& r = receiver();
  return r.waitIdle(timeoutMs, [&] { return r.deliveries.empty(); });
}

}  // namespace quibrel
