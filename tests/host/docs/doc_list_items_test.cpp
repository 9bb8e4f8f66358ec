// The document-list and thumbnail items: what each draws where, the name
// cut, the bounded id, and the delete question.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../ui/box_host.h"
#include "../ui/tip_fixture.h"
#include "DocListImageStatics.h"
#include "PathFunctions.h"
#include "QNDocListView.h"
#include "TipDialogTemplates.h"
#include "temp_home.h"
#include "winbase/codepage.h"

namespace {

// Fixture for the item tests: it writes a 160 by 100 page picture into a temporary home, so the
// drawing tests know which pixels of a drawn page are white.
class DocItemsTest : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    page_ = home_.path() + "/page.png";
    // A page: white with grey lines of text.
    test::Image img = uitest::Blank(160, 100, 0xFFFFFFFF);
    // Five bars 4 pixels high start at rows 12, 24, 36, 48 and 60. Row % 5 varies their right
    // ends: row 12 stops before x = 128, row 60 before x = 146. The margins and everything from
    // row 64 down stay white, which the pixel checks rely on.
    for (int row = 12; row < 70; row += 12)
      for (int x = 14; x < 146 - (row % 5) * 9; ++x)
        for (int y = row; y < row + 4; ++y) {
          uint8_t* p = &img.rgba[size_t(y * 160 + x) * 4];
          p[0] = p[1] = p[2] = 150;
        }
    // A fatal failure here makes gtest skip the test body, so no test draws without its page.
    ASSERT_TRUE(img.SavePng(page_));
  }
  void TearDown() override {
    // A test may register a list that lives on its own stack; clearing the pointer keeps the
    // manager from holding it after the test ends.
    CQNWndMgr::GetInstance()->SetDocListView(nullptr);
    uitest::ControlTest::TearDown();
  }
  testsupport::TempHome home_;
  std::string page_;
};

TEST_F(DocItemsTest, TypeIconsFollowTheLowerCasedType) {
  struct Case {
    const wchar_t* type;
    const wchar_t* file;
  };
  // Upper and lower case must pick the same picture, pptx and DOCX share the shorter names, and an
  // unknown type falls back to the doc picture.
  for (Case c : {Case{L"PDF", L"doclist_pdf.png"}, Case{L"pptx", L"doclist_ppt.png"},
                 Case{L"DOCX", L"doclist_doc.png"}, Case{L"jpg", L"doclist_jpg.png"},
                 Case{L"JPEG", L"doclist_jpeg.png"}, Case{L"png", L"doclist_png.png"},
                 Case{L"xyz", L"doclist_doc.png"}}) {
    CDocListImageStatic item;
    item.SetDocType(c.type);
    std::wstring path = item.TypeIconPath();
    EXPECT_EQ(path, GetExeDirectory() + L"res\\png\\doclist\\" + c.file);
  }
}

TEST_F(DocItemsTest, LongNamesAreCutToTenCharacters) {
  test::InitOptions o;
  o.fixedFont = {9, 16, 20};
  test::Init(o);
  HDC dc = GetDC(nullptr);
  struct Case {
    const wchar_t* name;  // its width in the fixed font
    const wchar_t* shown;
  };
  // The two names straddle the limit: ten wide characters take 10 x 16 = 160 and stay whole, while
  // 5 x 16 + 9 x 9 = 161 is cut to its first ten characters plus dots.
  for (Case c : {Case{L"一二三四五六七八九十", L"一二三四五六七八九十"},  // 160
                 Case{L"一二三四五abcdefghi", L"一二三四五abcde..."}}) {  // 161
    CDocListImageStatic item;
    item.SetDocName(c.name);
    EXPECT_EQ(item.GetDisplayName(dc), CString(c.shown));
  }
  ReleaseDC(nullptr, dc);
}

TEST_F(DocItemsTest, DocIdIsBoundedAndNullKeepsIt) {
  CDocListImageStatic item;
  // Far longer than the item keeps: the copy must stop at 10239 characters and still be
  // terminated.
  std::string longId(20000, 'd');
  item.SetDocId(longId.c_str());
  EXPECT_EQ(std::strlen(item.GetDocId()), 10239u);
  item.SetDocId("doc-7");
  item.SetDocId(nullptr);
  EXPECT_STREQ(item.GetDocId(), "doc-7");
}

TEST_F(DocItemsTest, DeleteButtonOnlyOnASelectedItemWithAnIdThatIsNotPlain) {
  struct Case {
    bool selected, id, plain, shown;
  };
  CClientDC dc(&host);
  // The first case meets all three conditions; each of the others breaks exactly one, so a failure
  // names the condition that was ignored.
  for (Case c : {Case{true, true, false, true}, Case{false, true, false, false},
                 Case{true, false, false, false}, Case{true, true, true, false}}) {
    CDocListImageStatic item;
    item.SetImagePath(CString(winbase::Utf8ToWide(page_).c_str()));
    item.SetSelected(c.selected);
    if (c.id) item.SetDocId("doc-1");
    item.SetDeleteHidden(c.plain);
    // Black underneath makes an undrawn page show up: black would count as a drawn button and fail
    // the three cases that expect none.
    dc.FillSolidRect(CRect(0, 0, 400, 300), RGB(0, 0, 0));
    // The rectangle is 160 by 100, the size of the page. The points read below, (153, 18) and (20,
    // 100), fall on page points (143, 8) and (10, 90), both clear of the grey bars.
    item.DrawItem(dc, 10, 10, 170, 110);
    // The top of the delete picture's round, white page otherwise.
    bool drawn = dc.GetPixel(170 - 29 + 12, 10 + 5 + 3) != RGB(255, 255, 255);
    EXPECT_EQ(drawn, c.shown) << c.selected << c.id << c.plain;
    // The name bar and type icon belong to every item but the plain one.
    EXPECT_EQ(dc.GetPixel(20, 100) != RGB(255, 255, 255), !c.plain);
  }
}

TEST_F(DocItemsTest, DeleteAsksAndUsesTheIdItHadWhenAsked) {
  CQNDocListView list;
  CQNWndMgr::GetInstance()->SetDocListView(&list);
  {
    // No main frame: no question, nothing deleted.
    CDocListImageStatic item;
    item.SetDocId("doc-1");
    item.DeleteDoc();
    EXPECT_STREQ(list.GetCurrentDocId(), "");
  }
  uitest::FrameHolder main;
  CQNWndMgr::GetInstance()->SetDocListView(&list);  // not the frame's own list
  struct Case {
    bool ok, destroyDuringPrompt;
    size_t deletes;
  };
  for (Case c : {Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 1}}) {
    // A confirmed case leaves doc-42 current, which would otherwise carry over into the cancelled
    // one.
    list.SetCurrentDocId("");
    auto* item = new CDocListImageStatic;
    item->SetDocId("doc-42");
    CString text;
    // Queued before DeleteDoc is called, because that call does not return until the box it opens
    // has been answered from here.
    test::WhenIdle([&] {
      HWND box = GetActiveWindow();
      CWnd::FromHandle(box)->GetDlgItemText(IDC_TIP_TEXT, text);
      if (c.destroyDuringPrompt) {
        // The id is overwritten before the item is freed, so an id read from the item after the
        // prompt would not be doc-42. DeleteDoc has to copy the id first and leave the item alone
        // afterwards.
        item->SetDocId("reset-list");
        delete item;
        // Makes the delete after the call a no-op, as the item is already gone.
        item = nullptr;
      }
      test::Click(GetDlgItem(box, c.ok ? IDC_TIP_OK : IDC_TIP_CANCEL), {20, 15});
    });
    // Called through a copy of the pointer, since the callback may set item to null while
    // DeleteDoc is still running.
    if (CDocListImageStatic* running = item) running->DeleteDoc();
    delete item;
    EXPECT_EQ(text, CString(L"是否确定删除该文档？"));
    // The list deletes (and so makes current) only what was confirmed.
    EXPECT_STREQ(list.GetCurrentDocId(), c.deletes ? "doc-42" : "")
        << c.ok << c.destroyDuringPrompt;
  }
}

TEST_F(DocItemsTest, PictureOfDocumentItemsAndThumbnails) {
  CString page(winbase::Utf8ToWide(page_).c_str());
  // The list pane draws its items on its own DC: here a bitmap of a list.
  const CRect list(0, 0, 440, 260);
  CClientDC screen(&host);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  CBitmap bitmap;
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  bitmap.CreateCompatibleBitmap(&screen, list.Width(), list.Height());
  CBitmap* old = dc.SelectObject(&bitmap);
  dc.FillSolidRect(&list, RGB(38, 43, 48));
  CDocListImageStatic selected, plain, other;
  selected.SetImagePath(page);
  selected.SetDocName(L"第三章 函数与图像.pptx");
  selected.SetDocType(L"PPTX");
  selected.SetDocId("doc-1");
  selected.SetSelected(true);
  selected.DrawItem(dc, 10, 10, 220, 130);
  other.SetImagePath(page);
  other.SetDocName(L"期中复习.pdf");
  other.SetDocType(L"pdf");
  other.SetDocId("doc-2");
  other.DrawItem(dc, 230, 10, 430, 130);
  plain.SetImagePath(page);
  plain.SetDeleteHidden(true);
  // Selected as well as plain, so the picture shows that the plain look wins over the delete
  // button.
  plain.SetSelected(true);
  plain.DrawItem(dc, 10, 140, 220, 250);
  CThumblistImageStatic thumb, thumbSelected;
  thumb.SetImagePath(page);
  thumb.SetPageNumber(1);
  thumb.DrawItem(dc, 230, 140, 310, 190);
  thumbSelected.SetImagePath(page);
  thumbSelected.SetPageNumber(2);
  thumbSelected.SetSelected(true);
  thumbSelected.DrawItem(dc, 320, 140, 400, 190);
  // Five pixels in from the left and three up from the bottom edge, a spot inside the page
  // number's tag.
  EXPECT_EQ(dc.GetPixel(320 + 5, 190 - 3), RGB(47, 179, 255));   // the selected page tag
  EXPECT_EQ(dc.GetPixel(230 + 5, 190 - 3), RGB(157, 159, 160));  // the other one
  // Starts opaque, as the loop below copies only red, green and blue and leaves alpha alone.
  test::Image img = uitest::Blank(list.Width(), list.Height(), 0xFF000000);
  for (int y = 0; y < list.Height(); ++y)
    for (int x = 0; x < list.Width(); ++x) {
      COLORREF c = dc.GetPixel(x, y);
      uint8_t* p = &img.rgba[size_t(y * list.Width() + x) * 4];
      p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
    }
  // The bitmap is destroyed before the DC, and GDI does not delete a bitmap that is still
  // selected. This comes before the assertion, which may return early.
  dc.SelectObject(old);
  ASSERT_TRUE(img.SavePng(uitest::OutputFolder() + "/doclist_items.png"));
}

}  // namespace
