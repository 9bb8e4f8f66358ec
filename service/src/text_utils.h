#pragma once
// Text and JSON helpers shared inside the service core. "In place" helpers
// rewrite a NUL-terminated text inside the caller's buffer of `size` bytes and
// never write beyond it.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ostrel {

using FlatMap = std::map<std::string, std::string>;

constexpr size_t kTextBufSize = 10240;
constexpr size_t kLargeTextSize = 102400;

// Replaces every occurrence of `search`; false (text unchanged) when the result
// would not fit in `size` bytes with its NUL.
bool replaceAllText(char* text, size_t size, const char* search, const char* replacement);

bool percentEncode(char* text, size_t size);
bool percentDecode(char* text, size_t size);
// The log's decoder: only the codes that cannot begin a printf conversion are
// decoded ("%2C" is a comma, "%20s" stays a width, "%25" is never touched).
bool percentDecodeFormat(char* text, size_t size);

// True when every byte is ASCII: such text reads the same in every code page.
bool isAsciiText(std::string_view text);

bool unescapePunctuation(char* text, size_t size);
// The same on `len` bytes of text where they lie (no end mark needed or
// written); returns the text's new length.
size_t restorePunctuation(char* text, size_t len);

bool ansiToUtf8(char* text, size_t size = kTextBufSize);
bool utf8ToAnsi(char* text, size_t size);
// New ANSI text that the caller frees with delete[]; null for a null text.
char* wideToAnsi(const wchar_t* text);

void jsonObjectToMap(const char* json, FlatMap* map);
void jsonObjectToFlatMap(const char* json, FlatMap* map);
// Compact one-line JSON object of string members, ending with a line feed.
// False (out emptied) when it does not fit in `size` bytes with its NUL.
bool mapToJsonObject(const FlatMap* map, char* out, size_t size);

void getMapValue(FlatMap* map, const char* name, char* out, size_t size);
bool setMapValue(FlatMap* map, const char* name, const char* value);
void writeMapToIniSection(const char* iniPath, const FlatMap* map);

// `name` made into one safe path component (separators, control and reserved
// characters become "_", "." and ".." become "_"); `fallback` when empty.
std::string safePathComponent(const std::string& name, const char* fallback);

// Name of a Windows version from its major and minor numbers.
const char* osVersionNameOf(unsigned major, unsigned minor);
const char* getOSVersionName();
std::string getProgramName();
void formatLogTime(char* out, size_t size = kTextBufSize);

}  // namespace ostrel
