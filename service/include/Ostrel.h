#pragma once
// Public interface of the service client core.
#include <cstdint>

#if defined(OSTREL_BUILD)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif

enum ZephalLogLevel {
  ZEPHAL_LOG_DEBUG = 0,
  ZEPHAL_LOG_INFO = 1,
  ZEPHAL_LOG_WARNING = 2,
  ZEPHAL_LOG_ERROR = 3,
  ZEPHAL_LOG_FATAL = 4,
};

// The one logger of the system. Writes nothing until debug mode is on. Pass
// variable text through "%s", never as the format itself.
OSTREL_API void ZephalDebugLog(ZephalLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OSTREL_API void ZephalDebugLogW(ZephalLogLevel level, const wchar_t* tag, const wchar_t* format,
                                ...);

#include <vector>

// Callback types. Text handed to GetResultCallBack and LoginResultCallBack is a
// new buffer the receiver frees with delete[]; every other pointer is valid
// only during the call.
typedef void (*ZephalFatalExceptionCallBack)(int code);
typedef void (*ZephalMsgListCallBack)(std::vector<char*>* messages);
typedef void (*ZephalLPSChangeStatusCallBack)(int status);
typedef void (*ZephalNotificationCallBack)();
typedef void (*GetResultCallBack)(char* msg, int ret, int type, int index, int interval);
typedef void (*LoginResultCallBack)(char* msg, int ret, int type);
typedef void (*UploadDownloadProgressCallBack)(float progress, char* requestId, int transferType);
typedef void (*UploadDownloadCallBack)(char* requestId, char* filePath);
typedef void (*InitSuccessCallBack)();
typedef void (*InitFailCallBack)(int errorCode);

class OSTREL_API COstrel {
 public:
  COstrel() {}

  // Lifecycle and state.
  static char* sdkVersion();
  static void registerSDKWithApp();
  static bool setRootHost(char* host);
  static void setHttpType(char* scheme);
  static char* getHttpType();
  static bool isSDKInitSuccess();
  static void ResetLongPushState();
  static char* getUploadDocInfo();
  static void unInit();

  // Notification setters: stored with or without a context; null clears.
  static void SetZephalFatalException(ZephalFatalExceptionCallBack fun);
  static void SetReceivedCustomUserMsg(ZephalMsgListCallBack fun);
  static void SetZephalLPSChangeStatus(ZephalLPSChangeStatusCallBack fun);
  static void SetChatNotification(ZephalMsgListCallBack fun);
  static void SetAudioVideoNotification(ZephalMsgListCallBack fun);
  static void SetMeetingNotification(ZephalMsgListCallBack fun);
  static void SetUpdateAllInfoNotification(ZephalNotificationCallBack fun);

  // Result-callback setters: stored only while a context is registered.
  static void setGetResultCallBack(GetResultCallBack fun);
  static void setLoginResultCallBack(LoginResultCallBack fun);
  static void setUploadDownloadProgress(UploadDownloadProgressCallBack fun);
  static void setUploadDownloadCallBack(UploadDownloadCallBack fun);

  // Profile getters: pointers into the profile, valid until unInit; null (text)
  // or 4 (limits) without a registered context.
  static char* getUserName();
  static char* getPwd();
  static char* getUid();
  static char* getUserRoomID();
  static char* getHostInfo();
  static char* getHostMenu();
  static char* getCountTime();
  static char* getRoomTopic();
  static char* getTopicImgUrl();
  static char* getTopicCloseFlag();
  static char* getPostImgUrl();
  static char* getLogoUrl();
  static char* getFdfsUrl();
  static char* getKickUserId();
  static char* getMuteUserId();
  static char* getGroupState();
  static void setGroupState(char* state);
  static char* getVoteId();
  static char* getAPIHost();
  static char* getPushUrl();
  static int getMaxNumOfCreateGroups();
  static int getMaxNumOfGroupUsers();
  static int getTextMaxLength();
  static int getAudioMaxDuration();
  static int getVideoMaxDuration();
  static long getMediaMmsMaxSize();

  // Log switches.
  static void setDebugMode(bool on);
  static bool getDebugMode();
  // Live mode adds the per-room log file; switching it off forgets that file's path.
  static void setStartLiveMode(bool on);
  static char* getStartLiveLogFilePath();
};
