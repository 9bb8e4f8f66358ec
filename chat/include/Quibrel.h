#pragma once
// Public interface of the chat library.

#if defined(QUIBREL_BUILD)
#define QUIBREL_API __attribute__((visibility("default")))
#else
#define QUIBREL_API
#endif

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Kinds of chat messages, as stored and as sent.
enum MessageType {
  MESSAGE_TYPE_TEXT = 1,
  MESSAGE_TYPE_IMAGE = 2,
  MESSAGE_TYPE_AUDIO = 3,
  MESSAGE_TYPE_FILE = 4,
  MESSAGE_TYPE_LOCAL = 5,
  MESSAGE_TYPE_CUSTOM = 6,
  MESSAGE_TYPE_VIDEO = 7,
  MESSAGE_TYPE_GROUP_JOIN_TIP = 8,
  MESSAGE_TYPE_GROUP_LEAVE_TIP = 9,
  MESSAGE_TYPE_LIKE = 10,
  MESSAGE_TYPE_PROFIT = 11,
  MESSAGE_TYPE_GROUPCHAT = 12,
};

enum SessionType {
  SESSION_TYPE_SINGLE = 0,
  SESSION_TYPE_GROUP = 1,
};

enum LeaveType {
  LEAVE_TYPE_QUIT = 1,
  LEAVE_TYPE_KICKED = 2,
  LEAVE_TYPE_DISMISSED = 3,
};

enum MessageDirection {
  MESSAGE_DIRECTION_NONE = 0,
  MESSAGE_DIRECTION_SEND = 1,
  MESSAGE_DIRECTION_RECEIVE = 2,
};

enum MessageStatus {
  MESSAGE_STATUS_NEW = 0,
  MESSAGE_STATUS_SENDING = 1,
  MESSAGE_STATUS_SEND_FAILED = 2,
  MESSAGE_STATUS_SENT = 3,
  MESSAGE_STATUS_UNREAD = 5,
  MESSAGE_STATUS_DOWNLOADING = 6,
  MESSAGE_STATUS_DOWNLOAD_FAILED = 7,
  MESSAGE_STATUS_DOWNLOADED = 8,
  MESSAGE_STATUS_READ = 9,
};

// Results of the library's int-returning operations and failure callbacks.
enum ChatResultCode {
  CHAT_SUCCESS = 0,
  CHAT_FAILED = 1,
  CHAT_INVALID_PARAMETER = 3,
  ZV_SDK_UNINIT = 4,
  CHAT_REQUEST_FAILED = 5,
  CHAT_MMS_NOTEXIST = 2001,
  CHAT_WITH_SELF = 2005,
  CHAT_SESSION_NOTEXIST = 2021,
};

// Messages and conversations cross the library boundary as these value
// classes. Every text field is a zeroed heap buffer of 10,240 bytes (at most
// 10,239 bytes of text); copies are bounded and cut longer text. Objects the
// library returns belong to the caller, who deletes them; objects handed to a
// host callback belong to the library for the call only.
class QUIBREL_API QuibrelBaseMessage {
 public:
  QuibrelBaseMessage();
  QuibrelBaseMessage(const QuibrelBaseMessage& other);
  QuibrelBaseMessage& operator=(const QuibrelBaseMessage& other);
  virtual ~QuibrelBaseMessage();

  char* sessionId;
  char* senderId;
  char* messageId;
  char* mimeType;
  char* textContent;
  char* extension;
  int messageDirection;
  int messageStatus;
  int messageType;
  int reserved;
  int createTime;
  int sendTime;
};

class QUIBREL_API TextMessage : public QuibrelBaseMessage {
 public:
  TextMessage();
  TextMessage(const TextMessage& other);
  TextMessage& operator=(const TextMessage& other);
  ~TextMessage() override;
  // Null for a missing or empty text or one longer than twice the profile's
  // text limit. sessionId and textType may be null.
  static TextMessage* buildMsg(const char* sessionId, const char* text, const char* textType);

  int textReserved;
};

class QUIBREL_API ImageMessage : public QuibrelBaseMessage {
 public:
  ImageMessage();
  ImageMessage(const ImageMessage& other);
  ImageMessage& operator=(const ImageMessage& other);
  ~ImageMessage() override;
  // Copies the image into the user's Image folder. Null while the library is
  // not initialised, for a missing file or one not below the size limit.
  static ImageMessage* buildMsg(const char* sessionId, const char* path);

  char* fileName;
  char* localPath;
  char* thumbnailPath;
  char* fileId;
  char* fp;
  int fileSize;
  int height;
  int width;
};

class QUIBREL_API AudioMessage : public QuibrelBaseMessage {
 public:
  AudioMessage();
  AudioMessage(const AudioMessage& other);
  AudioMessage& operator=(const AudioMessage& other);
  ~AudioMessage() override;
  static AudioMessage* buildMsg(const char* sessionId, const char* path, int duration);

  int duration;
  int fileSize;
  char* fileName;
  char* localPath;
  char* fileId;
};

class QUIBREL_API FileMessage : public QuibrelBaseMessage {
 public:
  FileMessage();
  FileMessage(const FileMessage& other);
  FileMessage& operator=(const FileMessage& other);
  ~FileMessage() override;
  static FileMessage* buildMsg(const char* sessionId, const char* path);

  char* fileName;
  char* localPath;
  char* fileId;
  int fileSize;
  char* fp;
};

class QUIBREL_API LocalMessage : public QuibrelBaseMessage {
 public:
  LocalMessage();
  LocalMessage(const LocalMessage& other);
  LocalMessage& operator=(const LocalMessage& other);
  ~LocalMessage() override;
  // Never null; every argument may be null.
  static LocalMessage* buildReceivedMsg(const char* sessionId, const char* text,
                                        const char* senderId);
  static LocalMessage* buildSendMsg(const char* sessionId, const char* text, const char* senderId);
  static LocalMessage* buildTipMsg(const char* sessionId, const char* text, const char* senderId);
};

class QUIBREL_API CustomMessage : public QuibrelBaseMessage {
 public:
  CustomMessage();
  CustomMessage(const CustomMessage& other);
  CustomMessage& operator=(const CustomMessage& other);
  ~CustomMessage() override;
  static CustomMessage* buildMsg(const char* sessionId, const char* text);
};

class QUIBREL_API VideoMessage : public QuibrelBaseMessage {
 public:
  VideoMessage();
  VideoMessage(const VideoMessage& other);
  VideoMessage& operator=(const VideoMessage& other);
  ~VideoMessage() override;
  static VideoMessage* buildMsg(const char* sessionId, const char* path, int duration);

  int duration;
  char* fileName;
  char* localPath;
  char* thumbnailPath;
  char* fileId;
  int fileSize;
  int height;
  int width;
};

class QUIBREL_API TipMessage : public QuibrelBaseMessage {
 public:
  TipMessage();
  TipMessage(const TipMessage& other);
  TipMessage& operator=(const TipMessage& other);
  ~TipMessage() override;
};

class QUIBREL_API QuibrelBaseChat {
 public:
  QuibrelBaseChat();
  QuibrelBaseChat(const QuibrelBaseChat& other);
  QuibrelBaseChat& operator=(const QuibrelBaseChat& other);
  virtual ~QuibrelBaseChat();

  char* sessionId;
  char* showName;
  char* backgroundPath;
  // Owned by the conversation and deleted with it.
  QuibrelBaseMessage* lastMessage;
  int sessionType;
  int sessionMemberTotal;
  int unreadMessageTotal;
  bool isRemind;
  bool isTop;
  int createTime;
  int lastMsgTime;
  int setTopTime;
};

typedef void (*QuibrelSuccessFun)();
typedef void (*QuibrelFailFun)(int code);

class QUIBREL_API SingleChat : public QuibrelBaseChat {
 public:
  SingleChat();
  SingleChat(const SingleChat& other);
  SingleChat& operator=(const SingleChat& other);
  ~SingleChat() override;

  // Opens (creating when missing) the one-to-one conversation with an
  // account, compared without regard to case; the caller owns the result.
  // Null without a call of onFail while the library is not initialised;
  // onFail(3) for an empty account, onFail(2005) for the user's own.
  static SingleChat* buildSingleChat(const char* account, QuibrelSuccessFun onSuccess,
                                     QuibrelFailFun onFail, int unused);
  int GetSessionType() { return SESSION_TYPE_SINGLE; }
  void setContactShowName(const char* name);
  // contactShowName, else the host's nickname for showName, else showName;
  // null while the library is not initialised.
  char* getSessionShowName();

  char* contactShowName;
};

class QUIBREL_API GroupChat : public QuibrelBaseChat {
 public:
  GroupChat();
  GroupChat(const GroupChat& other);
  GroupChat& operator=(const GroupChat& other);
  ~GroupChat() override;

  // The group's conversation, its row created when missing; the caller owns it.
  static GroupChat* initGroupChat(const char* groupId);
  int GetSessionType() { return SESSION_TYPE_GROUP; }

  char* remarkName;
  char* createrName;
  bool isEnableInvite;
  int lastInfoSyncTime;
  int lastMemberSyncTime;
};

// Host callbacks. Objects passed belong to the library and are deleted when
// the callback returns; texts are valid only during the call.
typedef void (*didReceivedMsgCallBack)(QuibrelBaseMessage* message, QuibrelBaseChat* chat);
typedef void (*didReceivedMsgsCallBack)(std::vector<QuibrelBaseMessage*>* messages);
typedef void (*didMsgHasChangedCallBack)(QuibrelBaseMessage* message);
typedef void (*didGroupInfoChangedCallBack)(char* groupId);
typedef void (*didGroupRemovedCallBack)(char* groupId, LeaveType type);
typedef void (*didGroupUsersChangedCallBack)(char* groupId);
typedef void (*didShowChatViewWithChatSessionCallBack)(QuibrelBaseChat* chat);
typedef void (*didUnReadMessageTotalCallBack)(int total);
typedef void (*didUpdateChatSessionInfoCallBack)(QuibrelBaseChat* chat);
typedef void (*didUpdateChatSessionListCallBack)(std::vector<QuibrelBaseChat*>* chats);
typedef void (*CallProgressCallBack)(float progress, char* messageId, int kind);
typedef char* (*GetContactAvatarPhotoPathCallBack)(char* account);
typedef std::vector<std::string>* (*GetContactsAvatarPhotoPathCallBack)(
    std::vector<std::string>* accounts);
typedef char* (*GetContactNicknameStringCallBack)(char* name);
typedef std::vector<std::string>* (*GetContactsNicknameStringCallBack)(
    std::vector<std::string>* names);
// The user's chat store on its disk: false once what is received and sent
// can no longer be written there (it is kept in memory meanwhile), true once
// all of it is written again.
typedef void (*didChatDiskWritableCallBack)(bool writable);

// True from CQuibrel::Init until CQuibrel::UnInit.
extern QUIBREL_API std::atomic<bool> g_bInitChatSDK;

// Entry of the chat library. A setter takes effect at the next Init.
class QUIBREL_API CQuibrel {
 public:
  CQuibrel() {}
  CQuibrel& operator=(const CQuibrel&) { return *this; }

  static void Init();
  // Unregisters from the service core, waits for every call in progress inside
  // the library and releases the user's store and settings.
  static void UnInit();
  static char* sdkVersion();

  static void SetdidReceivedMsg(didReceivedMsgCallBack fun);
  static void SetdidReceivedMsgs(didReceivedMsgsCallBack fun);
  static void SetdidMsgHasChanged(didMsgHasChangedCallBack fun);
  static void SetdidGroupInfoChanged(didGroupInfoChangedCallBack fun);
  static void SetdidGroupRemoved(didGroupRemovedCallBack fun);
  static void SetdidGroupUsersChanged(didGroupUsersChangedCallBack fun);
  static void SetdidShowChatViewWithChatSession(didShowChatViewWithChatSessionCallBack fun);
  static void SetdidUnReadMessageTotal(didUnReadMessageTotalCallBack fun);
  static void SetdidUpdateChatSessionInfo(didUpdateChatSessionInfoCallBack fun);
  static void SetdidUpdateChatSessionList(didUpdateChatSessionListCallBack fun);
  static void SetCallProgress(CallProgressCallBack fun);
  static void SetGetContactAvatarPhotoPath(GetContactAvatarPhotoPathCallBack fun);
  static void SetGetContactsAvatarPhotoPath(GetContactsAvatarPhotoPathCallBack fun);
  static void SetGetContactNicknameString(GetContactNicknameStringCallBack fun);
  static void SetGetContactsNicknameString(GetContactsNicknameStringCallBack fun);
  static void SetdidChatDiskWritable(didChatDiskWritableCallBack fun);
};

// Group operations report through the functions passed with each call.
typedef void (*QuibrelGroupSuccessFun)(char* groupId);
typedef void (*QuibrelGroupFailFun)(int code);
// `failed` (accounts the service did not add) is the callee's to delete.
typedef void (*QuibrelApplyGroupFailFun)(int code, std::vector<std::string>* failed);
// Called after each group request with the reply's values (valid during the
// call) and, for a created group, the library's GroupChat.
typedef void (*QuibrelChatRequestCallBack)(std::map<std::string, std::string>* reply, void* chat);

// The host's access to chat data: sending, media, groups, conversations and
// history. Returned vectors and their objects and returned text buffers
// (10,240 bytes, delete[]) belong to the caller.
class QUIBREL_API QuibrelMessageManager {
 public:
  QuibrelMessageManager() {}
  QuibrelMessageManager& operator=(const QuibrelMessageManager&) { return *this; }

  // Stores the message with status sending and sends it on the calling
  // thread; the row ends as sent or send failed. The caller keeps its object.
  static void sendChatMsg(QuibrelBaseMessage* message);
  // 0 when posted, 4 not initialised, 2001 no such message.
  static int reSendChatMsg(const char* messageId);
  // The messages of `sessionId` that an earlier run stored and left sending,
  // sent within the last day, oldest first: new objects in a new vector (the
  // caller deletes both), null when there are none. The caller sends each
  // again (reSendChatMsg). Every other message left sending (another
  // conversation's, or older) can no longer go: it ends as send failed,
  // reported as any failure is. Messages on their way now are left alone.
  static std::vector<QuibrelBaseMessage*>* takeWaitingMsgs(const char* sessionId);
  // A new 10,240-byte buffer (delete[]) with the new message's id, empty when
  // nothing was forwarded; null while the library is not initialised.
  static char* forwardChatMsg(const char* messageId, const char* sessionId);

  // 0 stored, 1 no kind, 3 null, 4 not initialised, 2021 a group not stored.
  static int addLocalMsg(LocalMessage* message, SessionType sessionType);

  // Media of a stored message: 0 started (the download may run on the calling
  // thread until done), 1 a kind without such media, 4, 2001 not stored.
  static int downMediaFile(const char* messageId);
  static int downThumbImage(const char* messageId);
  // Where a media file lies; empty for other types or when not initialised.
  static char* getMMSFilePath(MessageType type, const char* name, bool thumbnail);

  // Null keeps the function set before.
  static void SetCallBackForChatRequest(QuibrelChatRequestCallBack fun);
  static std::atomic<QuibrelChatRequestCallBack> callBackForResult;
  static void applyGroup(std::vector<std::string>* accounts, const char* groupName,
                         QuibrelGroupSuccessFun onSuccess, QuibrelApplyGroupFailFun onFail);
  static void quitGroup(const char* groupId, QuibrelGroupSuccessFun onSuccess,
                        QuibrelGroupFailFun onFail);
  static void inviteUsers(std::vector<std::string>* accounts, const char* groupId,
                          QuibrelGroupSuccessFun onSuccess, QuibrelGroupFailFun onFail);
  static void kickUser(const char* account, const char* groupId, QuibrelGroupSuccessFun onSuccess,
                       QuibrelGroupFailFun onFail);
  static void modifyGroupInviteAuth(bool enable, const char* groupId,
                                    QuibrelGroupSuccessFun onSuccess, QuibrelGroupFailFun onFail);
  // Local only: 0, 3 an argument null, 4, 2021 group not stored.
  static int modifyGroupRemark(const char* remarkName, const char* groupId);

  static std::vector<QuibrelBaseChat*>* queryAllMyAttendedGroups();
  static std::vector<QuibrelBaseChat*>* queryAllMyCreatedGroups();
  static std::vector<QuibrelBaseChat*>* queryAllChats();
  static std::vector<GroupChat*>* queryAllGroups();
  static std::vector<std::string>* queryGroupUsers(const char* groupId);
  // Null when not initialised or the conversation is not stored.
  static QuibrelBaseChat* queryChat(const char* sessionId);
  static void updateSessionInfoWithLastMessage(QuibrelBaseChat* chat, QuibrelBaseMessage* message);

  static char* getDraft(const char* sessionId);
  static long saveDraft(const char* textContent, const char* sessionId, const char* extension);

  // The service profile's limits.
  static int getMaxNumOfCreateGroups();
  static int getMaxNumOfGroupUsers();
  static int getTextMaxLength();
  static long getMediaMmsMaxSize();
  static int getAudioMaxDuration();
  static int getVideoMaxDuration();

  // 4 when not initialised (indistinguishable from a count of four), -1 store closed.
  static int queryChatMsgCountBySession(const char* sessionId);
  static int getAllUnReadMsgsCount();

  static long setChatIsTop(bool isTop, const char* sessionId);
  static long setRemindStatusInChat(const char* sessionId, bool isRemind);
  static char* getBackgroundImagePathInChat(const char* sessionId);
  // 0, 1 the file is missing or not copied, 3 null path, 4, 2021.
  static long updateBackgroundImageInChat(const char* sessionId, const char* path);

  static std::vector<QuibrelBaseMessage*>* queryAllMsgsByType(void* message, const char* sessionId);
  static std::vector<QuibrelBaseMessage*>* queryLocalChatMsgs(const char* sessionId,
                                                              long lastVisableDate,
                                                              long indexStorage, int messageCount);
  static std::vector<QuibrelBaseMessage*>* queryLocalChatMsgs(const char* sessionId,
                                                              const char* messageId, int counts);
  static std::vector<QuibrelBaseMessage*>* queryMessageKeyword(const char* keyword);
  static std::vector<QuibrelBaseMessage*>* queryNewChatMsgs(const char* sessionId,
                                                            long lastVisableDate, long indexStorage,
                                                            int messageCount);
  static QuibrelBaseMessage* queryChatMsg(const char* messageId);

  // 0, 4, 2001 no such message.
  static long updateMsgStatusHasReaded(const char* messageId);
  static long updateMsgsReadedInChat(const char* sessionId);

  // isDeleteFile also removes the deleted messages' media files.
  static void deleteChatMsg(const char* messageId);
  static void deleteAllMsgsInChat(const char* sessionId, bool isDeleteFile);
  static void deleteAllMembersInChat(const char* sessionId);
  static void deleteChat(const char* sessionId, bool isDeleteFile);
  static void cleanupChatCacheData(const char* sessionId);
  static void clearChatsAndMsgs(bool isDeleteFile);
};

// The host's view of the chat settings of the logged-in user. Every getter
// answers false (or null) and every setter refuses while the library is not
// initialised.
class QUIBREL_API QuibrelConfigManager {
 public:
  QuibrelConfigManager() {}
  QuibrelConfigManager& operator=(const QuibrelConfigManager&) { return *this; }

  static bool getNoticeBySound();
  static bool setNoticeBySound(bool on);
  static bool getNoticedByVibrate();
  static bool setNoticedByVibrate(bool on);
  static bool getNotificationEnable();
  static bool setNotificationEnable(bool on);
  static bool getVoicePlayModel();
  static bool setVoicePlayModel(bool on);
  // The library's buffer (not to be freed), valid until the library stops.
  static char* getNotifyRingUri();
  // Kept in memory only; null counts as empty.
  static bool setNotifyRingUri(char* path);
};
