#pragma once
// Public interface of the live-streaming library: the host's only door to the
// media engine. Every operation is a static member of CSaldenna; engine events
// and the library's log lines reach the host through one callback.
#include <cstddef>
#include <vector>

#include "windef.h"

#if defined(SALDENNA_BUILD)
#define SALDENNA_API __attribute__((visibility("default")))
#else
#define SALDENNA_API
#endif

// Kind of capture source.
struct _live_captureSrc_info {
  int srcType;   // 0 screen or window, 1 camera, 2 media file, 3 picture
  int srcId;     // screen or window id (type 0), camera id (type 1)
  bool srcFlag;  // handed to the engine unchanged; keeps a four-byte slot
  int x;
  int y;
  int w;
  int h;
  int videoWidth;
  int videoHeight;
  int frameRate;
  char* filePath;  // media file (type 2) or picture (type 3), else null
};
static_assert(offsetof(_live_captureSrc_info, x) == 12, "the flag keeps a four-byte slot");

// One enumerated source; zero-filled before use.
struct CaptureSrc_Info {
  int id;
  char name[265];
  bool isDesktop;  // whole screens only
};

enum _live_capturesrc_type {
  LiveCaptureSrc_ScreenAndWindow = 0,
  LiveCaptureSrc_Camera = 1,
  LiveCaptureSrc_Microphone = 4,
};

struct Area_Rect {
  int x;
  int y;
  int w;
  int h;
};

enum _live_webcast_event_type {
  LiveEventType_ConnectSuccess = 0,
  LiveEventType_ConnectFail = 1,  // payload: int* error code
  LiveEventType_Close = 2,
  LiveEventType_Reconnect = 3,  // payload: int* error code
  // 4 carries no name; the host ignores it.
  LiveEventType_Log = 5,           // payload: char* log text
  LiveEventType_PlayingEnded = 6,  // payload: char* path of the media file
  LiveEventType_NetBand = 7,       // payload: int[2], bits per second then delay in ms
  LiveEventType_NoVideoCaptureDevice = 8,
  LiveEventType_GPUNotSupportDirectX9 = 9,
  LiveEventType_NoData = 10,
};

// The host's callback; payloads are valid only during the call. It runs on the
// engine's threads and on any thread that writes a log line.
typedef void (*LiveWebcastCallBack)(_live_webcast_event_type event, void* payload);

enum _live_audio_capture_mode {
  LiveAudioCaptureMode_Default = 1,
  LiveAudioCaptureMode_SystemSound = 2,
  LiveAudioCaptureMode_ScreenShare = 3,
};

enum _live_webcast_mediactl_mode {
  LiveMediaCtlMode_Standard = 0,
  LiveMediaCtlMode_High = 1,
  LiveMediaCtlMode_Smooth = 2,
};

enum _live_webcast_Image_Type {
  LiveWebcastImage_Jpeg = 0,
  LiveWebcastImage_Any = 1,
  LiveWebcastImage_Png = 2,
};

class SALDENNA_API CSaldenna {
 public:
  CSaldenna();
  CSaldenna& operator=(const CSaldenna& other);

  static int Init();
  static int UnInit();
  static void SetLiveWebcastCallBack(LiveWebcastCallBack callback);
  static void SdkVersion(char* out);

  static void EnumerationLiveCaptureSrc(std::vector<CaptureSrc_Info>& out,
                                        _live_capturesrc_type type);
  static int StartLiveMediaStream(_live_captureSrc_info info);
  static int SwitchLiveWebcastCaptureSrc(_live_captureSrc_info info);
  static int StopLiveMediaStream();
  static int SetScreenCaptureArea(Area_Rect rect);
  static int StartLiveWebcast(char* pushUrl);
  static int StopLiveWebcast();

  static int SetLiveWebcastDisplay(HWND view, bool flag);
  static int SetLiveWebcastRender(HWND view, int srcType, bool flag);
  static int SetLiveWebcastRenderStatus(bool isStopPreview, int srcType);
  static int StartCameraDisplay(HWND view);
  static int StopCameraDisplay();
  static int SetDefaultVideoJpegPath(char* path);
  static int MuteMedia(bool isMute, int mediaType);
  static int SetAudioCaptureDevice(int deviceId);
  static int SetAudioCaptureMode(_live_audio_capture_mode mode);
  static int EnableAudioNS(bool enable);
  static int AdjustingAudioOutPut(float level);
  static int MediaFilePlayOrPause();
  static int MediaFileSeek(unsigned percent);
  static int SetMediaControlMode(_live_webcast_mediactl_mode mode);
  static int GetPlayingFileDuration(char* out, char* path);
  static int SetMediaBitrate(int bitrate);
  static int ShowVideoCaptureDeviceSettingDialog(int deviceId, HWND parent, int a, int b);
  static double GetCPUUsage();
  static bool CheckImageFormatAndIntegrity(char* path, _live_webcast_Image_Type type);
};

// printf-style logger: the line goes to the debugger output and, as event 5,
// to the host callback. Pass variable text through "%s".
SALDENNA_API void SaldoDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
