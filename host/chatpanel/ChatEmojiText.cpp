#include "ChatEmojiText.h"

#include "ToolsFunction.h"

namespace {

bool IsJoinerOrSelector(uint32_t cp) { return cp == 0xFE0F || cp == 0xFE0E || cp == 0x200D; }
bool IsSkinTone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool EndsWith(const std::string& text, const char* tail) {
  return text.size() >= 2 && text.compare(text.size() - 2, 2, tail) == 0;
}

}  // namespace

std::string ConvertEmojiText(const char* utf8, EmojiPairRange pairs) {
  std::string out;
  if (!utf8) return out;
  bool pairOpen = false;
  const char* p = utf8;
  while (*p) {
    uint32_t cp = 0;
    const int n = DecodeUtf8Char(p, &cp);
    if (n <= 0) {
      ++p;  // not the start of a character: dropped, the walk goes on
      continue;
    }
    if (!IsEmojiCodePoint(cp)) {
      out.append(p, size_t(n));
    } else if (IsJoinerOrSelector(cp)) {
      // dropped
    } else if (IsSkinTone(cp)) {
      // Joins the emoji just written; anything else before it (text, or
      // nothing) leaves the tone a code of its own.
      if (EndsWith(out, ".~")) {
        out.resize(out.size() - 2);
        out += "0x" + Int64ToHexString(cp) + ".~";
      } else {
        out += "~." + Int64ToHexString(cp) + ".~";
      }
    } else if (cp >= pairs.first && cp <= pairs.last) {
      out += pairOpen ? "0x" + Int64ToHexString(cp) + ".~" : "~." + Int64ToHexString(cp);
      pairOpen = !pairOpen;
    } else {
      out += "~." + Int64ToHexString(cp) + ".~";
    }
    p += n;
  }
  return out;
}
