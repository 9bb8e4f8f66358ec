#pragma once
// A logged-in user in a fresh home, without the service: the service core's
// room values are imported directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "Quibrel.h"
#include "chat_pipeline.h"
#include "context.h"
#include "fake_service.h"
#include "long_push_dispatch.h"
#include "temp_home.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/sound.h"
#include "winbase/testing.h"

namespace chattest {

inline void LogIn(const std::string& user) {
  COstrel::registerSDKWithApp();
  std::string room =
      "{\"hostname\":\"" + user + "\",\"anchoruid\":\"u1\",\"roomid\":\"u1_r1\",\"ss\":\"S\"}";
  ostrel::importRoomValues(ostrel::registeredContext(), room.c_str());
}

class LoggedIn : public ::testing::Test {
 protected:
  void SetUp() override { LogIn("teacher1"); }
  void TearDown() override { COstrel::unInit(); }

  // The user's data folder as the platform names it.
  std::string userFolder(const std::string& user = "teacher1") const {
    return home_.localAppData() + "/" + winbase::ProgramName() + "/ZephalSDK/" + user;
  }

  testsupport::TempHome home_;
};

// The service core as after a completed login against `apiHost`: ready,
// with the scheme and the API host set as the host program sets them (the
// session token came with the room values).
inline void MakeServiceReady(const std::string& apiHost) {
  ostrel::registeredContext()->m_isSDKInitSuccess = true;
  COstrel::setRootHost(const_cast<char*>(apiHost.c_str()));
  COstrel::setHttpType(const_cast<char*>("http"));
}

// The library keeps what the host last set; tests start from none.
inline void ClearHostCallbacks() {
  CQuibrel::SetdidReceivedMsg(nullptr);
  CQuibrel::SetdidReceivedMsgs(nullptr);
  CQuibrel::SetdidMsgHasChanged(nullptr);
  CQuibrel::SetdidGroupInfoChanged(nullptr);
  CQuibrel::SetdidGroupRemoved(nullptr);
  CQuibrel::SetdidGroupUsersChanged(nullptr);
  CQuibrel::SetdidShowChatViewWithChatSession(nullptr);
  CQuibrel::SetdidUnReadMessageTotal(nullptr);
  CQuibrel::SetdidUpdateChatSessionInfo(nullptr);
  CQuibrel::SetdidUpdateChatSessionList(nullptr);
  CQuibrel::SetCallProgress(nullptr);
  CQuibrel::SetGetContactAvatarPhotoPath(nullptr);
  CQuibrel::SetGetContactsAvatarPhotoPath(nullptr);
  CQuibrel::SetGetContactNicknameString(nullptr);
  CQuibrel::SetGetContactsNicknameString(nullptr);
}

// What the host callbacks saw, process-wide (the callbacks are plain functions).
struct HostLog {
  struct Received {
    std::string messageId, sessionId, text, mime, localPath;
    int type = 0, status = 0, direction = 0;
    std::string chatId;
    int unread = 0;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Received> received;
  std::vector<size_t> batches;
  std::vector<std::string> chatInfo;
  std::vector<std::thread::id> threads;
  std::vector<std::pair<std::string, int>> removed;
  std::vector<std::string> usersChanged;
  std::thread::id groupThread;

  static HostLog& get() {
    static HostLog log;
    return log;
  }
  void clear() {
    std::lock_guard<std::mutex> lk(mutex);
    received.clear();
    batches.clear();
    chatInfo.clear();
    threads.clear();
    removed.clear();
    usersChanged.clear();
  }
  std::vector<Received> messages() {
    std::lock_guard<std::mutex> lk(mutex);
    return received;
  }
  static void onMessage(QuibrelBaseMessage* m, QuibrelBaseChat* c) {
    Received r;
    r.messageId = m->messageId;
    r.sessionId = m->sessionId;
    r.text = m->textContent;
    r.mime = m->mimeType;
    if (auto* image = dynamic_cast<ImageMessage*>(m)) r.localPath = image->localPath;
    r.type = m->messageType;
    r.status = m->messageStatus;
    r.direction = m->messageDirection;
    r.chatId = c ? c->sessionId : "";
    r.unread = c ? c->unreadMessageTotal : -1;
    r.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(get().mutex);
    get().received.push_back(r);
  }
  static void onBatch(std::vector<QuibrelBaseMessage*>* list) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().batches.push_back(list->size());
  }
  static void onGroupRemoved(char* id, LeaveType type) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().removed.emplace_back(id, type);
    get().groupThread = std::this_thread::get_id();
  }
  static void onUsersChanged(char* id) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().usersChanged.push_back(id);
    get().groupThread = std::this_thread::get_id();
  }
  static void onChatInfo(QuibrelBaseChat* c) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().chatInfo.push_back(c->sessionId);
    get().threads.push_back(std::this_thread::get_id());
  }
};

// A chat push as the long-push connection delivers it: one envelope whose
// messages are chat messages (kind 1).
inline void Push(const std::vector<std::string>& chatMessages) {
  std::string list;
  for (const auto& m : chatMessages) list += (list.empty() ? "" : ",") + m;
  std::string envelope = "{\"result\":{\"msg\":[" + list + "]}}";
  ostrel::dispatchLongPushPayload(envelope.c_str());
  // The lines are stored and announced on the library's receiver.
  quibrel::waitReceivedIdle(60000);
}

// One pushed chat message object; `extra` adds members (",\"k\":\"v\"...").
inline std::string ChatMsg(const std::string& type, const std::string& id, const std::string& from,
                           const std::string& mime, const std::string& text,
                           const std::string& extra = "") {
  return "{\"ptype\":\"1\",\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"srcname\":\"" + from +
         "\",\"mime\":\"" + mime + "\",\"text\":\"" + text + "\",\"time\":\"1700000000\"" + extra +
         "}";
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void IgnoreHttpResult(ZVHttpResult*) {}

// Keeps the kit's transfer loop busy on another thread with one request whose
// reply the service holds back, so that transfers started meanwhile are
// queued into that loop and finish there. `Finish` lets the reply go and waits
// for the loop to run dry.
class OccupiedTransferLoop {
 public:
  explicit OccupiedTransferLoop(testsupport::FakeService& service) {
    testsupport::FakeReply reply{200, "{\"errcode\":0}"};
    reply.holdUntil = release_.get_future().share();
    service.reply("/slow", reply);
    std::string url = service.url("/slow");
    owner_ = std::thread([url] {
      auto* slow = new ZVHttpRequest;
      std::snprintf(slow->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
      std::snprintf(slow->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, "slow");
      RAZezaDud::GetInstance()->execute(slow, IgnoreHttpResult, nullptr);
    });
    service.waitForRequests(1);
  }
  ~OccupiedTransferLoop() { Finish(); }
  void Finish() {
    if (!owner_.joinable()) return;
    release_.set_value();
    owner_.join();
  }

 private:
  std::promise<void> release_;
  std::thread owner_;
};

// The library running for a logged-in user against a fake service.
class ChatRunning : public LoggedIn {
 protected:
  void SetUp() override {
    LoggedIn::SetUp();
    MakeServiceReady(service_.host());
    ClearHostCallbacks();
    HostLog::get().clear();
    winbase::ClearPlayedSounds();
  }
  void TearDown() override {
    CQuibrel::UnInit();
    ClearHostCallbacks();
    LoggedIn::TearDown();
  }
  std::string mediaFolder(const char* kind) const {
    return userFolder() + "/ZephalSDK Files/" + kind;
  }

  testsupport::FakeService service_;
};

}  // namespace chattest
