// The clipboard through its handle interface: blocks handed over and read
// back, text offered in both formats, and the calls it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ole2.h"
#include "ui_fixture.h"
#include "winui/controls.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }

  // The way the program copies a text: (length + 1) x 2 bytes of UTF-16
  // filled under a lock, then handed to an emptied clipboard.
  static bool CopyWide(HWND owner, const std::u16string& text) {
    size_t n = (text.size() + 1) * 2;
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
  ASSERT_TRUE(CopyWide(owner, u"Grüße 1"));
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
  ASSERT_TRUE(CopyWide(owner, u"next"));
  EXPECT_EQ(GlobalLock(held), nullptr);
  EXPECT_EQ(GlobalSize(held), 0u);
  EXPECT_EQ(ReadNarrow(), "next");

  // A wide text put without emptying replaces the narrow one made before.
  HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 3 * 2);
  std::memcpy(GlobalLock(third), u"ok", 3 * 2);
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
  // Three and a half UTF-16 units and no terminator.
  const char16_t raw[] = {u'a', u'b', u'c', u'd'};
  ASSERT_TRUE(SetClipboardBytes(CF_UNICODETEXT, raw, 3 * 2 + 1));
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
  // Names other programs know register as they are, each its own number.
  UINT html = RegisterClipboardFormatW(L"HTML Format");
  UINT rich = RegisterClipboardFormatW(L"So_RichEdit_Format");
  EXPECT_GE(html, 0xC000u);
  EXPECT_GE(rich, 0xC000u);
  EXPECT_NE(html, rich);
  EXPECT_EQ(RegisterClipboardFormatW(L"HTML Format"), html);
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

// A share link copied as the program copies it pastes into an edit control
// unchanged, characters outside the basic plane included.
TEST_F(UiTest, AUtf16BlockPastesIntactIntoAnEdit) {
  const std::u16string link = u"https://例子.test/房间?id=42&t=\U0001F600";
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 400,
                              24, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  size_t bytes = (link.size() + 1) * 2;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(h), link.c_str(), bytes);
  GlobalUnlock(h);
  ASSERT_TRUE(OpenClipboard(edit));
  EmptyClipboard();
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, h), h);
  CloseClipboard();
  SetFocus(edit);
  SendMessageW(edit, WM_PASTE, 0, 0);
  wchar_t text[128] = {};
  GetWindowTextW(edit, text, 128);
  EXPECT_EQ(std::wstring(text), L"https://例子.test/房间?id=42&t=\U0001F600");

  // And back: what the edit copies is UTF-16 with its terminator.
  SendMessageW(edit, EM_SETSEL, 8, 10);
  SendMessageW(edit, WM_COPY, 0, 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(GlobalSize(got), 3u * 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(got))), u"例子");
  GlobalUnlock(got);
  CloseClipboard();
}

TEST_F(ClipboardTest, SequenceNumberMovesWithEveryChangeAndOnlyThen) {
  DWORD start = GetClipboardSequenceNumber();
  ASSERT_TRUE(CopyWide(nullptr, u"one"));  // emptied and put
  DWORD afterCopy = GetClipboardSequenceNumber();
  EXPECT_NE(afterCopy, start);
  EXPECT_EQ(ReadNarrow(), "one");  // reading, even in the other format, is no change
  EXPECT_EQ(GetClipboardSequenceNumber(), afterCopy);
  winui::SetClipboardText(L"two");
  EXPECT_NE(GetClipboardSequenceNumber(), afterCopy);
}

// A DROPFILES block as a file drop or a copy of files makes it: the header,
// then each name with its NUL and one more NUL at the end.
HGLOBAL DropOf(const std::vector<std::u16string>& names) {
  std::u16string list;
  for (auto& n : names) list += n + u'\0';
  list += u'\0';
  HGLOBAL h = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * 2);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  DROPFILES head{sizeof(DROPFILES), POINT{0, 0}, FALSE, TRUE};
  std::memcpy(p, &head, sizeof head);
  std::memcpy(p + sizeof head, list.data(), list.size() * 2);
  GlobalUnlock(h);
  return h;
}

TEST_F(ClipboardTest, DroppedFileNamesComeBackWholeAndCut) {
  HGLOBAL h = DropOf({u"/home/讲师/课件 一.pdf", u"/tmp/a.png", u"/tmp/\U0001F600.txt"});
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  ASSERT_EQ(SetClipboardData(CF_HDROP, h), h);
  auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  CloseClipboard();
  ASSERT_NE(drop, nullptr);
  ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
  const std::wstring want[] = {L"/home/讲师/课件 一.pdf", L"/tmp/a.png", L"/tmp/\U0001F600.txt"};
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(DragQueryFileW(drop, i, nullptr, 0), want[i].size()) << i;
    wchar_t buf[260];
    EXPECT_EQ(DragQueryFileW(drop, i, buf, 260), want[i].size()) << i;
    EXPECT_EQ(std::wstring(buf), want[i]) << i;
  }
  wchar_t small[6];
  EXPECT_EQ(DragQueryFileW(drop, 1, small, 6), 5u);
  EXPECT_EQ(std::wstring(small), L"/tmp/");
  EXPECT_EQ(DragQueryFileW(drop, 3, nullptr, 0), 0u);

  // A list cut short ends where its block ends; a bad offset lists nothing.
  HGLOBAL cut = DropOf({u"/x/one", u"/x/two"});
  size_t size = GlobalSize(cut);
  HGLOBAL shorter = GlobalAlloc(GHND, size - 6);
  std::memcpy(GlobalLock(shorter), GlobalLock(cut), size - 6);
  EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(shorter), 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t buf[16];
  DragQueryFileW(static_cast<HDROP>(shorter), 1, buf, 16);
  EXPECT_EQ(std::wstring(buf), L"/x/tw");
  static_cast<DROPFILES*>(GlobalLock(cut))->pFiles = 1 << 20;
  EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(cut), 0xFFFFFFFF, nullptr, 0), 0u);
  DragFinish(static_cast<HDROP>(cut));
  DragFinish(static_cast<HDROP>(shorter));
  EXPECT_EQ(GlobalSize(cut), 0u);  // freed
}

// Embedded objects' storages: one per object, opened by name under a root
// for as long as the object holds it. A view that shows thousands of
// pictures an hour keeps only those it shows, and finds a name at a cost
// that does not grow with them.
TEST(OleStorageTest, ChildrenLiveWhileHeldAndAreFoundInConstantTime) {
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_READWRITE | STGM_CREATE, 0, &root), S_OK);
  constexpr int kChildren = 20000;
  std::vector<IStorage*> held;
  for (int i = 0; i < kChildren; ++i) {
    IStorage* s = nullptr;
    ASSERT_EQ(root->CreateStorage((L"REStorage_" + std::to_wstring(i)).c_str(),
                                  STGM_CREATE | STGM_READWRITE, 0, 0, &s),
              S_OK);
    held.push_back(s);
  }
  EXPECT_EQ(root->ChildCount(), ULONG(kChildren));
  // A list searched from its start would have looked at 200 million.
  EXPECT_LT(root->SearchCount(), ULONG(4 * kChildren));

  // An open name is taken only when asked to replace; the one replaced stays
  // usable by its holder and, closed, leaves its successor in place.
  IStorage* again = nullptr;
  EXPECT_EQ(root->CreateStorage(L"REStorage_7", STGM_READWRITE, 0, 0, &again),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(root->CreateStorage(L"REStorage_7", STGM_CREATE, 0, 0, &again), S_OK);
  EXPECT_EQ(held[7]->Commit(STGC_DEFAULT), S_OK);
  held[7]->Release();
  held[7] = again;
  EXPECT_EQ(root->ChildCount(), ULONG(kChildren));

  // Closed, a storage is gone from its parent; the root, released first,
  // lasts while a child holds it.
  for (int i = 0; i < kChildren / 2; ++i) held[size_t(i)]->Release();
  EXPECT_EQ(root->ChildCount(), ULONG(kChildren / 2));
  IStorage* grandchild = nullptr;
  ASSERT_EQ(held.back()->CreateStorage(L"inner", STGM_CREATE, 0, 0, &grandchild), S_OK);
  root->Release();
  for (int i = kChildren / 2; i < kChildren; ++i) held[size_t(i)]->Release();
  EXPECT_EQ(grandchild->Commit(STGC_DEFAULT), S_OK);
  grandchild->Release();  // the last: the whole tree goes (the leak check sees none left)
}

}  // namespace
