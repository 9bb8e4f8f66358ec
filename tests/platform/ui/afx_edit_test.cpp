// The edit control through the framework: typing, limits, the clipboard,
// passwords, lines, undo and scrolling to the caret.
#include "afx_fixture.h"

namespace {

TEST_F(AfxTest, EditTypingLimitChangesAndClipboard) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit& e = board.edit;
  e.SetLimitText(10);
  e.SetFocus();
  board.log.clear();
  test::Type(L"hello world!");
  test::RunUntilIdle();
  CString text;
  e.GetWindowText(text);
  EXPECT_EQ(text, L"hello worl");
  EXPECT_EQ(std::count(board.log.begin(), board.log.end(), "change"), 10);  // one per change
  test::Key(VK_BACK);
  test::Key(VK_HOME);
  test::Key(VK_DELETE);
  test::Key(VK_END, test::kShift);  // selects to the end
  test::RunUntilIdle();
  int s, en;
  e.GetSel(s, en);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(en, 8);
  test::Key('C', test::kCtrl);
  test::Key(VK_RIGHT);
  test::Key('V', test::kCtrl);  // pasting stops at the limit
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"ello worel");
  board.log.clear();
  e.SetSel(0, -1);
  test::Key('X', test::kCtrl);
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(board.log, std::vector<std::string>{"change"});
  std::wstring clip;
  ASSERT_TRUE(winui::GetClipboardText(&clip));
  EXPECT_EQ(clip, L"ello worel");
}

TEST_F(AfxTest, PasswordEditHidesItsTextAndKeepsItOffTheClipboard) {
  UseFixedFont();
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit pw;
  ASSERT_TRUE(pw.Create(WS_VISIBLE | ES_PASSWORD, CRect(10, 80, 200, 110), &board, 5));
  pw.SetWindowText(L"secret");
  winui::SetClipboardText(L"before");
  pw.SetSel(0, -1);
  pw.Copy();
  std::wstring clip;
  winui::GetClipboardText(&clip);
  EXPECT_EQ(clip, L"before");
  test::RunUntilIdle();
  // Six boxes of the fixed font are drawn: stars, not the letters' widths
  // would tell; what matters is that the snapshot is the same for any text.
  test::Image a = test::Snapshot(pw.m_hWnd);
  pw.SetWindowText(L"zzzzzz");
  test::RunUntilIdle();
  test::Image b = test::Snapshot(pw.m_hWnd);
  EXPECT_EQ(a.rgba, b.rgba);
}

TEST_F(AfxTest, MultiLineEditKeepsLinesAndMovesBetweenThem) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit e;
  ASSERT_TRUE(
      e.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(10, 80, 200, 180), &board, 8));
  e.SetFocus();
  test::RunUntilIdle();
  test::Type(L"abc");
  test::Key(VK_RETURN);
  test::Type(L"de");
  test::Key(VK_UP);  // to column 2 of the first line
  test::Type(L"X");
  test::Key(VK_DOWN);
  test::Key(VK_END);
  test::Key(VK_BACK);
  test::RunUntilIdle();
  CString text;
  e.GetWindowText(text);
  EXPECT_EQ(text, L"abXc\r\nd");
  EXPECT_EQ(e.GetLineCount(), 2);
  e.SetReadOnly();
  test::Type(L"zz");
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"abXc\r\nd");
}

TEST_F(AfxTest, EditUndoesItsLastChangeAndATypedRunAtOnce) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit& e = board.edit;
  e.SetFocus();
  auto text = [&] {
    CString t;
    e.GetWindowText(t);
    return std::wstring(t.GetString());
  };
  EXPECT_FALSE(e.CanUndo());
  test::Type(L"abc");
  test::Key('Z', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"");
  test::Key('Z', test::kCtrl);  // the undo is undone
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"abc");
  test::Key(VK_HOME);
  test::Type(L"X");  // after a caret move: a change of its own
  test::Key(VK_END);
  test::Key(VK_BACK);
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"Xab");
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), L"Xabc");
  int s, en;
  e.GetSel(s, en);  // the character brought back is selected
  EXPECT_EQ(s, 3);
  EXPECT_EQ(en, 4);

  e.SetReadOnly();
  EXPECT_FALSE(e.Undo());
  e.SetReadOnly(FALSE);
  e.SetSel(0, 1);
  e.ReplaceSel(L"Y", TRUE);
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), L"Xabc");
  e.ReplaceSel(L"Z");  // said not undoable
  EXPECT_FALSE(e.CanUndo());
  test::Type(L"q");
  e.SetWindowText(L"fresh");
  EXPECT_FALSE(e.Undo());
  EXPECT_EQ(text(), L"fresh");
}

TEST_F(AfxTest, EditScrollsToKeepTheCaretInViewAndClicksFollowTheView) {
  UseFixedFont();
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit line, lines;
  ASSERT_TRUE(line.Create(WS_VISIBLE, CRect(10, 80, 110, 100), &board, 5));
  ASSERT_TRUE(
      lines.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(120, 80, 220, 120), &board, 6));
  auto clickAt = [&](CEdit& e, POINT p) {
    test::Advance(1000);  // single clicks, never a double one
    test::Click(e.m_hWnd, p);
    test::RunUntilIdle();
    int s, en;
    e.GetSel(s, en);
    return s;
  };
  clickAt(line, {2, 2});
  test::Type(L"abcdefghijklmnopqrstuvwxyz0123");  // 240 px in a 100 px box
  test::RunUntilIdle();
  // The end shows: 30 characters end at 240, the view starts near 145.
  EXPECT_EQ(clickAt(line, {2 + 8 * 11, 10}), 29);
  EXPECT_EQ(clickAt(line, {2 + 8 * 11, 10}), 29);  // the view did not move
  test::Key(VK_HOME);
  test::RunUntilIdle();
  EXPECT_EQ(clickAt(line, {2 + 8 * 5, 10}), 5);

  // Two rows show in 40 px; typing a fourth line brings rows 3 and 4.
  clickAt(lines, {2, 2});
  test::Type(L"one");
  for (LPCWSTR w : {L"two", L"three", L"four"}) {
    test::Key(VK_RETURN);
    test::Type(w);
  }
  test::RunUntilIdle();
  EXPECT_EQ(clickAt(lines, {2, 2 + 4}), 10);  // the start of "three"
  test::Key(VK_HOME, test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(clickAt(lines, {2, 2 + 16 + 4}), 5);  // the start of "two"
}

}  // namespace
