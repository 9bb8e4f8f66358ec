/*
 * Holds the small text, file and JSON helpers that turn outside data into bounded buffers, maps
 * and media paths. Text written to a char buffer mostly goes through copyText, which ends it with
 * a NUL and cuts it through cutText only between characters. Media paths are built only while a
 * ChatSettings is bound, since activeSettings() supplies the folder of each message type. The JSON
 * readers share parseJson and valueText, so every value reaches a map or list as text. The state
 * kept between calls is the message id counter under its mutex, an atomic stamp sequence and
 * per-thread conversion buffers.
 */
#include "shared_functions.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "Ostrel.h"
#include "Quibrel.h"
#include "chat_log.h"
#include "chat_settings.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/safename.h"

namespace quibrel {
namespace {

constexpr const char* kSharedTag = "QUIBREL-SHARED:";

std::mutex& idMutex() {
  static std::mutex m;
  return m;
}

// Starts at a random point so that a second run in the same second does not
// walk the same counter values as the first.
int& idCounter() {
  // The remainder keeps the start within the three digits an id has room for. createMessageId
  // steps before it prints, so a start of 41 gives 042 first.
  static int counter = static_cast<int>(std::random_device{}() % 1000);
  return counter;
}

std::string formatPath(const std::string& folder, const char* name) { return folder + "\\" + name; }

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A continuation
    // byte in lead position matches no case and yields 0, which is refused.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // The mask strips the length bits from the lead byte. For E2 82 AC it leaves 2, and the loop
    // then builds 0x82 and finally 0x20AC.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, and so is refused as overlong.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Eight bytes at a time: every text column of every row a page of the
// store reads passes here, and nearly all of them are ASCII.
bool isAscii(std::string_view s) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= s.size(); i += sizeof(uint64_t)) {
    uint64_t word;
    // Copying into a word avoids an unaligned read, as the text may start at any address.
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Both code pages of this platform are UTF-8, where the platform's converter
// would replace a broken sequence silently: such text is refused here instead,
// so the caller keeps its original bytes. ASCII text reads the same in every
// code page and needs no conversion.
bool convert(std::string& text, UINT from, UINT to) {
  if (isAscii(text)) return true;
  if (isValidUtf8(text)) {
    // From UTF-8 to UTF-8 through wide text, valid text comes back byte for
    // byte: only a NUL inside it (where the conversion stops) changes it.
    // Every row a page of the store reads passes here.
    auto utf8 = [](UINT cp) { return cp == CP_ACP || cp == CP_UTF8; };
    if (utf8(from) && utf8(to) && text.find('\0') == std::string::npos) return true;
    // One wide unit per byte at most, and at most four bytes per wide unit.
    thread_local std::wstring wide;
    thread_local std::string out;
    // The extra unit is for the terminator, which the converter also writes because it is given -1
    // as the length.
    wide.resize(text.size() + 1);
    int wideLen =
        MultiByteToWideChar(from, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    out.resize(static_cast<size_t>(wideLen) * 4 + 1);
    int len = wideLen > 0 ? WideCharToMultiByte(to, 0, wide.c_str(), -1, out.data(),
                                                static_cast<int>(out.size()), nullptr, nullptr)
                          : 0;
    // The length counts the terminator, hence the minus one. Text with a NUL inside comes back cut
    // there: five bytes "ab", NUL, "cd" become "ab".
    if (len > 0) {
      text.assign(out.data(), static_cast<size_t>(len - 1));
      return true;
    }
  }
  chatLog(ZEPHAL_LOG_WARNING, kSharedTag, "text conversion %u -> %u failed, %zu bytes kept", from,
          to, text.size());
  return false;
}

bool convertInPlace(char* buf, size_t size, UINT from, UINT to) {
  if (!buf || size == 0) return false;
  // The search for the end stops at size - 1, so a buffer without a terminator is never read past
  // its end.
  std::string text(buf, strnlen(buf, size - 1));
  if (!convert(text, from, to)) return false;
  // Text that grew too long is refused rather than cut, and the buffer keeps its old bytes.
  if (text.size() > size - 1) {
    chatLog(ZEPHAL_LOG_WARNING, kSharedTag, "converted text of %zu bytes does not fit, kept",
            text.size());
    return false;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

// Integer text of a JSON value without letting jsoncpp throw on range.
std::string valueText(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue:
      return v.asString();
    case Json::intValue:
      return std::to_string(v.asLargestInt());
    case Json::uintValue:
      return std::to_string(v.asLargestUInt());
    case Json::realValue: {
      double d = v.asDouble();
      if (!std::isfinite(d)) return "0";
      // Casting a double outside the range of long long is undefined, so the limits are tested
      // first. They lie slightly inside the true range, and values beyond them become the extreme
      // value.
      if (d >= 9.2e18) return std::to_string(LLONG_MAX);
      if (d <= -9.2e18) return std::to_string(LLONG_MIN);
      // The cast drops the fraction towards zero: -2.7 becomes "-2".
      return std::to_string(static_cast<long long>(d));
    }
    case Json::booleanValue:
      return v.asBool() ? "1" : "0";
    case Json::nullValue:
      return "0";
    default: {
      // Arrays and objects stay as compact JSON text on one line, which a caller can parse again.
      Json::StreamWriterBuilder w;
      w["indentation"] = "";
      w["emitUTF8"] = true;
      return Json::writeString(w, v);
    }
  }
}

bool parseJson(const char* text, Json::Value* root) {
  if (!text) return false;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errs;
  size_t len = std::strlen(text);
  // jsoncpp throws on input nested too deeply; that counts as a failed parse here.
  try {
    return reader->parse(text, text + len, root, &errs);
  } catch (const std::exception&) {
    return false;
  }
}

void objectToMap(const Json::Value& object, StringMap& map) {
  // Merges into the map: a name already there is overwritten, other entries stay.
  for (const auto& name : object.getMemberNames()) map[name] = valueText(object[name]);
}

}  // namespace

std::string_view cutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // Reading text[max] is valid since the text is longer than max. With "a" plus a two-byte
  // character and max 2, byte 2 is a continuation byte, so the cut moves back to 1.
  size_t n = max;
  // Step back over continuation bytes so a character is never split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void copyText(char* out, size_t size, std::string_view text) {
  if (!out || size == 0) return;
  // size includes the terminator, so at most size - 1 bytes of text are kept.
  std::string_view t = cutText(text, size - 1);
  std::memcpy(out, t.data(), t.size());
  out[t.size()] = '\0';
}

int toInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping just past INT_MAX + 1 keeps v far from overflowing however many digits follow.
    // INT_MAX + 1 itself must pass, because negated it is exactly INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  // Text without digits gives 0, and trailing characters are ignored: "12ab" gives 12.
  return static_cast<int>(v);
}

void setMessageIdCounter(int value) {
  std::lock_guard<std::mutex> lk(idMutex());
  // The next id uses the value after this one; 999 or a negative value makes it start at 000.
  idCounter() = value;
}

void createMessageId(const char* uid, char* out) {
  if (!out) return;
  long long now = static_cast<long long>(std::time(nullptr));
  std::lock_guard<std::mutex> lk(idMutex());
  int& counter = idCounter();
  // Runs from 0 to 999 and wraps, so a thousand ids in a row carry different counters even within
  // one second. The lock keeps two threads from drawing the same one.
  counter = counter >= 999 || counter < 0 ? 0 : counter + 1;
  std::snprintf(out, kTextSize, "%s-%lld-%03d", uid ? uid : "", now, counter);
}

void localTimeStamp(char* out) {
  if (!out) return;
  static std::atomic<unsigned> sequence{0};
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The sequence separates stamps taken in the same millisecond, also across threads, and its last
  // four digits repeat after 10000 stamps.
  std::snprintf(out, kTextSize, "%04u%02u%02u%02u%02u%02u%03u-%04u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, ++sequence % 10000u);
}

void createMediaFileName(int type, const char* sourceName, char* out) {
  if (!out) return;
  const char* user = COstrel::getUserName();
  std::string ext;
  // The source name contributes only its extension, taken after the last separator and last dot:
  // "x\report.tar.gz" gives ".gz". Images get a fixed one whatever their source is called.
  if ((type == MESSAGE_TYPE_AUDIO || type == MESSAGE_TYPE_FILE || type == MESSAGE_TYPE_VIDEO) &&
      sourceName) {
    std::string_view name = sourceName;
    size_t sep = name.find_last_of("\\/");
    if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos)
      ext = std::string(".").append(
          winbase::MakeSafePathComponent(std::string(name.substr(dot + 1)), "", 32));
    if (ext == ".") ext.clear();
  } else if (type == MESSAGE_TYPE_IMAGE) {
    ext = ".png";
  }
  char stamp[64];
  localTimeStamp(stamp);
  std::string text = winbase::MakeSafePathComponent(user ? user : "", "_") + "_" + stamp + ext;
  copyText(out, kTextSize, text);
}

bool getMediaFilePath(const char* name, int type, bool thumbnail, char* out) {
  ChatSettings* settings = activeSettings();
  // The name must be a single safe path component, so it cannot lead out of the media folder. On
  // every false return the output is left untouched.
  if (!settings || !name || !out || !winbase::IsSafePathComponent(name, 255)) return false;
  std::string folder = settings->mediaFolderOf(type);
  if (folder.empty()) return false;
  // With the thumbnail flag, image "a.png" gives "thumbnail_a.png" and video "a.mp4" gives
  // "thumbnail_a.mp4.jpg". Other types ignore the flag.
  std::string path;
  // A file's thumbnail lies beside it under its own name, never over the file.
  if (thumbnail && (type == MESSAGE_TYPE_IMAGE || type == MESSAGE_TYPE_FILE))
    path = folder + "\\thumbnail_" + name;
  else if (thumbnail && type == MESSAGE_TYPE_VIDEO)
    path = folder + "\\thumbnail_" + name + ".jpg";
  else
    path = formatPath(folder, name);
  copyText(out, kTextSize, path);
  return true;
}

bool copyToMediaFolder(const char* source, const char* name, int type) {
  ChatSettings* settings = activeSettings();
  if (!settings || !source || !name || !winbase::IsSafePathComponent(name, 255)) return false;
  std::string folder = settings->mediaFolderOf(type);
  if (folder.empty()) return false;
  // The exclusive copy fails when the name is already taken, so an existing media file is never
  // overwritten.
  return copyFileContents(source, formatPath(folder, name).c_str(), true);
}

bool copyFileContents(const char* source, const char* target, bool exclusive) {
  if (!source || !target || !*source || !*target) return false;
  // The source is opened first, so a missing source neither creates nor truncates the target.
  FILE* in = winbase::OpenFile(source, "rb");
  if (!in) return false;
  std::string native = winbase::NativePath(target);
  // O_EXCL makes the check for an existing target and its creation one step, leaving no gap for
  // another writer.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(native.c_str(), flags, 0644);
  // Returning here skips the unlink below, so a target that an exclusive copy found in place
  // survives.
  if (fd < 0) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof(buf), in)) > 0) {
    // write may take fewer bytes than asked or be interrupted by a signal; the loop continues from
    // what was accepted.
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(w);
    }
  }
  // fread returns 0 at the end and on an error alike, so only ferror tells a complete copy from a
  // broken one.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) ok = false;
  // A partial target is removed. Without exclusive, the earlier contents were already gone when
  // the file was opened.
  if (!ok) ::unlink(native.c_str());
  return ok;
}

long long getFileSizeText(const char* path, char* out) {
  if (!path || !*path) return 0;
  struct stat st;
  // Missing paths and anything but a regular file give 0, the same as an empty file, but only a
  // real file fills the output text.
  if (::stat(winbase::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (out) std::snprintf(out, kTextSize, "%lld", static_cast<long long>(st.st_size));
  return static_cast<long long>(st.st_size);
}

void fileNameFromPath(const char* path, char* out) {
  if (!path || !*path || !out) return;
  std::string_view p = path;
  size_t sep = p.find_last_of("\\/");
  // Both separators count, so "a/b\c.txt" gives "c.txt"; a path ending in a separator gives empty
  // text.
  copyText(out, kTextSize, sep == std::string_view::npos ? p : p.substr(sep + 1));
}

void readPngSize(const char* path, int* width, int* height) {
  // Zeroed so that a file that cannot be opened yields a size of 0 by 0.
  unsigned char head[24] = {};
  FILE* f = path ? winbase::OpenFile(path, "rb") : nullptr;
  if (f) {
    (void)std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
  }
  // PNG stores its sizes high byte first, width ending at byte 19 and height at byte 23. Bytes 2
  // and 128 give 2 * 256 + 128 = 640.
  if (width) *width = head[18] * 256 + head[19];
  if (height) *height = head[22] * 256 + head[23];
}

std::string getProgramBaseName() { return winbase::ProgramName(); }

bool ansiToUtf8(std::string& text) { return convert(text, CP_ACP, CP_UTF8); }
bool utf8ToAnsi(std::string& text) { return convert(text, CP_UTF8, CP_ACP); }
bool ansiToUtf8InPlace(char* buf, size_t size) {
  return convertInPlace(buf, size, CP_ACP, CP_UTF8);
}
bool utf8ToAnsiInPlace(char* buf, size_t size) {
  return convertInPlace(buf, size, CP_UTF8, CP_ACP);
}

bool replaceAllText(const char* text, char* out, const char* pattern, const char* replacement,
                    size_t size) {
  if (!text || !out || size == 0) return false;
  // Built apart from the output, so text and out may be the same buffer.
  std::string result;
  size_t patLen = pattern ? std::strlen(pattern) : 0;
  if (patLen == 0) {
    result = text;
  } else {
    const char* rep = replacement ? replacement : "";
    for (const char* p = text;;) {
      const char* hit = std::strstr(p, pattern);
      if (!hit) {
        result += p;
        break;
      }
      result.append(p, hit);
      result += rep;
      // The search resumes behind the match in the source, so inserted text is never searched
      // again and replacing "a" with "aa" ends.
      p = hit + patLen;
    }
  }
  copyText(out, size, result);
  // False tells the caller that the output holds only the part that fitted.
  return result.size() < size;
}

void splitByComma(const char* text, std::vector<std::string>& list) {
  list.clear();
  if (!text) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    // Empty pieces are dropped: ",a,,b," gives "a" and "b".
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

void getMapValue(const StringMap& map, const char* key, char* out, size_t size) {
  if (map.empty() || !key || !*key || !out) return;
  auto it = map.find(key);
  // A missing or empty value leaves the output as it was, so a default the caller put there stays.
  if (it == map.end() || it->second.empty()) return;
  copyText(out, size, it->second);
}

void putMapValue(StringMap& map, const char* key, const char* value) {
  // An empty value is not stored and does not clear an entry already under that key.
  if (!key || !*key || !value || !*value) return;
  map[key] = value;
}

bool mapToJsonText(const StringMap& map, char* out, size_t size) {
  if (map.empty() || !out) return false;
  Json::Value root(Json::objectValue);
  // Values are written as JSON strings, even those that look like numbers.
  for (const auto& [k, v] : map) root[k] = v;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  std::string text = Json::writeString(w, root) + "\n";
  // Cut JSON would not parse, so text that does not fit with its terminator is refused and the
  // output stays unchanged.
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool jsonTextToMap(const char* text, StringMap& map) {
  Json::Value root;
  if (!parseJson(text, &root) || !root.isObject()) return false;
  objectToMap(root, map);
  return true;
}

bool jsonArrayToMaps(const char* text, std::vector<StringMap>& list) {
  Json::Value root;
  if (!parseJson(text, &root) || !root.isArray()) return false;
  for (const auto& item : root) {
    // Items that are not objects are skipped without failing the call, so the list may grow by
    // fewer entries than the array has.
    if (!item.isObject()) continue;
    objectToMap(item, list.emplace_back());
  }
  return true;
}

bool jsonArrayToStrings(const char* text, std::vector<std::string>& list) {
  Json::Value root;
  // A JSON null counts as an empty list and succeeds. In an array, [1, "a", null] appends "1", "a"
  // and "0".
  if (!parseJson(text, &root) || !(root.isArray() || root.isNull())) return false;
  for (const auto& item : root) list.push_back(valueText(item));
  return true;
}

}  // namespace quibrel
