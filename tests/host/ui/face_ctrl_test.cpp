// The face and colour grid: its layout's hits, what it tells its parent, the
// font-size list, the preview, and its paint from bitmap files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <tuple>

#include "FaceCtrl.h"
#include "atlimage.h"
#include "tip_fixture.h"
#include "winui/resources.h"

namespace {

// Makes inherited members public, so the tests can read the hover, current tool, preview and size
// list directly.
class ProbeFace : public CFaceCtrl {
 public:
  using CFaceCtrl::m_comboFontSize;
  using CFaceCtrl::m_nCurTool;
  using CFaceCtrl::m_nHover;
  using CFaceCtrl::m_strPreview;
};

constexpr UINT kParentTemplate = 4125;
// A COLORREF keeps red in its low byte, so this is red EA, green EE, blue F5.
constexpr COLORREF kBack = 0xF5EEEA;
constexpr COLORREF kFrame = 0x808080;
// Make passes this to the control and Cell computes with it, so the two stay in step.
constexpr int kColumns = 8;

// Client points in the middle of a cell: tools 0 to 2, then the grid of 8
// columns.
CPoint Cell(int index) {
  // Tools stand 25 pixels apart from x 5: index 1 gives (42, 17).
  if (index < 3) return CPoint(5 + 25 * index + 12, 17);
  // Grid cells are 13 pixels with a gap of 2, hence the step of 15. Index 12 gives k 9, column 1
  // of row 1, so the point is (141, 24).
  int k = index - 3;
  return CPoint(120 + 15 * (k % kColumns) + 6, 3 + 15 * (k / kColumns) + 6);
}

// Swaps red and blue and makes the colour opaque, to match snapshot pixels: 0xF5EEEA becomes
// 0xFFEAEEF5.
uint32_t Argb(COLORREF c) {
  return 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

using Sent = std::tuple<UINT, WPARAM, LPARAM>;
// Keeps only message and parameters, so comparing two lists checks number, order and content at
// once, without window handles or times.
std::vector<Sent> SentOf(const test::Spy& spy) {
  std::vector<Sent> out;
  for (const MSG& m : spy.Messages()) out.emplace_back(m.message, m.wParam, m.lParam);
  return out;
}
// The mode travels in wParam and the index in lParam. A pick from the size list has the same form,
// with 2 and the font size.
Sent Select(WPARAM mode, LPARAM index) { return {WM_FACECTRL_SELECT, mode, index}; }
const Sent kLeave{WM_FACECTRL_LEAVE, 0, 0};

// Gives each test a fresh desktop, a parent dialog to receive the notifications and a temporary
// folder for bitmaps.
class FaceCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    winui::DialogTemplate t;
    t.id = kParentTemplate;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 100, t.cy = 50;
    winui::RegisterDialogTemplate(t);
    ASSERT_TRUE(parent.Create(kParentTemplate, nullptr));
    parent.MoveWindow(100, 100, 380, 160);
    static char dir[] = "/tmp/talvenor-face-XXXXXX";
    // mkdtemp writes the final name into its argument, so it gets a copy and the pattern stays
    // intact for the next test.
    char pattern[sizeof dir];
    std::copy(std::begin(dir), std::end(dir), pattern);
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    parent.DestroyWindow();
    std::error_code ec;
    // With the error code passed in, a failed removal does not throw out of the teardown.
    std::filesystem::remove_all(folder, ec);
    test::Init();
  }

  // `count` items named after their index (no files behind them).
  static std::vector<CString> Names(int count) {
    std::vector<CString> items;
    for (int i = 0; i < count; ++i) items.push_back(CString(std::to_wstring(i).c_str()));
    return items;
  }
  // Configures the control fully before its window exists. Two rows of eight plus three tools make
  // 19 places. A second control in the same test needs another position, such as {10, 60}, as the
  // first covers y 10 to 50.
  void Make(CFaceCtrl& face, BYTE mode, const std::vector<CString>& items, CPoint at = {10, 10}) {
    face.SetMode(mode);
    face.SetGridSize(2, kColumns);
    face.SetItemSize(13, 13);
    face.SetBkColor(kBack);
    face.SetLineColor(0xC0C0C0);
    face.SetFrameColor(kFrame);
    face.SetItems(items);
    ASSERT_TRUE(face.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"",
                            WS_CHILD | WS_VISIBLE, CRect(at, CSize(250, 40)), &parent, 51001));
    test::RunUntilIdle();
  }
  // A 24-bit bitmap file of one colour, or with a round dot of `dot` on it.
  CString Bmp(const std::string& name, int size, COLORREF colour, COLORREF dot = CLR_INVALID,
              int radius = 0) {
    CImage img;
    img.Create(size, -size, 24);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Measures from the true centre, 11.5 for size 24 and 6 for size 13, so the dot is
        // symmetric for even and odd sizes.
        double dx = x - (size - 1) / 2.0, dy = y - (size - 1) / 2.0;
        bool in = dot != CLR_INVALID && dx * dx + dy * dy <= radius * radius;
        img.SetPixel(x, y, in ? dot : colour);
      }
    std::string path = folder + "/" + name + ".bmp";
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(SUCCEEDED(img.Save(path.c_str())));
    return CString(path.c_str());
  }
  // Runs the pending messages too, so notifications and repaints are done before the caller checks
  // them.
  void Click(CFaceCtrl& face, CPoint at) {
    test::Click(face.m_hWnd, at);
    test::RunUntilIdle();
  }

  CDialog parent;
  std::string folder;
};

TEST_F(FaceCtrlTest, ClicksHitTheLaidOutCellsOnly) {
  struct Case {
    BYTE mode;
    int count;
    std::vector<CPoint> points;
    std::vector<int> hits;  // HitTest of each point
  };
  // Each point just misses something: left of the first tool, between two tools, left of the grid,
  // between its first two columns, and below its second row, which ends at y 30.
  const CPoint gaps[] = {{4, 17}, {29, 17}, {119, 9}, {133, 9}, {126, 34}};
  std::vector<CPoint> everyCell;
  std::vector<int> everyIndex;
  for (int i = 0; i < 19; ++i) everyCell.push_back(Cell(i)), everyIndex.push_back(i);
  const Case cases[] = {
      // Three tools and two rows of eight.
      {0, 19, everyCell, everyIndex},
      {0, 19, {std::begin(gaps), std::end(gaps)}, {-1, -1, -1, -1, -1}},
      // Items past two rows are not laid out.
      {0, 30, {Cell(18), Cell(19), Cell(26)}, {18, -1, -1}},
      // The list stands where the tools would.
      {1, 19, {Cell(0), Cell(1), Cell(2), Cell(3)}, {-1, -1, -1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << c.count << " items");
    ProbeFace face;
    Make(face, c.mode, Names(c.count));
    test::Spy spy(parent.m_hWnd, {WM_FACECTRL_SELECT, WM_FACECTRL_LEAVE});
    std::vector<Sent> expected;
    // Every point goes through HitTest, and then through a real click unless the list covers it.
    // Misses in mode 0 are clicked too but add nothing to the expected messages.
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(face.HitTest(c.points[i]), c.hits[i]) << i;
      // In mode 1 the list takes the clicks over the first two tools.
      if (c.mode == 1 && c.hits[i] < 0) continue;
      Click(face, c.points[i]);
      if (c.hits[i] >= 0) expected.push_back(Select(c.mode, c.hits[i]));
    }
    EXPECT_EQ(SentOf(spy), expected);
    face.DestroyWindow();
  }
}

TEST_F(FaceCtrlTest, ACellWithoutAPathSendsNothingButRepaintsAndAToolBecomesCurrent) {
  uitest::LogCapture log;
  ProbeFace face;
  std::vector<CString> items = Names(8);
  // One tool and one grid cell lose their path.
  items[1] = items[4] = L"";
  Make(face, 0, items);
  test::Spy spy(parent.m_hWnd, {WM_FACECTRL_SELECT, WM_FACECTRL_LEAVE});
  test::Spy paints(face.m_hWnd, {WM_PAINT});
  struct Step {
    int index;
    std::vector<Sent> sent;
    int tool;
  };
  // Tool 1 becomes current though it sends nothing, and grid cells 4 and 5 leave the current tool
  // alone. Each click paints exactly once, whether or not it sends.
  for (const Step& s :
       {Step{1, {}, 1}, Step{4, {}, 1}, Step{2, {Select(0, 2)}, 2}, Step{5, {Select(0, 5)}, 2}}) {
    SCOPED_TRACE(s.index);
    spy.Clear();
    paints.Clear();
    Click(face, Cell(s.index));
    EXPECT_EQ(SentOf(spy), s.sent);
    EXPECT_EQ(paints.Count(WM_PAINT), 1u);
    EXPECT_EQ(face.m_nCurTool, s.tool);
  }
  EXPECT_TRUE(log.Has("CFaceCtrl OnLButtonDown nIndex = 4\n")) << log.Text();
  // A tool cell past the list's end is no item: nothing at all.
  ProbeFace two;
  Make(two, 0, Names(2), {10, 60});
  test::Spy selects(parent.m_hWnd, {WM_FACECTRL_SELECT});
  // The earlier clicks have already logged, so the text is compared with this copy instead of with
  // an empty log.
  std::string logged = log.Text();
  Click(two, Cell(2));
  EXPECT_EQ(SentOf(selects), std::vector<Sent>{});
  EXPECT_EQ(two.m_nCurTool, 0);
  EXPECT_EQ(log.Text(), logged);
}

TEST_F(FaceCtrlTest, HoverPreviewsAGridCellAndLeavingEndsThePicking) {
  ProbeFace face;
  Make(face, 0, Names(19));
  test::Spy spy(parent.m_hWnd, {WM_FACECTRL_SELECT, WM_FACECTRL_LEAVE});
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), arrow = LoadCursorW(nullptr, IDC_ARROW);
  struct Step {
    CPoint at;
    int hover;
    const wchar_t* preview;
    HCURSOR cursor;
  };
  // Only grid cells change the preview: after cell 7, tool 1 and the gap at (133, 9) both keep
  // "7". The gap also clears the hover and brings back the arrow.
  for (const Step& s : {Step{Cell(7), 7, L"7", hand}, Step{Cell(1), 1, L"7", hand},
                        Step{{133, 9}, -1, L"7", arrow}, Step{Cell(18), 18, L"18", hand}}) {
    test::MoveTo(face.m_hWnd, s.at);
    test::RunUntilIdle();
    EXPECT_EQ(face.m_nHover, s.hover);
    EXPECT_EQ(face.m_strPreview, CString(s.preview));
    EXPECT_EQ(test::CurrentCursor(), s.cursor) << s.hover;
  }
  EXPECT_EQ(SentOf(spy), std::vector<Sent>{});
  // The control spans x 10 to 260 and y 10 to 50 in the parent, so this point is outside it.
  // Leaving resets the hover but keeps the last preview.
  test::MoveTo(parent.m_hWnd, {300, 140});
  test::RunUntilIdle();
  EXPECT_EQ(SentOf(spy), std::vector<Sent>{kLeave});
  EXPECT_EQ(face.m_nHover, -1);
  EXPECT_EQ(face.m_strPreview, CString(L"18"));
}

TEST_F(FaceCtrlTest, FontSizeListSendsTheSizeThenTheLeave) {
  ProbeFace face;
  Make(face, 1, Names(19));
  CComboBox& list = face.m_comboFontSize;
  ASSERT_TRUE(list.m_hWnd);
  CRect at;
  list.GetWindowRect(&at);
  face.ScreenToClient(&at);
  // This box covers the centres of the first two tools, (17, 17) and (42, 17), which is why clicks
  // there go to the list in mode 1.
  EXPECT_EQ(at, CRect(15, 4, 65, 34));
  EXPECT_EQ(list.GetCount(), 7);
  CString text;
  list.GetLBText(list.GetCurSel(), text);
  EXPECT_EQ(text, CString(L"24"));

  test::Spy spy(parent.m_hWnd, {WM_FACECTRL_SELECT, WM_FACECTRL_LEAVE});
  test::Click(list.m_hWnd, {10, 10});
  test::RunUntilIdle();
  // The next click lands below the closed box, so the list must be open. Its y is 30 for the box,
  // 1 for the border, four rows of 16 and half a row: 103.
  ASSERT_TRUE(list.GetDroppedState());
  // The fifth row of the list dropped under the box: "36".
  test::Click(test::ScreenPoint(list.m_hWnd, {10, at.Height() + 1 + 4 * 16 + 8}));
  test::RunUntilIdle();
  EXPECT_EQ(SentOf(spy), (std::vector<Sent>{Select(2, 36), kLeave}));

  // A size sets its entry; another size clears the choice.
  const int sizes[] = {15, 20, 24, 28, 36, 48, 56};
  for (int i = 0; i < 7; ++i) {
    face.SetCurSel(1, sizes[i]);
    EXPECT_EQ(list.GetCurSel(), i) << sizes[i];
  }
  // 30 is not among the sizes, so nothing stays selected. The preview still follows the first
  // argument, and the current tool is untouched in mode 1.
  face.SetCurSel(1, 30);
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_EQ(face.m_strPreview, CString(L"13"));
  EXPECT_EQ(face.m_nCurTool, 0);
}

TEST_F(FaceCtrlTest, CurSelSetsThePreviewAndTheToolAndItemsAreGridOnes) {
  // No window is created here: items, selection and preview work without one.
  ProbeFace face;
  face.SetItems(Names(19));
  face.SetCurSel(1, 7);
  EXPECT_EQ(face.m_strPreview, CString(L"13"));
  EXPECT_EQ(face.m_nCurTool, 7);
  face.SetCurSel(5, 2);
  EXPECT_EQ(face.m_strPreview, CString(L"5"));
  EXPECT_EQ(face.m_nCurTool, 2);
  face.SetItems(Names(10));
  face.SetCurSel(0, 1);
  // The same call form that previewed an item out of nineteen finds none for 0 among ten, and the
  // preview is emptied instead of keeping "5".
  EXPECT_EQ(face.m_strPreview, CString());
  // Indexes 0 and 2 exist in the list but are tools, so they give an empty string just like -1 and
  // 10, which lie outside it. Only 3 to 9 return their item.
  for (auto [index, item] : {std::pair{-1, L""}, std::pair{0, L""}, std::pair{2, L""},
                             std::pair{3, L"3"}, std::pair{9, L"9"}, std::pair{10, L""}})
    EXPECT_EQ(face.GetItem(index), CString(item)) << index;
}

TEST_F(FaceCtrlTest, PaintShowsTheBitmapsFramesThePickAndFreesWhatItLoads) {
  // The tools share one colour and differ only in the dot's radius: 2, 5 and 8.
  const COLORREF tools[] = {RGB(60, 60, 60), RGB(60, 60, 60), RGB(60, 60, 60)};
  const COLORREF swatches[] = {
      RGB(0, 0, 0),      RGB(255, 255, 255), RGB(230, 40, 40),   RGB(250, 140, 30),
      RGB(250, 210, 40), RGB(60, 180, 80),   RGB(40, 170, 200),  RGB(45, 110, 230),
      RGB(130, 70, 200), RGB(230, 90, 160),  RGB(128, 128, 128), RGB(150, 90, 50),
      RGB(20, 90, 60),   RGB(20, 40, 110),   RGB(190, 190, 190), RGB(255, 180, 180)};
  std::vector<CString> items;
  for (int i = 0; i < 3; ++i)
    items.push_back(Bmp("tool" + std::to_string(i), 24, kBack, tools[i], 2 + 3 * i));
  for (int i = 0; i < 16; ++i) items.push_back(Bmp("c" + std::to_string(i), 13, swatches[i]));
  // Index 12 names a file that was never written, to show how a failed load paints.
  items[3 + 9] = CString((folder + "/missing.bmp").c_str());
  ProbeFace face, sizes;
  Make(face, 0, items);
  Make(sizes, 1, items, {10, 60});

  // Takes a new snapshot on each call, so it shows the screen as it is after the latest move.
  auto at = [&](CFaceCtrl& f, CPoint p) {
    return test::SnapshotScreen().Pixel(test::ScreenPoint(f.m_hWnd, p).x,
                                        test::ScreenPoint(f.m_hWnd, p).y);
  };
  const uint32_t back = Argb(kBack), frame = Argb(kFrame);
  // The hovered grid cell framed two pixels out, the current tool one pixel.
  test::MoveTo(face.m_hWnd, Cell(6));
  test::RunUntilIdle();
  CPoint c6 = Cell(6);
  EXPECT_EQ(at(face, c6), Argb(swatches[3]));
  // Cell 6 is centred on x 171 and spans 165 to 177. The frame is therefore at 163 and 179, with
  // background at 164 between frame and cell.
  EXPECT_EQ(at(face, {c6.x - 6 - 2, c6.y}), frame);
  EXPECT_EQ(at(face, {c6.x - 6 - 1, c6.y}), back);
  EXPECT_EQ(at(face, {c6.x + 6 + 2, c6.y}), frame);
  EXPECT_EQ(at(face, {102, 18}), Argb(swatches[3]));  // the preview
  EXPECT_EQ(at(face, {17, 29}), frame);               // tool 0, current
  EXPECT_EQ(at(face, {41, 29}), back);
  EXPECT_EQ(at(face, {17, 17}), Argb(tools[0]));
  // A file that does not load leaves the background.
  EXPECT_EQ(at(face, Cell(12)), back);
  EXPECT_EQ(at(face, {81, 20}), Argb(0xC0C0C0));  // the separator

  // Hovering a tool frames it and removes the grid cell's frame, while the preview keeps the
  // swatch hovered before.
  test::MoveTo(face.m_hWnd, Cell(1));
  test::RunUntilIdle();
  EXPECT_EQ(at(face, {41, 29}), frame);
  EXPECT_EQ(at(face, {66, 29}), back);
  EXPECT_EQ(at(face, {c6.x - 6 - 2, c6.y}), back);
  EXPECT_EQ(at(face, {102, 18}), Argb(swatches[3]));

  // Ten paints leave no drawing object behind.
  size_t before = test::GdiObjectCount();
  for (int i = 0; i < 10; ++i) {
    face.Invalidate();
    sizes.Invalidate();
    test::RunUntilIdle();
  }
  EXPECT_EQ(test::GdiObjectCount(), before);

  // The picture: both modes with every swatch, one hovered, at three times
  // the size.
  items[3 + 9] = Bmp("c9", 13, swatches[9]);
  face.SetItems(items);
  sizes.SetItems(items);
  sizes.Invalidate();
  test::MoveTo(face.m_hWnd, Cell(10));
  test::RunUntilIdle();
  CRect win;
  parent.GetWindowRect(&win);
  // 270 by 110 takes in both controls, which end at x 260 and y 100, with a margin of 10.
  test::Image shot = uitest::Crop(test::SnapshotScreen(), CRect(win.TopLeft(), CSize(270, 110)));
  test::Image big = uitest::Blank(shot.width * 3, shot.height * 3, 0);
  // Each source pixel becomes a 3 by 3 block without blending: (7, 4) in the large picture comes
  // from (2, 1).
  for (int y = 0; y < big.height; ++y)
    for (int x = 0; x < big.width; ++x)
      std::copy_n(&shot.rgba[size_t((y / 3) * shot.width + x / 3) * 4], 4,
                  &big.rgba[size_t(y * big.width + x) * 4]);
  ASSERT_TRUE(big.SavePng(uitest::OutputFolder() + "/facegrid.png"));
}

}  // namespace
