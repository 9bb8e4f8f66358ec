// The rich edit over the multi-line edit: one character and paragraph format
// for all the text, its background, its event mask and its own messages.
#include <string>
#include <vector>

#include "RichEditOle.h"
#include "afxcmn.h"
#include "ui_fixture.h"

namespace {

class CHost : public CWnd {
 public:
  int changes = 0;
  BOOL Make() {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"host",
                    WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0);
  }

 protected:
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHost, CWnd)
ON_EN_CHANGE(5, OnChange)
END_MESSAGE_MAP()

constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;

class RichEditTest : public UiTest {
 protected:
  // The host and its rich edit, id 5.
  void Open() {
    ASSERT_TRUE(host.Make());
    ASSERT_TRUE(edit.Create(kStyle, CRect(10, 10, 210, 110), &host, 5));
  }
  CHost host;
  CRichEditCtrl edit;
};

constexpr UINT kBitmapFormat = 8;  // a device-independent bitmap

// Where the engine puts a character: its top-left in client pixels.
POINT PosOf(CRichEditCtrl& edit, long cp) {
  POINTL pt{};
  edit.SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pt), cp);
  return POINT{pt.x, pt.y};
}

// Whether a pixel of [x0, x1) x [y0, y1) is near white.
bool Inked(const test::Image& shot, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t p = shot.Pixel(x, y);
      if ((p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0) return true;
    }
  return false;
}

TEST_F(RichEditTest, DefaultFormatBackgroundIndentAndExactSpacingShapeThePaintedText) {
  ASSERT_TRUE(AfxInitRichEdit2());
  Open();
  wchar_t cls[32] = {};
  GetClassNameW(edit.m_hWnd, cls, 32);
  EXPECT_STREQ(cls, L"RichEdit20W");

  CHARFORMAT cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
  cf.yHeight = 200;
  cf.crTextColor = RGB(255, 255, 255);
  wcscpy(cf.szFaceName, L"微软雅黑");
  ASSERT_TRUE(edit.SetDefaultCharFormat(cf));
  CHARFORMAT back{};
  edit.GetDefaultCharFormat(back);
  EXPECT_EQ(back.yHeight, 200);
  EXPECT_EQ(back.crTextColor, RGB(255, 255, 255));
  EXPECT_EQ(back.dwEffects & CFE_AUTOCOLOR, 0u);
  EXPECT_STREQ(back.szFaceName, L"微软雅黑");
  LOGFONTW lf{};
  GetObjectW(HFONT(edit.SendMessage(WM_GETFONT)), sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -13);  // 200 twips, 15 to the pixel
  EXPECT_STREQ(lf.lfFaceName, L"微软雅黑");

  EXPECT_EQ(edit.SetBackgroundColor(FALSE, RGB(54, 59, 65)), RGB(255, 255, 255));
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
  pf.dxStartIndent = 300;  // 20 px
  pf.bLineSpacingRule = 4;
  pf.dyLineSpacing = 300;
  ASSERT_TRUE(edit.SetParaFormat(pf));  // on the empty text: what is set next takes it
  edit.SetWindowText(L"AB\r\nCD");
  test::RunUntilIdle();
  POINT a = PosOf(edit, 0), c = PosOf(edit, 3);  // one unit per paragraph end
  EXPECT_EQ(a.x, 2 + 20);                         // after the inset and the indent
  EXPECT_EQ(c.x, a.x);
  EXPECT_EQ(c.y - a.y, 20);  // exactly 20 px from line to line
  auto shot = test::Snapshot(edit.m_hWnd);
  const uint32_t bk = 0xFF363B41;
  EXPECT_EQ(shot.Pixel(10, 8), bk);
  EXPECT_FALSE(Inked(shot, 0, 0, a.x, 60));                // the indent stays empty
  EXPECT_TRUE(Inked(shot, a.x, a.y, a.x + 20, a.y + 20));  // "AB" in white
  EXPECT_TRUE(Inked(shot, c.x, c.y, c.x + 20, c.y + 20));  // "CD" a row down

  edit.SetFocus();
  edit.SetSel(5, 5);  // after "CD": the caret in the text colour
  test::RunUntilIdle();
  POINT end = PosOf(edit, 5);
  EXPECT_EQ(test::Snapshot(edit.m_hWnd).Pixel(end.x, end.y + 8), 0xFFFFFFFFu);
}

TEST_F(RichEditTest, ChangeNoticesFollowTheEventMask) {
  Open();
  edit.SetWindowText(L"one");
  EXPECT_EQ(host.changes, 0);
  EXPECT_EQ(edit.SetEventMask(ENM_CHANGE), DWORD(ENM_NONE));
  EXPECT_EQ(edit.GetEventMask(), DWORD(ENM_CHANGE));
  edit.SetWindowText(L"two");
  edit.ReplaceSel(L"!");
  EXPECT_EQ(host.changes, 2);

  DWORD lang = DWORD(edit.SendMessage(EM_GETLANGOPTIONS));
  EXPECT_NE(lang & IMF_DUALFONT, 0u);
  edit.SendMessage(EM_SETLANGOPTIONS, 0, lang & ~DWORD(IMF_DUALFONT));
  EXPECT_EQ(DWORD(edit.SendMessage(EM_GETLANGOPTIONS)), lang & ~DWORD(IMF_DUALFONT));
}

TEST_F(RichEditTest, SelectionTypesTextRangesAndPlainTextPasting) {
  Open();
  edit.SetWindowText(L"直播介绍abc");
  struct Sel {
    long a, b;
    WORD type;
  };
  for (Sel s : {Sel{2, 2, SEL_EMPTY}, Sel{2, 3, SEL_TEXT}, Sel{0, -1, SEL_TEXT | SEL_MULTICHAR}}) {
    edit.SetSel(s.a, s.b);
    EXPECT_EQ(edit.GetSelectionType(), s.type) << s.a << "," << s.b;
  }
  struct Range {
    int first, last;
    const wchar_t* text;
  };
  for (Range r : {Range{0, 7, L"直播介绍abc"}, Range{2, 4, L"介绍"}, Range{4, -1, L"abc"},
                  Range{5, 99, L"bc"}, Range{3, 3, L""}}) {
    CString got;
    EXPECT_EQ(edit.GetTextRange(r.first, r.last, got), int(wcslen(r.text)));
    EXPECT_STREQ(got, r.text) << r.first;
  }

  winui::SetClipboardText(L"");
  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(edit.CanPaste(0));
  winui::SetClipboardText(L"粘贴");
  EXPECT_TRUE(edit.CanPaste(0));
  EXPECT_TRUE(edit.CanPaste(CF_TEXT));
  EXPECT_FALSE(edit.CanPaste(kBitmapFormat));
  edit.SetSel(0, 4);
  edit.PasteSpecial(kBitmapFormat);  // only text is taken
  edit.PasteSpecial(CF_TEXT);
  CString all;
  edit.GetWindowText(all);
  EXPECT_STREQ(all, L"粘贴abc");
  EXPECT_TRUE(edit.CanUndo());

  edit.LimitText(5);
  edit.SetSel(-1, -1);
  edit.ReplaceSel(L"xyz");
  edit.GetWindowText(all);
  EXPECT_EQ(all.GetLength(), 5);
}

TEST_F(RichEditTest, TypingKeysAndClicksGoThroughTheEngine) {
  Open();
  edit.SetFocus();
  test::Type(L"ab\rcd");
  test::RunUntilIdle();
  CString all;
  edit.GetWindowText(all);
  EXPECT_STREQ(all, L"ab\r\ncd");  // one paragraph end, read back as CR LF
  EXPECT_EQ(edit.GetWindowTextLength(), 6);  // "ab", CR LF, "cd"
  long a = 0, b = 0;
  edit.GetSel(a, b);
  EXPECT_EQ(a, 5);  // one unit per paragraph end
  test::Key(VK_LEFT, test::kShift);
  test::Key(VK_LEFT, test::kShift);
  test::RunUntilIdle();
  edit.GetSel(a, b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 5);
  test::Key(VK_BACK);
  test::RunUntilIdle();
  edit.GetWindowText(all);
  EXPECT_STREQ(all, L"ab\r\n");
  EXPECT_EQ(host.changes, 0);  // no ENM_CHANGE asked for

  // A click puts the caret before the character under it.
  POINT at = PosOf(edit, 1);
  test::Click(edit.m_hWnd, {at.x + 1, at.y + 4});
  test::RunUntilIdle();
  edit.GetSel(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  edit.SetReadOnly(TRUE);
  test::Type(L"x");
  test::RunUntilIdle();
  edit.GetWindowText(all);
  EXPECT_STREQ(all, L"ab\r\n");
}

TEST_F(RichEditTest, TheVerticalBarFollowsTheTextAndScrollsIt) {
  ASSERT_TRUE(host.Make());
  ASSERT_TRUE(edit.Create(kStyle | WS_VSCROLL, CRect(10, 10, 210, 110), &host, 5));
  std::wstring lines;
  for (int i = 0; i < 30; ++i) lines += L"第" + std::to_wstring(i) + L"行\r\n";
  edit.SetWindowText(lines.c_str());
  test::RunUntilIdle();
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(edit.m_hWnd, SB_VERT, &si));
  EXPECT_GT(si.nMax + 1, int(si.nPage));
  EXPECT_EQ(si.nPos, 0);
  EXPECT_EQ(int(edit.SendMessage(EM_GETFIRSTVISIBLELINE)), 0);
  edit.SendMessage(WM_VSCROLL, SB_BOTTOM);
  ASSERT_TRUE(GetScrollInfo(edit.m_hWnd, SB_VERT, &si));
  EXPECT_EQ(si.nPos + int(si.nPage), si.nMax + 1);
  EXPECT_GT(int(edit.SendMessage(EM_GETFIRSTVISIBLELINE)), 20);
}

}  // namespace
