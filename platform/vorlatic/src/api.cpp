// The engine's flat interface: each call is journalled, may carry a result a
// test forced, and goes to the engine or to the stored settings.
#include <cmath>
#include <cstring>
#include <mutex>

#include "Vorlatic.h"
#include "camera_settings_dialog.h"
#include "engine.h"
#include "ffmpeg/ffmpeg_backend.h"
#include "frame_maker.h"
#include "journal.h"
#include "media_probe.h"
#include "preview.h"
#include "scripted_backend.h"

namespace vorlatic {

// Exposes the media engine as flat functions over one engine for the whole process. A stored
// setting is checked, written to g_settings under its mutex, and then passed on after the lock is
// released: ApplySettings hands the capture values to the engine, and UpdatePreviewTargets works
// out which windows show frames. Source calls go to the engine first and then record the kind of
// source running, which selects the preview window. Since the settings live here and not in the
// engine, values set early are handed over when zvlive_init runs. Device lists come straight from
// the machine the engine runs on.
ScriptedBackend& TheBackend() {
  static ScriptedBackend backend;
  return backend;
}

// The program's engine runs on the real machine; the test control switches
// it to the scripted one.
Engine& TheEngine() {
  // Both machines are made first, so that they outlive the engine, whose
  // end still speaks to the one it runs on.
  static Engine engine((TheBackend(), &RealBackend()));
  return engine;
}

namespace {

// Settings that need no running engine: they may come before zvlive_init and
// apply to whatever runs later.
struct Settings {
  HWND display = nullptr;
  // The three preview arrays are indexed by the LiveMediaSrc_* value, 0 to 3, so an index must
  // pass ValidSrcType first.
  HWND preview[4] = {};
  // Read by CurrentFrameTargets only; UpdatePreviewTargets does not look at it.
  bool previewFlag[4] = {};
  // On from the start, so a preview window works without a call to zvlive_control_preview_mode.
  bool previewOn[4] = {true, true, true, true};
  std::string mutePicture;
  int audioDevice = 0;
  int audioMode = LiveAudioCapture_Microphone;
  bool noiseSuppression = false;
  float outputLevel = 1.0f;
  int controlMode = LiveMediaControl_Standard;
  // Indexed by LiveMedia_*: all, video, audio. The three flags are independent, and ApplySettings
  // combines them.
  bool muted[3] = {};
  _Screen_Capture_Rect area{};
  int sourceType = -1;  // of the running source, -1 without one
};
// Guards g_settings and is released before calls into the engine or the preview.
// CurrentFrameTargets and CurrentMutePicture take it too, so calling out with it held could
// deadlock if the callee asks for either.
std::mutex g_settingsMutex;
Settings g_settings;

// Also the bounds check for the four-entry arrays; it turns down the -1 that stands for no source.
bool ValidSrcType(int t) { return t >= LiveMediaSrc_Screen && t <= LiveMediaSrc_Picture; }

// The frames go to the display window and to the preview window of the
// running source's kind while its preview is on. Called without the lock
// held: the windows are subclassed on the calling thread.
void UpdatePreviewTargets() {
  // Holds at most two windows. With a camera running (type 1), they are the display window and
  // preview[1], the latter only if it is set and previewOn[1] is true.
  std::vector<HWND> targets;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    if (g_settings.display) targets.push_back(g_settings.display);
    int t = g_settings.sourceType;
    if (ValidSrcType(t) && g_settings.previewOn[t] && g_settings.preview[t])
      targets.push_back(g_settings.preview[t]);
  }
  Preview::Instance().SetTargets(targets);
}

// Hands the capture settings to the machine; every change of one calls it.
void ApplySettings() {
  // The whole set is copied under one lock, so the engine gets values that belong together, and it
  // is handed over after the lock is released.
  CaptureSettings c;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    c.area = g_settings.area;
    c.audioDevice = g_settings.audioDevice;
    c.audioMode = g_settings.audioMode;
    // Muting all overrides the single flags: with muted[0] set and muted[1] clear, video is still
    // muted.
    c.muteVideo = g_settings.muted[LiveMedia_All] || g_settings.muted[LiveMedia_Video];
    c.muteAudio = g_settings.muted[LiveMedia_All] || g_settings.muted[LiveMedia_Audio];
    c.mutePicture = g_settings.mutePicture;
    c.mediaVolume = g_settings.outputLevel;
    c.noiseSuppression = g_settings.noiseSuppression;
    c.controlMode = g_settings.controlMode;
  }
  TheEngine().Configure(c);
}

// Takes -1 when no source runs, which drops the preview window from the targets but leaves the
// display window.
void SetSourceType(int type) {
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.sourceType = type;
  }
  UpdatePreviewTargets();
}

// Paths longer than the bound are refused, not cut: a cut path names another file.
bool BoundedText(const char* s) {
  // Reads at most one byte past the bound, which is enough to tell: a path of exactly
  // kMaxPathBytes passes, one byte more is refused. Null is refused too.
  return s && strnlen(s, Engine::kMaxPathBytes + 1) <= Engine::kMaxPathBytes;
}

}  // namespace

// Restores the defaults and takes the windows off the preview. The engine is not told here; it
// gets the defaults at the next ApplySettings.
void ResetSettings() {
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings = Settings{};
  }
  UpdatePreviewTargets();
}

// Takes the source kind from the caller and not from the stored sourceType. Unlike
// UpdatePreviewTargets, it gives a preview window only if that window's flag was set as well. An
// invalid kind still gets the display window.
FrameTargets CurrentFrameTargets(int srcType) {
  std::lock_guard<std::mutex> lk(g_settingsMutex);
  FrameTargets t;
  t.display = g_settings.display;
  if (ValidSrcType(srcType) && g_settings.previewFlag[srcType] && g_settings.previewOn[srcType])
    t.preview = g_settings.preview[srcType];
  return t;
}

// Returned by value, so the text stays usable after the lock is gone and the setting changes.
std::string CurrentMutePicture() {
  std::lock_guard<std::mutex> lk(g_settingsMutex);
  return g_settings.mutePicture;
}

}  // namespace vorlatic

using namespace vorlatic;

// Returns from the enclosing function when Record says a result was forced, so it has to stand
// before anything that changes state. __func__ expands in the caller and so records the exported
// function's name.
#define JOURNAL(pointer, ...)                                                                \
  do {                                                                                       \
    bool forced_ = false;                                                                    \
    int code_ = 0;                                                                           \
    if (TheJournal().Record(__func__, pointer, &forced_, &code_, __VA_ARGS__)) return code_; \
  } while (0)

// For functions without a result: the call is recorded, Record's answer is dropped and the work
// goes on.
#define JOURNAL_ONLY(pointer, ...)                                         \
  do {                                                                     \
    bool forced_ = false;                                                  \
    int code_ = 0;                                                         \
    TheJournal().Record(__func__, pointer, &forced_, &code_, __VA_ARGS__); \
  } while (0)

namespace {
// Passing null for %s is undefined, so null gets a readable text.
const char* Text(const char* s) { return s ? s : "(null)"; }

// The path is copied from at most 512 bytes, and snprintf cuts the whole line to the buffer, so a
// long source name shortens the entry instead of overrunning it. The temporary string lives until
// snprintf returns.
const char* SourceArgs(const _liveMediaSrc_info& i, char* buf, size_t size) {
  std::snprintf(buf, size,
                "type=%d id=%d flag=%d rect=%d,%d,%d,%d format=%dx%d@%d name='%s' path=%s",
                i.srcType, i.srcId, i.srcFlag ? 1 : 0, i.x, i.y, i.w, i.h, i.videoWidth,
                i.videoHeight, i.frameRate, i.srcName.c_str(),
                i.filePath ? std::string(i.filePath, strnlen(i.filePath, 512)).c_str() : "(null)");
  return buf;
}
}  // namespace

void zvcall_get_version(char* out) {
  JOURNAL_ONLY(out, "%s", "");
  // The caller's buffer must hold 256 bytes. The kind is cut at 200 characters, so the text is at
  // most 18 + 200 + 1 = 219 characters plus the NUL and its closing bracket is never lost.
  if (out)
    std::snprintf(out, 256, "Vorlatic 1.0.0.1 (%.200s)", TheEngine().backend().Kind().c_str());
}

int zvlive_init() {
  JOURNAL(nullptr, "%s", "");
  // Comes before Init so that the engine starts with the settings stored so far.
  ApplySettings();
  return TheEngine().Init();
}

void zvlive_uninit() {
  JOURNAL_ONLY(nullptr, "%s", "");
  TheEngine().Uninit();
  // Only the source kind is cleared; windows, muting and the other settings stay and apply again
  // at the next zvlive_init.
  SetSourceType(-1);
}

void zvlive_event_callback(zvlive_event_cb callback) {
  JOURNAL_ONLY(reinterpret_cast<const void*>(callback), "%s", callback ? "set" : "null");
  TheEngine().SetCallback(callback);
}

int zvlive_start_media(_liveMediaSrc_info info) {
  char args[1200];
  JOURNAL(info.filePath, "%s", SourceArgs(info, args, sizeof(args)));
  int rc = TheEngine().StartMedia(info);
  // The preview follows the result: a source that was taken selects its kind's window, and any
  // refusal records that no source runs.
  SetSourceType(rc == VORLATIC_OK ? info.srcType : -1);
  return rc;
}

int zvlive_switch_media_src(_liveMediaSrc_info info) {
  char args[1200];
  JOURNAL(info.filePath, "%s", SourceArgs(info, args, sizeof(args)));
  int rc = TheEngine().SwitchSource(info);
  // With these two codes the recorded kind stays as it was. Any other failure clears it, and
  // success moves the preview to the new kind's window.
  if (rc != VORLATIC_E_NOT_INITIALISED && rc != VORLATIC_E_NOT_RUNNING)
    SetSourceType(rc == VORLATIC_OK ? info.srcType : -1);
  return rc;
}

int zvlive_stop_media() {
  JOURNAL(nullptr, "%s", "");
  int rc = TheEngine().StopMedia();
  // If the engine refuses the stop, the recorded kind stays and so does its preview.
  if (rc == VORLATIC_OK) SetSourceType(-1);
  return rc;
}

// In the journal a null URL counts as 0 bytes, and one over the bound as kMaxUrlBytes + 1, however
// long it is.
int zvlive_start(char* pushUrl) {
  // The URL carries the stream key: the journal keeps its pointer and length only.
  JOURNAL(pushUrl, "%zu bytes", pushUrl ? strnlen(pushUrl, Engine::kMaxUrlBytes + 1) : 0);
  return TheEngine().StartPush(pushUrl);
}

int zvlive_stop() {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().StopPush();
}

int zvlive_set_screenCapArea(_Screen_Capture_Rect rect) {
  JOURNAL(nullptr, "%d,%d,%d,%d", rect.x, rect.y, rect.w, rect.h);
  // Negative x and y are accepted, since a screen left of or above the primary one has such
  // coordinates. A zero size passes too and equals the default area.
  if (rect.w < 0 || rect.h < 0) return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.area = rect;
  }
  ApplySettings();
  return VORLATIC_OK;
}

// This and the three lists below ask the machine directly, so they do not check whether
// zvlive_init has run.
int zvlive_get_screen(std::vector<_Screen_Window_Info>& out) {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().backend().ListScreens(out);
}

int zvlive_get_window(std::vector<_Screen_Window_Info>& out) {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().backend().ListWindows(out);
}

int zvlive_get_camera(std::vector<_Video_Camera_Info>& out) {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().backend().ListCameras(out);
}

int zvlive_get_audio_capture_dev(std::vector<_ZV_Device_Info>& out) {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().backend().ListMicrophones(out);
}

// A null view removes the display window. The flag is journalled and otherwise unused.
int zvlive_set_display(HWND view, bool flag) {
  JOURNAL(view, "%p,%d", static_cast<void*>(view), flag ? 1 : 0);
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.display = view;
  }
  UpdatePreviewTargets();
  return VORLATIC_OK;
}

int zvlive_set_preview_hwnd(HWND view, _liveMediaSrc_type type, bool flag) {
  JOURNAL(view, "%p,%d,%d", static_cast<void*>(view), static_cast<int>(type), flag ? 1 : 0);
  if (!ValidSrcType(type)) return VORLATIC_E_INVALID_ARGUMENT;
  {
    // Window and flag change under one lock, so CurrentFrameTargets cannot pair a new window with
    // an old flag.
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.preview[type] = view;
    g_settings.previewFlag[type] = flag;
  }
  UpdatePreviewTargets();
  return VORLATIC_OK;
}

// Switching off keeps the stored window, so switching on again brings the preview back without
// another zvlive_set_preview_hwnd.
int zvlive_control_preview_mode(bool enable, _liveMediaSrc_type type) {
  JOURNAL(nullptr, "%d,%d", enable ? 1 : 0, static_cast<int>(type));
  if (!ValidSrcType(type)) return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.previewOn[type] = enable;
  }
  UpdatePreviewTargets();
  return VORLATIC_OK;
}

// Starts no camera: it only stores the window, in the same slot zvlive_set_preview_hwnd uses for
// the camera. The preview targets include it while the running source is a camera and its preview
// is on.
int zvlive_start_camera_display(HWND view) {
  JOURNAL(view, "%p", static_cast<void*>(view));
  if (!view) return VORLATIC_E_INVALID_ARGUMENT;
  std::vector<_Video_Camera_Info> cameras;
  TheEngine().backend().ListCameras(cameras);
  // The list decides, not the return code of ListCameras: no entries means no device, and the
  // stored window stays as it was.
  if (cameras.empty()) return VORLATIC_E_NO_DEVICE;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.preview[LiveMediaSrc_Camera] = view;
  }
  UpdatePreviewTargets();
  return VORLATIC_OK;
}

int zvlive_stop_camera_display() {
  JOURNAL(nullptr, "%s", "");
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.preview[LiveMediaSrc_Camera] = nullptr;
  }
  UpdatePreviewTargets();
  return VORLATIC_OK;
}

int zvlive_set_mute_pic_path(const char* path) {
  JOURNAL(path, "%.512s", Text(path));
  // Null is allowed here and clears the picture; only a path over the bound is refused.
  if (path && !BoundedText(path)) return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.mutePicture = path ? path : "";
  }
  ApplySettings();
  return VORLATIC_OK;
}

int zvlive_mute_media(bool mute, _liveMedia_Type type) {
  JOURNAL(nullptr, "%d,%d", mute ? 1 : 0, static_cast<int>(type));
  // Keeps the index within the three mute flags. Muting all and then unmuting video leaves video
  // muted until the flag for all is cleared as well.
  if (type < LiveMedia_All || type > LiveMedia_Audio) return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.muted[type] = mute;
  }
  ApplySettings();
  return VORLATIC_OK;
}

int zvlive_set_audio_capture_device(int deviceId) {
  JOURNAL(nullptr, "%d", deviceId);
  // Checked before storing, so an unknown id leaves the earlier choice in force.
  if (!TheEngine().backend().HasMicrophone(deviceId)) return VORLATIC_E_NO_DEVICE;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.audioDevice = deviceId;
  }
  ApplySettings();
  return VORLATIC_OK;
}

int zvlive_set_audio_capture_mode(_liveAudioCaptureMode mode) {
  JOURNAL(nullptr, "%d", static_cast<int>(mode));
  // The modes are 0, 1 and 4, so each is compared by itself; a range check would let 2 and 3
  // through.
  if (mode != LiveAudioCapture_Microphone && mode != LiveAudioCapture_SystemSound &&
      mode != LiveAudioCapture_MicrophoneAndSystemSound)
    return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.audioMode = mode;
  }
  ApplySettings();
  return VORLATIC_OK;
}

int zvlive_enable_audio_ns(bool enable) {
  JOURNAL(nullptr, "%d", enable ? 1 : 0);
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.noiseSuppression = enable;
  }
  ApplySettings();
  return VORLATIC_OK;
}

int zvlive_adjusting_audio_output(float level) {
  JOURNAL(nullptr, "%.3f", static_cast<double>(level));
  // NaN fails both comparisons and would pass without isfinite. Both ends, 0 and 1, are allowed.
  if (!std::isfinite(level) || level < 0.0f || level > 1.0f) return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.outputLevel = level;
  }
  ApplySettings();
  return VORLATIC_OK;
}

// Pausing and seeking act on the engine at once and are not stored, so a later zvlive_init does
// not repeat them.
int zvlive_media_file_play_pause() {
  JOURNAL(nullptr, "%s", "");
  return TheEngine().PlayPause();
}

int zvlive_media_file_seek(unsigned percent) {
  JOURNAL(nullptr, "%u", percent);
  return TheEngine().Seek(percent);
}

int zvlive_set_media_control_mode(_liveMediaControlMode mode) {
  JOURNAL(nullptr, "%d", static_cast<int>(mode));
  // These modes run from 0 to 2 without gaps, so a range check is enough here.
  if (mode < LiveMediaControl_Smooth || mode > LiveMediaControl_HighQuality)
    return VORLATIC_E_INVALID_ARGUMENT;
  {
    std::lock_guard<std::mutex> lk(g_settingsMutex);
    g_settings.controlMode = mode;
  }
  ApplySettings();
  return VORLATIC_OK;
}

// Goes straight to the engine and is not part of Settings, so neither ApplySettings nor
// ResetSettings touches it.
int zvlive_set_media_bitrate(int bitrate) {
  JOURNAL(nullptr, "%d", bitrate);
  return TheEngine().SetBitrate(bitrate);
}

int zvlive_get_playing_file_duration(char* out, char* path) {
  JOURNAL(path, "%.512s", Text(path));
  if (!out || !BoundedText(path)) return VORLATIC_E_INVALID_ARGUMENT;
  long long ms = TheEngine().backend().MediaDurationMs(path);
  // A negative length means unknown, and out is then left unwritten. The division below drops the
  // fraction: 61999 ms gives "61", and anything under a second gives "0".
  if (ms < 0) return VORLATIC_E_UNKNOWN_DURATION;
  // Whole seconds; the caller's buffer holds 29 characters and the NUL.
  std::snprintf(out, 30, "%lld", ms / 1000);
  return VORLATIC_OK;
}

int zvlive_show_video_capture_setting_dialog(int deviceId, HWND parent, int a, int b) {
  JOURNAL(parent, "%d,%p,%d,%d", deviceId, static_cast<void*>(parent), a, b);
  // The camera's own settings are its driver's controls; the last two
  // arguments are not used.
  std::unique_ptr<CameraControls> controls = TheEngine().backend().OpenCameraControls(deviceId);
  // No object means the camera could not be opened; an object with an empty list means a camera
  // without settings. The two get different codes.
  if (!controls) return VORLATIC_E_NO_DEVICE;
  if (controls->List().empty()) return VORLATIC_E_NO_SETTINGS;
  // The dialog works on controls by reference, and the pointer owns them until it returns. A
  // negative result gives the same code as an empty list, so the caller cannot tell the two apart.
  return RunCameraSettingsDialog(*controls, parent) < 0 ? VORLATIC_E_NO_SETTINGS : VORLATIC_OK;
}

bool zvlive_check_jpeg_supported(const char* path) {
  bool forced = false;
  int code = 0;
  // The forced code is read as a truth value: 0 answers false and anything else true, the reverse
  // of the calls where 0 is success.
  if (TheJournal().Record(__func__, path, &forced, &code, "%.512s", Text(path))) return code != 0;
  // A null or overlong path answers false without any attempt to decode.
  return BoundedText(path) && IsDecodableJpeg(path);
}
