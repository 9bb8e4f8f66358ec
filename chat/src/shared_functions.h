#pragma once
// Small functions the whole chat library shares: message ids, time stamps and
// media names, media paths, file helpers, text conversions and the string-map
// and JSON conversions every reply, push and extension passes through.
//
// Output buffers are kTextSize bytes unless a size is passed; every write is
// bounded and terminated.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quibrel {

constexpr size_t kTextSize = 10240;
constexpr size_t kMaxText = kTextSize - 1;

// The library's form of a JSON object, a reply's values, a push and an ini section.
using StringMap = std::map<std::string, std::string>;

// "<uid>-<seconds since 1970>-<counter %03d>". The counter is process-wide,
// wraps from 999 to 000 and starts at a random value so that two runs in the
// same second do not repeat each other's ids.
void createMessageId(const char* uid, char* out);
// Sets the counter; the next id carries value + 1 (wrapped).
void setMessageIdCounter(int value);

// Zero-padded local time to the millisecond and a process-wide sequence
// number ("yyyyMMddhhmmssSSS-NNNN"): two stamps of one process never repeat.
void localTimeStamp(char* out);

// "<user>_<stamp><ext>": ".png" for images, the source name's extension for
// audio, file and video, nothing for other types. The user part is the
// server's user name made into a safe file-name component.
void createMediaFileName(int type, const char* sourceName, char* out);

// Full path of a media file in the user's media folders (backslash form, the
// platform opens it). Writes nothing and returns false for other types, while
// the library is not initialised, or when `name` is not one safe file name.
bool getMediaFilePath(const char* name, int type, bool thumbnail, char* out);

// Copies a file into the type's media folder under `name`, never over an
// existing file. False when nothing was copied.
bool copyToMediaFolder(const char* source, const char* name, int type);

// Copies a file; `exclusive` refuses an existing target, otherwise it is
// truncated. A failed copy leaves no target file behind.
bool copyFileContents(const char* source, const char* target, bool exclusive = false);

// Size in bytes (written as decimal text); 0 and nothing written when missing.
long long getFileSizeText(const char* path, char* out);

// The file-name part of a path (after the last separator).
void fileNameFromPath(const char* path, char* out);

// The low 16 bits of the big-endian width and height fields of a PNG header
// (bytes 18-19 and 22-23); no signature check; 0 and 0 when unreadable.
void readPngSize(const char* path, int* width, int* height);

std::string getProgramBaseName();

// Code-page conversions. A failed conversion (invalid text, a result that
// does not fit) keeps the original bytes, logs and returns false.
bool ansiToUtf8(std::string& text);
bool utf8ToAnsi(std::string& text);
bool ansiToUtf8InPlace(char* buf, size_t size = kTextSize);
bool utf8ToAnsiInPlace(char* buf, size_t size = kTextSize);

// Replaces every occurrence of `pattern`, left to right. False when the
// result was cut to fit `size`; nothing written when text is null.
bool replaceAllText(const char* text, char* out, const char* pattern, const char* replacement,
                    size_t size = kTextSize);

// The non-empty pieces between commas; the list is cleared first.
void splitByComma(const char* text, std::vector<std::string>& list);

// Copies the key's value into `out` when key and value are not empty.
void getMapValue(const StringMap& map, const char* key, char* out, size_t size = kTextSize);
// Sets the key's value unless key or value is empty.
void putMapValue(StringMap& map, const char* key, const char* value);

// Compact JSON object of string members in key order, ending with a line feed.
// Nothing written (false) for an empty map or a text that would not fit.
bool mapToJsonText(const StringMap& map, char* out, size_t size = kTextSize);
// One entry per member: strings unchanged, numbers and booleans as integer
// text (true 1, false and null 0, fractions truncated), arrays and objects as
// their compact JSON text. False (map unchanged) when the text is no object.
bool jsonTextToMap(const char* text, StringMap& map);
// One map per object element of a JSON array; other elements are skipped.
bool jsonArrayToMaps(const char* text, std::vector<StringMap>& list);
// Each element's text (strings as they are, others as in jsonTextToMap).
bool jsonArrayToStrings(const char* text, std::vector<std::string>& list);

// Decimal text to int without throwing: leading blanks and a sign allowed,
// trailing text ignored, out-of-range values clamped, 0 for no number.
int toInt(std::string_view text);

// The longest prefix of at most `max` bytes that does not split a UTF-8 sequence.
std::string_view cutText(std::string_view text, size_t max = kMaxText);
// Bounded copy into a buffer of `size` bytes (cut as cutText), always terminated.
void copyText(char* out, size_t size, std::string_view text);

}  // namespace quibrel
