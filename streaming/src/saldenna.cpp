// Lifecycle, logger, host callback, event translation and version of the library.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "saldo_internal.h"
#include "winbase/callgate.h"
#include "winbase/clock.h"
#include "winbase/debug.h"
#include "winbase/process.h"
#include "winbase/verinfo.h"

namespace saldenna {

std::atomic<CSaldoInstance*> saldoInstance{nullptr};

namespace {

constexpr size_t kLogSize = 10240;

// The shared instance, created by the first Init. The lock keeps the CPU
// sampler alive while the host's sampler thread reads it and UnInit runs.
CSaldoInstance* g_sharedInstance = nullptr;

std::atomic<LiveWebcastCallBack> g_hostCallback{nullptr};
// Clearing the callback waits until no other thread is inside the old one.
winbase::CallGate g_hostCalls;

void DeleteSaldoInstance() {
  StoreHostCallback(nullptr);
  std::lock_guard<std::mutex> lk(InstanceMutex());
  if (g_sharedInstance) {
    delete g_sharedInstance->sampler;
    delete g_sharedInstance;
    g_sharedInstance = nullptr;
  }
  saldoInstance.store(nullptr);
}

}  // namespace

std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}

void NotifyHost(_live_webcast_event_type event, void* payload) {
  g_hostCalls.Enter();
  LiveWebcastCallBack callback = g_hostCallback.load();
  if (callback) callback(event, payload);
  g_hostCalls.Leave();
}

void StoreHostCallback(LiveWebcastCallBack callback) {
  g_hostCallback.store(callback);
  if (!callback) g_hostCalls.WaitForCallsInFlight();
}

int InternalLiveEventCallback(int event, void* payload) {
  if (event == LiveEventType_NetBand) {
    // Our own copy: the engine's pair lives only during its call, and a
    // shared one would be overwritten by the next report on another thread.
    if (!payload) return 0;
    int pair[2];
    std::memcpy(pair, payload, sizeof(pair));
    NotifyHost(LiveEventType_NetBand, pair);
  } else if (event >= LiveEventType_ConnectSuccess && event <= LiveEventType_NoData) {
    NotifyHost(static_cast<_live_webcast_event_type>(event), payload);
  }
  return 0;
}

void GetLibraryFileVersion(char* out) {
  if (!out) return;
  // The longest text, four five-digit parts and three dots, takes 23 characters.
  std::string version = winbase::LibraryFileVersion("Saldenna.dll");
  if (!version.empty()) std::snprintf(out, 24, "%s", version.c_str());
}

}  // namespace saldenna

using namespace saldenna;

void SaldoDebugLog(const char* format, ...) {
  if (!format) return;
  // A message longer than the buffer is cut, not dropped: the start of a line
  // tells more than no line.
  va_list args;
  va_start(args, format);
  std::string text = winbase::FormatDebugLine("Saldenna", kLogSize, format, args);
  va_end(args);
  char line[kLogSize];
  std::memcpy(line, text.c_str(), text.size() + 1);
  OutputDebugStringA(line);
  NotifyHost(LiveEventType_Log, line);
}

CSaldenna::CSaldenna() {}

CSaldenna& CSaldenna::operator=(const CSaldenna&) { return *this; }

int CSaldenna::Init() {
  char engineVersion[256] = {0};
  zvcall_get_version(engineVersion);
  char ownVersion[260] = {0};
  GetLibraryFileVersion(ownVersion);
  SaldoDebugLog(SALDO_TAG " init(), Saldenna.dll Version: %s, Vorlatic.dll Version: %s", ownVersion,
                engineVersion);
  zvlive_init();
  std::lock_guard<std::mutex> lk(InstanceMutex());
  if (!g_sharedInstance) {
    g_sharedInstance = new CSaldoInstance;
    g_sharedInstance->sampler = new CpuUsageSampler();
    SaldoDebugLog(SALDO_INNER_TAG " SharedSaldoInstance");
  }
  saldoInstance.store(g_sharedInstance);
  return 0;
}

int CSaldenna::UnInit() {
  SALDO_GUARD(SALDO_TAG "unInit saldoInstance is NUll return", -1);
  zvlive_uninit();
  zvlive_event_callback(nullptr);
  SaldoDebugLog(SALDO_INNER_TAG " DeleteSaldoInstance()");
  DeleteSaldoInstance();
  return 0;
}

void CSaldenna::SetLiveWebcastCallBack(LiveWebcastCallBack callback) {
  StoreHostCallback(callback);
}

void CSaldenna::SdkVersion(char* out) { GetLibraryFileVersion(out); }

int CSaldenna::StartLiveWebcast(char* pushUrl) {
  SALDO_GUARD(SALDO_TAG "StartLiveWebcast  saldoInstance is NUll return", -1);
  // The URL carries the stream key: it is never logged.
  SaldoDebugLog(SALDO_INNER_TAG " InternalStartLiveWebcast");
  int rc = zvlive_start(pushUrl);
  if (rc != 0)
    SaldoDebugLog(SALDO_INNER_TAG " InternalStartLiveWebcast zvlive_start refused, ret = %d", rc);
  return 0;
}

int CSaldenna::StopLiveWebcast() {
  SALDO_GUARD(SALDO_TAG "StopLiveWebcast saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalStopLiveWebcast");
  return zvlive_stop() == 0 ? 0 : -1;
}
