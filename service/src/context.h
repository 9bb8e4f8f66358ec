#pragma once
// The one session context of the library and the user profile it owns.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "text_utils.h"

namespace ostrel {

constexpr size_t kSlot = 10240;
constexpr size_t kLargeSlot = 102400;

enum ProfileStatus {
  PROFILE_GET_NONE = 0,
  PROFILE_GET_START = 1,
  PROFILE_GET_SUCCESS = 2,
  PROFILE_GET_FAILED = 3,
};

enum : unsigned {
  ZEPHAL_FLAG_INIT_DONE = 1u << 0,
  ZEPHAL_FLAG_LPS_CONNECTED = 1u << 1,
};

constexpr int kDefaultMaxGroups = 50;
constexpr int kDefaultMaxGroupUsers = 100;
constexpr int kDefaultTextMaxLength = 1024;
constexpr int kDefaultAudioMaxDuration = 60;
constexpr int kDefaultVideoMaxDuration = 10;
constexpr int kDefaultMmsMaxSize = 4194304;

struct ZVUserProfile {
  char m_userName[kSlot] = {};
  char m_pwd[kSlot] = {};
  char m_uid[kSlot] = {};
  char m_session[kSlot] = {};
  char m_userRoomId[kSlot] = {};
  char m_hostInfo[kSlot] = {};
  char m_hostMenu[kLargeSlot] = {};
  char m_countTime[kSlot] = {};
  char m_topic[kSlot] = {};
  char m_topicImg[kSlot] = {};
  char m_liveThemeShow[kSlot] = {};
  char m_posterUrl[kSlot] = {};
  char m_entLogo[kSlot] = {};
  char m_fdfs[kSlot] = {};
  char m_kickUser[kSlot] = {};
  char m_muteUser[kSlot] = {};
  char m_chatStatus[kSlot] = {};
  char m_voteInfo[kSlot] = {};
  char m_apiHost[kSlot] = {};
  char m_lps[kSlot] = {};
  char m_rtmp[kSlot] = {};
  char m_httpType[kSlot] = {};
  int m_maxGroups = kDefaultMaxGroups;
  int m_maxGroupUsers = kDefaultMaxGroupUsers;
  int m_textMaxLength = kDefaultTextMaxLength;
  int m_audioMaxDuration = kDefaultAudioMaxDuration;
  int m_videoMaxDuration = kDefaultVideoMaxDuration;
  int m_mmsMaxSize = kDefaultMmsMaxSize;
  char m_lastLoginDate[kSlot] = {};
  char m_lastMsgIndex[kSlot] = {};

  void setDefaultLimits();
};

class MosquittoClient;

struct OstrelContext {
  char* m_sdkVersion = nullptr;
  char* m_capability = nullptr;
  char* m_docInfo = nullptr;
  std::atomic<bool> m_isSDKInitSuccess{false};
  std::atomic<int> m_profileStatus{PROFILE_GET_NONE};
  std::atomic<unsigned> m_flags{0};
  ZVUserProfile* m_profile = nullptr;
  // Created by the first long-push connection, released by logoutZephal.
  MosquittoClient* m_lpsClient = nullptr;

  // Set once by the teardown: requests still in flight for this session
  // report nothing, and a running init stops before it connects anything.
  // Written under m_useMutex, so no use begins after it.
  std::atomic<bool> m_closed{false};
  // The uses in progress (see SessionUse); the teardown waits for them.
  std::mutex m_useMutex;
  std::condition_variable m_usesEnded;
  int m_uses = 0;
  // Held by one init at a time; a second concurrent init is refused.
  std::atomic<bool> m_initRunning{false};
  // Orders the teardown against the last steps of a running init.
  std::mutex m_lifecycle;
  // The profile file last written, so a reset can take its secrets out.
  std::mutex m_fileMutex;
  std::string m_profileFile;

  OstrelContext();
  ~OstrelContext();
  OstrelContext(const OstrelContext&) = delete;
  OstrelContext& operator=(const OstrelContext&) = delete;
};

// The one instance, created when none exists (null only when creation failed).
// Only registration creates; every other user goes through the registered one.
OstrelContext* getOstrelContext();
// The registered context the exports test; null before registration and after unInit.
OstrelContext* registeredContext();
// The registered context as a reference that keeps it alive: every request
// holds one while it runs, so a teardown never frees what it reads.
std::shared_ptr<OstrelContext> sessionRef();
void setRegisteredContext(OstrelContext* ctx);

// One thread's use of a session: a request, an init, a request worker. None
// begins once the session is closed, and the teardown waits until every use
// has ended (but those of its own thread, e.g. a teardown from a callback), so
// nothing of the session runs after it. A use ends on the thread it began on.
class SessionUse {
 public:
  SessionUse() = default;
  // Empty when `ctx` is null or closed.
  explicit SessionUse(std::shared_ptr<OstrelContext> ctx);
  SessionUse(SessionUse&& other) noexcept = default;
  SessionUse& operator=(SessionUse&&) = delete;
  ~SessionUse();

  explicit operator bool() const { return m_ctx != nullptr; }
  OstrelContext* operator->() const { return m_ctx.get(); }
  OstrelContext* get() const { return m_ctx.get(); }
  operator const std::shared_ptr<OstrelContext>&() const { return m_ctx; }

 private:
  std::shared_ptr<OstrelContext> m_ctx;
};

// Tears the session down: the long push, the profile, the registration, the
// main log path and the HTTP kit instance. The memory goes with the last reference.
void logoutZephal();
// Hands the session's scheme, API host and token to the HTTP kit.
void syncHttpSession(OstrelContext* ctx);

// Bounded copy into a slot: at most size - 1 characters, always terminated.
void copySlot(char* slot, size_t size, const char* text);
template <size_t N>
void copySlot(char (&slot)[N], const char* text) {
  copySlot(slot, N, text);
}

// Profile operations.
void loadUserProfiles(OstrelContext* ctx);
// Copies the room values of the room-join reply ("room" object text) into the
// profile (every slot emptied first) and keeps a "docinfo" longer than 5 characters.
void importRoomValues(OstrelContext* ctx, const char* roomJson);
// Imports the values of the profile reply and saves the profile file.
void importMyProfile(OstrelContext* ctx, FlatMap& values);
void saveUserProfiles(OstrelContext* ctx);
// Creates "<local app data>\<program>\ZephalSDK\<user>"; empty on failure.
std::string CreateUserFileFolderPath(const char* userName);
void resetUserProfile(OstrelContext* ctx);

}  // namespace ostrel
