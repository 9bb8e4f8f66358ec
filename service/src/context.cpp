/*
 * Keeps the process-wide session context alive and takes it down in order, and moves server
 * replies into the profile and from there to the HTTP kit and an ini file. One mutex guards two
 * shared references, the instance and its registration, and a raw atomic copy of the latter serves
 * quick identity checks. Work on a session is counted through SessionUse, which refuses a closed
 * context. Teardown closes the session, cancels transfers, waits for the counted uses, and only
 * then clears the profile and drops the references. The import functions fill fixed-size slots
 * through copySlot and expect a context with a profile.
 */
#include "context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Ostrel.h"
#include "debug_log.h"
#include "http_session.h"
#include "long_push_client.h"
#include "request_frame.h"
#include "transfer_cancel.h"
#include "winbase/clock.h"
#include "winbase/dataprotect.h"
#include "winbase/paths.h"
#include "winbase/profile.h"

namespace ostrel {
namespace {

constexpr char kSdkVersion[] = "3.0.3.21";
constexpr const char* kProfileTag = "BASE-USER-PROFILE:";

// The instance and the registration; requests hold further references.
std::shared_ptr<OstrelContext> g_instance;
std::shared_ptr<OstrelContext> g_registeredRef;
// Raw mirror of g_registeredRef, written under g_instanceMutex together with it. It lets
// registeredContext() answer without a lock but keeps nothing alive, so code that goes on using
// the session needs sessionRef().
std::atomic<OstrelContext*> g_registered{nullptr};
std::mutex g_instanceMutex;

// The sessions this thread uses at the moment, one entry per use.
thread_local std::vector<const OstrelContext*> t_uses;

int UsesOnThisThread(const OstrelContext* ctx) {
  return static_cast<int>(std::count(t_uses.begin(), t_uses.end(), ctx));
}

// Waits until the uses of a closed session on other threads and every
// request worker (but this one) have ended.
void DrainUses(OstrelContext* ctx) {
  std::unique_lock<std::mutex> lk(ctx->m_useMutex);
  // Uses of the calling thread cannot end while it waits here, so they are left out of the wait.
  // With m_uses at 3 and one of them our own, the wait ends once the count has dropped to 1.
  const int own = UsesOnThisThread(ctx);
  ctx->m_usesEnded.wait(lk, [&] { return ctx->m_uses <= own; });
  // Unlocked before waiting for the workers, because a worker that ends its use needs this mutex.
  lk.unlock();
  awaitRequestWorkers();
}

}  // namespace

SessionUse::SessionUse(std::shared_ptr<OstrelContext> ctx) {
  if (!ctx) return;
  {
    std::lock_guard<std::mutex> lk(ctx->m_useMutex);
    // The check and the increment share one lock with the code that sets m_closed, so a use is
    // either counted before the close or refused after it. A refused use leaves m_ctx empty, and
    // the destructor then has nothing to undo.
    if (ctx->m_closed) return;
    ++ctx->m_uses;
  }
  t_uses.push_back(ctx.get());
  m_ctx = std::move(ctx);
}

SessionUse::~SessionUse() {
  if (!m_ctx) return;
  // Removes one entry only: nested uses of the same session on this thread each have their own. A
  // moved-from object has an empty m_ctx and returned above, so a use is given back once.
  auto it = std::find(t_uses.begin(), t_uses.end(), m_ctx.get());
  if (it != t_uses.end()) t_uses.erase(it);
  // The guard is released at the end of this body, before the member m_ctx drops its reference.
  // The mutex therefore still exists when it is unlocked, even if this was the last reference.
  std::lock_guard<std::mutex> lk(m_ctx->m_useMutex);
  --m_ctx->m_uses;
  m_ctx->m_usesEnded.notify_all();
}

void ZVUserProfile::setDefaultLimits() {
  m_maxGroups = kDefaultMaxGroups;
  m_maxGroupUsers = kDefaultMaxGroupUsers;
  m_textMaxLength = kDefaultTextMaxLength;
  m_audioMaxDuration = kDefaultAudioMaxDuration;
  m_videoMaxDuration = kDefaultVideoMaxDuration;
  m_mmsMaxSize = kDefaultMmsMaxSize;
}

OstrelContext::OstrelContext() {
  // The trailing parentheses zero the buffer, so it reads as an empty string before anything is
  // copied in.
  m_sdkVersion = new char[kSlot]();
  m_capability = new char[kSlot]();
  m_docInfo = new char[kLargeSlot]();
  m_profile = new ZVUserProfile();
}

OstrelContext::~OstrelContext() {
  delete[] m_sdkVersion;
  delete[] m_capability;
  delete[] m_docInfo;
  delete m_profile;
}

OstrelContext* getOstrelContext() {
  // Looking and creating happen under one lock, so two threads calling at once get the same
  // instance.
  std::lock_guard<std::mutex> lk(g_instanceMutex);
  if (!g_instance) {
    OstrelContext* fresh = new (std::nothrow) OstrelContext();
    if (fresh) g_instance.reset(fresh);
  }
  return g_instance.get();
}

OstrelContext* registeredContext() { return g_registered.load(); }

std::shared_ptr<OstrelContext> sessionRef() {
  std::lock_guard<std::mutex> lk(g_instanceMutex);
  return g_registeredRef;
}

void setRegisteredContext(OstrelContext* ctx) {
  std::lock_guard<std::mutex> lk(g_instanceMutex);
  // Only the current instance can be registered. Null or any other pointer clears the
  // registration, and the atomic is then stored as null to match the reference.
  if (ctx && ctx == g_instance.get()) {
    g_registeredRef = g_instance;
  } else {
    g_registeredRef.reset();
    ctx = nullptr;
  }
  g_registered.store(ctx);
}

void logoutZephal() {
  std::shared_ptr<OstrelContext> ctx;
  {
    std::lock_guard<std::mutex> lk(g_instanceMutex);
    // This local reference keeps the context alive to the end of the function, also after the
    // globals have let go of it.
    ctx = g_instance;
  }
  if (ctx) {
    // A running init sees the session closed before it connects again.
    std::lock_guard<std::mutex> lk(ctx->m_lifecycle);
    // Taken after m_lifecycle. Setting m_closed under m_useMutex is what makes the check in the
    // SessionUse constructor reliable: once this block ends, the number of uses can only fall.
    std::lock_guard<std::mutex> uses(ctx->m_useMutex);
    ctx->m_closed = true;
  }
  // Whatever is on the wire gives up from here to the end of the teardown; a
  // request ended so finds its session closed already and reports nothing.
  beginTransferCancel();
  if (ctx) {
    {
      // Held just for the release of the client and given up before the drain: an init waiting for
      // this lock could otherwise never end its use, and the drain would not return.
      std::lock_guard<std::mutex> lk(ctx->m_lifecycle);
      releaseLongPushClient(ctx.get());
    }
    // Nothing of the session runs past this point: the profile, the files
    // and the kit below are taken down with no request left to use them.
    DrainUses(ctx.get());
    if (ctx->m_profile) {
      ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "logoutZephal()");
      // Runs while the context may still be registered, since the reset clears the HTTP token only
      // for the registered one. Dropping the registration first would leave the old token set.
      resetUserProfile(ctx.get());
      ctx->m_isSDKInitSuccess = false;
    }
    {
      std::lock_guard<std::mutex> lk(g_instanceMutex);
      // Compared with ctx because the globals may have changed since the reference was taken; a
      // newer instance or registration must stay.
      if (g_registeredRef == ctx) {
        g_registeredRef.reset();
        g_registered.store(nullptr);
      }
      if (g_instance == ctx) g_instance.reset();
    }
    // The buffers and the profile go with the last reference.
  }
  // From here on the steps also run when there was no session. With the path emptied, the next log
  // line chooses a new main file, so this follows the log lines of the reset.
  resetMainLogPath();
  resetHttpSession();
  RAZezaDud::FreeInstance();
  endTransferCancel();
}

void syncHttpSession(OstrelContext* ctx) {
  if (!ctx || !ctx->m_profile) return;
  ZVUserProfile* p = ctx->m_profile;
  setHttpSessionScheme(p->m_httpType, p->m_httpType);
  setHttpSessionApiHost(p->m_apiHost);
  setHttpSessionToken(p->m_session);
}

void copySlot(char* slot, size_t size, const char* text) {
  if (!slot || size == 0) return;
  if (!text) text = "";
  // Looks at no more than size - 1 characters, so the terminator has room: with size 4, "abcdef"
  // gives n = 3 and the slot holds "abc". A null text empties the slot. The text must not overlap
  // the slot, as memcpy requires.
  size_t n = strnlen(text, size - 1);
  std::memcpy(slot, text, n);
  slot[n] = '\0';
}

void loadUserProfiles(OstrelContext* ctx) {
  ZVUserProfile* p = ctx->m_profile;
  p->m_lastLoginDate[0] = '\0';
  p->m_lastMsgIndex[0] = '\0';
  p->setDefaultLimits();
  // Gives 1 only when user name, password and session are all non-empty. The result goes into the
  // log line alone; the credentials themselves are left as they are.
  int registered = p->m_userName[0] && p->m_pwd[0] && p->m_session[0] ? 1 : 0;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "loadUserProfiles(), return isRegistered = %d",
                 registered);
}

void importRoomValues(OstrelContext* ctx, const char* roomJson) {
  FlatMap room;
  // The "room" text is read through a buffer of its fixed size.
  std::string text = roomJson ? std::string(roomJson, strnlen(roomJson, kLargeSlot - 1)) : "";
  jsonObjectToFlatMap(text.c_str(), &room);
  // Returns a copy that lives until the end of the calling statement, long enough for copySlot to
  // read its c_str(). A missing key gives an empty text and so empties its slot.
  auto value = [&](const char* key) -> std::string {
    auto it = room.find(key);
    return it == room.end() ? std::string() : it->second;
  };
  std::string docInfo = value("docinfo").substr(0, kLargeSlot - 1);
  // A text of 5 characters or fewer leaves the earlier document info in place, unlike the profile
  // slots below, which are overwritten even with nothing.
  if (docInfo.size() > 5 && ctx->m_docInfo) {
    ZephalDebugLog(ZEPHAL_LOG_INFO, "OSTREL-SDK:", "getCloudServiceConfigInfo(docInfo = %s)",
                   docInfo.c_str());
    copySlot(ctx->m_docInfo, kLargeSlot, docInfo.c_str());
  }
  ZVUserProfile* p = ctx->m_profile;
  copySlot(p->m_rtmp, value("rtmp").c_str());
  copySlot(p->m_session, value("ss").c_str());
  copySlot(p->m_userName, value("hostname").c_str());
  copySlot(p->m_uid, value("anchoruid").c_str());
  copySlot(p->m_hostInfo, value("hostinfo").c_str());
  // The slot size comes from the array type: this one takes up to 102399 characters, the kSlot
  // ones up to 10239.
  copySlot(p->m_hostMenu, value("hostmenu").c_str());
  copySlot(p->m_countTime, value("countime").c_str());
  copySlot(p->m_topic, value("topic").c_str());
  copySlot(p->m_topicImg, value("topicimg").c_str());
  copySlot(p->m_liveThemeShow, value("livethemeshow").c_str());
  copySlot(p->m_posterUrl, value("posterurl").c_str());
  copySlot(p->m_entLogo, value("ent_logo").c_str());
  copySlot(p->m_userRoomId, value("roomid").c_str());
  copySlot(p->m_kickUser, value("kickuser").c_str());
  copySlot(p->m_muteUser, value("muteuser").c_str());
  copySlot(p->m_chatStatus, value("chatstatus").c_str());
  copySlot(p->m_voteInfo, value("voteinfo").c_str());
  // The HTTP kit holds one token for the process, so a context that is not registered must not
  // replace it.
  if (ctx == registeredContext()) setHttpSessionToken(p->m_session);
}

void importMyProfile(OstrelContext* ctx, FlatMap& values) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "importMyProfile(resultDict size = %d)",
                 static_cast<int>(values.size()));
  ZVUserProfile* p = ctx->m_profile;
  auto value = [&](const char* key) -> std::string {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  copySlot(p->m_session, value("ss").c_str());
  copySlot(p->m_pwd, value("pwd").c_str());
  copySlot(p->m_lps, value("lps").c_str());
  copySlot(p->m_uid, value("uid").c_str());
  copySlot(p->m_fdfs, value("fdfs").c_str());
  if (ctx == registeredContext()) setHttpSessionToken(p->m_session);
  // The C rule for decimal text: leading digits, 0 when there are none.
  auto number = [&](const char* key) {
    return static_cast<int>(std::strtol(value(key).c_str(), nullptr, 10));
  };
  // These three limits are overwritten even when the reply lacks the key, which gives 0. The text,
  // audio and video limits keep their values.
  p->m_maxGroups = number("groupmax");
  p->m_maxGroupUsers = number("attendeemax");
  p->m_mmsMaxSize = number("mmsmax");
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::snprintf(p->m_lastLoginDate, kSlot, "%d-%02d-%02d %02d:%02d:%02d ", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond);
  // Comes last so the file receives the new values and the login time. The user name is not set
  // here, and while it is empty nothing is saved.
  saveUserProfiles(ctx);
}

std::string CreateUserFileFolderPath(const char* userName) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "CreateUserFileFolderPath()");
  char appData[MAX_PATH] = {0};
  if (!SHGetSpecialFolderPathA(nullptr, appData, CSIDL_LOCAL_APPDATA, TRUE)) return std::string();
  // The user name comes from the server: it may name one folder, nothing else.
  std::string levels[] = {getProgramName(), "ZephalSDK",
                          safePathComponent(userName ? userName : "", "_")};
  std::string path = appData;
  // Built one level at a time because CreateDirectoryA makes only the last folder of a path. The
  // length is checked before each creation, so a path has at most MAX_PATH - 1 characters plus its
  // terminator.
  for (const auto& level : levels) {
    path += "\\" + level;
    if (path.size() >= MAX_PATH) return std::string();
    if (!PathFileExistsA(path.c_str())) CreateDirectoryA(path.c_str(), nullptr);
  }
  // The result of CreateDirectoryA is not looked at; whether the folder exists in the end decides,
  // which also covers one that another process made meanwhile.
  return PathFileExistsA(path.c_str()) ? path : std::string();
}

void saveUserProfiles(OstrelContext* ctx) {
  ZVUserProfile* p = ctx->m_profile;
  if (!p || !p->m_userName[0]) return;
  std::string folder = CreateUserFileFolderPath(p->m_userName);
  if (folder.empty()) return;
  std::string file = folder + "\\base_config_info.ini";
  FlatMap values;
  // Secrets are written only in their protected form.
  auto sealed = [](const char* secret) {
    return secret[0] ? winbase::ProtectString(secret) : std::string();
  };
  setMapValue(&values, "ZephalUserPassword", sealed(p->m_pwd).c_str());
  setMapValue(&values, "ZephalUserUID", p->m_uid);
  setMapValue(&values, "ZephalUserSession", sealed(p->m_session).c_str());
  setMapValue(&values, "ZephalMobilePushServer", p->m_lps);
  setMapValue(&values, "ZephalLastLoginDate", p->m_lastLoginDate);
  setMapValue(&values, "ZephallastMsgIndex", p->m_lastMsgIndex);
  auto number = [&](const char* key, int v) {
    setMapValue(&values, key, std::to_string(v).c_str());
  };
  number("ZephalMMSMaxGroupNumber", p->m_maxGroups);
  number("ZephalMMSGroupMaxMember", p->m_maxGroupUsers);
  number("ZephalMMSMaxTextNumber", p->m_textMaxLength);
  number("ZephalMMSMaxAudioDuration", p->m_audioMaxDuration);
  number("ZephalMMSMaxVideoDuration", p->m_videoMaxDuration);
  number("ZephalMMSMaxAttachmentLength", p->m_mmsMaxSize);
  writeMapToIniSection(file.c_str(), &values);
  {
    // Guards the remembered path, not the file itself. resetUserProfile relies on this path to
    // find the file again.
    std::lock_guard<std::mutex> lk(ctx->m_fileMutex);
    ctx->m_profileFile = file;
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "saveUserProfiles()");
}

void resetUserProfile(OstrelContext* ctx) {
  ZVUserProfile* p = ctx->m_profile;
  if (p) {
    // Slots not listed keep their text, m_apiHost and m_httpType among them.
    char* slots[] = {p->m_userName,      p->m_pwd,         p->m_session,  p->m_hostInfo,
                     p->m_countTime,     p->m_topic,       p->m_topicImg, p->m_posterUrl,
                     p->m_liveThemeShow, p->m_entLogo,     p->m_lps,      p->m_rtmp,
                     p->m_lastLoginDate, p->m_lastMsgIndex};
    for (char* s : slots) s[0] = '\0';
    p->m_hostMenu[0] = '\0';
    p->setDefaultLimits();
    saveUserProfiles(ctx);
  }
  // The secrets of the signed-out user leave the file they were written to.
  std::string file;
  {
    std::lock_guard<std::mutex> lk(ctx->m_fileMutex);
    // The path is read from the context because the user name it was built from has just been
    // cleared. It is copied out so the file is edited without holding the lock.
    file = ctx->m_profileFile;
  }
  if (!file.empty()) {
    // A null value makes this call delete the key instead of writing an empty one. Other keys in
    // the file stay.
    WritePrivateProfileStringA("userprofile", "ZephalUserPassword", nullptr, file.c_str());
    WritePrivateProfileStringA("userprofile", "ZephalUserSession", nullptr, file.c_str());
  }
  if (ctx == registeredContext()) setHttpSessionToken(std::string());
  // One atomic step on m_flags, so a bit that another thread sets at the same moment is not lost:
  // a value of 7 becomes 4.
  ctx->m_flags &= ~(ZEPHAL_FLAG_INIT_DONE | ZEPHAL_FLAG_LPS_CONNECTED);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kProfileTag, "resetUserProfile()");
}

const char* sdkVersionText() { return kSdkVersion; }

}  // namespace ostrel
