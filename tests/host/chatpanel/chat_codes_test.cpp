// The chat codes: emoji in received text become codes, and a line's codes
// become face and emoji pictures, only where the code is well formed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChatEmojiText.h"
#include "ChatMsgSegment.h"

namespace {

struct EmojiCase {
  const char* input;
  const char* live;
  const char* history;  // null: as live
};

TEST(ChatEmojiText, EmojiBecomeCodes) {
  const EmojiCase cases[] = {
      {"a\U0001F600b", "a~.1f600.~b", nullptr},
      {"\U0001F44D\U0001F3FB", "~.1f44d0x1f3fb.~", nullptr},
      {"\U0001F1E8\U0001F1F3", "~.1f1e80x1f1f3.~", nullptr},
      {"\u2764\uFE0F", "~.2764.~", nullptr},
      // a joiner between two emoji is dropped, both stay codes
      {"\U0001F468\u200D\U0001F469", "~.1f468.~~.1f469.~", nullptr},
      // bytes that start no character are dropped, the rest is kept
      {"a\xFF\x80"
       "b\xC3",
       "ab", nullptr},
      // a skin tone with no emoji before it is a code of its own
      {"\U0001F3FB", "~.1f3fb.~", nullptr},
      {"a\U0001F3FB", "a~.1f3fb.~", nullptr},
      // enclosed letters pair only in history
      {"\U0001F170\U0001F171", "~.1f170.~~.1f171.~", "~.1f1700x1f171.~"},
      {"plain 中文", "plain 中文", nullptr},
      {"", "", nullptr},
  };
  for (const EmojiCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ConvertEmojiText(c.input, kLiveEmojiPairs), c.live);
    EXPECT_EQ(ConvertEmojiText(c.input, kHistoryEmojiPairs), c.history ? c.history : c.live);
  }
  EXPECT_EQ(ConvertEmojiText(nullptr), "");
}

TEST(ChatEmojiText, LongTextIsNeverCut) {
  std::string in;
  for (int i = 0; i < 3000; ++i) in += "\U0001F600";  // 12,000 bytes in, 27,000 out
  const std::string out = ConvertEmojiText(in.c_str());
  EXPECT_EQ(out.size(), 3000u * 9);
  EXPECT_EQ(out.substr(out.size() - 9), "~.1f600.~");
}

class ChatSegments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / "chat_segments_emoji";
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "0x1f600.png") << "png";
    std::ofstream(folder_ / "0x1f44d0x1f3fb.png") << "png";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ChatMsgSegmentList Split(const std::wstring& text) {
    return SplitChatText(text, Faces, EmojiFolder());
  }
  std::wstring EmojiFolder() const { return folder_.wstring() + L"/"; }
  static std::wstring Faces(int index) {
    return index >= 0 && index < 34 ? L"/faces/" + std::to_wstring(index) + L".png" : L"";
  }

  std::filesystem::path folder_;
};

TEST_F(ChatSegments, CodesBecomePicturesOnlyWhenWellFormed) {
  using S = ChatMsgSegment;
  const std::wstring smile = EmojiFolder() + L"0x1f600.png";
  struct Case {
    const wchar_t* text;
    ChatMsgSegmentList segments;
  };
  const Case cases[] = {
      {L"a~:b3~b", {{S::kText, L"a"}, {S::kPicture, L"/faces/13.png"}, {S::kText, L"b"}}},
      {L"~:a0~~:d3~", {{S::kPicture, L"/faces/0.png"}, {S::kPicture, L"/faces/33.png"}}},
      // a letter without a digit reads as its face 0
      {L"~:c~", {{S::kPicture, L"/faces/20.png"}}},
      {L"~:e1~", {{S::kText, L"~:e1~"}}},
      // past the 34 faces: text, not an empty picture
      {L"~:d5~", {{S::kText, L"~:d5~"}}},
      {L"x~:a1", {{S::kText, L"x~:a1"}}},
      {L"x~.1f600", {{S::kText, L"x~.1f600"}}},
      {L"hi~.1f600.~!", {{S::kText, L"hi"}, {S::kPicture, smile}, {S::kText, L"!"}}},
      {L"~.1f44d0x1f3fb.~", {{S::kPicture, EmojiFolder() + L"0x1f44d0x1f3fb.png"}}},
      {L"~.1f601.~", {{S::kFallbackText, L"[表情]"}}},
      // no code may name a file outside the emoji folder
      {L"~./../x.~", {{S::kText, L"~./../x.~"}}},
      {L"~.1F600.~", {{S::kText, L"~.1F600.~"}}},
      {L"~.1f6000000.~", {{S::kText, L"~.1f6000000.~"}}},
      {L"~..~", {{S::kText, L"~..~"}}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.text).string());
    EXPECT_EQ(Split(c.text), c.segments);
  }
}

}  // namespace
