// The foundation classes: memory files, critical sections, strings.
#include "afx_fixture.h"

namespace {

// Each test builds its own objects on the stack and shares none with the others. The file test
// carries one position through its writes, seeks and reads, so its steps depend on their order.
// The lock test asks from short-lived threads, joined before their answer is read.
TEST(AfxFoundation, MemFileRoundTripAndBounds) {
  CMemFile f(16);
  const char data[] = "0123456789abcdefghij";  // grows past one block
  f.Write(data, 20);
  EXPECT_EQ(f.GetLength(), 20u);
  f.SeekToBegin();
  char back[32] = {};
  EXPECT_EQ(f.Read(back, 32), 20u);
  EXPECT_STREQ(back, data);
  EXPECT_EQ(f.Seek(-5, CFile::end), 15u);
  EXPECT_EQ(f.Read(back, 2), 2u);
  EXPECT_EQ(std::string(back, 2), "fg");
  // The read from 15 left the position at 17; 17 - 100 is negative, so 17 stays and is returned.
  EXPECT_EQ(f.Seek(-100, CFile::current), 17u);  // before the start: refused
  f.Seek(25, CFile::begin);
  f.Write("X", 1);  // the gap reads as zeros
  EXPECT_EQ(f.GetLength(), 26u);
  f.Seek(20, CFile::begin);
  f.Read(back, 6);
  EXPECT_EQ(std::string(back, 6), std::string("\0\0\0\0\0X", 6));
  BYTE* mem = f.Detach();
  EXPECT_EQ(std::memcmp(mem, data, 20), 0);
  // Detach hands the block to the caller, who must free it, and leaves the file empty.
  free(mem);
  EXPECT_EQ(f.GetLength(), 0u);

  uint8_t fixed[4] = {};
  CMemFile over(fixed, 4);  // caller's memory, no growth
  over.Write("abcdef", 6);
  EXPECT_EQ(over.GetLength(), 4u);
  EXPECT_EQ(std::memcmp(fixed, "abcd", 4), 0);
}

TEST(AfxFoundation, CriticalSectionIsReentrantForItsOwnerOnly) {
  CCriticalSection cs;
  cs.Lock();
  {
    CSingleLock inner(&cs, TRUE);  // the owner may enter again
    EXPECT_TRUE(inner.IsLocked());
    bool other = true;
    // Another thread has to ask, since this one owns the lock and would be let in again.
    std::thread([&] { other = cs.TryLock(); }).join();
    EXPECT_FALSE(other);
  }
  bool stillHeld = true;
  std::thread([&] { stillHeld = !cs.TryLock(); }).join();
  EXPECT_TRUE(stillHeld);  // one Unlock of two
  cs.Unlock();
  std::atomic<bool> got{false};
  std::thread([&] {
    got = cs.TryLock();
    if (got) cs.Unlock();
  }).join();
  EXPECT_TRUE(got);
}

TEST(AfxFoundation, CStringFormatAndEditing) {
  CString s;
  // Here %ls takes the wide argument and %s the narrow one.
  s.Format(L"%ls=%d (%s)", L"pen", 3, "utf8");
  EXPECT_EQ(s, L"pen=3 (utf8)");
  CString big;
  big.Format(L"%0600d", 7);  // longer than the first buffer
  EXPECT_EQ(big.GetLength(), 600);
  CString t(L"  a,b,,c  ");
  t.Trim();
  int pos = 0;
  std::vector<std::wstring> parts;
  // The empty field between the two commas is skipped; pos turns negative once no token is left.
  for (CString tok = t.Tokenize(L",", pos); pos >= 0; tok = t.Tokenize(L",", pos))
    parts.push_back(tok.str());
  EXPECT_EQ(parts, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_EQ(t.Mid(2, 100), L"b,,c");
  // A negative start counts as 0.
  EXPECT_EQ(t.Mid(-3, 1), L"a");
  EXPECT_EQ(t.Right(50), t);
  EXPECT_EQ(CString("中文").GetLength(), 2);
  EXPECT_EQ(CString(L"Abc").CompareNoCase(L"aBC"), 0);
  winui::RegisterString(61000, L"Lost connection");
  EXPECT_TRUE(s.LoadString(61000));
  EXPECT_EQ(s, L"Lost connection");
}

}  // namespace
