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

#include <string>
#include <vector>

// A reply or request text made fit for a log line: the values of secret
// members (passwords, tokens, QR ids and keys) are replaced, in JSON or in
// "name=value" pairs. The same list of secret names as the core's own lines.
OSTREL_API std::string OstrelRedactForLog(const std::string& text);

// `text` cut for a log line: within `maxBytes` bytes as it stands, else its
// first bytes up to `maxBytes`, ending with a whole character of UTF-8, and
// its whole length ("{\"content\":... (95012 bytes)"), so that what a line
// costs is bounded whatever its sender made of it.
OSTREL_API std::string OstrelCutForLog(const std::string& text, size_t maxBytes);

// Marks the calling thread as one that never waits for the network (the
// program's GUI thread). A blocking transfer started on it anyway still runs,
// and is written to the log as an error with its request id and address, so
// that such a wait shows wherever it happens.
OSTREL_API void OstrelForbidNetworkWaitsOnThisThread();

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
  // How long (ms) the oldest asynchronous request still waiting for its
  // reply has waited; 0 when none waits. Uploads, which show their own
  // progress, and the QR login's poll are left out.
  static int getLongestPendingRequestMs();
  // How many marks an earlier run left waiting were found at a login to be
  // no longer sendable (another room's, or drawn more than a day before),
  // since the last call; the count starts again at 0.
  static int takeMarksNotSent();
  // The service link as the last exchange with the service that said
  // anything of it left it: SERVICE_LINK_UP, or the cause of its outage.
  static int getServiceLinkFault();
  static void ResetLongPushState();
  static char* getUploadDocInfo();
  static void unInit();
  // 1 when the machine is connected, else 0; works without a context.
  static int checkInternetReachabilityStatus();

  // Joins the room and fetches the user's profile on the caller's thread, then
  // calls exactly one of the two callbacks (none when another init is running).
  static void init(char* roomid, char* password, char* nickname, InitSuccessCallBack onSuccess,
                   InitFailCallBack onFail);

  // Requests. Asynchronous ones report to GetResultCallBack on a thread of
  // their own (the QR-login poll to LoginResultCallBack); text results are new
  // 10240-byte buffers the caller frees with delete[], null on any failure.
  // Nothing is sent before init has given the session.

  // Room, broadcast and participants.
  static void getActorsList(int index);
  static void startWebCast(int index);
  static void stopWebCast(int index, bool canplay);
  static void setPartNum(int n);
  static void kickActor(char* uid, bool kick, int index);
  static void forbidSay(char* uid, bool mute, int index);

  // Documents, marks and whiteboards.
  static void getShareFileList(int index);
  static void getUploadFileList(int index);
  static char* getFileListInfo();
  static void getShareFileDetails(char* docid, bool all, int index);
  static void startShareFile(char* docid, int index);
  static void turnShareFile(char* docid, int pagenum, int index);
  static void closeShareFile(char* docid, int docnum, char* shareid, int index);
  static void deleteShareFile(char* docid, int index);
  static void uploadShareFile(char* filePath, char* fname, int index);
  static void markDraw(char* docid, int pagenum, char* skid, char* skdata, char* sktype);
  static void getShareFileMarks(char* docid, int pagenum);
  static char* createWhiteBroad();

  // Answer sheets.
  static char* createAnswer(char* creatorString);
  static void getVoteAnswer(char* voteid);
  static void getAnswersContent(char* voteid);
  static void changeAnswers(char* voteid, char* status);

  // Screen sharing. The int forms return the reply's code, -1 when nothing was
  // sent; the keep-alive writes at most 10240 bytes into `result`.
  static void startScreenShare(int index);
  static void stopScreenShare(int index);
  static int startScreenShare();
  static int stopScreenShare();
  static int screenShareKeeplive(char* result);

  // Room, chat, settings and teacher rooms.
  static char* getVersionInfo();
  // The same question asked of `host` over `scheme` ("http" or "https"),
  // leaving the root host and the scheme of every other request as they are.
  // Null when either is missing or unusable, or nothing usable came back.
  static char* getVersionInfo(const char* scheme, const char* host);
  static void countOnlineTime(char* isPlayback, char* processing, int index);
  static void getRoomPlayBack(char* room);
  static void getChatHisMessage(char* sl, int limit, char* type);
  static void deleteGroupMsg(char* id, int index);
  static void groupMsgState(bool open, int index);
  static char* getCloudGetLoginSetting();
  static char* getCloudGetAnonymousLiveRoom();
  static char* getCloudLiveRoom(char* uid, char* name);

  // The operator's login, QR-login and live-room services.
  static char* velMoriaLogin(char* schoolid, char* name, char* pwd, char* ip);
  static char* qrLoginContent(char* clientid, char* mobiletip);
  static void qrLoginMonitor(char* clientid, char* qrid, char* enc);
  static char* getVelMoriaLiveRoom(char* uid);
  static char* createLiveRoom(char* puid);
  static char* createLiveRoom(char* userId, char* liveId);
  static void updateLiveRoom(char* title, char* introduce, char* puid, char* roomId);
  static void updateLiveRoom(char* title, char* introduce, char* liveId);
  static void updateLiveRoom(char* title, char* introduce, char* userId, char* roomId, char* liveId,
                             char* subRoomId);
  static char* getLiveRecord(char* id, int pageNum, int pageSize);
  static char* getLiveRoomUrl(char* subroomId);

  // Downloads a URL into a file (resuming a partial one) over the transfer loop.
  static void downloadFileByUrl(char* url, char* filePath);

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
  // From now on (until called with false) the lines the calling thread logs
  // are handed to the log's own thread, which writes them in order: the
  // thread (the window's) never waits for the disk or for another thread's
  // line. Lines past a bound waiting are left out and counted in the file.
  static void handOffDebugLogOfThisThread(bool on);
  // Waits until every line handed off is written; false after `timeoutMs`.
  static bool flushDebugLog(int timeoutMs);
};

// ---------------------------------------------------------------------------
// HTTP exchange: request, result and progress records and the HTTP kit.
// ---------------------------------------------------------------------------
#include <atomic>
#include <map>
#include <string>
#include <vector>

typedef void CURL;
typedef uint32_t DWORD;

// Method and scheme texts. The kit compares `m_method` with these pointers, not
// the text, and `m_httpType` with the session's scheme slot.
extern OSTREL_API const char* const ZEPHAL_HTTP_GET;
extern OSTREL_API const char* const ZEPHAL_HTTP_POST;
extern OSTREL_API const char* const ZEPHAL_URL_HTTP_TYPE;
extern OSTREL_API const char* const ZEPHAL_API_SERVER_PATH;
extern OSTREL_API const char* const ZVLIVE_API_SERVER_PATH;
extern OSTREL_API const char* const ZEPHAL_HTTP_BODY_SEPARATOR;

// Sizes of the records' text buffers; writes are bounded by them.
constexpr int ZEPHAL_HTTP_TEXT_SIZE = 10240;
constexpr int ZEPHAL_HTTP_REPLY_SIZE = 1024000;

// `m_resultFormat` values.
enum ZephalResultFormat {
  ZEPHAL_RESULT_KEYVALUE = 1,
  ZEPHAL_RESULT_TEXT = 2,
  ZEPHAL_RESULT_KEYVALUE_PLAIN = 3,
  ZEPHAL_RESULT_KEYVALUE_MSG = 4,
  ZEPHAL_RESULT_JSON = 5,
};

// `m_transferType` values.
enum ZephalTransferType {
  ZEPHAL_TRANSFER_NONE = 0,
  ZEPHAL_TRANSFER_UPLOAD = 1,
  ZEPHAL_TRANSFER_DOWNLOAD = 2,
};

// Result codes the kit itself writes into `m_errorCode` (server codes pass through).
enum ZephalHttpCode {
  ZEPHAL_HTTP_OK = 0,
  ZEPHAL_HTTP_OFFLINE = 1,
  ZEPHAL_HTTP_NOT_FOUND = 4,
  ZEPHAL_HTTP_TIMEOUT = 5,
  ZEPHAL_HTTP_SERVER_ERROR = 6,
  ZEPHAL_HTTP_QUEUED_SERVER_ERROR = 8,
  ZEPHAL_HTTP_NETWORK = 9,
  // A local file to send or receive could not be read or opened (libcurl's code).
  ZEPHAL_HTTP_FILE_READ = 37,
  // A 200 reply that should be JSON and is not.
  ZEPHAL_HTTP_BAD_REPLY = 90,
  // A reply longer than the reply buffer; nothing of it is delivered.
  ZEPHAL_HTTP_REPLY_TOO_LONG = 91,
  // The URL is not http or https.
  ZEPHAL_HTTP_BAD_URL = 92,
  // The exchange was dropped before it finished (cancelAllRequest, teardown).
  ZEPHAL_HTTP_CANCELLED = 93,
};

// getServiceLinkFault's values.
enum ServiceLinkFault {
  SERVICE_LINK_UP = 0,
  // Its name does not resolve, the connection is refused or dropped.
  SERVICE_LINK_UNREACHABLE = 1,
  // Its certificate is not trusted (unknown issuer, expired, another host's).
  SERVICE_LINK_UNTRUSTED = 2,
  // It answers with server errors or with replies cut short.
  SERVICE_LINK_ERRORS = 3,
  // It does not answer within the request's time.
  SERVICE_LINK_TIMED_OUT = 4,
};

// Request types reported to the callbacks. 16, 18, 23 and 29 are set by no request.
enum ZephalRequestType {
  REQUEST_TYPE_NONE = -1,
  REQUEST_GET_CHAT_HIS_MESSAGE = 0,
  REQUEST_GET_ACTORS_LIST = 1,
  REQUEST_GET_SHARE_FILE_LIST = 2,
  REQUEST_GET_UPLOAD_FILE_LIST = 3,
  REQUEST_GET_FILE_LIST_INFO = 4,
  REQUEST_GET_SHARE_FILE_DETAILS = 5,
  REQUEST_GET_SHARE_FILE_MARKS = 6,
  REQUEST_START_SHARE_FILE = 7,
  REQUEST_TURN_SHARE_FILE = 8,
  REQUEST_CLOSE_SHARE_FILE = 9,
  REQUEST_DELETE_SHARE_FILE = 10,
  REQUEST_UPLOAD_SHARE_FILE = 11,
  REQUEST_START_WEBCAST = 12,
  REQUEST_STOP_WEBCAST = 13,
  REQUEST_START_SCREEN_SHARE = 14,
  REQUEST_STOP_SCREEN_SHARE = 15,
  REQUEST_COUNT_ONLINE_TIME = 17,
  REQUEST_KICK_ACTOR = 19,
  REQUEST_FORBID_SAY = 20,
  REQUEST_DELETE_GROUP_MSG = 21,
  REQUEST_GROUP_MSG_STATE = 22,
  REQUEST_GET_ANSWERS_CONTENT = 24,
  REQUEST_GET_VOTE_ANSWER = 25,
  REQUEST_GET_ROOM_PLAYBACK = 26,
  REQUEST_QR_LOGIN_MONITOR = 27,
  REQUEST_ANCHOR_JOIN = 28,
  REQUEST_GET_LOGIN_SETTING = 30,
  REQUEST_ANONYMOUS_LIVE_ROOM = 31,
  // No request: marks an earlier run left waiting were found to be no longer
  // sendable (COstrel::takeMarksNotSent counts them); the code 1, the text
  // empty.
  REQUEST_MARKS_NOT_SENT = 32,
};

// Server codes that end the session; the fatal-exception callback gets 1 or 2.
constexpr int ZEPHAL_FATAL_SESSION_ENDED = 1011;
constexpr int ZEPHAL_FATAL_ACCOUNT = 1999;

class OSTREL_API ZVHttpProgress {
 public:
  ZVHttpProgress();
  ~ZVHttpProgress();
  ZVHttpProgress(const ZVHttpProgress&) = delete;
  ZVHttpProgress& operator=(const ZVHttpProgress&) = delete;

  char* m_requestId;
  int m_transferType;
  float m_downloadProgress;
  float m_uploadProgress;
  float m_resumeBytes;
};

class OSTREL_API ZVHttpRequest {
 public:
  ZVHttpRequest();
  ~ZVHttpRequest();
  ZVHttpRequest(const ZVHttpRequest&) = delete;
  ZVHttpRequest& operator=(const ZVHttpRequest&) = delete;

  // Appends the form-encoded parameters to the text in `out` (a zeroed buffer
  // of ZEPHAL_HTTP_TEXT_SIZE bytes). Every name and value is percent-encoded
  // as UTF-8. When the whole text would not fit, `out` is left unchanged.
  void getStringParams(char* out);

  char* m_url;
  std::map<std::string, std::string>* m_params;
  std::map<std::string, std::string>* m_uploadFiles;
  char* m_downloadPath;
  const char* m_method;
  const char* m_httpType;
  char* m_requestId;
  int m_resultFormat;
  int m_transferType;
  int m_tryTimes;
  int m_timeout;
  char* m_extraText1;
  char* m_extraText2;
  void* m_userPointer;
  ZVHttpProgress* m_progress;
  char* m_response;
  CURL* m_curl;
  bool m_convertResponse;
  int m_requestType;
  int m_index;
  DWORD m_startTick;
};

class OSTREL_API ZVHttpResult {
 public:
  ZVHttpResult();
  ~ZVHttpResult();
  ZVHttpResult(const ZVHttpResult&) = delete;
  ZVHttpResult& operator=(const ZVHttpResult&) = delete;

  char* m_requestId;
  std::map<std::string, std::string>* m_values;
  std::vector<std::string>* m_msgList;
  char* m_filePath;
  char* m_text;
  char* m_extraText1;
  char* m_extraText2;
  char* m_errmsg;
  int m_errorCode;
  int m_requestType;
  int m_index;
  int m_startTick;
  int m_transferType;
};

typedef void (*HttpCallBack)(ZVHttpResult* result);
typedef void (*HttpProgressCallBack)(ZVHttpProgress* progress);
typedef void (*ResultHttpCallBack)(ZVHttpResult* result, int requestType);

// The HTTP kit over libcurl. Results handed to a callback live for the call only.
class OSTREL_API RAZezaDud {
 public:
  static RAZezaDud* GetInstance();
  static void FreeInstance();

  // Process-wide fallbacks; a null argument keeps the stored pointer. Each
  // request binds the pointers current when it is queued.
  static void SetHttpCallBack(HttpCallBack callback);
  static void SetHttpProgressCallBack(HttpProgressCallBack callback);
  static void SetResultHttpCallBack(ResultHttpCallBack callback);
  static char* parseAPIResult(int code);

  bool isExistsRequestId(char* requestId);
  // Asynchronous send over the transfer loop; the kit takes the request. The
  // second form binds its own callbacks (null ones fall back to the setters').
  void execute(ZVHttpRequest* request);
  void execute(ZVHttpRequest* request, HttpCallBack done, HttpProgressCallBack progress);
  // Blocking send that reports progress only; the caller keeps the request.
  void SendMsgInfo(ZVHttpRequest* request);
  void cancelAllRequest();

  // Blocking sends with retries; the caller deletes request and result.
  static ZVHttpResult* sendHTTPRequest(ZVHttpRequest* request);
  static ZVHttpResult* sendChatHTTPRequest(ZVHttpRequest* request);
  static ZVHttpResult* sendAVHTTPRequest(ZVHttpRequest* request);
  static ZVHttpResult* sendMutilVoiceHTTPRequest(ZVHttpRequest* request);
  // Sends on a thread of its own, which owns the request and reports to
  // `done` (or, when null, to the callback set when this is called).
  static void SendAPIHttpRequest(ZVHttpRequest* request, ResultHttpCallBack done = nullptr);
  static DWORD CreateThreadHttpRequest(void* request);

  static std::atomic<HttpCallBack> HttpCallFuntionFromApp;
  static std::atomic<HttpProgressCallBack> HttpProgressFuntionFromApp;
  static std::atomic<ResultHttpCallBack> HttpResultFuntionFromApp;

  virtual ~RAZezaDud();

 private:
  RAZezaDud();
  // Runs transfers on the calling thread until none is left.
  void RunAsynchronous();
  struct Loop;
  Loop* m_loop;
};
