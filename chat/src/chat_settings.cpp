/*
 * Keeps one user's chat settings on disk and in memory: four on/off flags, the folders for
 * received media, and a bounded tally of how often each file name was forwarded. Construction
 * reads the flags, makes the folders and then loads the tally, in that order. The flags are
 * atomics read without a lock, while the folders, the tally and the ring path are guarded by one
 * mutex. Tally changes are only marked in memory, and a background thread started by the first of
 * them writes the file. The manager functions at the end reach the object through a global pointer
 * and answer false or null while none is bound.
 */
#include "chat_settings.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "Ostrel.h"
#include "Quibrel.h"
#include "chat_objects.h"
#include "winbase/clock.h"
#include "winbase/paths.h"
#include "winbase/profile.h"
#include "winbase/profile_keys.h"
#include "winbase/safename.h"

namespace quibrel {
namespace {

// Ties an ini key to the member it sets, so loading and saving walk one table and cannot disagree
// about which key belongs to which flag.
struct FlagKey {
  const char* key;
  std::atomic<bool> ChatSettings::*flag;
};

// In the order the file has always listed them.
constexpr FlagKey kFlagKeys[] = {
    {"ZephalIsOpenMMSShake", &ChatSettings::NoticedByVibrate},
    {"ZephalIsOpenMMSReceive", &ChatSettings::NotificationEnable},
    {"ZephalIsOpenMMSSound", &ChatSettings::NoticeBySound},
    {"ZephalIsEarphonePlayModel", &ChatSettings::VoicePlayModel},
};

// Not owned here: binding and unbinding only change the pointer and never delete the object.
std::atomic<ChatSettings*> g_activeSettings{nullptr};
std::atomic<size_t> g_forwardCountsReads{0};

// Success is judged by looking again, not by the create call's result, so a folder that someone
// else made in between still counts. Only the last level is created, so callers must make the
// parents first.
bool ensureFolder(const std::string& path) {
  if (!PathFileExistsA(path.c_str())) CreateDirectoryA(path.c_str(), nullptr);
  return PathFileExistsA(path.c_str()) != FALSE;
}

// Capitals are left out on purpose: they get escaped, so names differing only in case stay
// distinct even to an ini reader that ignores case. '%', '=', ';', '[' and blanks are escaped too,
// which keeps a name from being taken for ini syntax. Bytes from 0x80 up pass as they are.
bool isKeyLiteral(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
         c >= 0x80;
}

// Takes capital digits only, as encodeIniKey writes them; "%4a" is therefore refused by
// decodeIniKey.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t forwardCountsFileReads() { return g_forwardCountsReads.load(std::memory_order_relaxed); }

// Builds the path level by level, creating each folder before the one inside it. An empty result
// means no user, no local application data folder, a path too long or a folder that could not be
// made; callers must test for it.
std::string getUserDataFolder() {
  const char* user = COstrel::getUserName();
  char appData[MAX_PATH] = {0};
  if (!user || !*user || !SHGetSpecialFolderPathA(nullptr, appData, CSIDL_LOCAL_APPDATA, TRUE))
    return std::string();
  // The user name comes from the server: it may name one folder, nothing else.
  const std::string levels[] = {getProgramBaseName(), "ZephalSDK",
                                winbase::MakeSafePathComponent(user, "_")};
  std::string path = appData;
  for (const auto& level : levels) {
    path.append("\\").append(level);
    // MAX_PATH counts the terminating null, so a path of exactly that size is already too long.
    if (path.size() >= MAX_PATH || !ensureFolder(path)) return std::string();
  }
  return path;
}

void loadIniSection(const std::string& folder, StringMap& map) {
  std::string file = folder + "\\" + kChatConfigFile;
  for (const auto& key : winbase::GetPrivateProfileKeys(kChatConfigSection, file.c_str())) {
    char value[kTextSize] = {0};
    GetPrivateProfileStringA(kChatConfigSection, key.c_str(), "", value, sizeof(value),
                             file.c_str());
    map[key] = value;
  }
}

bool saveIniSection(const std::string& path, const StringMap& map) {
  // One read and at most one write of the file for the whole section: the
  // settings are saved at every login, mostly unchanged.
  std::vector<std::pair<std::string, std::string>> keys(map.begin(), map.end());
  return winbase::WritePrivateProfileKeys(kChatConfigSection, keys, path.c_str());
}

// Every other byte becomes '%' and two hex digits: "My File.txt" turns into "%4Dy%20%46ile.txt".
// The result is at most three times as long as the name, which the length limit in
// loadForwardCounts relies on.
std::string encodeIniKey(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (isKeyLiteral(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Accepts just what encodeIniKey can produce, apart from needless escapes such as "%61". The
// output is touched only on success, and a null name merely checks the key.
bool decodeIniKey(std::string_view key, std::string* name) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    // Both digits must exist before they are read. A cut-off escape such as "%4" at the end falls
    // through to the literal test, where '%' is refused.
    if (c == '%' && i + 2 < key.size() && hexValue(key[i + 1]) >= 0 && hexValue(key[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2]));
      i += 2;
    } else if (isKeyLiteral(c)) {
      out += static_cast<char>(c);
    } else {
      return false;
    }
  }
  if (name) name->swap(out);
  return true;
}

// The order matters: loadForwardCounts takes its folder from userFolder_, which createMediaFolders
// sets. Loaded earlier, the tally would find an empty folder and stay empty.
ChatSettings::ChatSettings() {
  loadSettings();
  createMediaFolders();
  loadForwardCounts();
}

bool ChatSettings::loadSettings() {
  if (!COstrel::getUserName()) return false;
  // The defaults go in before the folder is looked up, so the flags are on even when there is no
  // file to read.
  for (const auto& f : kFlagKeys) (this->*f.flag) = true;
  std::string folder = getUserDataFolder();
  if (folder.empty()) return false;
  StringMap map;
  loadIniSection(folder, map);
  for (const auto& f : kFlagKeys) {
    // Indexing adds an empty entry for a missing key, and the branch below fills it with the
    // default. A file without the sound key thus gets "1" written back, while a stored "0" turns
    // the flag off.
    std::string& value = map[f.key];
    if (!value.empty())
      (this->*f.flag) = toInt(value) != 0;
    else
      value.assign(1, (this->*f.flag) ? '1' : '0');
  }
  // Keys added by hand are written back unchanged with the four flags.
  return saveIniSection(folder + "/" + kChatConfigFile, map);
}

bool ChatSettings::saveSettings() {
  if (!COstrel::getUserName()) return false;
  std::string folder = getUserDataFolder();
  if (folder.empty()) return false;
  StringMap map;
  for (const auto& f : kFlagKeys) map[f.key].assign(1, (this->*f.flag) ? '1' : '0');
  return saveIniSection(folder + "/" + kChatConfigFile, map);
}

void ChatSettings::createMediaFolders() {
  std::string user = getUserDataFolder();
  if (user.empty()) return;
  std::string root = user + "\\ZephalSDK Files";
  ensureFolder(root);
  // Paired by position with the names below; both lists must keep the same order and length.
  std::string* slots[] = {&imageFolder_, &voiceFolder_, &fileFolder_, &videoFolder_,
                          &bgImageFolder_};
  const char* names[] = {"Image", "Voice", "File", "Video", "SessionBGImage"};
  std::lock_guard<std::mutex> lk(mutex_);
  for (size_t i = 0; i < 5; ++i) {
    std::string folder = root + "\\" + names[i];
    // A slot is set only once its folder exists, so an empty folder string tells callers that this
    // kind of media has no place to go.
    if (folder.size() < MAX_PATH && ensureFolder(folder)) *slots[i] = folder;
  }
  userFolder_ = user;
}

void ChatSettings::loadForwardCounts() {
  std::string folder = userFolder();
  if (folder.empty()) return;
  // One read of the whole file and one pass over it: whatever the file
  // holds, the start costs its length, and a file longer than any these
  // counts write is not read at all.
  FILE* f = winbase::OpenFile(folder + "/" + kForwardCountsFile, "rb");
  if (!f) return;
  g_forwardCountsReads.fetch_add(1, std::memory_order_relaxed);
  std::string text;
  char buf[65536];
  size_t n = 0;
  // The size is tested after each read, so the text can pass the limit by at most one buffer
  // before the loop ends; the check below then discards it.
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() <= kForwardCountsFileBytes)
    text.append(buf, n);
  std::fclose(f);
  if (text.size() > kForwardCountsFileBytes) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING,
                   "QUIBREL-WARNING:", "%s is past %zu bytes: the forward counts start anew",
                   kForwardCountsFile, kForwardCountsFileBytes);
    return;
  }
  std::lock_guard<std::mutex> lk(mutex_);
  bool inSection = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The length test comes first because a lone "[" would make size() - 2 wrap around.
      inSection = line.size() >= 2 && line.back() == ']' &&
                  lowerText(std::string(line.substr(1, line.size() - 2))) == kChatConfigSection;
      continue;
    }
    const size_t eq = line.find('=');
    std::string name;
    // An escaped name takes up to three characters a byte, so a longer key is skipped before any
    // decoding.
    if (!inSection || eq == std::string_view::npos || eq > 64 + 3 * kTextSize ||
        !decodeIniKey(line.substr(0, eq), &name) || name.empty())
      continue;
    std::string_view value = line.substr(eq + 1);
    const int count = toInt(std::string(value.substr(0, std::min<size_t>(value.size(), 16))));
    // Lines are taken in file order, least recently used first, so each call rebuilds the order of
    // use as well as the count. For a name listed twice the later line wins.
    if (count > 0) keepForwardCount(name, count);
  }
}

// Call with mutex_ held. The map holds the counts and the list the order of use, oldest in front;
// both must hold the same names. A known name moves to the back by splice, which keeps its stored
// iterator valid. A new name arriving when the tally is full pushes out the front one, erased from
// the map first because the list still supplies the key.
void ChatSettings::keepForwardCount(const std::string& name, int count) {
  auto it = forwardCounts_.find(name);
  if (it != forwardCounts_.end()) {
    forwardUses_.splice(forwardUses_.end(), forwardUses_, it->second.use);
  } else {
    if (forwardCounts_.size() >= kForwardCountsKept) {
      forwardCounts_.erase(forwardUses_.front());
      forwardUses_.pop_front();
    }
    forwardUses_.push_back(name);
    it = forwardCounts_.emplace(name, ForwardCount{0, std::prev(forwardUses_.end())}).first;
  }
  it->second.count = count;
}

// Returns the new count, or -1 for a null name: a stored 4 becomes 5 and 5 is returned. A count
// already at INT_MAX is not raised, which would overflow; its entry is dropped, INT_MAX is
// returned, and the next forward of that name starts at 1.
int ChatSettings::countFileTranspond(const char* name) {
  if (!name) return -1;
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = forwardCounts_.find(name);
  const int count = it == forwardCounts_.end() ? 0 : it->second.count;
  if (count >= 0 && count < INT_MAX) {
    keepForwardCount(name, count + 1);
  } else if (it != forwardCounts_.end()) {
    forwardUses_.erase(it->second.use);
    forwardCounts_.erase(it);
  }
  // The file is the writer's: a member's lines cost the thread that
  // receives them no disk work.
  countsDirty_ = true;
  // The thread stays joinable until the destructor takes it, so later calls do not start a second
  // one.
  if (!writer_.joinable()) writer_ = std::thread([this] { writeForwardCounts(); });
  countsChanged_.notify_all();
  return count < INT_MAX ? count + 1 : INT_MAX;
}

size_t ChatSettings::forwardCountKeys() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return forwardCounts_.size();
}

// Takes no lock itself, so the caller must hold mutex_. Names go out in order of use because
// loadForwardCounts rebuilds the order from the line positions.
std::string ChatSettings::forwardCountsText() const {
  std::string text = std::string("[") + kChatConfigSection + "]\r\n";
  for (const std::string& name : forwardUses_)
    text += encodeIniKey(name) + "=" + std::to_string(forwardCounts_.at(name).count) + "\r\n";
  return text;
}

void ChatSettings::writeForwardCounts() {
  std::unique_lock<std::mutex> lk(mutex_);
  bool wrote = false;
  uint64_t lastWrite = 0;
  for (;;) {
    countsChanged_.wait(lk, [&] { return countsDirty_ || stopping_; });
    // Waking with nothing dirty can only mean stopping. Changes still pending at that point go
    // through one last write before the thread ends.
    if (!countsDirty_) return;
    // Counts that change meanwhile wait for the next write, a few seconds on.
    if (wrote)
      winbase::Clock::WaitUntil(countsChanged_, lk, lastWrite + kForwardCountsWriteEveryMs,
                                [&] { return stopping_; });
    const std::string text = forwardCountsText();
    // Cleared under the same lock as the snapshot: a count that arrives during the write sets it
    // again and gets a round of its own.
    countsDirty_ = false;
    std::string folder = userFolder_;
    // Disk work runs unlocked, so counting a forward does not wait for it.
    lk.unlock();
    // The whole file anew, through a new file and a rename: a name dropped
    // from the counts leaves the file too, and a crash leaves the old file.
    if (folder.empty()) folder = getUserDataFolder();
    if (!folder.empty()) {
      const std::string path = winbase::NativePath(folder + "/" + kForwardCountsFile);
      const std::string tmp = path + ".tmp";
      FILE* f = std::fopen(tmp.c_str(), "wb");
      bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
      // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
      // write and the new file is not renamed into place.
      if (f && std::fclose(f) != 0) ok = false;
      if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
    }
    lk.lock();
    wrote = true;
    lastWrite = winbase::Clock::NowMs();
  }
}

ChatSettings::~ChatSettings() {
  std::thread writer;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stopping_ = true;
    // The thread is moved out under the lock but joined after it is released: the writer needs the
    // mutex to see the stop and finish, so joining while holding it would deadlock.
    writer = std::move(writer_);
    countsChanged_.notify_all();
  }
  if (writer.joinable()) writer.join();
}

std::string ChatSettings::mediaFolderOf(int type) const {
  std::lock_guard<std::mutex> lk(mutex_);
  switch (type) {
    case MESSAGE_TYPE_IMAGE:
      return imageFolder_;
    case MESSAGE_TYPE_AUDIO:
      return voiceFolder_;
    case MESSAGE_TYPE_FILE:
      return fileFolder_;
    case MESSAGE_TYPE_VIDEO:
      return videoFolder_;
    default:
      return std::string();
  }
}

std::string ChatSettings::sessionBGImageFolder() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return bgImageFolder_;
}

std::string ChatSettings::userFolder() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return userFolder_;
}

void ChatSettings::setNotifyRingUri(const char* path) {
  std::lock_guard<std::mutex> lk(mutex_);
  copyText(NotifyRingUri, sizeof(NotifyRingUri), path ? path : "");
}

std::string ChatSettings::notifyRingUri() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return NotifyRingUri;
}

ChatSettings* activeSettings() { return g_activeSettings.load(); }
void bindActiveSettings(ChatSettings* settings) { g_activeSettings.store(settings); }
// Clears the pointer only if it still names this object. If B was bound after A, unbinding A
// leaves B active.
void unbindActiveSettings(ChatSettings* settings) {
  g_activeSettings.compare_exchange_strong(settings, nullptr);
}

}  // namespace quibrel

using quibrel::activeSettings;
using quibrel::ChatSettings;

namespace {

// False means either that the flag is off or that no settings are bound.
bool getFlag(std::atomic<bool> ChatSettings::*flag) {
  ChatSettings* s = activeSettings();
  return s && (s->*flag).load();
}

// The flag changes in memory before the save, so a false result from a failed save does not mean
// the old value is still in force.
bool setFlag(std::atomic<bool> ChatSettings::*flag, bool on) {
  ChatSettings* s = activeSettings();
  if (!s) return false;
  (s->*flag) = on;
  return s->saveSettings();
}

}  // namespace

bool QuibrelConfigManager::getNoticeBySound() { return getFlag(&ChatSettings::NoticeBySound); }
bool QuibrelConfigManager::setNoticeBySound(bool on) {
  return setFlag(&ChatSettings::NoticeBySound, on);
}
bool QuibrelConfigManager::getNoticedByVibrate() {
  return getFlag(&ChatSettings::NoticedByVibrate);
}
bool QuibrelConfigManager::setNoticedByVibrate(bool on) {
  return setFlag(&ChatSettings::NoticedByVibrate, on);
}
bool QuibrelConfigManager::getNotificationEnable() {
  return getFlag(&ChatSettings::NotificationEnable);
}
bool QuibrelConfigManager::setNotificationEnable(bool on) {
  return setFlag(&ChatSettings::NotificationEnable, on);
}
bool QuibrelConfigManager::getVoicePlayModel() { return getFlag(&ChatSettings::VoicePlayModel); }
bool QuibrelConfigManager::setVoicePlayModel(bool on) {
  return setFlag(&ChatSettings::VoicePlayModel, on);
}

char* QuibrelConfigManager::getNotifyRingUri() {
  ChatSettings* s = activeSettings();
  return s ? s->notifyRingUriBuffer() : nullptr;
}

// True says only that settings were bound and took the path; unlike the flag setters, this does
// not save anything to the ini file.
bool QuibrelConfigManager::setNotifyRingUri(char* path) {
  ChatSettings* s = activeSettings();
  if (!s) return false;
  s->setNotifyRingUri(path);
  return true;
}
