#pragma once
// Public interface of the chat library.

#if defined(QUIBREL_BUILD)
#define QUIBREL_API __attribute__((visibility("default")))
#else
#define QUIBREL_API
#endif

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
