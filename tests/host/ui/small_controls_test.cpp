// The hand static, the centring edit, the colour check box and the rich edit
// of the introduction field, driven by injected input.
#include <gtest/gtest.h>

#include "CenterEdit.h"
#include "ColorCheckBox.h"
#include "HandStatic.h"
#include "RichEditCtrlEx.h"
#include "box_host.h"

namespace {

using uitest::ControlTest;

// Each colour channel must exceed 0xE0, so slightly blended pixels still count as white; alpha is
// ignored.
bool IsWhite(uint32_t argb) {
  return (argb & 0xFF) > 0xE0 && ((argb >> 8) & 0xFF) > 0xE0 && ((argb >> 16) & 0xFF) > 0xE0;
}

TEST_F(ControlTest, HandStaticShowsTheHand) {
  // SS_NOTIFY matters here: without it a static control is transparent to the mouse and the hover
  // would go to the host. The cursor handles can be compared because LoadCursorW returns a shared
  // handle for system cursors.
  CHandStatic label;
  ASSERT_TRUE(
      label.Create(L"链接", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 110, 30), &host, 7));
  test::MoveTo(label.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  test::MoveTo(host.m_hWnd, {200, 200});
  test::RunUntilIdle();
  EXPECT_NE(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(ControlTest, CenterEditInsetsByHalfTheSpareHeight) {
  // One height with room to spare and one without. If a line took 16 pixels, 32 would give (32 -
  // 16) / 2 - 2 = 6, while 10 would give -5, which is raised to 0.
  for (int height : {32, 10}) {
    CCenterEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 10 + height), &host, 8));
    // The measure the control takes: its client DC as it comes.
    TEXTMETRICW tm{};
    {
      CClientDC dc(&edit);
      dc.GetTextMetrics(&tm);
    }
    const int line = tm.tmHeight + tm.tmExternalLeading;
    const int inset = std::max(0, (height - line) / 2 - 2);
    CRect client;
    edit.GetClientRect(&client);
    EXPECT_EQ(client.Height(), height - 2 * inset) << height;
    CPoint origin(0, 0);
    edit.ClientToScreen(&origin);
    CRect window;
    edit.GetWindowRect(&window);
    // The height alone would also fit an inset taken wholly from one side; the client origin shows
    // that half of it is at the top.
    EXPECT_EQ(origin.y - window.top, inset) << height;
    // Guards the test itself: with a font so tall that both insets were 0, the checks above would
    // prove nothing.
    if (height == 32) {
      EXPECT_GT(inset, 0);
    }
    edit.DestroyWindow();
  }
}

TEST_F(ControlTest, ColorCheckBoxDrawsGlyphAndWhiteText) {
  CColorCheckBox check, radio, bare;
  ASSERT_TRUE(check.Create(L"确定结束直播？", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                           CRect(10, 10, 190, 30), &host, 1063));
  ASSERT_TRUE(radio.Create(L"允许回看", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                           CRect(10, 40, 190, 60), &host, 1071));
  ASSERT_TRUE(bare.Create(L"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 70, 190, 90),
                          &host, 1064));
  radio.SetGlyphStyle(false).SetTextSize(16);
  test::RunUntilIdle();

  // Counting starts at x = 20 to leave out the glyph, whose unchecked middle is white too. The box
  // without a caption must then count 0, which shows that the white comes from text.
  auto whiteRightOfGlyph = [](HWND h) {
    test::Image shot = test::Snapshot(h);
    int white = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 20; x < shot.width; ++x) white += IsWhite(shot.Pixel(x, y));
    return white;
  };
  EXPECT_GT(whiteRightOfGlyph(check.m_hWnd), 20);
  EXPECT_GT(whiteRightOfGlyph(radio.m_hWnd), 20);
  EXPECT_EQ(whiteRightOfGlyph(bare.m_hWnd), 0);
  // The text sits on the box background.
  EXPECT_EQ(test::Snapshot(check.m_hWnd).Pixel(21, 1) & 0xFFFFFF, uitest::kBoxPixel & 0xFFFFFF);

  // Unchecked the glyph's middle is white; a click checks it and marks it.
  for (CColorCheckBox* box : {&check, &radio, &bare}) {
    // The auto styles change the check state by themselves on a click, so the host needs no
    // handler. Each box is checked right after its own click.
    EXPECT_TRUE(IsWhite(test::Snapshot(box->m_hWnd).Pixel(10, 10)));
    test::Click(box->m_hWnd, {10, 10});
    test::RunUntilIdle();
    EXPECT_EQ(box->GetCheck(), BST_CHECKED);
    EXPECT_FALSE(IsWhite(test::Snapshot(box->m_hWnd).Pixel(10, 10)));
  }
}

class RichEditTest : public ControlTest {
 protected:
  void SetUp() override {
    // Creates the host, which the binding below needs as its parent.
    ControlTest::SetUp();
    // Bound to a control of a dialog, as the program's introduction field is.
    ASSERT_TRUE(uitest::BindIntroduction(edit, host, CRect(10, 10, 290, 110)));
  }
  CRichEditCtrlEx edit;
};

TEST_F(RichEditTest, CreatedWithOneFontAndTransparent) {
  // With IMF_DUALFONT set, a rich edit switches fonts between Latin and Asian text.
  EXPECT_EQ(DWORD(edit.SendMessage(EM_GETLANGOPTIONS)) & IMF_DUALFONT, 0u);
  EXPECT_TRUE(edit.GetExStyle() & WS_EX_TRANSPARENT);
}

TEST_F(RichEditTest, CtrlVPastesPlainTextInTheDefaultFormat) {
  // A formatted copy: rich text beside the plain text.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const char rtf[] = "{\\rtf1 {\\b 直播}介绍}";
  // The size takes in the terminating zero, here and for the plain text, which CF_UNICODETEXT
  // requires. The clipboard must be closed again before the control can open it to paste.
  SetClipboardBytes(RegisterClipboardFormatW(L"Rich Text Format"), rtf, sizeof rtf);
  const char16_t plain[] = u"直播介绍";  // UTF-16, as the clipboard holds it
  SetClipboardBytes(CF_UNICODETEXT, plain, sizeof plain);
  CloseClipboard();

  edit.SetFocus();
  edit.SetWindowText(L"今天：");
  // Puts the caret behind the three characters, so the paste lands at the end.
  edit.SetSel(3, 3);
  test::Key('V', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(edit.GetAllText().str(), L"今天：直播介绍");  // once, and no markup
  CHARFORMAT def{}, sel{};
  edit.GetDefaultCharFormat(def);
  // With nothing selected this is the format at the caret, right after the pasted text.
  edit.GetSelectionCharFormat(sel);
  EXPECT_STREQ(sel.szFaceName, L"微软雅黑");
  EXPECT_EQ(sel.yHeight, def.yHeight);
  EXPECT_EQ(sel.crTextColor, RGB(255, 255, 255));
}

TEST_F(RichEditTest, ContextMenuGreysWhatCannotBeDone) {
  // Gives paste something to work on, so it must be enabled in both cases.
  winui::SetClipboardText(L"粘贴");
  struct Case {
    const wchar_t* text;
    bool select;
    bool undo, cutCopy;
  };
  const Case cases[] = {{L"", false, false, false}, {L"直播", true, true, true}};
  for (const Case& c : cases) {
    if (*c.text) {
      edit.SetSel(0, 0);
      // TRUE makes the insertion undoable, which is what enables undo in the second case;
      // selecting everything then enables cut and copy.
      edit.ReplaceSel(c.text, TRUE);
      edit.SetSel(0, -1);
    }
    test::Advance(1000);  // two right clicks in a row would make a double click
    test::Spy spy(edit.m_hWnd, {WM_INITMENUPOPUP});
    UINT states[4] = {};
    const wchar_t* texts[4] = {};
    // The menu runs its own message loop inside the right click, so both callbacks are queued
    // before it. The first reads the menu while it exists, the second closes it with Escape. A
    // failing ASSERT leaves only the lambda; the texts then stay null and the comparisons below
    // fail.
    test::WhenIdle([&] {
      ASSERT_EQ(spy.Count(WM_INITMENUPOPUP), 1u);
      auto menu = reinterpret_cast<HMENU>(spy.Messages()[0].wParam);
      for (UINT id = 101; id <= 104; ++id) states[id - 101] = GetMenuState(menu, id, MF_BYCOMMAND);
      // Static, because texts points into it after the lambda has returned.
      static wchar_t buf[4][32];
      for (UINT id = 101; id <= 104; ++id) {
        GetMenuStringW(menu, id, buf[id - 101], 32, MF_BYCOMMAND);
        texts[id - 101] = buf[id - 101];
      }
    });
    test::WhenIdle([] { test::Key(VK_ESCAPE); });
    test::Click(edit.m_hWnd, {40, 40}, winui::MouseButton::Right);
    test::RunUntilIdle();
    EXPECT_EQ(!(states[0] & MF_GRAYED), c.undo) << "undo";
    EXPECT_EQ(!(states[1] & MF_GRAYED), c.cutCopy) << "cut";
    EXPECT_EQ(!(states[2] & MF_GRAYED), c.cutCopy) << "copy";
    EXPECT_FALSE(states[3] & MF_GRAYED) << "paste";
    EXPECT_STREQ(texts[0], L"撤销(&U)");
    EXPECT_STREQ(texts[1], L"剪切(&X)");
    EXPECT_STREQ(texts[2], L"复制(&C)");
    EXPECT_STREQ(texts[3], L"粘贴(&P)");
  }
}

TEST_F(RichEditTest, MenuCommandsReachTheControl) {
  edit.SetWindowText(L"直播");
  edit.SetSel(0, -1);
  // Cleared so that the text found afterwards can only come from the menu's copy.
  winui::SetClipboardText(L"");
  // "复制": rows of 22 pixels from 2 below the pointer, undo, a 7-pixel
  // separator, cut, then copy.
  test::WhenIdle([] {
    POINT p{};
    GetCursorPos(&p);
    // 2 + 22 + 7 + 22 = 53 is the top of the copy row, and 11 more reaches its middle. A changed
    // menu layout moves this point to another command.
    test::Click(POINT{p.x + 20, p.y + 2 + 22 + 7 + 22 + 11});
  });
  test::Click(edit.m_hWnd, {40, 40}, winui::MouseButton::Right);
  test::RunUntilIdle();
  std::wstring copied;
  EXPECT_TRUE(winui::GetClipboardText(&copied));
  EXPECT_EQ(copied, L"直播");
  // Unchanged text tells copy from cut, the row above it.
  EXPECT_EQ(edit.GetAllText(), L"直播");
}

TEST_F(RichEditTest, DestroyEmptiesTextAndUndo) {
  edit.SetWindowText(L"直播介绍");
  // The order matters: the text and the undo buffer are emptied before WM_NCDESTROY, the last
  // message a window gets, while the control can still act on them.
  test::Spy spy(edit.m_hWnd, {WM_SETTEXT, EM_EMPTYUNDOBUFFER, WM_NCDESTROY});
  edit.DestroyWindow();
  EXPECT_EQ(spy.Ids(), (std::vector<UINT>{WM_SETTEXT, EM_EMPTYUNDOBUFFER, WM_NCDESTROY}));
}

TEST_F(RichEditTest, LinesAreTwentyPixelsApart) {
  edit.SetParaFormat(0);  // before the text, as the dialog sets it: both lines take it
  edit.SetWindowText(L"一\r\n一");
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  edit.GetParaFormat(pf);
  // Rule 4 means exact spacing in twips, 1440 to the inch: 300 * 96 / 1440 = 20 pixels at 96 DPI.
  EXPECT_EQ(pf.bLineSpacingRule, 4);
  EXPECT_EQ(pf.dyLineSpacing, 300);
  test::RunUntilIdle();
  // The first inked row of each line, in the glyph's column.
  test::Image shot = test::Snapshot(edit.m_hWnd);
  // Collects the row where each band of inked rows begins. The character is a single horizontal
  // stroke, so each line gives one band; one with gaps between its strokes would give more.
  std::vector<int> tops;
  bool inked = false;
  for (int y = 0; y < shot.height; ++y) {
    bool any = false;
    for (int x = 0; x < 30; ++x) any |= (shot.Pixel(x, y) & 0xFF) > 0xC0;
    if (any && !inked) tops.push_back(y);
    inked = any;
  }
  // An ASSERT, since the next line indexes both entries.
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[1] - tops[0], 20);
}

}  // namespace
