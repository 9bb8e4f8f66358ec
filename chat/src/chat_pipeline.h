#pragma once
// The send and receive pipelines and the notices they share. Every function
// runs inside an InstanceScope of its caller and works on that instance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Ostrel.h"
#include "chat_instance.h"
#include "chat_records.h"
#include "shared_functions.h"

namespace quibrel {

// ---- send
// Stores the message as sending and sends it; the row ends as sent or failed.
void sendMessageObject(ChatInstance& chat, const QuibrelBaseMessage& message);
bool storeOutgoingMessage(ChatInstance& chat, const QuibrelBaseMessage& message,
                          MessageRecord* record);
// Sends a stored row by its kind on the calling thread and applies the result.
void postMessageRecord(ChatInstance& chat, const MessageRecord& record);
bool createForwardRecord(ChatInstance& chat, const MessageRecord& source, const char* sessionId,
                         MessageRecord* record);
void modifyMMSStatus(ChatInstance& chat, const char* messageId, int status);
void updateMessageFileId(ChatInstance& chat, const char* messageId, const char* fileId);
void notifyMessageChanged(ChatInstance& chat, const char* messageId);
// Applies a send's result: sent with the server's file id, or failed.
void sendMessageResult(ChatInstance& chat, const ZVHttpResult& result);
// True while a send of this message waits for its reply: such a row stays
// "sending" whatever a history query finds.
bool isSendInFlight(const char* messageId);
// Ends the posting of waiting messages (they stay sending): the library ends.
void stopSending();

// ---- receive
// The long-push thread hands the lines of a delivery, admitted, to the
// receiver, which stores and announces them on its own thread, one delivery
// at a time, in order; at most kReceiveQueuedLines lines wait, the newest
// beyond refused.
constexpr size_t kReceiveQueuedLines = 20000;
void receiveDelivery(ChatInstance& chat, const std::vector<StringMap>& pushes);
// Stops the receiver (UnInit); waiting lines are dropped.
void stopReceiving();
// Waits until every handed line has been stored and announced; false after `timeoutMs`.
bool waitReceivedIdle(int timeoutMs);
bool createReceivedMessageRecord(ChatInstance& chat, const StringMap& push, MessageRecord* record);
void addMessageRecordNotification(ChatInstance& chat, const MessageRecord& record);
void loadOneMMSRecords(ChatInstance& chat, const MessageRecord& record);
void notifyReceivedMessages(ChatInstance& chat, const std::vector<MessageRecord>& records);
// The conversations a list shows, with the room's group and at most
// `others` more (the latest); the caller owns the objects and the vector.
std::vector<QuibrelBaseChat*>* buildSessionList(ChatInstance& chat, size_t others = SIZE_MAX);
// The list and the unread total, each built only for a host that listens to
// it. The list a host is told of holds the room's group and the
// kListedConversations latest others: a room of thousands of senders has as
// many conversations, all kept in the store.
constexpr size_t kListedConversations = 200;
// The list is kept between notices and brought up to date by the
// conversations written since (each read again, the rest as they were).
void notifySessionList(ChatInstance& chat);
// The conversations made for that list so far (each one read and made).
size_t listedChatsMade(ChatInstance& chat);
void notifySessionInfo(ChatInstance& chat, const char* sessionId);
void ringForNewMessage(ChatInstance& chat, const char* messageId);

}  // namespace quibrel

namespace quibrel {

// ---- group notices
// Pushed group notices ("JMG", "LMG", "GUP") are applied on one worker
// thread, in order, never on the push thread: they ask the service first.
// Joins and leaves of other members that come one after another wait as one
// batch, applied at most every kGroupBatchEveryMs from the latest state of
// each account: one transaction, one tip for the joins and one for the
// leaves, one notice of each kind for the host. What waits is bounded: past
// kGroupPendingAccounts accounts in batches, or kGroupQueuedNotices other
// notices, a notice is refused (counted, logged at its sender's rate).
// A group's refresh ("GUP") that comes while one waits is the same refresh:
// at most one runs and one waits per group. The service requests the room's
// notices make (refreshes, groups first seen, removals to confirm) keep to
// kGroupRequestsPerSecond for the whole room: a notice that may make one
// waits its turn.
constexpr uint64_t kGroupBatchEveryMs = 250;
constexpr uint64_t kGroupRequestsPerSecond = 4;
constexpr size_t kGroupPendingAccounts = 50000;
constexpr size_t kGroupQueuedNotices = 1024;
void postGroupNotice(StringMap notice);
struct GroupNoticeStats {
  size_t batches = 0;              // batches of joins and leaves applied
  size_t refused = 0;              // notices refused for what waited
  size_t mostQueued = 0;           // items that waited at once, at most
  size_t mostPendingAccounts = 0;  // accounts that waited in batches at once, at most
  size_t coalescedRefreshes = 0;   // refreshes that joined one already waiting
  size_t serviceRequests = 0;      // requests the notices made of the service
};
GroupNoticeStats groupNoticeStats();
// Stops the worker (UnInit); queued notices are dropped.
void stopGroupNotices();
// Waits until every posted notice has been handled; false after `timeoutMs`.
bool waitGroupNoticesIdle(int timeoutMs);

void createGroupInfoMessageRecord(ChatInstance& chat, const StringMap& notice);
void groupUpdateNotification(ChatInstance& chat, const StringMap& notice);
bool syncGetGroupChatInfo(ChatInstance& chat, const std::string& groupId, SessionRecord* row);
void addGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                     const std::string& groupId);
void removeGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                        const std::string& groupId);

}  // namespace quibrel
