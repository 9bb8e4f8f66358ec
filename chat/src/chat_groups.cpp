// Pushed group notices: members joining and leaving, groups removed or
// changed. They run on one worker thread because they ask the service; the
// joins and leaves of a busy room are coalesced on their way to it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "OstrelRoomLog.h"
#include "chat_gate.h"
#include "chat_log.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "chat_worker.h"
#include "winbase/clock.h"

namespace quibrel {
namespace {

constexpr const char* kGroupTag = "QUIBREL-MMS:";

std::string groupIdOf(const StringMap& notice) {
  std::string id = mapText(notice, "group");
  return id.empty() ? mapText(notice, "gid") : id;
}

std::string userName() {
  const char* user = COstrel::getUserName();
  return user ? user : "";
}

// One group request of the chat API; the reply's values and its code.
struct GroupReply {
  bool answered = false;  // the service itself answered (its own code, 0 included)
  int code = 0;
  StringMap values;
};

// Requests made on this thread: the worker spaces the notices that made
// them by the room's budget.
thread_local size_t t_requests = 0;

GroupReply requestGroup(const char* endpoint, const std::string& groupId) {
  ++t_requests;
  ZVHttpRequest request;
  copyText(request.m_url, ZEPHAL_HTTP_TEXT_SIZE, endpoint);
  (*request.m_params)["gid"] = groupId;
  std::unique_ptr<ZVHttpResult> result(RAZezaDud::sendChatHTTPRequest(&request));
  GroupReply reply;
  if (!result) return reply;
  reply.code = result->m_errorCode;
  reply.values = *result->m_values;
  // The kit's own codes are below 100; the service's start at 1000.
  reply.answered = reply.code == 0 || reply.code >= 1000;
  return reply;
}

void deleteGroupLocally(ChatInstance& chat, const std::string& groupId) {
  StoreGuard guard = chat.store.lock(true);
  chat.store.members().deleteMembersBySessionID(groupId.c_str());
  chat.store.messages().deleteMessagesBySessionID(groupId.c_str());
  chat.store.sessions().deleteSessionBySessionID(groupId.c_str());
  guard.commit();
}

// Local history goes only when the service agrees that the group is gone for
// this user: it no longer serves the group, or no longer lists the user.
bool serviceConfirmsRemoval(const std::string& groupId, bool dismissed) {
  GroupReply info = requestGroup("getGroupInfo.do", groupId);
  if (!info.answered) return false;
  if (info.code != 0) return true;
  if (dismissed) return false;
  GroupReply members = requestGroup("getGroupMemberInfo.do", groupId);
  if (!members.answered || members.code != 0) return false;
  std::vector<std::string> accounts;
  if (!jsonArrayToStrings(members.values["result"].c_str(), accounts)) return false;
  for (const std::string& account : accounts)
    if (account == userName()) return false;
  return true;
}

void announceGroupRemoved(const std::string& groupId, int leaveType) {
  std::string id = groupId;
  if (auto fn = activeCallback<didGroupRemovedCallBack>(CB_didGroupRemoved))
    fn(id.data(), static_cast<LeaveType>(leaveType));
}

void announceUsersChanged(const std::string& groupId) {
  std::string id = groupId;
  if (auto fn = activeCallback<didGroupUsersChangedCallBack>(CB_didGroupUsersChanged))
    fn(id.data());
}

void applyGroupInfo(SessionRecord& row, const StringMap& values) {
  row.createrName = mapText(values, "owner");
  row.createTime = toInt(mapText(values, "created"));
  row.sessionMemberTotal = toInt(mapText(values, "total"));
  row.isEnableInvite = mapText(values, "invite") != "0";
  row.sessionName = mapText(values, "gname");
}

// Sets the group's members to those a member-list reply names, when it
// lists them.
void applyMembers(ChatInstance& chat, const std::string& groupId, GroupReply& members) {
  std::vector<std::string> accounts;
  // The list is the whole membership: members who left since are dropped.
  if (members.code == 0 && jsonArrayToStrings(members.values["result"].c_str(), accounts))
    replaceGroupMembers(chat, accounts, groupId);
}

// Adds the members a member-list reply names; false when it did not answer.
bool syncMembers(ChatInstance& chat, const std::string& groupId) {
  GroupReply members = requestGroup("getGroupMemberInfo.do", groupId);
  if (!members.answered) return false;
  applyMembers(chat, groupId, members);
  return true;
}

// Joins and leaves of other members, coalesced: a room of thousands of
// members joins and leaves many times a second, and what the library keeps
// of it is the latest state, applied a few times a second.
struct Membership {
  StringMap first;                              // the group's first notice in the batch
  std::unordered_map<std::string, bool> state;  // account: joined (true) or left
  std::vector<std::string> order;               // accounts as they first came
  std::string joinText, leaveText;              // what the batch's tips say
  std::string total, invite, joinSender, leaveSender;
  bool joins = false, leaves = false;
  int notices = 0;
};
struct Batch {
  std::map<std::string, Membership> groups;
};

// One notice applied as it came, or a batch of joins and leaves.
struct Item {
  StringMap notice;
  std::unique_ptr<Batch> batch;
};

// The worker: one thread, started on the first notice.
struct Worker : WorkerThread {
  std::deque<Item> queue;
  size_t pendingAccounts = 0;  // accounts in the batches that wait
  // Groups whose refresh ("GUP") waits: a refresh coming while one waits is
  // the same refresh. With the one running, at most two of a group.
  std::set<std::string> pendingRefreshes;
  GroupNoticeStats stats;
  uint64_t lastBatchMs = 0;
  bool anyBatch = false;
  // When the next notice that may ask the service may start: each request
  // made moves it on by the room's share of a second.
  uint64_t nextCallMs = 0;
};

// Never destroyed: a worker still running at exit must not take the process down.
Worker& worker() {
  static Worker* w = new Worker;
  return *w;
}

// A tip's list of accounts grows to a chat action's worth, no further.
void appendAccounts(std::string* text, const std::string& accounts) {
  if (accounts.empty()) return;
  const size_t bound = size_t(PushLimit(PushKind::GroupNotice, PushField::Content));
  if (text->size() + 1 + accounts.size() > bound) return;
  if (!text->empty()) *text += ',';
  *text += accounts;
}

void setState(Membership& m, const std::string& account, bool joined, size_t* pending) {
  auto [it, added] = m.state.emplace(account, joined);
  if (added) {
    m.order.push_back(account);
    ++*pending;
  } else {
    it->second = joined;
  }
}

// Adds a join or a leave of another member to the batch that waits last.
void coalesce(Worker& w, const std::string& groupId, StringMap notice) {
  if (w.queue.empty() || !w.queue.back().batch) w.queue.push_back({{}, std::make_unique<Batch>()});
  Membership& m = w.queue.back().batch->groups[groupId];
  ++m.notices;
  const std::string type = mapText(notice, "type");
  if (!mapText(notice, "total").empty()) m.total = mapText(notice, "total");
  if (!mapText(notice, "invite").empty()) m.invite = mapText(notice, "invite");
  if (type == "JMG") {
    m.joins = true;
    m.joinSender = mapText(notice, "srcname");
    const std::string joined = mapText(notice, "join");
    appendAccounts(&m.joinText, joined);
    std::vector<std::string> accounts;
    splitByComma(joined.c_str(), accounts);
    for (const std::string& a : accounts)
      if (!a.empty()) setState(m, lowerText(a), true, &w.pendingAccounts);
  } else {
    m.leaves = true;
    m.leaveSender = mapText(notice, "srcname");
    const std::string left = mapText(notice, "leave");
    appendAccounts(&m.leaveText, left);
    setState(m, left, false, &w.pendingAccounts);
  }
  if (m.first.empty()) m.first = std::move(notice);
}

// Joins, and leaves of another member (not a dismissal, not the user's own
// removal): these need no word of the service for a group already stored.
bool isMembershipChange(const StringMap& notice) {
  const std::string type = mapText(notice, "type");
  if (type == "JMG") return true;
  if (type != "LMG") return false;
  const int leaveType = toInt(mapText(notice, "ltype"));
  const std::string left = mapText(notice, "leave");
  return (leaveType == LEAVE_TYPE_QUIT || leaveType == LEAVE_TYPE_KICKED) && !left.empty() &&
         left != userName();
}

MessageRecord makeTip(const std::string& groupId, int type, const std::string& sender,
                      const std::string& text) {
  MessageRecord tip;
  char id[kTextSize] = {};
  createMessageId(COstrel::getUid(), id);
  tip.messageId = id;
  tip.createTime = tip.sendTime = nowSeconds();
  tip.messageStatus = MESSAGE_STATUS_READ;
  tip.messageDirection = MESSAGE_DIRECTION_NONE;
  tip.mimeType = "tip";
  tip.sessionId = groupId;
  tip.senderId = sender;
  tip.messageType = type;
  tip.textContent = text;
  return tip;
}

// One group's joins and leaves of a batch: its members and count set in one
// transaction, a tip for its joins and one for its leaves, and one notice of
// each kind for the host.
void applyMembership(ChatInstance& chat, const std::string& groupId, Membership& m) {
  ChatStore& store = chat.store;
  SessionRecord row;
  if (!store.sessions().findSessionBySessionID(groupId.c_str(), &row)) {
    // A group first seen: its first notice inserts and synchronises it
    // whole, members included; the rest of the batch follows on it.
    createGroupInfoMessageRecord(chat, m.first);
    if (m.notices == 1 || !store.sessions().findSessionBySessionID(groupId.c_str(), &row)) return;
  }
  const std::string user = userName();
  std::vector<MessageRecord> tips;
  if (m.joins)
    tips.push_back(makeTip(groupId, MESSAGE_TYPE_GROUP_JOIN_TIP, m.joinSender, m.joinText));
  if (m.leaves)
    tips.push_back(makeTip(groupId, MESSAGE_TYPE_GROUP_LEAVE_TIP, m.leaveSender, m.leaveText));
  {
    StoreGuard guard = store.lock(true);
    for (const std::string& account : m.order) {
      if (m.state[account]) {
        if (account != user) ensureMember(store, groupId, account);
      } else {
        store.members().deleteMember(groupId.c_str(), account.c_str());
      }
    }
    if (!m.total.empty()) row.sessionMemberTotal = toInt(m.total);
    if (!m.invite.empty()) row.isEnableInvite = toInt(m.invite) != 0;
    for (const MessageRecord& tip : tips) {
      store.messages().insertMessage(tip);
      row.lastMsgId = tip.messageId;
      row.lastMsgTime = tip.createTime;
    }
    store.sessions().updateSession(row);
    guard.commit();
  }
  if (!m.order.empty()) announceUsersChanged(groupId);
  for (const MessageRecord& tip : tips) addMessageRecordNotification(chat, tip);
  notifySessionList(chat);
  notifySessionInfo(chat, groupId.c_str());
}

void runWorker(unsigned generation) {
  Worker& w = worker();
  std::unique_lock<std::mutex> lk(w.mutex);
  for (;;) {
    w.changed.wait(lk, [&] { return generation != w.generation || !w.queue.empty(); });
    if (generation != w.generation) return;
    // A batch waits for the next of its turns, a few a second, and takes the
    // joins and leaves that come meanwhile.
    if (w.queue.front().batch && w.anyBatch)
      winbase::Clock::WaitUntil(w.changed, lk, w.lastBatchMs + kGroupBatchEveryMs,
                                [&] { return generation != w.generation; });
    if (generation != w.generation) return;
    // A notice that may ask the service waits for the room's budget of
    // requests; refreshes coming meanwhile join the one that waits.
    if (!w.queue.front().batch && w.nextCallMs > winbase::Clock::NowMs())
      winbase::Clock::WaitUntil(w.changed, lk, w.nextCallMs,
                                [&] { return generation != w.generation; });
    if (generation != w.generation) return;
    Item item = std::move(w.queue.front());
    w.queue.pop_front();
    if (item.batch) {
      for (const auto& [id, m] : item.batch->groups) w.pendingAccounts -= m.order.size();
      ++w.stats.batches;
    } else if (mapText(item.notice, "type") == "GUP") {
      w.pendingRefreshes.erase(groupIdOf(item.notice));
    }
    w.busy = true;
    const size_t requestsBefore = t_requests;
    lk.unlock();
    {
      InstanceScope scope;
      if (scope && item.batch) {
        for (auto& [groupId, m] : item.batch->groups) applyMembership(*scope.get(), groupId, m);
      } else if (scope) {
        std::string type = mapText(item.notice, "type");
        if (type == "GUP")
          groupUpdateNotification(*scope.get(), item.notice);
        else
          createGroupInfoMessageRecord(*scope.get(), item.notice);
      }
    }
    const bool wasBatch = item.batch != nullptr;
    item = Item();
    lk.lock();
    if (wasBatch) {
      w.lastBatchMs = winbase::Clock::NowMs();
      w.anyBatch = true;
    }
    if (const size_t made = t_requests - requestsBefore) {
      w.stats.serviceRequests += made;
      w.nextCallMs = std::max(w.nextCallMs, winbase::Clock::NowMs()) +
                     made * 1000 / kGroupRequestsPerSecond;
    }
    w.busy = false;
    w.changed.notify_all();
  }
}

}  // namespace

void postGroupNotice(StringMap notice) {
  Worker& w = worker();
  const std::string groupId = groupIdOf(notice);
  const std::string sender = mapText(notice, "srcname");
  std::lock_guard<std::mutex> lk(w.mutex);
  bool refused = false;
  if (isMembershipChange(notice)) {
    if (w.pendingAccounts >= kGroupPendingAccounts)
      refused = true;
    else
      coalesce(w, groupId, std::move(notice));
  } else if (mapText(notice, "type") == "GUP" && w.pendingRefreshes.count(groupId)) {
    ++w.stats.coalescedRefreshes;
    return;
  } else if (w.queue.size() >= kGroupQueuedNotices) {
    refused = true;
  } else {
    if (mapText(notice, "type") == "GUP") w.pendingRefreshes.insert(groupId);
    w.queue.push_back({std::move(notice), nullptr});
  }
  if (refused) {
    ++w.stats.refused;
    // Told at the group's rate: a room's members are many senders.
    refuseWithLine("QUIBREL-WARNING:", "group " + groupId,
                   OstrelRoomRefusal(PushKindName(PushKind::GroupNotice), sender,
                                     "more notices wait than are applied"));
    return;
  }
  w.stats.mostQueued = std::max(w.stats.mostQueued, w.queue.size());
  w.stats.mostPendingAccounts = std::max(w.stats.mostPendingAccounts, w.pendingAccounts);
  if (!w.thread.joinable()) w.thread = std::thread(runWorker, w.generation);
  w.changed.notify_all();
}

GroupNoticeStats groupNoticeStats() {
  Worker& w = worker();
  std::lock_guard<std::mutex> lk(w.mutex);
  return w.stats;
}

void stopGroupNotices() {
  Worker& w = worker();
  w.stop([&] {
    w.queue.clear();
    w.pendingAccounts = 0;
    w.pendingRefreshes.clear();
    w.anyBatch = false;
    w.nextCallMs = 0;
    w.stats = GroupNoticeStats();
  });
}

bool waitGroupNoticesIdle(int timeoutMs) {
  Worker& w = worker();
  return w.waitIdle(timeoutMs, [&] { return w.queue.empty(); });
}

namespace {

// Asks the service for the group's information and members and writes them
// over `row`: its row is inserted when it was not stored. Nothing is written
// unless both requests were answered (the information with its success).
bool fetchGroup(ChatInstance& chat, const std::string& groupId, SessionRecord* row) {
  GroupReply info = requestGroup("getGroupInfo.do", groupId);
  if (!info.answered || info.code != 0) return false;
  GroupReply members = requestGroup("getGroupMemberInfo.do", groupId);
  if (!members.answered) return false;
  applyGroupInfo(*row, info.values);
  row->lastInfoSyncTime = nowSeconds();
  if (members.code == 0) row->lastMemberSyncTime = nowSeconds();
  bool written;
  {
    StoreGuard guard = chat.store.lock();
    SessionRecord stored;
    written = chat.store.sessions().findSessionBySessionID(groupId.c_str(), &stored)
                  ? chat.store.sessions().updateSession(*row)
                  : chat.store.sessions().insertSession(*row);
  }
  applyMembers(chat, groupId, members);
  return written;
}

}  // namespace

bool syncGetGroupChatInfo(ChatInstance& chat, const std::string& groupId, SessionRecord* row) {
  if (groupId.empty() || !row ||
      !chat.store.sessions().findSessionBySessionID(groupId.c_str(), row))
    return false;
  return fetchGroup(chat, groupId, row);
}

void groupUpdateNotification(ChatInstance& chat, const StringMap& notice) {
  std::string groupId = groupIdOf(notice);
  SessionRecord row;
  if (!groupId.empty() && chat.store.sessions().findSessionBySessionID(groupId.c_str(), &row)) {
    GroupReply info = requestGroup("getGroupInfo.do", groupId);
    if (info.answered && info.code == 0) {
      applyGroupInfo(row, info.values);
      row.isRemind = true;
      chat.store.sessions().updateSession(row);
      if (syncMembers(chat, groupId))
        if (auto fn = activeCallback<didGroupInfoChangedCallBack>(CB_didGroupInfoChanged))
          fn(groupId.data());
    }
  }
  notifySessionInfo(chat, groupId.c_str());
  notifySessionList(chat);
}

void createGroupInfoMessageRecord(ChatInstance& chat, const StringMap& notice) {
  std::string groupId = groupIdOf(notice);
  std::string type = mapText(notice, "type");
  if (groupId.empty()) return;
  ChatStore& store = chat.store;
  SessionRecord row;
  bool exists;
  {
    StoreGuard guard = store.lock();
    exists = store.sessions().findSessionBySessionID(groupId.c_str(), &row);
  }
  // A group first seen is stored once the service has told what it is.
  if (!exists) row = newSessionRow(groupId, SESSION_TYPE_GROUP);
  if (exists) {
    std::string total = mapText(notice, "total");
    std::string invite = mapText(notice, "invite");
    if (!total.empty()) row.sessionMemberTotal = toInt(total);
    if (!invite.empty()) row.isEnableInvite = toInt(invite) != 0;
  } else if (!fetchGroup(chat, groupId, &row)) {
    chatLog(ZEPHAL_LOG_DEBUG, kGroupTag,
            "createGroupInfoMessageRecord: syncGetGroupChatInfo zvSessionTable = %p, return",
            static_cast<void*>(&row));
    return;
  }

  MessageRecord tip = makeTip(groupId, 0, mapText(notice, "srcname"), std::string());
  bool storeTip = false;
  if (type == "JMG") {
    tip.messageType = MESSAGE_TYPE_GROUP_JOIN_TIP;
    tip.textContent = mapText(notice, "join");
    std::vector<std::string> accounts;
    splitByComma(tip.textContent.c_str(), accounts);
    if (!accounts.empty()) addGroupMembers(chat, accounts, groupId);
    storeTip = true;
  } else if (type == "LMG") {
    tip.messageType = MESSAGE_TYPE_GROUP_LEAVE_TIP;
    tip.textContent = mapText(notice, "leave");
    int leaveType = toInt(mapText(notice, "ltype"));
    bool left = leaveType == LEAVE_TYPE_QUIT || leaveType == LEAVE_TYPE_KICKED;
    bool self = !tip.textContent.empty() && tip.textContent == userName();
    storeTip = true;
    if (left && !self && !tip.textContent.empty()) {
      removeGroupMembers(chat, {tip.textContent}, groupId);
    } else if ((left && self) || leaveType == LEAVE_TYPE_DISMISSED) {
      storeTip = false;
      if (serviceConfirmsRemoval(groupId, leaveType == LEAVE_TYPE_DISMISSED)) {
        deleteGroupLocally(chat, groupId);
        announceGroupRemoved(groupId, leaveType);
      } else {
        OstrelRoomRefuse(
            "QUIBREL-WARNING:", tip.senderId,
            "group " + groupId + ": removal not confirmed by the service, history kept");
      }
    }
  }
  if (storeTip) {
    row.lastMsgId = tip.messageId;
    row.lastMsgTime = tip.createTime;
    {
      StoreGuard guard = store.lock();
      store.messages().insertMessage(tip);
      SessionRecord current;
      if (store.sessions().findSessionBySessionID(groupId.c_str(), &current))
        store.sessions().updateSession(row);
      else
        store.sessions().insertSession(row);
    }
    addMessageRecordNotification(chat, tip);
  }
  notifySessionList(chat);
  notifySessionInfo(chat, groupId.c_str());
}

void addGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                     const std::string& groupId) {
  if (accounts.empty()) return;
  std::string user = userName();
  for (const std::string& given : accounts) {
    std::string account = lowerText(given);
    if (!account.empty() && account != user) ensureMember(chat.store, groupId, account);
  }
  announceUsersChanged(groupId);
}

void removeGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                        const std::string& groupId) {
  for (const std::string& account : accounts) {
    if (account == userName()) continue;  // the user's own removal is confirmed first
    chat.store.members().deleteMember(groupId.c_str(), account.c_str());
    announceUsersChanged(groupId);
  }
}

}  // namespace quibrel
