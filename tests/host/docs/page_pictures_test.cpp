// The page pictures the views share: decoded on workers only, at the size
// shown, within one budget for the whole program; the canvas shows that its
// page loads, that it cannot be shown or that it could not be fetched, never
// what it showed before; the list's items the same in small.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CanvasStatic.h"
#include "DocListImageStatics.h"
#include "PagePictures.h"
#include "docs_fixture.h"
#include "hostile_pictures.h"
#include "talvenor_run.h"
#include "test_helpers.h"

namespace {

class PagePicturesTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    ASSERT_TRUE(LogIn());
    PagePictures::Get().WaitIdle();
    PagePictures::Get().Clear();
    top_.CreatePane(nullptr, 0, CRect(100, 100, 760, 520), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(canvas_.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 650, 410),
                               &top_, 5000));
    canvas_.SetPage(1);
    canvas_.SetDocId("d1");
    test::RunUntilIdle();
  }
  void TearDown() override {
    canvas_.DestroyWindow();
    top_.DestroyWindow();
    PagePictures::Get().WaitIdle();
    PagePictures::Get().Clear();
    DocsTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = home_.path() + "/" + name;
    EXPECT_TRUE(testsupport::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return path;
  }
  // The canvas over `path`, painted as it comes and once its decode is over.
  test::Image Show(const std::string& path) {
    canvas_.SetImagePath(CString(path.c_str()).GetString());
    canvas_.Invalidate();
    test::RunUntilIdle();
    PagePictures::Get().WaitIdle();
    test::RunUntilIdle();
    return test::Snapshot(canvas_.m_hWnd);
  }
  // Pixels of `shot` near `rgb` (within 24 on each channel).
  static int Near(const test::Image& shot, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const uint32_t p = shot.Pixel(x, y);
        bool near = true;
        for (int s : {0, 8, 16}) near = near && std::abs(int((p >> s) & 0xFF) - int((rgb >> s) & 0xFF)) < 24;
        n += near;
      }
    return n;
  }

  CFlatColorPane top_{RGB(38, 43, 48)};
  CCanvasStatic canvas_;
};

// The GUI thread never decodes: asked for a picture that is not decoded, the
// views are told it loads and the window is painted again once a worker has
// decoded it, no larger than the view asks (an 8192 x 8192 PNG for a view of
// 640 x 400 comes as 683 x 683 at most).
TEST_F(PagePicturesTest, PicturesAreDecodedOnWorkersAtTheSizeShown) {
  const std::string path = Write("huge.png", testsupport::PagePng(8192, 8192, 0x28965A));
  const std::wstring wide = CString(path.c_str()).GetString();
  const int before = PagePictures::Get().Decodes();
  test::Spy paints(top_.m_hWnd, {WM_PAINT});
  PictureLook look = PagePictures::Get().Picture(wide, StampOfPicture(wide), 640, 400, top_.m_hWnd);
  EXPECT_EQ(look.state, PictureState::kLoading);
  EXPECT_EQ(look.image, nullptr);
  PagePictures::Get().WaitIdle();
  test::RunUntilIdle();
  EXPECT_EQ(PagePictures::Get().Decodes() - before, 1);
  EXPECT_GE(paints.Count(WM_PAINT), 1u);
  look = PagePictures::Get().Picture(wide, StampOfPicture(wide), 640, 400, top_.m_hWnd);
  ASSERT_EQ(look.state, PictureState::kReady);
  EXPECT_GE(look.image->GetWidth(), 640u);
  EXPECT_LE(look.image->GetWidth(), 683u);
  EXPECT_LE(PagePictures::Get().KeptBytes(), 683u * 683u * 4u);
  // The canvas shows it: its green band over the top eighth.
  const test::Image shot = Show(path);
  EXPECT_GT(Near(shot, 0x28965A), 640 * 45);
  EXPECT_EQ(canvas_.ShownState(), PictureState::kReady);
}

// Until its picture is there the canvas says that its page loads, and what
// cannot be shown (a JPEG of 2,080 scans; past the pixels a picture may
// have) says so: never the picture the canvas showed before. The list's
// item shows the same in small.
TEST_F(PagePicturesTest, ThePageSaysItLoadsOrCannotBeShownNeverShowsAnother) {
  const std::string page = Write("page.png", testsupport::PagePng(640, 400, 0x2E62AA));
  test::Image shot = Show(page);
  ASSERT_GT(Near(shot, 0x2E62AA), 640 * 40);
  struct Case {
    const char* what;
    std::string bytes;
    PictureState state;
    const char* png;
  } const cases[] = {
      {"2,080 scans", testsupport::ManyScanJpeg(512, 512, 2080, 0xC85A28), PictureState::kRefused,
       "page_picture_refused.png"},
      {"16384 x 4097", testsupport::PagePng(16384, 4097, 0xC85A28), PictureState::kRefused, ""},
      {"no file yet", "", PictureState::kNoFile, "page_picture_loading.png"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = home_.path() + "/other" + std::to_string(i++);
    if (!c.bytes.empty()) Write(std::filesystem::path(path).filename().string(), c.bytes);
    shot = Show(path);
    EXPECT_EQ(canvas_.ShownState(), c.state);
    EXPECT_EQ(Near(shot, 0x2E62AA), 0) << "the page shown before";
    EXPECT_LT(Near(shot, 0xC85A28), 640 * 4);
    EXPECT_GT(Near(shot, 0xFFFFFF), 640 * 380);  // white, with a line of words
    if (*c.png) {
      EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/" + c.png));
    }
  }
  // A fetch that failed: the page says so, and a click asks for it again.
  int retries = 0;
  canvas_.SetRetry([&] { ++retries; });
  canvas_.SetFetch(CCanvasStatic::Fetch::kFailed);
  test::RunUntilIdle();
  EXPECT_TRUE(test::Snapshot(canvas_.m_hWnd)
                  .SavePng(hosttest::OutputFolder() + "/page_picture_fetch_failed.png"));
  test::Click(canvas_.m_hWnd, {320, 200});
  test::RunUntilIdle();
  EXPECT_EQ(retries, 1);

  CFlatColorPane list{RGB(38, 43, 48)};
  list.CreatePane(nullptr, 0, CRect(780, 100, 980, 260), WS_POPUP | WS_VISIBLE);
  CDocListImageStatic item;
  item.SetDeleteHidden(true);
  struct Item {
    const char* name;
    COLORREF colour;  // at the item's top left
  } const items[] = {{"other0", RGB(74, 80, 88)}, {"page.png", RGB(46, 98, 170)}};
  for (const Item& it : items) {
    SCOPED_TRACE(it.name);
    item.SetImagePath(CString((home_.path() + "/" + it.name).c_str()));
    CClientDC dc(&list);
    item.DrawItem(dc, 10, 10, 170, 110);
    PagePictures::Get().WaitIdle();
    item.DrawItem(dc, 10, 10, 170, 110);
    const COLORREF got = dc.GetPixel(30, 16);
    EXPECT_NEAR(GetRValue(got), GetRValue(it.colour), 8);
    EXPECT_NEAR(GetGValue(got), GetGValue(it.colour), 8);
    EXPECT_NEAR(GetBValue(got), GetBValue(it.colour), 8);
  }
  list.DestroyWindow();
}

// Decoded pages stay within one budget for the whole program: pages turned
// through (each canvas hidden as the next shows) keep no picture of their
// own, the least recently shown is dropped first, and a page shown again is
// decoded again from its file.
TEST_F(PagePicturesTest, DecodedPagesStayWithinOneBudget) {
  // Five pages of 2048 x 2048 on canvases as big: 16 MiB each decoded.
  std::vector<std::string> pages;
  for (int i = 0; i < 5; ++i)
    pages.push_back(Write("p" + std::to_string(i) + ".png",
                          testsupport::PagePng(2048, 2048, 0x101010u * uint32_t(i + 2))));
  std::vector<std::unique_ptr<CCanvasStatic>> canvases;
  for (const std::string& page : pages) {
    if (!canvases.empty()) canvases.back()->ShowWindow(SW_HIDE);
    auto canvas = std::make_unique<CCanvasStatic>();
    ASSERT_TRUE(canvas->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 2048, 2048), &top_, 5001));
    canvas->SetImagePath(CString(page.c_str()).GetString());
    canvas->Invalidate();
    test::RunUntilIdle();
    PagePictures::Get().WaitIdle();
    test::RunUntilIdle();
    EXPECT_EQ(canvas->ShownState(), PictureState::kReady);
    canvases.push_back(std::move(canvas));
    EXPECT_LE(PagePictures::Get().KeptBytes(), PagePictures::kBudgetBytes);
  }
  for (size_t i = 0; i + 1 < canvases.size(); ++i) EXPECT_FALSE(canvases[i]->HoldsPicture()) << i;
  // The first page went; shown again it loads, then shows.
  canvases.back()->ShowWindow(SW_HIDE);
  const int before = PagePictures::Get().Decodes();
  canvases.front()->ShowWindow(SW_SHOW);
  canvases.front()->Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(canvases.front()->ShownState(), PictureState::kLoading);
  PagePictures::Get().WaitIdle();
  test::RunUntilIdle();
  EXPECT_EQ(canvases.front()->ShownState(), PictureState::kReady);
  EXPECT_EQ(PagePictures::Get().Decodes() - before, 1);
  for (auto& c : canvases) c->DestroyWindow();
}

}  // namespace
