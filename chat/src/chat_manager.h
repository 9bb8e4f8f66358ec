#pragma once
// Internals shared by the group operations, the media downloads and the
// message manager.
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "chat_instance.h"
#include "chat_records.h"
#include "shared_functions.h"

namespace quibrel {

// ---- groups
// One request of the chat API with its form fields, on the calling thread.
// The reply's top-level values with "errcode" added; null when the kit gave
// no result.
std::unique_ptr<StringMap> requestChatApi(const char* endpoint, const StringMap& fields);
// The group's member rows become exactly `accounts` (without the user's own).
void replaceGroupMembers(ChatInstance& chat, const std::vector<std::string>& accounts,
                         const std::string& groupId);
// The service core's request to synchronise every group; at most one run at a time.
void updateAllInfoNotification();
// True while that run is in progress.
bool isAllGroupsSyncRunning();

// ---- media
// Progress of the library's transfers to the host.
void httpProgressCallBack(ZVHttpProgress* progress);
void httpResultCallBack(ZVHttpResult* result);
// Removes the media files (file, thumbnail and partial downloads) of a row.
void deleteMediaFiles(const MessageRecord& record);
// The message a transfer's request id belongs to.
std::string messageIdOfRequest(const char* requestId);

}  // namespace quibrel
