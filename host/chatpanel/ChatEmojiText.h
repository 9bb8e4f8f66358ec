#pragma once
// Chat text with its emoji as codes: the message view draws an emoji from a
// picture named after its code, so received text carries "~." + the code
// point in hexadecimal + ".~" in place of each emoji.
#include <cstdint>
#include <string>

// The range of regional indicators that pair into one flag code.
struct EmojiPairRange {
  uint32_t first;
  uint32_t last;
};
// Live messages pair the letters of flags only; history pairs the whole
// enclosed block.
constexpr EmojiPairRange kLiveEmojiPairs{0x1F1E0, 0x1F1FF};
constexpr EmojiPairRange kHistoryEmojiPairs{0x1F100, 0x1F1FF};

// The UTF-8 text with every emoji replaced by its code: variation selectors
// and joiners dropped, a skin tone joined to the emoji before it ("~.1f44d.~"
// and U+1F3FB give "~.1f44d0x1f3fb.~"), two indicators of `pairs` as one flag
// code. A byte that does not start a UTF-8 sequence is dropped. The result
// has whatever length it needs.
std::string ConvertEmojiText(const char* utf8, EmojiPairRange pairs = kLiveEmojiPairs);
