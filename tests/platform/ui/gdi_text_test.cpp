#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <string>

#include "TextServices.h"
#include "gdi/gdi_core.h"
#include "gdi_fixture.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// Text measures in the fixed-metric mode: 10 px per narrow character, 20 per
// wide one, 16 px lines.
class FixedText : public ::testing::Test {
 protected:
  void SetUp() override { winui::gdi::UseFixedFont({10, 20, 16}); }
  void TearDown() override { winui::gdi::UseFixedFont({}); }
  Surface s{120, 60};
};

TEST_F(FixedText, ExtentsAndMetrics) {
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32W(s.dc, L"abcdef", 6, &sz));
  EXPECT_EQ(sz.cx, 60);
  EXPECT_EQ(sz.cy, 16);
  GetTextExtentPoint32W(s.dc, L"中文a", 3, &sz);
  EXPECT_EQ(sz.cx, 50);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(s.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
}

TEST_F(FixedText, DrawTextCalcRectWordBreakAndEllipsis) {
  struct Case {
    const char* name;
    const wchar_t* text;
    int width;
    UINT format;
    RECT expected;
  };
  const Case cases[] = {
      {"single line", L"abc", 0, DT_SINGLELINE, {0, 0, 30, 16}},
      {"line breaks", L"a\r\nbb\nccc", 100, 0, {0, 0, 30, 48}},
      {"words wrap at spaces", L"aaa bbb ccc", 55, DT_WORDBREAK, {0, 0, 30, 48}},
      {"two words fit a line", L"aaa bbb ccc", 75, DT_WORDBREAK, {0, 0, 70, 32}},
      {"a long word overflows", L"abcdefghij xy", 50, DT_WORDBREAK, {0, 0, 100, 32}},
      {"an edit control breaks long words",
       L"abcdefghij",
       50,
       DT_WORDBREAK | DT_EDITCONTROL,
       {0, 0, 50, 32}},
      {"wide characters break anywhere", L"中文字体", 45, DT_WORDBREAK, {0, 0, 40, 32}},
      {"end ellipsis", L"abcdefghij", 55, DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 50, 16}},
      {"text that fits keeps its end",
       L"abcd",
       55,
       DT_SINGLELINE | DT_END_ELLIPSIS,
       {0, 0, 40, 16}},
      {"prefix hides the ampersand", L"&Open", 0, DT_SINGLELINE, {0, 0, 40, 16}},
      {"double ampersand shows one", L"a&&b", 0, DT_SINGLELINE, {0, 0, 30, 16}},
      {"no prefix keeps the ampersand", L"&Open", 0, DT_SINGLELINE | DT_NOPREFIX, {0, 0, 50, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r{0, 0, c.width, 0};
    int h = DrawTextW(s.dc, c.text, -1, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    EXPECT_EQ(h, c.expected.bottom);
  }
  EXPECT_EQ(s.Count(kBlack), 0) << "measuring draws nothing";
}

TEST_F(FixedText, DrawTextPlacesCentredTextAndClipsToItsRect) {
  SetBkMode(s.dc, TRANSPARENT);
  RECT r{0, 0, 100, 40};
  int ret = DrawTextW(s.dc, L"ab", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(ret, 12 + 16);
  // Boxes for glyphs start one pixel into the 10x16 cell at (40, 12).
  EXPECT_EQ(s.At(41, 13), kBlack);
  EXPECT_EQ(s.At(40, 12), kWhite);
  EXPECT_EQ(s.At(39, 20), kWhite);
  EXPECT_EQ(s.At(60, 20), kWhite);
  s.Fill(kWhite);
  RECT small{0, 0, 15, 40};
  DrawTextW(s.dc, L"abc", -1, &small, DT_SINGLELINE);
  EXPECT_EQ(s.At(14, 5), kBlack);
  EXPECT_EQ(s.At(15, 5), kWhite) << "clipped to the rectangle";
  // Opaque mode fills the text box with the background colour.
  s.Fill(kWhite);
  SetBkMode(s.dc, OPAQUE);
  SetBkColor(s.dc, RGB(0, 0, 255));
  SetTextColor(s.dc, RGB(255, 0, 0));
  TextOutW(s.dc, 5, 5, L"x", 1);
  EXPECT_EQ(s.At(5, 5), RGB(0, 0, 255));
  EXPECT_EQ(s.At(7, 7), RGB(255, 0, 0));
  EXPECT_EQ(s.At(15, 5), kWhite);
  LOOK_ON_FAILURE(s, "fixed");
}

TEST(RealText, FontHeightsFacesAndCjkPixels) {
  Surface s(200, 40);
  HFONT cell =
      CreateFontW(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, L"微软雅黑");
  HFONT em = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                         L"Microsoft YaHei");
  for (HFONT f : {cell, em}) {
    auto* font = winui::gdi::As<winui::gdi::Font>(f, winui::gdi::Kind::Font);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(winui::gdi::ResolvedFamily(font).find("WenQuanYi"), std::string::npos);
  }
  HGDIOBJ old = SelectObject(s.dc, cell);
  TEXTMETRICW tm{};
  GetTextMetricsW(s.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 20) << "a positive height is the cell height";
  SelectObject(s.dc, em);
  GetTextMetricsW(s.dc, &tm);
  EXPECT_GT(tm.tmHeight, 20) << "a negative height is the em height";
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(em, sizeof lf, &lf), int(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_STREQ(lf.lfFaceName, L"Microsoft YaHei");

  SetBkMode(s.dc, TRANSPARENT);
  RECT r{0, 0, 200, 40};
  DrawTextW(s.dc, L"中文直播课堂", -1, &r, DT_SINGLELINE | DT_VCENTER);
  EXPECT_GT(200 * 40 - s.Count(kWhite), 50) << "the CJK glyphs left ink";
  SIZE sz{};
  GetTextExtentPoint32W(s.dc, L"中文", 2, &sz);
  EXPECT_GT(sz.cx, 30);
  // A long mixed paragraph wraps within the width, line by line.
  std::wstring para;
  for (int i = 0; i < 40; ++i) para += L"直播课堂 lesson ";
  RECT wrap{0, 0, 150, 0};
  int h = DrawTextW(s.dc, para.c_str(), -1, &wrap, DT_WORDBREAK | DT_CALCRECT);
  GetTextMetricsW(s.dc, &tm);
  EXPECT_LE(wrap.right, 150);
  EXPECT_GT(wrap.right, 100);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_GT(h / tm.tmHeight, 10);
  SelectObject(s.dc, old);
  DeleteObject(cell);
  DeleteObject(em);
  LOOK_ON_FAILURE(s, "cjk");
}

}  // namespace

namespace {

TEST_F(FixedText, TextAlignmentAndOpaqueRectangles) {
  SetBkMode(s.dc, TRANSPARENT);
  SetTextAlign(s.dc, TA_CENTER | TA_BASELINE);
  TextOutW(s.dc, 50, 20, L"ab", 2);
  // Centred on x = 50, baseline at y = 20 (ascent 12): the cell starts at (40, 8).
  EXPECT_EQ(s.At(41, 9), kBlack);
  EXPECT_EQ(s.At(39, 9), kWhite);
  EXPECT_EQ(s.At(41, 7), kWhite);
  // The way a solid rectangle is filled: an opaque rectangle with no text,
  // whatever the background mode.
  SetBkColor(s.dc, RGB(0, 128, 0));
  RECT r{0, 30, 10, 40};
  ExtTextOutW(s.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  EXPECT_EQ(s.Count(RGB(0, 128, 0)), 100);
  // Bottom alignment returns the offset of the text's bottom from the top.
  RECT box{0, 0, 100, 50};
  EXPECT_EQ(DrawTextW(s.dc, L"x", -1, &box, DT_SINGLELINE | DT_BOTTOM), 50);
}

// The face the current font configuration gives a face name of the
// program, after the rich text engine laid out its first text.
std::string FaceAfterTheEnginesFirstText(const char* name) {
  struct Host : ITextHost {
    RECT TxGetViewRect() override { return RECT{0, 0, 200, 100}; }
    void TxInvalidate() override {}
    void TxNotify(UINT) override {}
    void TxSetCaret(bool, int, int, int) override {}
    void TxSetCapture(bool) override {}
    void TxScrollChanged() override {}
    POINT TxScreenToClient(POINT pt) override { return pt; }
  } host;
  ITextServices* ts = winui::richtext::CreateTextServices(&host);
  LRESULT r = 0;
  ts->TxSendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"老师好 Tahoma"), &r);
  ts->TxSendMessage(EM_GETLINECOUNT, 0, 0, &r);
  ts->Release();
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* got = FcFontMatch(nullptr, want, &result);
  FcChar8* family = nullptr;
  std::string face;
  if (got && FcPatternGetString(got, FC_FAMILY, 0, &family) == FcResultMatch)
    face = reinterpret_cast<const char*>(family);
  if (got) FcPatternDestroy(got);
  FcPatternDestroy(want);
  return face;
}

// The rich text engine's first text in a process, while the layer measures
// with fixed metrics (so the layer's own text set nothing up), is laid out in
// the process's font configuration with the face aliases: made current before
// any font map exists, so none loads the default one on a thread of its own.
TEST(RealText, TheTextEngineTakesTheFaceAliasesInEveryFontMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: the answer is its exit code alone (no exit handlers).
  EXPECT_EXIT((winui::gdi::UseFixedFont({10, 20, 16}),
               _exit(FaceAfterTheEnginesFirstText("Tahoma").find("WenQuanYi") == 0 ? 0 : 1)),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
