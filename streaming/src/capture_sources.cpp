// Enumeration of capture sources and the engine's media pipeline.
#include <algorithm>
#include <cstring>

#include "saldo_internal.h"

namespace saldenna {
namespace {

// Appends one record per engine entry; names are cut to the record's 264
// characters and stay NUL-terminated whatever the engine sent.
template <class EngineRecord>
void AppendRecords(const std::vector<EngineRecord>& list, bool isDesktop,
                   std::vector<CaptureSrc_Info>& out) {
  for (const auto& src : list) {
    CaptureSrc_Info rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.id = src.id;
    size_t n = std::min(strnlen(src.name, sizeof(src.name)), sizeof(rec.name) - 1);
    std::memcpy(rec.name, src.name, n);
    rec.isDesktop = isDesktop;
    out.push_back(rec);
  }
}

// Asks the engine for one list and appends it; a failure is logged with the
// engine call and the step, and appends nothing.
template <class EngineRecord>
bool AppendFromEngine(int (*list)(std::vector<EngineRecord>&), const char* call, const char* step,
                      bool isDesktop, std::vector<CaptureSrc_Info>& out) {
  std::vector<EngineRecord> records;
  if (list(records) != 0) {
    SaldoDebugLog(SALDO_INNER_TAG " %s failure return", call);
    SaldoDebugLog(SALDO_INNER_TAG " %s failed return", step);
    return false;
  }
  AppendRecords(records, isDesktop, out);
  return true;
}

// Screens first, then windows; the screens stay when the windows fail.
void InternalGetWindowList(std::vector<CaptureSrc_Info>& out) {
  if (AppendFromEngine(zvlive_get_screen, "zvlive_get_screen", "InternalGetWindowList", true, out))
    AppendFromEngine(zvlive_get_window, "zvlive_get_window", "InternalGetWindowList", false, out);
}

}  // namespace

_liveMediaSrc_info ToEngineSource(const _live_captureSrc_info& info) {
  _liveMediaSrc_info src;
  src.srcType = info.srcType;
  src.srcId = info.srcId;
  src.srcFlag = info.srcFlag;
  src.x = info.x;
  src.y = info.y;
  src.w = info.w;
  src.h = info.h;
  src.videoWidth = info.videoWidth;
  src.videoHeight = info.videoHeight;
  src.frameRate = info.frameRate;
  src.filePath = info.filePath;
  return src;
}

}  // namespace saldenna

using namespace saldenna;

void CSaldenna::EnumerationLiveCaptureSrc(std::vector<CaptureSrc_Info>& out,
                                          _live_capturesrc_type type) {
  SALDO_GUARD(SALDO_TAG "EnumerationLiveCaptureSrc  saldoInstance is NUll return");
  switch (static_cast<int>(type)) {
    case LiveCaptureSrc_ScreenAndWindow:
      InternalGetWindowList(out);
      break;
    case LiveCaptureSrc_Camera:
      AppendFromEngine(zvlive_get_camera, "zvlive_get_camera", "InternalGetCameraList", false, out);
      break;
    case LiveCaptureSrc_Microphone:
      AppendFromEngine(zvlive_get_audio_capture_dev, "zvlive_get_audio_capture_dev",
                       "InternalGetMicList", false, out);
      break;
    default:
      break;
  }
}

int CSaldenna::StartLiveMediaStream(_live_captureSrc_info info) {
  SALDO_GUARD(SALDO_TAG "StartLiveMediaStream  saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalStartLiveMediaStream");
  zvlive_event_callback(InternalLiveEventCallback);
  int rc = zvlive_start_media(ToEngineSource(info));
  // The host learns of a refused source from the engine's events; the code is
  // kept in the log.
  if (rc != 0)
    SaldoDebugLog(
        SALDO_INNER_TAG " InternalStartLiveMediaStream zvlive_start_media refused, ret = %d", rc);
  return 0;
}

int CSaldenna::SwitchLiveWebcastCaptureSrc(_live_captureSrc_info info) {
  SALDO_GUARD(SALDO_TAG " SwitchLiveWebcastCaptureSrc saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalSwitchLiveWebcastCaptureSrc");
  return zvlive_switch_media_src(ToEngineSource(info)) == 0 ? 0 : -1;
}

int CSaldenna::StopLiveMediaStream() {
  SALDO_GUARD(SALDO_TAG "StopLiveMediaStream saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalStopLiveMediaStream");
  zvlive_event_callback(nullptr);
  return zvlive_stop_media() == 0 ? 0 : -1;
}

int CSaldenna::SetScreenCaptureArea(Area_Rect rect) {
  SALDO_GUARD(SALDO_TAG " SetScreenCaptureArea saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalSetScreenCapArea() areaRect_x*y*w*h = %d*%d*%d*%d",
                rect.x, rect.y, rect.w, rect.h);
  _Screen_Capture_Rect area{rect.x, rect.y, rect.w, rect.h};
  return zvlive_set_screenCapArea(area) == 0 ? 0 : -1;
}
