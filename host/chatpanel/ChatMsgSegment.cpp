/*
 * Cuts a chat line into text and picture segments in one left-to-right walk. SplitChatText finds a
 * code's closing "~", then asks ChatFaceIndex and the caller's lookup, or ChatEmojiPath, for a
 * path; an empty path means the characters stay text. Plain characters gather in a pending string
 * that is flushed before each picture, which keeps the segments in reading order. The only state
 * kept between calls is the mutex-guarded record of which emoji pictures exist.
 */
#include "ChatMsgSegment.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ToolsFunction.h"

namespace {

const wchar_t kEmojiFallback[] = L"[表情]";

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// 1 to 6 lower-case hexadecimal digits.
bool IsHexPart(std::wstring_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (wchar_t c : s)
    if (!IsHexDigit(c)) return false;
  return true;
}

// hex ("0x" hex)* "." and nothing else.
bool IsEmojiCode(std::wstring_view code) {
  if (code.size() < 2 || code.back() != L'.') return false;
  const std::wstring_view body = code.substr(0, code.size() - 1);
  size_t from = 0;
  for (;;) {
    // "x" is no hex digit, so the match is the zero right before it: "1f6000x1f3fb" splits into
    // "1f600" and "1f3fb". A leading, trailing or doubled "0x" leaves an empty part, which
    // IsHexPart refuses.
    const size_t sep = body.find(L"0x", from);
    if (!IsHexPart(body.substr(
            from, sep == std::wstring_view::npos ? std::wstring_view::npos : sep - from)))
      return false;
    if (sep == std::wstring_view::npos) return true;
    from = sep + 2;
  }
}

// Whether an emoji's picture is there. The program's own pictures do not
// come and go while it runs, so each is looked for once: a page of lines of
// a hundred emoji each costs a look per emoji it names, not per picture.
bool EmojiPictureExists(const std::wstring& path) {
  static std::mutex lock;
  static std::unordered_map<std::wstring, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = known.find(path); it != known.end()) return it->second;
  // Clearing costs only repeated file looks, since each answer can be found again.
  if (known.size() >= 4096) known.clear();  // codes a sender makes up are many
  const bool exists = IsFileExist(path.c_str());
  known.emplace(path, exists);
  return exists;
}

}  // namespace

int ChatFaceIndex(const std::wstring& code) {
  if (code.empty() || code[0] < L'a' || code[0] > L'd') return -1;
  const int base = (code[0] - L'a') * 10;
  // A missing or non-digit second character counts as 0 and later ones are ignored, so "b" gives
  // 10. "d3" gives 33, the last face; "d4" gives 34 and is refused.
  const int digit = code.size() > 1 && code[1] >= L'0' && code[1] <= L'9' ? code[1] - L'0' : 0;
  const int index = base + digit;
  return index < kChatFaceCount ? index : -1;
}

std::wstring ChatEmojiPath(const std::wstring& emojiFolder, std::wstring_view code) {
  if (!IsEmojiCode(code)) return L"";
  std::wstring path;
  path.reserve(emojiFolder.size() + code.size() + 5);
  // The code still carries its final dot, so only "png" is added.
  return path.append(emojiFolder).append(L"0x").append(code).append(L"png");
}

ChatMsgSegmentList SplitChatText(const std::wstring& text, const FacePathLookup& facePath,
                                 const std::wstring& emojiFolder) {
  ChatMsgSegmentList out;
  std::wstring pending;
  auto flush = [&] {
    if (!pending.empty()) out.push_back({ChatMsgSegment::kText, pending});
    pending.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    const bool face = text.compare(i, 2, L"~:") == 0;
    const bool emoji = text.compare(i, 2, L"~.") == 0;
    const size_t close = face || emoji ? text.find(L'~', i + 2) : std::wstring::npos;
    if (close != std::wstring::npos) {
      const std::wstring_view code = std::wstring_view(text).substr(i + 2, close - i - 2);
      if (face) {
        const int index = ChatFaceIndex(std::wstring(code));
        std::wstring path = index >= 0 && facePath ? facePath(index) : L"";
        if (!path.empty()) {
          flush();
          out.push_back({ChatMsgSegment::kPicture, std::move(path)});
          i = close + 1;
          continue;
        }
      } else {
        std::wstring path = ChatEmojiPath(emojiFolder, code);
        if (!path.empty()) {
          flush();
          // A well-formed emoji code is consumed whether or not its picture exists, unlike a face
          // without a path.
          if (EmojiPictureExists(path))
            out.push_back({ChatMsgSegment::kPicture, std::move(path)});
          else
            out.push_back({ChatMsgSegment::kFallbackText, kEmojiFallback});
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character moves to the text, so a failed code's closing "~" can still open the next
    // one: "~:hi~:a1~" gives the text "~:hi", then face 1 if the lookup has it.
    pending += text[i++];
  }
  flush();
  return out;
}
