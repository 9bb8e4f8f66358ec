#pragma once
// One piece of a shown chat line, and the reading of the chat codes a line's
// text carries: a face "~:" letter digit "~" and an emoji "~." hex ".~".
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ChatMsgSegment {
  enum Kind { kText = 0, kPicture = 1, kFallbackText = 2 };
  int kind = kText;
  // The text, or the full path of the picture file.
  std::wstring value;

  bool operator==(const ChatMsgSegment& other) const {
    return kind == other.kind && value == other.value;
  }
};

typedef std::vector<ChatMsgSegment> ChatMsgSegmentList;

// The number of faces the face list holds.
constexpr int kChatFaceCount = 34;

// The picture path of a face index; empty when there is none.
typedef std::function<std::wstring(int index)> FacePathLookup;

// The face index of the text between "~:" and "~" ("b3" gives 13); -1 when
// it is not a face code of the 34 faces.
int ChatFaceIndex(const std::wstring& code);
// The emoji picture of the text between "~." and "~" (".1f600." gives
// "<emoji folder>0x1f600.png"); empty when the code is not a well-formed
// emoji code, so nothing a sender writes can name a file elsewhere.
std::wstring ChatEmojiPath(const std::wstring& emojiFolder, std::wstring_view code);

// Splits a line's text into segments: plain text, face pictures (only for
// faces the lookup knows) and emoji pictures, "[表情]" for an emoji whose
// picture is missing. A code that is not well formed stays text.
ChatMsgSegmentList SplitChatText(const std::wstring& text, const FacePathLookup& facePath,
                                 const std::wstring& emojiFolder);
