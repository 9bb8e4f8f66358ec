#pragma once
// Vorlatic, the media engine: capture, encoding, push, preview, media-file
// playback and device lists behind 32 flat functions. Only the live-streaming
// library calls it. Its records carry std::string and std::vector, so both
// sides share one run-time library and heap.
//
// What callers may rely on:
// - Results: 0 is success; any other value is one of the VORLATIC_E_* codes.
// - Events reach the callback of zvlive_event_callback on the engine's own
//   thread. Once zvlive_event_callback(NULL) or zvlive_uninit has returned, no
//   callback runs any more: both wait for a callback in flight on another
//   thread (a call made from inside the callback does not wait for itself).
// - Payloads live only during the callback:
//     1 (connect failed) and 3 (reconnecting): int* error code; 3 comes when
//       a connected push's link ends (the receiver went away, the network
//       broke) or cannot carry the stream (the push's queue passed its bound
//       of delay or bytes): the engine connects anew, then 0 or 1 follows;
//       2 (closed) comes only when the caller stops a connected push;
//     5 (log): char* text, NUL-terminated; never carries the push URL or key;
//     6 (media file ended): char* path as given when the source was chosen;
//     7 (network band): int[2], bits per second then delay in milliseconds;
//     0, 2, 4, 8, 9, 10: no payload (null).
// - A refused zvlive_start is followed by event 1 (bad URL, engine not ready)
//   or event 10 (no media pipeline to push); a source that cannot deliver
//   (unknown device, a picture that does not decode, an unreadable file, a
//   silent device) brings event 8 (no camera) or 10.
// - Starting and stopping sources and the push waits for no device and no
//   network: zvlive_start_media, zvlive_switch_media_src, zvlive_stop_media,
//   zvlive_start and zvlive_stop return once the request is taken (0) or
//   refused on its face (a bad source type or URL); the engine thread then
//   opens, closes, connects and disconnects, and tells the outcome through
//   the events above. The microphone list is answered from what was last
//   found, and made anew when a device comes or goes.
// - Calls that need no running engine (display and preview windows, mute
//   picture, muting, audio mode) may come before zvlive_init: they are stored
//   and apply once the engine runs.
// - Every text handed in (push URL, file paths) is copied; the caller's
//   buffers need not outlive the call.
// - zvlive_get_playing_file_duration writes at most 29 characters plus NUL.
// - Device and window names come NUL-terminated within their 256 bytes.
#include <cstddef>
#include <string>
#include <vector>

#include "windef.h"

#if defined(VORLATIC_BUILD)
#define VORLATIC_API __attribute__((visibility("default")))
#else
#define VORLATIC_API
#endif

enum VorlaticResult {
  VORLATIC_OK = 0,
  VORLATIC_E_NOT_INITIALISED = 1,
  VORLATIC_E_INVALID_ARGUMENT = 2,
  VORLATIC_E_NO_DEVICE = 3,
  VORLATIC_E_NOT_RUNNING = 4,
  VORLATIC_E_BAD_URL = 5,
  VORLATIC_E_SOURCE_UNAVAILABLE = 6,
  VORLATIC_E_UNKNOWN_DURATION = 7,
  VORLATIC_E_NOT_A_MEDIA_FILE = 8,
  VORLATIC_E_NO_SETTINGS = 9,  // the camera offers no settings of its own
};

enum _liveMediaSrc_type {
  LiveMediaSrc_Screen = 0,
  LiveMediaSrc_Camera = 1,
  LiveMediaSrc_MediaFile = 2,
  LiveMediaSrc_Picture = 3,
};

enum _liveMedia_Type {
  LiveMedia_All = 0,
  LiveMedia_Video = 1,
  LiveMedia_Audio = 2,
};

enum _liveAudioCaptureMode {
  LiveAudioCapture_Microphone = 0,
  LiveAudioCapture_SystemSound = 1,
  LiveAudioCapture_MicrophoneAndSystemSound = 4,
};

enum _liveMediaControlMode {
  LiveMediaControl_Smooth = 0,
  LiveMediaControl_Standard = 1,
  LiveMediaControl_HighQuality = 2,
};

struct _Screen_Capture_Rect {
  int x;
  int y;
  int w;
  int h;
};

struct _Screen_Window_Info {
  int id;
  char name[256];
};

struct _Video_Camera_Info {
  char name[256];
  int id;
};

struct _ZV_Device_Info {
  char name[256];
  int id;
};

// One capture source. The first ten fields are the caller's own record's, in
// the same order and four-byte slots.
struct _liveMediaSrc_info {
  int srcType;
  int srcId;
  bool srcFlag;
  int x;
  int y;
  int w;
  int h;
  int videoWidth;
  int videoHeight;
  int frameRate;
  std::string srcName;
  char* filePath;
};
static_assert(offsetof(_liveMediaSrc_info, x) == 12, "the flag keeps a four-byte slot");
static_assert(offsetof(_liveMediaSrc_info, frameRate) == 36, "ten four-byte fields first");

typedef int (*zvlive_event_cb)(int event, void* payload);

extern "C" {
VORLATIC_API void zvcall_get_version(char* out);
VORLATIC_API int zvlive_init();
VORLATIC_API void zvlive_uninit();
VORLATIC_API void zvlive_event_callback(zvlive_event_cb callback);
VORLATIC_API int zvlive_start_media(_liveMediaSrc_info info);
VORLATIC_API int zvlive_switch_media_src(_liveMediaSrc_info info);
VORLATIC_API int zvlive_stop_media();
VORLATIC_API int zvlive_start(char* pushUrl);
VORLATIC_API int zvlive_stop();
VORLATIC_API int zvlive_set_screenCapArea(_Screen_Capture_Rect rect);
VORLATIC_API int zvlive_get_screen(std::vector<_Screen_Window_Info>& out);
VORLATIC_API int zvlive_get_window(std::vector<_Screen_Window_Info>& out);
VORLATIC_API int zvlive_get_camera(std::vector<_Video_Camera_Info>& out);
VORLATIC_API int zvlive_get_audio_capture_dev(std::vector<_ZV_Device_Info>& out);
VORLATIC_API int zvlive_set_display(HWND view, bool flag);
VORLATIC_API int zvlive_set_preview_hwnd(HWND view, _liveMediaSrc_type type, bool flag);
VORLATIC_API int zvlive_control_preview_mode(bool enable, _liveMediaSrc_type type);
VORLATIC_API int zvlive_start_camera_display(HWND view);
VORLATIC_API int zvlive_stop_camera_display();
VORLATIC_API int zvlive_set_mute_pic_path(const char* path);
VORLATIC_API int zvlive_mute_media(bool mute, _liveMedia_Type type);
VORLATIC_API int zvlive_set_audio_capture_device(int deviceId);
VORLATIC_API int zvlive_set_audio_capture_mode(_liveAudioCaptureMode mode);
VORLATIC_API int zvlive_enable_audio_ns(bool enable);
VORLATIC_API int zvlive_adjusting_audio_output(float level);
VORLATIC_API int zvlive_media_file_play_pause();
VORLATIC_API int zvlive_media_file_seek(unsigned percent);
VORLATIC_API int zvlive_set_media_control_mode(_liveMediaControlMode mode);
VORLATIC_API int zvlive_set_media_bitrate(int bitrate);
VORLATIC_API int zvlive_get_playing_file_duration(char* out, char* path);
VORLATIC_API int zvlive_show_video_capture_setting_dialog(int deviceId, HWND parent, int a, int b);
VORLATIC_API bool zvlive_check_jpeg_supported(const char* path);
}
