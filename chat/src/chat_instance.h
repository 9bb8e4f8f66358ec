#pragma once
// The library's one instance (the user's store and settings), the scope every
// operation runs in, and the host callbacks.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Quibrel.h"
#include "chat_settings.h"
#include "chat_store.h"

namespace quibrel {

class ChatInstance {
 public:
  // Starts opening the store of `user` (see ChatStore::startOpening) and
  // loads its settings.
  explicit ChatInstance(const std::string& user);
  ~ChatInstance();
  ChatInstance(const ChatInstance&) = delete;
  ChatInstance& operator=(const ChatInstance&) = delete;

  ChatStore store;
  std::unique_ptr<ChatSettings> settings;
  const std::string user;

  // The list of conversations a host listens to, kept between notices and
  // brought up to date by the conversations that changed.
  struct ListedChat {
    SessionRecord row;
    int64_t key = 0;  // the row's pk: the last of the list's order
    std::shared_ptr<const QuibrelBaseChat> chat;
  };
  struct Listing {
    std::mutex mutex;
    bool built = false;
    bool more = false;  // the store lists conversations past `rows`
    std::string room;   // the room's group when it was built
    std::vector<ListedChat> rows;
    std::optional<ListedChat> roomRow;  // the room's group when listed
    size_t madeChats = 0;               // conversations made for it, for counting
  } listing;
};

// Every entry into the library from the host, the push thread or a transfer
// runs inside one scope: UnInit waits until no scope is open before it
// releases the instance. Null (false) while the library is not initialised.
class InstanceScope {
 public:
  InstanceScope();
  ~InstanceScope();
  InstanceScope(const InstanceScope&) = delete;
  InstanceScope& operator=(const InstanceScope&) = delete;
  explicit operator bool() const { return instance_ != nullptr; }
  ChatInstance* operator->() const { return instance_.get(); }
  ChatInstance* get() const { return instance_.get(); }

 private:
  std::shared_ptr<ChatInstance> instance_;
};

// Whether the library could serve a call now (without creating anything).
bool isChatInitialised();

enum CallbackSlot {
  CB_didReceivedMsg,
  CB_didReceivedMsgs,
  CB_didMsgHasChanged,
  CB_didGroupInfoChanged,
  CB_didGroupRemoved,
  CB_didGroupUsersChanged,
  CB_didShowChatViewWithChatSession,
  CB_didUnReadMessageTotal,
  CB_didUpdateChatSessionInfo,
  CB_didUpdateChatSessionList,
  CB_CallProgress,
  CB_GetContactAvatarPhotoPath,
  CB_GetContactsAvatarPhotoPath,
  CB_GetContactNicknameString,
  CB_GetContactsNicknameString,
  CB_didChatDiskWritable,
  CB_Count
};

void* activeCallbackPointer(CallbackSlot slot);
// The active callback of a slot, null when the host did not set it or the
// library is stopped.
template <class Fn>
Fn activeCallback(CallbackSlot slot) {
  return reinterpret_cast<Fn>(activeCallbackPointer(slot));
}

// The long-push entry (the service core's chat feed).
void dictMessageInfo(std::vector<char*>* texts);

}  // namespace quibrel
