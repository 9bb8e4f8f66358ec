// The clipboard through its handle interface: blocks handed over and read
// back, text offered in both formats, and the calls it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "winui/controls.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }

  // The way the program copies a text: a block filled under a lock, then
  // handed to an emptied clipboard.
  static bool CopyWide(HWND owner, const std::wstring& text) {
    size_t n = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!h) return false;
    std::memcpy(GlobalLock(h), text.c_str(), n);
    GlobalUnlock(h);
    if (!OpenClipboard(owner)) return GlobalFree(h), false;
    EmptyClipboard();
    bool ok = SetClipboardData(CF_UNICODETEXT, h) == h;
    CloseClipboard();
    return ok;
  }

  static std::string ReadNarrow() {
    EXPECT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_TEXT);
    std::string s = h ? static_cast<const char*>(GlobalLock(h)) : "<none>";
    if (h) GlobalUnlock(h);
    CloseClipboard();
    return s;
  }
};

TEST_F(ClipboardTest, CopiedBlockIsReadInBothTextFormatsAndOwnedByTheClipboard) {
  HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1234));
  ASSERT_TRUE(CopyWide(owner, L"Grüße 1"));
  EXPECT_EQ(GetClipboardOwner(), owner);
  std::wstring w;
  ASSERT_TRUE(winui::GetClipboardText(&w));
  EXPECT_EQ(w, L"Grüße 1");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(ReadNarrow(),
            "Gr\xC3\xBC\xC3\x9F"
            "e 1");

  // The clipboard's block is not the caller's to free; it goes with the
  // next copy and its handle is then refused.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE held = GetClipboardData(CF_UNICODETEXT);
  CloseClipboard();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(GlobalFree(held), held);
  ASSERT_TRUE(CopyWide(owner, L"next"));
  EXPECT_EQ(GlobalLock(held), nullptr);
  EXPECT_EQ(GlobalSize(held), 0u);
  EXPECT_EQ(ReadNarrow(), "next");

  // A wide text put without emptying replaces the narrow one made before.
  HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
  std::memcpy(GlobalLock(third), L"ok", 3 * sizeof(wchar_t));
  EXPECT_FALSE(GlobalUnlock(third));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, third), third);
  CloseClipboard();
  EXPECT_EQ(ReadNarrow(), "ok");

  winui::SetClipboardText(L"edit copy");
  EXPECT_EQ(ReadNarrow(), "edit copy");
}

TEST_F(ClipboardTest, CallsOutOfTurnOrWithBadBlocksAreRefused) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  ASSERT_NE(h, nullptr);
  // Closed: nothing may be emptied, put or taken.
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), nullptr);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // one opener at a time
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
  EXPECT_EQ(SetClipboardData(0, h), nullptr);
  int local = 0;
  EXPECT_EQ(SetClipboardData(CF_TEXT, &local), nullptr);  // not a block
  ASSERT_EQ(SetClipboardData(CF_TEXT, h), h);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, h), nullptr);  // already given
  CloseClipboard();
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(ReadNarrow(), "");  // a zeroed block is an empty text

  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_EQ(GlobalFree(freed), nullptr);
  EXPECT_EQ(GlobalFree(freed), freed);
  EXPECT_EQ(GlobalLock(freed), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, size_t(1) << 40), nullptr);
}

TEST_F(ClipboardTest, TextWithoutEndIsReadOnlyToTheBlockEnd) {
  // Three and a half wide characters and no terminator.
  const wchar_t raw[] = {L'a', L'b', L'c', L'd'};
  ASSERT_TRUE(SetClipboardBytes(CF_UNICODETEXT, raw, 3 * sizeof(wchar_t) + 1));
  std::wstring w;
  ASSERT_TRUE(winui::GetClipboardText(&w));
  EXPECT_EQ(w, L"abc");
  EXPECT_EQ(ReadNarrow(), "abc");
}

TEST_F(ClipboardTest, OwnFormatsAreNumberedOncePerName) {
  UINT link = RegisterClipboardFormatW(L"Talvenor Share Link");
  EXPECT_GE(link, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(L"talvenor share link"), link);
  EXPECT_NE(RegisterClipboardFormatW(L"Other"), link);
  EXPECT_EQ(RegisterClipboardFormatW(L""), 0u);
  EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);

  const char url[] = "https://example.test/s/1";
  ASSERT_TRUE(SetClipboardBytes(link, url, sizeof url));
  EXPECT_TRUE(IsClipboardFormatAvailable(link));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(link);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), sizeof url);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), url);
  GlobalUnlock(h);
  CloseClipboard();
}

}  // namespace
