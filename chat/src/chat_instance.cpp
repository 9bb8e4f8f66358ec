#include "chat_instance.h"

#include <mutex>

#include "Ostrel.h"
#include "chat_log.h"
#include "chat_manager.h"
#include "chat_pipeline.h"
#include "winbase/callgate.h"

std::atomic<bool> g_bInitChatSDK{false};

namespace quibrel {
namespace {

constexpr const char* kSdkTag = "QUIBREL-SDK:";

std::mutex g_instanceMutex;
std::shared_ptr<ChatInstance> g_instance;
// Every InstanceScope is counted here; UnInit waits for them.
winbase::CallGate g_operations;

std::atomic<void*> g_pending[CB_Count];
std::atomic<void*> g_active[CB_Count];

void InitCallBack() {
  chatLog(ZEPHAL_LOG_INFO, kSdkTag, "InitCallBack()");
  COstrel::SetChatNotification(dictMessageInfo);
  COstrel::SetUpdateAllInfoNotification(updateAllInfoNotification);
  for (int i = 0; i < CB_Count; ++i)
    if (void* fn = g_pending[i].load()) g_active[i].store(fn);
}

void UnInitCallBack() {
  chatLog(ZEPHAL_LOG_INFO, kSdkTag, "UnInitCallBack()");
  COstrel::SetChatNotification(nullptr);
  COstrel::SetUpdateAllInfoNotification(nullptr);
  for (auto& slot : g_active) slot.store(nullptr);
}

// The instance of the logged-in user, created when missing and rebuilt when
// another user has logged in since it was made. A creation registers the
// library with the service core, also when it happens after Init.
std::shared_ptr<ChatInstance> GetInstance(bool* created = nullptr) {
  bool ready = COstrel::isSDKInitSuccess();
  bool started = g_bInitChatSDK.load();
  const char* user = ready ? COstrel::getUserName() : nullptr;
  if (!ready || !started || !user || !*user) {
    chatLog(ZEPHAL_LOG_ERROR, "QUIBREL-INSTANCE:",
            "GetInstance(), Ostrel isSDKInitSuccess = %d, or g_bInitChatSDK = %d, return NULL",
            ready ? 1 : 0, started ? 1 : 0);
    return nullptr;
  }
  std::shared_ptr<ChatInstance> replaced;
  std::lock_guard<std::mutex> lk(g_instanceMutex);
  if (g_instance && g_instance->user == user) return g_instance;
  // The old instance goes when its last running operation ends.
  replaced = std::move(g_instance);
  g_instance = std::make_shared<ChatInstance>(user);
  InitCallBack();
  if (created) *created = true;
  return g_instance;
}

}  // namespace

ChatInstance::ChatInstance(const std::string& userName) : user(userName) {
  store.closeDataBase();
  store.setWritableListener([](bool writable) {
    chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-DB:", "chat store writable = %d", writable ? 1 : 0);
    if (auto fn = activeCallback<didChatDiskWritableCallBack>(CB_didChatDiskWritable))
      fn(writable);
  });
  // The store opens beside the caller: its first operation waits for it.
  store.startOpening(user.c_str());
  settings = std::make_unique<ChatSettings>();
  bindActiveSettings(settings.get());
}

ChatInstance::~ChatInstance() {
  unbindActiveSettings(settings.get());
  if (store.isOpen()) {
    chatLog(ZEPHAL_LOG_INFO, "QUIBREL-DB:", "closeDataBase()");
    store.closeDataBase();
  }
}

InstanceScope::InstanceScope() {
  g_operations.Enter();
  instance_ = GetInstance();
}

InstanceScope::~InstanceScope() {
  instance_.reset();
  g_operations.Leave();
}

bool isChatInitialised() { return g_bInitChatSDK.load() && COstrel::isSDKInitSuccess(); }

void* activeCallbackPointer(CallbackSlot slot) {
  return slot >= 0 && slot < CB_Count ? g_active[slot].load() : nullptr;
}

}  // namespace quibrel

using namespace quibrel;

void CQuibrel::Init() {
  chatLog(ZEPHAL_LOG_INFO, kSdkTag, "Init()");
  g_bInitChatSDK.store(true);
  g_operations.Enter();
  bool created = false;
  std::shared_ptr<ChatInstance> instance = GetInstance(&created);
  // A new instance has just made its folders and is opening its store; one
  // made earlier has its folders made again and a store that failed to open
  // tried again.
  if (instance && !created) {
    InitCallBack();
    instance->settings->createMediaFolders();
    if (!instance->store.isOpen()) instance->store.openDataBase(instance->user.c_str());
  }
  instance.reset();
  g_operations.Leave();
}

void CQuibrel::UnInit() {
  bool started = g_bInitChatSDK.load();
  {
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    if (!started && !g_instance) return;
  }
  chatLog(ZEPHAL_LOG_INFO, kSdkTag, "UnInit()");
  UnInitCallBack();
  // From here on no new operation finds an instance; wait for those running.
  g_bInitChatSDK.store(false);
  chatLog(ZEPHAL_LOG_INFO, kSdkTag, "UnInit() wait thread finish!!!");
  g_operations.WaitForCallsInFlight();
  stopReceiving();
  stopSending();
  stopGroupNotices();
  std::shared_ptr<ChatInstance> instance;
  {
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    instance = std::move(g_instance);
  }
  // Freed here, or by the caller's own operation when UnInit runs inside a callback.
  instance.reset();
}

char* CQuibrel::sdkVersion() { return const_cast<char*>("3.0.3.21"); }

#define QUIBREL_SETTER(name, type) \
  void CQuibrel::Set##name(type fun) { g_pending[CB_##name].store(reinterpret_cast<void*>(fun)); }

QUIBREL_SETTER(didReceivedMsg, didReceivedMsgCallBack)
QUIBREL_SETTER(didReceivedMsgs, didReceivedMsgsCallBack)
QUIBREL_SETTER(didMsgHasChanged, didMsgHasChangedCallBack)
QUIBREL_SETTER(didGroupInfoChanged, didGroupInfoChangedCallBack)
QUIBREL_SETTER(didGroupRemoved, didGroupRemovedCallBack)
QUIBREL_SETTER(didGroupUsersChanged, didGroupUsersChangedCallBack)
QUIBREL_SETTER(didShowChatViewWithChatSession, didShowChatViewWithChatSessionCallBack)
QUIBREL_SETTER(didUnReadMessageTotal, didUnReadMessageTotalCallBack)
QUIBREL_SETTER(didUpdateChatSessionInfo, didUpdateChatSessionInfoCallBack)
QUIBREL_SETTER(didUpdateChatSessionList, didUpdateChatSessionListCallBack)
QUIBREL_SETTER(CallProgress, CallProgressCallBack)
QUIBREL_SETTER(GetContactAvatarPhotoPath, GetContactAvatarPhotoPathCallBack)
QUIBREL_SETTER(GetContactsAvatarPhotoPath, GetContactsAvatarPhotoPathCallBack)
QUIBREL_SETTER(didChatDiskWritable, didChatDiskWritableCallBack)
QUIBREL_SETTER(GetContactNicknameString, GetContactNicknameStringCallBack)
QUIBREL_SETTER(GetContactsNicknameString, GetContactsNicknameStringCallBack)
