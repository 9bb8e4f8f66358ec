#pragma once
// Per-user chat settings: the four notification flags kept in
// chat_config_info.ini, the new-message sound, the user's data folder with its
// media folders, and the per-file forward counts in file_transpond_counts.ini.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "shared_functions.h"

namespace quibrel {

constexpr const char* kChatConfigSection = "chatconfig";
constexpr const char* kChatConfigFile = "chat_config_info.ini";
constexpr const char* kForwardCountsFile = "file_transpond_counts.ini";

// "<local app data>\<program>\ZephalSDK\<user>", created when missing. The user
// name comes from the server and is made into one safe folder name. Empty when
// no user is logged in or the path would not fit MAX_PATH.
std::string getUserDataFolder();

// Every key of section "chatconfig" of "<folder>\chat_config_info.ini" with its value.
void loadIniSection(const std::string& folder, StringMap& map);
// Writes every entry into section "chatconfig" of the file; false when a write failed.
bool saveIniSection(const std::string& path, const StringMap& map);

// Forward-count keys are file names from outside; they are stored encoded so
// that "=", "[", "]", ";", blanks, line breaks or letter case cannot change the
// file's structure or merge two names.
std::string encodeIniKey(std::string_view name);
// False for a key that no encoding produced.
bool decodeIniKey(std::string_view key, std::string* name);

// The forward counts: names a member can make count, so a bounded number of
// them, the least recently counted dropped first; a counts file longer than
// any these counts write is refused unread.
constexpr size_t kForwardCountsKept = 1000;
constexpr size_t kForwardCountsFileBytes = size_t(4) << 20;
// The counts are written at most this often, by a writer thread of their own.
constexpr uint64_t kForwardCountsWriteEveryMs = 3000;
// Reads and parses of the counts file since the process started.
size_t forwardCountsFileReads();

class ChatSettings {
 public:
  // Loads the flags, creates the media folders and loads the forward counts.
  ChatSettings();
  // Writes counts not yet written.
  ~ChatSettings();
  ChatSettings(const ChatSettings&) = delete;
  ChatSettings& operator=(const ChatSettings&) = delete;

  bool loadSettings();
  bool saveSettings();
  void createMediaFolders();
  // Counts one more forward or receipt of the file name, in memory: the
  // writer saves the counts soon after. The new count, or -1 for a null name.
  int countFileTranspond(const char* name);
  // The names counted now (tests).
  size_t forwardCountKeys() const;

  // Image, Voice, File or Video folder of a message type; empty for others.
  std::string mediaFolderOf(int type) const;
  std::string sessionBGImageFolder() const;
  std::string userFolder() const;

  // The host reads the buffer through QuibrelConfigManager; the library takes copies.
  char* notifyRingUriBuffer() { return NotifyRingUri; }
  void setNotifyRingUri(const char* path);
  std::string notifyRingUri() const;

  std::atomic<bool> NoticedByVibrate{true};
  std::atomic<bool> NoticeBySound{true};
  std::atomic<bool> NotificationEnable{true};
  std::atomic<bool> VoicePlayModel{true};

 private:
  void loadForwardCounts();
  // The writer thread: the counts written once they changed, at most every
  // kForwardCountsWriteEveryMs, and once more when the settings go.
  void writeForwardCounts();
  std::string forwardCountsText() const;
  // Under the lock: sets the count of `name`, now its most recent.
  void keepForwardCount(const std::string& name, int count);

  struct ForwardCount {
    int count = 0;
    std::list<std::string>::iterator use;  // in forwardUses_
  };

  mutable std::mutex mutex_;  // folders, forward counts and the ring text
  std::unordered_map<std::string, ForwardCount> forwardCounts_;
  std::list<std::string> forwardUses_;  // least recently counted first
  bool countsDirty_ = false;
  bool stopping_ = false;
  std::condition_variable_any countsChanged_;
  std::thread writer_;
  std::string imageFolder_, voiceFolder_, fileFolder_, videoFolder_, bgImageFolder_, userFolder_;
  char NotifyRingUri[kTextSize] = {};
};

// The settings of the running library instance: null while the library is not
// initialised. The library facade binds them when it creates its instance and
// unbinds them before destroying it.
ChatSettings* activeSettings();
void bindActiveSettings(ChatSettings* settings);
// Unbinds only when `settings` is still the bound one: a replaced instance
// going away late never unbinds its successor.
void unbindActiveSettings(ChatSettings* settings);

}  // namespace quibrel
