#pragma once
// Shared state and helpers of the library's parts.
#include <atomic>
#include <mutex>

#include "Saldenna.h"
#include "Vorlatic.h"
#include "cpu_usage.h"

namespace saldenna {

// Tags at the start of each message: the exported functions' own lines, and
// the inner steps.
#define SALDO_TAG "SALDENNA-SDK:"
#define SALDO_INNER_TAG "ZEPHAL - LiveWebcast - SDK:"

// Logs the guard line and returns the failure value when there is no instance.
#define SALDO_GUARD(guardLine, ...)          \
  do {                                       \
    if (!::saldenna::saldoInstance.load()) { \
      SaldoDebugLog("%s", guardLine);        \
      return __VA_ARGS__;                    \
    }                                        \
  } while (0)

struct CSaldoInstance {
  CpuUsageSampler* sampler = nullptr;
};

// Null before Init and after UnInit: the guard of most functions.
extern std::atomic<CSaldoInstance*> saldoInstance;

// Guards the shared instance's creation and deletion against the CPU sampler
// reading it on the host's sampler thread.
std::mutex& InstanceMutex();

// Calls the host callback if one is set; the pointer cannot be cleared while a
// call runs on another thread.
void NotifyHost(_live_webcast_event_type event, void* payload);
// Replaces the host callback; clearing it waits for calls in flight.
void StoreHostCallback(LiveWebcastCallBack callback);

// The engine's callback: passes engine events on to the host.
int InternalLiveEventCallback(int event, void* payload);

// Value mappings between the host's enumerations and the engine's.
_liveAudioCaptureMode MapAudioCaptureMode(int hostMode);
_liveMediaControlMode MapMediaControlMode(int hostMode);
_liveMedia_Type MapMediaType(int hostType);
_liveMediaSrc_type MapRenderSrcType(int srcType);
_liveMediaSrc_type MapRenderStatusSrcType(int srcType);

// The engine's record of a source: the first ten fields unchanged, an empty
// text, the path pointer as given.
_liveMediaSrc_info ToEngineSource(const _live_captureSrc_info& info);

// Image signature test over the first five bytes of a file.
// Type 0 asks the engine whether it takes the JPEG at `path`.
bool CheckImageSignature(const unsigned char* b, int type, const char* path);

// Writes our own file version into `out`, leaving it unchanged when unknown.
void GetLibraryFileVersion(char* out);

}  // namespace saldenna
