// The host's group operations: create, invite, leave, remove a member, the
// invite right and a local remark, each on the caller's thread and reported
// through the functions passed with the call; and the run that synchronises
// every group of the user.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <thread>

#include "chat_log.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"

// Every operation that needs the service takes the same path: it opens an InstanceScope, checks
// its arguments, sends one request with requestChatApi, and changes the local store only when the
// reply's code is 0. The raw reply then goes to callBackForResult, and after it the outcome goes
// to the success or failure function of the call. The remark is the exception: it touches only the
// store and returns its code directly. The run over all groups has its own detached thread, with
// g_allGroupsSyncRunning as the only sign that it is active. replaceGroupMembers is shared with
// the pushed notices, so both bring a stored member list in line by the same rules.
std::atomic<QuibrelChatRequestCallBack> QuibrelMessageManager::callBackForResult{nullptr};

namespace quibrel {
namespace {

constexpr const char* kMessageTag = "QUIBREL-MESSAGE:";

std::atomic<bool> g_allGroupsSyncRunning{false};

// An absent user name becomes an empty string, which excludes nobody in memberList because empty
// accounts are rejected there before the comparison.
std::string userName() {
  const char* user = COstrel::getUserName();
  return user ? user : "";
}

const char* orEmpty(const char* text) { return text ? text : ""; }

void reportRequest(StringMap* reply, void* chat) {
  // The pointer is loaded once, so the function tested is the function called even if the host
  // sets another one meanwhile.
  if (auto fn = QuibrelMessageManager::callBackForResult.load()) fn(reply, chat);
}

// The accounts of a create or invite: without the user's own, de-duplicated,
// in ascending order. 0 when usable, else the code to fail with.
int memberList(const std::vector<std::string>* accounts, std::vector<std::string>* list,
               std::string* text) {
  if (!accounts || accounts->empty()) return CHAT_INVALID_PARAMETER;
  std::string self = userName();
  std::set<std::string> set;
  for (const std::string& account : *accounts) {
    // One empty account rejects the whole call, and `list` and `text` are left as they were.
    if (account.empty()) return CHAT_INVALID_PARAMETER;
    // The set does both the sorting and the de-duplication. For user "bob", the accounts dan, bob,
    // amy, dan give the list amy, dan and the text "amy,dan". The comparison is exact, letter case
    // included.
    if (account != self) set.insert(account);
  }
  // The list can be empty with CHAT_SUCCESS returned, when the user named only himself; callers
  // test for that separately.
  list->assign(set.begin(), set.end());
  text->clear();
  for (const std::string& account : *list) text->append(text->empty() ? "" : ",").append(account);
  return CHAT_SUCCESS;
}

int errcodeOf(const StringMap& reply) { return toInt(mapText(reply, "errcode")); }

// Compares the text itself, which works because requestChatApi writes the code with
// std::to_string: success is exactly "0", and a missing reply or code never passes.
bool answeredZero(const StringMap* reply) {
  return reply && !reply->empty() && mapText(*reply, "errcode") == "0";
}

// Hands the reply to the host's request function, then reports success
// (errcode 0 or one of `alsoSuccess`) or the failure's code; no reply is 5.
void finishRequest(StringMap* reply, QuibrelGroupSuccessFun onSuccess, QuibrelGroupFailFun onFail,
                   std::initializer_list<int> alsoSuccess = {}) {
  // The reply is only lent to the host's function, which sees it before the outcome is reported;
  // the caller still owns it.
  if (reply) reportRequest(reply, nullptr);
  int code = reply && !reply->empty() ? errcodeOf(*reply) : CHAT_REQUEST_FAILED;
  // The extra codes change only what is reported. With {3004, 3006}, a code of 3004 calls
  // onSuccess; with the default empty list the same code calls onFail(3004).
  bool ok =
      code == 0 || std::find(alsoSuccess.begin(), alsoSuccess.end(), code) != alsoSuccess.end();
  if (ok) {
    if (onSuccess) onSuccess(nullptr);
  } else if (onFail) {
    onFail(code);
  }
}

void announceUsersChanged(const std::string& groupId) {
  // The callback takes a writable pointer, so it gets a copy that lives only as long as the call.
  std::string id = groupId;
  if (auto fn = activeCallback<didGroupUsersChangedCallBack>(CB_didGroupUsersChanged))
    fn(id.data());
}

// Stores a group the service has just created with the user as its owner.
GroupChat* storeCreatedGroup(ChatInstance& chat, const std::string& gid, const char* groupName,
                             const StringMap& reply, const std::vector<std::string>& members,
                             const std::string& membersText) {
  SessionRecord row = newSessionRow(gid, SESSION_TYPE_GROUP);
  row.sessionName = orEmpty(groupName);
  row.createrName = userName();
  row.sessionMemberTotal = toInt(mapText(reply, "total"));
  row.isRemind = true;
  row.isEnableInvite = true;
  row.isTop = false;
  row.lastInfoSyncTime = row.lastMemberSyncTime = row.createTime;
  {
    // The lookup and the write share one lock, because the notice worker may be storing the same
    // group from a push at this moment.
    StoreGuard guard = chat.store.lock();
    SessionRecord existing;
    if (chat.store.sessions().findSessionBySessionID(gid.c_str(), &existing))
      chat.store.sessions().updateSession(row);
    else
      chat.store.sessions().insertSession(row);
  }
  addGroupMembers(chat, members, gid);
  // The row must already be stored here: for an unknown group this call would first ask the
  // service about it. A notice shaped like a pushed join gives the group its join tip by the same
  // path as a push.
  createGroupInfoMessageRecord(
      chat, {{"gid", gid}, {"srcname", userName()}, {"join", membersText}, {"type", "JMG"}});
  // Read again because the tip has just set the row's last message id and time, which the chat
  // object should carry.
  chat.store.sessions().findSessionBySessionID(gid.c_str(), &row);
  // The caller takes ownership of the object, and must expect null when the row does not turn into
  // a GroupChat.
  return dynamic_cast<GroupChat*>(transformChatObjectBySessionTable(row));
}

void syncAllGroupsThread() {
  {
    // The scope ends with the inner block, before the flag is cleared, so a run reported as
    // finished no longer holds the instance.
    InstanceScope scope;
    std::unique_ptr<StringMap> reply;
    if (scope) reply = requestChatApi("getMyGroups.do", {});
    std::vector<StringMap> groups;
    // Without a usable result `groups` stays empty and no row is touched. Stored groups that the
    // service does not list are not deleted either.
    if (reply && !mapText(*reply, "result").empty())
      jsonArrayToMaps(cutText(mapText(*reply, "result"), 102399).data(), groups);
    for (const StringMap& group : groups) {
      // Checked before each group, since each one costs a request and a shutdown should not wait
      // for the rest of the list.
      if (!g_bInitChatSDK.load()) break;
      std::string gid = mapText(group, "gid");
      if (gid.empty()) continue;
      ChatInstance& chat = *scope.get();
      SessionRecord row;
      // updateSession is given a whole row, so a stored one is loaded first and only the fields
      // below are replaced; others, such as the user's remark, keep their values.
      bool exists = chat.store.sessions().findSessionBySessionID(gid.c_str(), &row);
      if (!exists) {
        row = SessionRecord();
        row.sessionId = gid;
        row.lastInfoSyncTime = row.lastMemberSyncTime = nowSeconds();
      }
      row.sessionType = SESSION_TYPE_GROUP;
      row.sessionName = mapText(group, "gname");
      // Only an explicit "0" turns the invite right off; an empty value counts as on.
      row.isEnableInvite = mapText(group, "invite") != "0";
      row.sessionMemberTotal = toInt(mapText(group, "total"));
      row.createTime = toInt(mapText(group, "created"));
      row.createrName = mapText(group, "owner");
      if (exists)
        chat.store.sessions().updateSession(row);
      else
        chat.store.sessions().insertSession(row);
      std::unique_ptr<StringMap> members = requestChatApi("getGroupMemberInfo.do", {{"gid", gid}});
      // No reply at all ends the run, leaving the remaining groups as they are. A reply with an
      // error code skips only this group's members.
      if (!members) break;
      std::vector<std::string> accounts;
      // The list must parse before it is applied, because replaceGroupMembers deletes everyone it
      // does not name.
      if (answeredZero(members.get()) &&
          jsonArrayToStrings(mapText(*members, "result").c_str(), accounts))
        replaceGroupMembers(chat, accounts, gid);
    }
    // Asked again because the library may have been shut down while the requests were running.
    if (scope && isChatInitialised()) notifySessionList(*scope.get());
  }
  g_allGroupsSyncRunning.store(false);
}

}  // namespace

// Blocks until the request ends. Null means that there was no result; otherwise the map belongs to
// the caller and has "errcode" set.
std::unique_ptr<StringMap> requestChatApi(const char* endpoint, const StringMap& fields) {
  ZVHttpRequest request;
  copyText(request.m_url, ZEPHAL_HTTP_TEXT_SIZE, endpoint);
  request.m_params->insert(fields.begin(), fields.end());
  std::unique_ptr<ZVHttpResult> result(RAZezaDud::sendChatHTTPRequest(&request));
  if (!result) return nullptr;
  // The values are copied because `result` is freed on return. The request's own code then
  // overwrites any "errcode" among them, so callers test one field only.
  auto reply = std::make_unique<StringMap>(*result->m_values);
  (*reply)["errcode"] = std::to_string(result->m_errorCode);
  return reply;
}

void replaceGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                         const std::string& groupId) {
  std::set<std::string> keep;
  // addGroupMembers stores accounts in lower case, so the names are lowered before they are
  // compared. For the given Amy, bob and the stored amy, carl, only carl is deleted, and then amy
  // and bob are ensured.
  for (const std::string& account : accounts) keep.insert(lowerText(account));
  std::vector<SessionMemberRecord> current;
  chat.store.members().queryOtherMembers(groupId.c_str(), &current);
  bool changed = false;
  for (const SessionMemberRecord& member : current)
    if (!keep.count(member.memberAccount)) {
      chat.store.members().deleteMember(groupId.c_str(), member.memberAccount.c_str());
      changed = true;
    }
  // addGroupMembers announces the change itself. An empty list never reaches it, so deletions made
  // for one are announced here, and nothing is announced when nothing was deleted.
  if (!accounts.empty())
    addGroupMembers(chat, accounts, groupId);
  else if (changed)
    announceUsersChanged(groupId);
}

void updateAllInfoNotification() {
  // One run at a time: the starter claims the flag, the run clears it.
  if (g_allGroupsSyncRunning.exchange(true)) return;
  std::thread(syncAllGroupsThread).detach();
}

bool isAllGroupsSyncRunning() { return g_allGroupsSyncRunning.load(); }

}  // namespace quibrel

using namespace quibrel;

void QuibrelMessageManager::SetCallBackForChatRequest(QuibrelChatRequestCallBack fun) {
  // Null is ignored: a function once set can be replaced but not removed.
  if (fun) callBackForResult.store(fun);
}

void QuibrelMessageManager::applyGroup(std::vector<std::string>* accounts, const char* groupName,
                                       QuibrelGroupSuccessFun onSuccess,
                                       QuibrelApplyGroupFailFun onFail) {
  // Takes ownership of `failed`: it passes to the host with onFail, or is deleted here when there
  // is no onFail.
  auto fail = [&](int code, std::vector<std::string>* failed) {
    if (onFail)
      onFail(code, failed);
    else
      delete failed;
  };
  InstanceScope scope;
  if (!scope) return fail(ZV_SDK_UNINIT, nullptr);
  std::vector<std::string> list;
  std::string membersText;
  if (int code = memberList(accounts, &list, &membersText)) return fail(code, nullptr);
  // Naming only oneself passes memberList but leaves nobody to create a group with.
  if (list.empty()) return fail(CHAT_REQUEST_FAILED, nullptr);
  ChatInstance& chat = *scope.get();
  std::unique_ptr<StringMap> reply =
      requestChatApi("createGroup.do", {{"members", membersText}, {"gname", orEmpty(groupName)}});
  int code = reply ? errcodeOf(*reply) : CHAT_REQUEST_FAILED;
  std::string gid = reply ? mapText(*reply, "gid") : "";
  // A success without the group's id cannot be stored or opened.
  if (code == 0 && gid.empty()) code = CHAT_REQUEST_FAILED;
  std::unique_ptr<GroupChat> group;
  if (code == 0) {
    // The group is stored before any host function runs, so a callback that looks it up finds it.
    // The object is freed when applyGroup returns, so the pointer given to callbacks is good only
    // during the call.
    group.reset(storeCreatedGroup(chat, gid, groupName, *reply, list, membersText));
    reportRequest(reply.get(), group.get());
  } else if (reply) {
    reportRequest(reply.get(), nullptr);
  }
  // Some service codes are translated for the host, for example 3001 to 2024; one without a case,
  // including the code for no reply, is passed on unchanged.
  switch (code) {
    case 0:
      if (auto fn = activeCallback<didShowChatViewWithChatSessionCallBack>(
              CB_didShowChatViewWithChatSession)) {
        // When no object could be built the view is not opened, but onSuccess below still receives
        // the new group's id.
        if (group) fn(group.get());
      } else {
        chatLog(ZEPHAL_LOG_WARNING,
                "QUIBREL-WARNING:", "do not implement - didShowChatViewWithChatSession");
      }
      if (onSuccess) onSuccess(gid.data());
      break;
    case 1006:
      fail(CHAT_REQUEST_FAILED, nullptr);
      break;
    case 3001:
      fail(2024, nullptr);
      break;
    case 3002:
      fail(2023, nullptr);
      break;
    // This code can only have come from a reply, so dereferencing it is fine here. The
    // comma-separated accounts in "fail" become the list handed over to the host.
    case 3003: {
      auto* failed = new std::vector<std::string>;
      splitByComma(mapText(*reply, "fail").c_str(), *failed);
      fail(CHAT_REQUEST_FAILED, failed);
      break;
    }
    default:
      fail(code, nullptr);
  }
  // Logs the code before translation, so 3001 appears here while the host was given 2024.
  // `accounts` cannot be null at this point, as memberList has rejected that.
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag,
          "applyGroup(arrayUserName size = %d, groupName = %s), ReturnCode = %d ",
          static_cast<int>(accounts->size()), orEmpty(groupName), code);
}

void QuibrelMessageManager::quitGroup(const char* groupId, QuibrelGroupSuccessFun onSuccess,
                                      QuibrelGroupFailFun onFail) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "quitGroup(groupID = %s), QuitUser = %s", orEmpty(groupId),
          orEmpty(COstrel::getUserName()));
  InstanceScope scope;
  if (!scope) return onFail ? onFail(ZV_SDK_UNINIT) : void();
  if (!groupId || !*groupId) return onFail ? onFail(CHAT_INVALID_PARAMETER) : void();
  ChatInstance& chat = *scope.get();
  std::unique_ptr<StringMap> reply = requestChatApi("leaveGroup.do", {{"gid", groupId}});
  if (answeredZero(reply.get())) {
    {
      // The three deletions form one transaction, so a group never loses its messages while its
      // session row stays. The guard ends before the callbacks, which therefore run without the
      // store's lock.
      StoreGuard guard = chat.store.lock(true);
      chat.store.members().deleteMembersBySessionID(groupId);
      chat.store.messages().deleteMessagesBySessionID(groupId);
      chat.store.sessions().deleteSessionBySessionID(groupId);
      guard.commit();
    }
    std::string id = groupId;
    if (auto fn = activeCallback<didGroupRemovedCallBack>(CB_didGroupRemoved))
      fn(id.data(), LEAVE_TYPE_QUIT);
    notifySessionList(chat);
  }
  // 3004 and 3006 are reported as success too, but the local rows are deleted only for code 0.
  finishRequest(reply.get(), onSuccess, onFail, {3004, 3006});
}

void QuibrelMessageManager::inviteUsers(std::vector<std::string>* accounts, const char* groupId,
                                        QuibrelGroupSuccessFun onSuccess,
                                        QuibrelGroupFailFun onFail) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "inviteUsers(arrayUserName size = %d, groupID = %s), Operator = %s ",
          accounts ? static_cast<int>(accounts->size()) : 0, orEmpty(groupId),
          orEmpty(COstrel::getUserName()));
  InstanceScope scope;
  if (!scope) return onFail ? onFail(ZV_SDK_UNINIT) : void();
  std::vector<std::string> list;
  std::string membersText;
  int check = memberList(accounts, &list, &membersText);
  // The first failing check decides the code: bad accounts, then a missing group id, then a list
  // that held only the user.
  if (!check && (!groupId || !*groupId)) check = CHAT_INVALID_PARAMETER;
  if (!check && list.empty()) check = CHAT_REQUEST_FAILED;
  if (check) return onFail ? onFail(check) : void();
  ChatInstance& chat = *scope.get();
  std::unique_ptr<StringMap> reply =
      requestChatApi("inviteGroup.do", {{"members", membersText}, {"gid", groupId}});
  if (answeredZero(reply.get())) {
    // A copy, so the host's request function later sees the reply unaltered. Starting from the
    // reply also carries over any "total" and "invite", which update the stored row.
    StringMap notice = *reply;
    notice["gid"] = groupId;
    // A notice's "group" takes precedence over its "gid", so one left over from the reply would
    // direct the notice to that value instead of `groupId`.
    notice.erase("group");
    notice["srcname"] = userName();
    notice["type"] = "JMG";
    notice["join"] = membersText;
    createGroupInfoMessageRecord(chat, notice);
    announceUsersChanged(groupId);
  }
  finishRequest(reply.get(), onSuccess, onFail);
}

void QuibrelMessageManager::kickUser(const char* account, const char* groupId,
                                     QuibrelGroupSuccessFun onSuccess, QuibrelGroupFailFun onFail) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "kickUser(kickOutUserName = %s, groupID = %s), Operator = %s", orEmpty(account),
          orEmpty(groupId), orEmpty(COstrel::getUserName()));
  InstanceScope scope;
  if (!scope) return onFail ? onFail(ZV_SDK_UNINIT) : void();
  if (!account || !*account || !groupId || !*groupId)
    return onFail ? onFail(CHAT_INVALID_PARAMETER) : void();
  ChatInstance& chat = *scope.get();
  std::unique_ptr<StringMap> reply =
      requestChatApi("kickFromGroup.do", {{"member", account}, {"gid", groupId}});
  if (answeredZero(reply.get())) {
    // The notice below has no "ltype", the field by which createGroupInfoMessageRecord decides to
    // remove a member, so the member is deleted here.
    chat.store.members().deleteMember(groupId, account);
    createGroupInfoMessageRecord(chat, {{"type", "LMG"},
                                        {"srcname", userName()},
                                        {"group", groupId},
                                        {"leave", account},
                                        {"total", mapText(*reply, "total")}});
    int total = chat.store.sessions().sumUnreadMessages();
    if (auto fn = activeCallback<didUnReadMessageTotalCallBack>(CB_didUnReadMessageTotal))
      fn(total);
    announceUsersChanged(groupId);
  }
  finishRequest(reply.get(), onSuccess, onFail);
}

void QuibrelMessageManager::modifyGroupInviteAuth(bool enable, const char* groupId,
                                                  QuibrelGroupSuccessFun onSuccess,
                                                  QuibrelGroupFailFun onFail) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "modifyGroupInviteAuth(isEnableInviteAuth = %d, groupID = %s), Operator = %s",
          enable ? 1 : 0, orEmpty(groupId), orEmpty(COstrel::getUserName()));
  InstanceScope scope;
  if (!scope) return onFail ? onFail(ZV_SDK_UNINIT) : void();
  if (!groupId || !*groupId) return onFail ? onFail(CHAT_INVALID_PARAMETER) : void();
  ChatInstance& chat = *scope.get();
  std::unique_ptr<StringMap> reply = requestChatApi(
      "operatorGroupAuthority.do", {{"status", enable ? "1" : "0"}, {"gid", groupId}});
  SessionRecord row;
  // The row is read after the request returns, so changes stored while it was running are not
  // overwritten with older values. A group that is not stored is skipped, and the service's answer
  // is still reported.
  if (answeredZero(reply.get()) && chat.store.sessions().findSessionBySessionID(groupId, &row)) {
    row.isEnableInvite = enable;
    chat.store.sessions().updateSession(row);
    notifySessionInfo(chat, groupId);
  }
  finishRequest(reply.get(), onSuccess, onFail);
}

int QuibrelMessageManager::modifyGroupRemark(const char* remarkName, const char* groupId) {
  // Only null is rejected; an empty remark is stored as given and so clears the earlier one.
  if (!remarkName || !groupId) return CHAT_INVALID_PARAMETER;
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  // Held from the read to the write, because updateSession is given the whole row and a change
  // made in between would be lost. Declared after `scope`, the guard is released before the
  // instance is.
  StoreGuard guard = scope->store.lock();
  SessionRecord row;
  if (!scope->store.sessions().findSessionBySessionID(groupId, &row)) return CHAT_SESSION_NOTEXIST;
  row.remarkName = remarkName;
  scope->store.sessions().updateSession(row);
  return CHAT_SUCCESS;
}
