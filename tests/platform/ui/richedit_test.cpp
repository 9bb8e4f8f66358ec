// The rich edit over the multi-line edit: one character and paragraph format
// for all the text, its background, its event mask and its own messages.
#include <string>
#include <vector>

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

TEST_F(RichEditTest, DefaultFormatBackgroundIndentAndExactSpacingShapeThePaintedText) {
  test::InitOptions o;
  o.fixedFont = {8, 16, 16};
  test::Init(o);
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
  ASSERT_TRUE(edit.SetParaFormat(pf));
  edit.SetWindowText(L"AB\r\nCD");
  test::RunUntilIdle();
  auto shot = test::Snapshot(edit.m_hWnd);
  const uint32_t bk = 0xFF363B41, ink = 0xFFFFFFFF;
  EXPECT_EQ(shot.Pixel(10, 8), bk);                    // the indent stays empty
  EXPECT_EQ(shot.Pixel(2 + 20 + 3, 2 + 8), ink);       // "A" after 20 px
  EXPECT_EQ(shot.Pixel(2 + 20 + 3, 2 + 18), bk);       // the 4 px between rows
  EXPECT_EQ(shot.Pixel(2 + 20 + 3, 2 + 20 + 8), ink);  // "C" one 20 px row down
  edit.SetFocus();
  edit.SetSel(6, 6);  // after "CD": the caret in the text colour
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(edit.m_hWnd).Pixel(2 + 20 + 16, 2 + 20 + 8), ink);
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

}  // namespace
