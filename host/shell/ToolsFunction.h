#pragma once
// The program's tool functions: time and duration texts, text conversions,
// Base64, replacing and splitting, JSON text to flat maps and back, files and
// per-user folders, versions, downloads, archives, unique ids, rounded GDI+
// shapes, the process DPI setting and audio volume. Every function may be
// called from any thread; only MakeUniqueId keeps state.
//
// Narrow text is in the ANSI code page (UTF-8 here) unless a function says
// otherwise. A function that writes into a caller's buffer takes its size and
// refuses (and logs) a result that does not fit: it never writes past the
// end and never cuts a text inside a character.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "afx.h"
#include "gdiplus.h"

// Name to value, ordered byte by byte on the name; inserting a name that is
// already there keeps the old value (std::map's insert does exactly that).
typedef std::map<std::string, std::string> FlatMap;
typedef std::vector<FlatMap> FlatMapList;
typedef std::vector<std::string> TextList;

// ---- time and duration ----
// "%d年%02d月%02d日 %02d:%02d" of the local time.
void GetLocalDateTimeText(char* out, size_t size = 10240);
// "%04d-%02d-%02d" of the local date.
void GetLocalDateText(char* out, size_t size = 10240);
// The time of a chat line from its seconds since 1970 (decimal text): "%H:%M"
// when it falls on today's local date, else "%m-%d %H:%M".
void FormatMessageTime(const char* secondsText, char* out, size_t size = 10240);
// "0%d" for 9 or less, else "%d".
CString FormatTwoDigits(int n);
// "hh:mm:ss"; "00:00:00" for 0 or less, "99:59:59" from 100 hours up.
CString FormatDurationText(int seconds);
// A new wide text holding the two joined; the caller frees it with delete[].
wchar_t* InsertText(const wchar_t* first, const wchar_t* second);

// ---- conversions ----
// A new zero-filled buffer of capacity + 1 bytes holding the text in the ANSI
// code page; empty when the text needs more room. The caller frees it with
// delete[].
char* CStringToAnsi(const wchar_t* text, int capacity);
// A new wide buffer of the ANSI text; null for a null or empty text.
wchar_t* AnsiToWide(const char* text);
// `length` bytes of UTF-8 (-1: up to the NUL) as wide text, up to the first
// NUL; empty when it takes more than 10239 UTF-16 units.
CString MultiByteToWString(const char* utf8, int length);
// Length (1 to 6) of the UTF-8 sequence at `bytes` and its code point; 0 for
// null, a NUL, a byte that cannot start a sequence or a broken continuation.
int DecodeUtf8Char(const char* bytes, uint32_t* codePoint);
// Lower-case hexadecimal digits without leading zeros ("0" for 0).
std::string Int64ToHexString(int64_t value);
// True for the code points the chat display draws as emoji.
bool IsEmojiCodePoint(uint32_t codePoint);

// ---- Base64 ----
// Decodes `length` characters of standard Base64 into `out` followed by a
// NUL; returns the byte count. 0 (nothing decoded) for a character outside
// the alphabet, a misplaced "=", a length that is not a multiple of 4 or a
// result that does not fit `size` with its NUL.
int Base64Decode(char* out, size_t size, const char* text, int length);

// ---- replacing and splitting ----
// Replaces every occurrence of `search` in `source` (searching on after each
// replacement) and writes the result with its NUL over `out`.
void ReplaceSubString(const char* source, char* out, size_t size, const char* search,
                      const char* replacement);
void ReplaceAllString(std::string& text, const std::string& search, const std::string& replacement);
// Pieces between delimiters, empty ones kept but for a trailing one.
void SplitByDelimiter(const std::string& text, TextList& list, const std::string& delimiter);
// Pieces between runs of any of the delimiter characters (as strtok).
void SplitString(const std::string& text, const std::string& delimiters, TextList& list);
// The text with A-Z as a-z; other bytes unchanged.
std::string AsciiLower(std::string text);

// ---- JSON and flat maps ----
// Reads the members of a JSON object into the map, nested objects flattened
// depth first under their own names. A name met at several depths keeps the
// value of the outermost (the first met depth first among equals): nothing
// nested can stand in for a member of the object itself. Never clears the
// map, and keeps what it held.
void ParseJsonToMap(const char* text, FlatMap* map);
// The launch data's map: the object's own string members only; a member of
// any other kind (nested objects and what they hold included) is taken as
// empty text. Never clears the map.
void ParseLaunchJsonToMap(const char* text, FlatMap* map);
// `text` fit for one log line: every control character becomes "?".
std::string LoggableText(const char* text);
// Copies the value of `name` with its NUL into `out` when it is not empty; a
// missing name is added with empty text.
void GetJsonMapValue(FlatMap& map, const char* name, char* out, size_t size);
// The map as a compact JSON object of strings, without a terminator (the
// caller's buffer is zeroed).
void BuildJsonObject(const FlatMap* map, char* out, size_t size);
// Appends one flat map per object element of a JSON array.
void ParseJsonArrayToMaps(const char* text, FlatMapList* list);
// What ParseJsonArrayToMaps appends for the member `name` of the object that
// ParseJsonToMap reads from `text` (an array, or text holding one), with one
// parse of the text.
void ParseJsonMemberArrayToMaps(const char* text, const char* name, FlatMapList* list);
// "[" + each map as a compact object and a line feed, "," between, + "]",
// without a terminator.
void BuildJsonArray(const FlatMapList* list, char* out, size_t size);
// Appends the non-empty string elements of a JSON array.
void ParseJsonStringArray(const char* text, TextList* list);
// A chat-history reply: "hasmsg" as decimal text into `out` (no terminator
// written; the caller's buffer is zeroed) and one flat map per object of
// "msg".
void ParseHasMsgReply(const char* text, char* out, FlatMapList* list);

// ---- files and paths ----
bool IsFileExist(const wchar_t* path);
bool IsDirectoryExist(const wchar_t* path);
// Size in bytes; 0 for a missing file or a folder, INT_MAX from 2 GiB up.
int GetLocalFileSize(const char* path);
// The text after the last "\\" or "/".
CString GetFileNameFromPath(const wchar_t* path);
// True for doc, docx, pdf, txt, jpg, jpeg, png, ppt and pptx (any case).
bool IsSupportedDocFile(const wchar_t* path);
// The running program's file name without folder and extension.
std::string GetExeBaseName();
// "<documents or local data>\\<program>\\<subFolder>", both levels created.
std::string GetUserDataFolder(bool inDocuments, const char* subFolder);
// A new 260-byte buffer with the crash report's path:
// "<state>/talvenor\\ZephalCrashLog\\ZephalCrashLogFile_<local time>.RPT"
// (<state>: $XDG_STATE_HOME, else ~/.local/state); empty without that folder;
// the caller frees it with delete[].
char* GetCrashLogFilePath();
// "<folder>\\<room id>_<seconds>.mkv", the folder given or today's folder of
// screen recordings; empty when the room id is not a safe file name.
std::string GetScreenRecordFilePath(const wchar_t* folder);
// The chat library's picture path of "<part1>_<part2>_<part3>.jpg"; empty
// when a part is not a safe file name.
CString GetChatPictureFilePath(const char* part1, const char* part2, const char* part3);

// ---- versions ----
// The program's file version "a.b.c.d"; `out` unchanged when it has none.
void GetExeFileVersion(char* out, size_t size = 260);
// True when the dotted candidate is newer than the current version.
bool IsNewerVersion(const std::string& candidate, const std::string& current);

// ---- downloads and archives ----
typedef void (*DownloadProgressCallBack)(int percent, intptr_t userValue);
typedef void (*DownloadFinishedCallBack)(const char* localPath, intptr_t userValue);
// Fetches the URL (http or https) into the local path unless a file is there
// already. The body lands in "<path>.part" and replaces the path only when the
// transfer completed with a 2xx status and the announced length; a failed
// transfer leaves nothing behind.
bool DownloadUrlToFile(const wchar_t* localPath, const wchar_t* url);
// The same with progress (percent of the announced length after each chunk)
// and a finished call once the file is in place, both only when `userValue`
// is not 0. Returns the local path, or empty text when the download failed.
CString DownloadFile(const wchar_t* localPath, const wchar_t* url, intptr_t userValue,
                     DownloadProgressCallBack progress, DownloadFinishedCallBack finished);
// What a download from an untrusted source must keep to (the update package,
// the documents' page pictures).
struct DownloadRules {
  // Asked of every address before the transfer goes there: the first and each
  // redirect's target. Empty: any http or https address.
  std::function<bool(const std::string& url)> allowUrl;
  // The most bytes the file may have, held to on the announced length and
  // while the body arrives; 0 for no cap.
  long long maxBytes = 0;
  // Asked while the transfer runs; false ends it as failed (its owner went).
  std::function<bool()> wanted;
  // The most seconds the whole download may take, redirects included, however
  // steadily its bytes trickle in; 0 for no limit.
  long maxSeconds = 0;
};
CString DownloadFile(const wchar_t* localPath, const wchar_t* url, intptr_t userValue,
                     DownloadProgressCallBack progress, DownloadFinishedCallBack finished,
                     const DownloadRules& rules);
// Unpacks a zip archive into the folder; false when the archive cannot be
// read, an entry names a place outside the folder or exceeds the size caps,
// or a file cannot be written.
bool UnzipFile(const char* archivePath, const char* folder);

// ---- drawing ----
// The rounded shapes are the toolkit's (DrawRoundRectangle, FillRoundRectangle,
// FillRoundCorners).
#include "RoundShapes.h"

// ---- DPI ----
// Asks for system DPI awareness up to a screen 1920 pixels wide, none above
// (the system then scales the windows); once, at start-up.
void SetDpiAwareness(int screenWidth);

// ---- audio volume ----
// A failed step of SetSpeakerVolume: "CoCreateInstance",
// "GetDefaultAudioEndpoint", "pDevice->Active" or "SetMasterVolumeLevelScalar".
class AudioVolumeError : public std::runtime_error {
 public:
  AudioVolumeError(const char* step, int32_t result);
  const std::string& step() const { return step_; }
  int32_t result() const { return result_; }

 private:
  std::string step_;
  int32_t result_;
};
// The master volume of the default playback device: percent / 100. Throws
// AudioVolumeError naming the step that failed; nothing is changed then.
void SetSpeakerVolume(unsigned percent);
// The recording volume of every mixer device: percent of each control's
// maximum. A device that fails is passed over; nothing is reported.
void SetMicrophoneVolume(unsigned percent);
// The microphone mute switch of every mixer device, the same way.
void SetMicrophoneMute(bool mute);
void UnmuteMicrophone();  // SetMicrophoneMute(false)
// The recording volume of the first mixer device that answers, in percent of
// its control's range; -1 when none answers.
int GetMicrophoneVolume();

// ---- identifiers ----
// prefix + seconds since 1970 + a three-digit counter (001 … 999, 000, …).
void MakeUniqueId(const char* prefix, char* out, size_t size = 10240);
