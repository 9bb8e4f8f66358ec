/*
 * Reads and writes settings files made of [section] headers and key=value lines. A lookup scans
 * the file's lines for the section and then the key; a write loads the lines, edits a copy in
 * memory and replaces the file through a temporary one. Both hold one process-wide mutex, a write
 * from its read to its rename, so threads cannot lose each other's changes. The mutex is not
 * recursive, so code that holds it must not call back into the public functions. The wide
 * functions convert their arguments and go through the narrow ones.
 */
#include "winbase/profile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/profile_keys.h"

namespace {

std::mutex& ProfileMutex() {
  static std::mutex m;
  return m;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A file that cannot be opened gives an empty list, which looks the same as an empty file unless
// the caller passes `existed`. "a\r\nb" and "a\r\nb\r\n" both give {a, b}, so a missing final line
// end does not count as a change later.
std::vector<std::string> ReadLines(const char* file, bool* existed = nullptr) {
  std::vector<std::string> lines;
  FILE* f = winbase::OpenFile(file, "rb");
  if (existed) *existed = f != nullptr;
  if (!f) return lines;
  std::string cur;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) cur.append(buf, n);
  std::fclose(f);
  size_t start = 0;
  while (start < cur.size()) {
    size_t nl = cur.find('\n', start);
    if (nl == std::string::npos) nl = cur.size();
    std::string l = cur.substr(start, nl - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    start = nl + 1;
  }
  return lines;
}

// The temporary file sits beside the target so that the rename stays on one file system and swaps
// the content in one step. On failure the old file is left as it was. The temporary name is fixed,
// so callers must hold the mutex.
bool WriteLines(const char* file, const std::vector<std::string>& lines) {
  std::string path = winbase::NativePath(file);
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const auto& l : lines) {
    if (std::fwrite(l.data(), 1, l.size(), f) != l.size() || std::fputs("\r\n", f) < 0) ok = false;
  }
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool IsSection(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines without '=', with an
// empty key or starting with ';' are not keys, and edits carry them over untouched. `value` may be
// null, `key` may not.
bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string k = Trim(line.substr(0, eq));
  if (k.empty() || k[0] == ';') return false;
  *key = k;
  if (value) *value = Trim(line.substr(eq + 1));
  return true;
}

bool EqNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* file) {
  if (!out || size == 0) return 0;
  std::string result = defaultValue ? defaultValue : "";
  if (section && key && file) {
    std::lock_guard<std::mutex> lk(ProfileMutex());
    bool inSection = false;
    for (const auto& line : ReadLines(file)) {
      std::string name;
      if (IsSection(line, &name)) {
        // Each header sets this afresh, so a section that appears twice is searched in both places
        // and the first matching key wins.
        inSection = EqNoCase(name, section);
        continue;
      }
      std::string k, v;
      if (inSection && KeyOf(line, &k, &v) && EqNoCase(k, key)) {
        // Values written in quotes are returned without them.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        result = v;
        break;
      }
    }
  }
  // The zero size was turned away above, so size - 1 cannot wrap. With size 4, "hello" is stored
  // as "hel" and 3 is returned.
  size_t n = result.size() < size - 1 ? result.size() : size - 1;
  std::memcpy(out, result.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                           const char* file) {
  char buf[64];
  // A missing key and an empty value both have length 0 and give the default. Other text goes to
  // strtol: "12px" gives 12, "abc" gives 0.
  if (GetPrivateProfileStringA(section, key, "", buf, sizeof(buf), file) == 0)
    return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(std::strtol(buf, nullptr, 10));
}

namespace {

// A key or value that spans lines would corrupt the file's structure.
bool BreaksLines(const char* section, const char* key, const char* value) {
  // The section is used without a null check, so callers must test it first. A '=' in a key would
  // move the split: key "a=b" with value "c" would read back as key "a", value "b=c".
  return (key && std::strpbrk(key, "\r\n=")) || (value && std::strpbrk(value, "\r\n")) ||
         std::strpbrk(section, "\r\n]");
}

// The file's lines with one key set (a null value removes it, a null key the
// whole section), as WritePrivateProfileString leaves them.
std::vector<std::string> WithKey(const std::vector<std::string>& lines, const char* section,
                                 const char* key, const char* value) {
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  bool inSection = false, sectionSeen = false, done = false;
  for (const auto& line : lines) {
    std::string name;
    if (IsSection(line, &name)) {
      // The wanted section ends here without the key, so the key is added just before the next
      // header.
      if (inSection && !done && key && value) {
        out.push_back(std::string(key) + "=" + value);
        done = true;
      }
      inSection = EqNoCase(name, section);
      if (inSection) sectionSeen = true;
      if (inSection && !key) continue;  // removing the whole section
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (!key) continue;
      std::string k;
      if (KeyOf(line, &k, nullptr) && EqNoCase(k, key)) {
        // The first match is replaced in place and later duplicates are dropped. With a null value
        // every match is dropped.
        if (value && !done) out.push_back(std::string(key) + "=" + value);
        done = true;
        continue;
      }
    }
    out.push_back(line);
  }
  // Reached when the section is missing or is the last one in the file; only a missing one needs a
  // header.
  if (key && value && !done) {
    if (!sectionSeen) out.push_back(std::string("[") + section + "]");
    out.push_back(std::string(key) + "=" + value);
  }
  return out;
}

// Rewrites the file only when its lines changed: every write replaces the
// whole file through a new one and a rename, a disk wait the callers that
// store the same settings again and again should not pay. A file that is not
// there yet is made, as it always was.
bool WriteIfChanged(const char* file, bool existed, const std::vector<std::string>& before,
                    const std::vector<std::string>& after) {
  // A missing file and an empty result compare equal, hence the separate test of `existed`.
  if (existed && before == after) return true;
  return WriteLines(file, after);
}

}  // namespace

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file) {
  if (!section || !file) return FALSE;
  if (BreaksLines(section, key, value)) return FALSE;
  std::lock_guard<std::mutex> lk(ProfileMutex());
  bool existed = false;
  std::vector<std::string> lines = ReadLines(file, &existed);
  return WriteIfChanged(file, existed, lines, WithKey(lines, section, key, value)) ? TRUE : FALSE;
}

namespace winbase {

bool WritePrivateProfileKeys(const char* section,
                             const std::vector<std::pair<std::string, std::string>>& keys,
                             const char* file) {
  if (!section || !file) return false;
  // All pairs are checked before anything is read, so one bad pair leaves the whole file
  // unchanged.
  for (const auto& [key, value] : keys)
    if (BreaksLines(section, key.c_str(), value.c_str())) return false;
  std::lock_guard<std::mutex> lk(ProfileMutex());
  bool existed = false;
  std::vector<std::string> lines = ReadLines(file, &existed);
  std::vector<std::string> out = lines;
  // Each pair edits the result of the one before, so a repeated key ends with its last value, and
  // the file is written at most once.
  for (const auto& [key, value] : keys) out = WithKey(out, section, key.c_str(), value.c_str());
  return WriteIfChanged(file, existed, lines, out);
}

}  // namespace winbase

namespace {
// A wide argument as ANSI text; a null pointer stays null.
struct Narrow {
  // Null must stay distinct from empty text because a null key or value asks for a removal. The
  // pointer from get() is valid only while this object lives.
  explicit Narrow(const wchar_t* w) : isNull(w == nullptr) {
    if (w) text = winbase::WideToUtf8(w);
  }
  const char* get() const { return isNull ? nullptr : text.c_str(); }
  bool isNull;
  std::string text;
};
}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                               const wchar_t* defaultValue, wchar_t* out, DWORD size,
                               const wchar_t* file) {
  if (!out || size == 0) return 0;
  Narrow s(section), k(key), d(defaultValue), f(file);
  // Values are read whole and then cut by wide characters.
  std::vector<char> buf(65536);
  GetPrivateProfileStringA(s.get(), k.get(), d.get() ? d.get() : "", buf.data(),
                           static_cast<DWORD>(buf.size()), f.get());
  std::wstring wide = winbase::Utf8ToWide(buf.data());
  // `size` counts wide characters, not bytes, and one is kept for the terminator.
  size_t n = wide.size() < size - 1 ? wide.size() : size - 1;
  wide.copy(out, n);
  out[n] = L'\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue,
                           const wchar_t* file) {
  Narrow s(section), k(key), f(file);
  return GetPrivateProfileIntA(s.get(), k.get(), defaultValue, f.get());
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file) {
  Narrow s(section), k(key), v(value), f(file);
  return WritePrivateProfileStringA(s.get(), k.get(), v.get(), f.get());
}
