// The artwork the build draws into the program folder: every file there with
// its size, and one sheet of all of them for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageEx.h"
#include "PathFunctions.h"
#include "ui_files.h"
#include "winbase/codepage.h"

namespace {

// One expected image. The path is relative to the program folder, the size is in pixels, and alpha
// is compared exactly, so an unexpected alpha channel fails as much as a missing one.
struct ArtFile {
  const char* path;
  int width, height;
  bool alpha;  // drawn on no background
};

// Both the size test and the sheet walk this table, so a new row is checked and drawn without
// further code. Its order is the order of the cells on the sheet.
const ArtFile kFiles[] = {
    {"res/bitmap/491.png", 156, 30, false},
    {"res/bitmap/492.png", 156, 30, false},
    {"res/bitmap/503.png", 156, 30, false},
    {"res/bitmap/638.png", 156, 30, false},
    {"res/bitmap/639.png", 156, 30, false},
    {"res/bitmap/607.png", 200, 30, false},
    {"res/bitmap/606.png", 176, 30, false},
    {"res/bitmap/628.png", 18, 18, false},
    {"res/icon/128.png", 48, 48, true},  // the program's icon, the desktop's for its windows
    {"res/bitmap/602.png", 12, 12, false},
    {"res/bitmap/493.png", 12, 12, false},
    {"res/icon/602.png", 12, 12, true},
    {"res/icon/493.png", 12, 12, true},
    {"res/png/video_doc_delete.png", 16, 16, true},
    {"res/png/doclist/doclist_pdf.png", 48, 24, false},
    {"res/png/doclist/doclist_ppt.png", 48, 24, false},
    {"res/png/doclist/doclist_doc.png", 48, 24, false},
    {"res/png/doclist/doclist_jpg.png", 48, 24, false},
    {"res/png/doclist/doclist_jpeg.png", 48, 24, false},
    {"res/png/doclist/doclist_png.png", 48, 24, false},
    {"res/png/doclist/doclist_delete.png", 24, 24, true},
    {"skins/default/ScrollBar/scrollbar_bkg.png", 14, 30, false},
    {"skins/default/ScrollBar/scrollbar_arrowup_normal.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowup_highlight.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowup_down.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowdown_normal.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowdown_highlight.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowdown_down.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_bar_down.png", 14, 30, false},
    {"skins/default/ScrollBar/scrollbar_bkg_word.png", 7, 30, false},
    {"skins/default/ScrollBar/scrollbarg_word.png", 7, 30, false},
    {"skins/default/ScrollBar/scrollbar_horz_bkg.png", 30, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowleft_normal.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowleft_highlight.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowleft_down.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowright_normal.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowright_highlight.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_arrowright_down.png", 14, 14, false},
    {"skins/default/ScrollBar/scrollbar_horzbar_normal.png", 30, 14, false},
    {"skins/default/ScrollBar/scrollbar_horzbar_highlight.png", 30, 14, false},
    {"skins/default/ScrollBar/scrollbar_horzbar_down.png", 30, 14, false},
    {"skins/default/ScrollBar/scrollbar_doclist_bkg.png", 6, 30, false},
    {"skins/default/ScrollBar/scrollbar_doclist_down.png", 6, 30, false},
    {"skins/default/ScrollBar/scrollbar_docthumb_down.png", 12, 30, false},
    {"skins/default/Menu/menu_left_bg.png", 28, 24, false},
    {"skins/default/Menu/menu_right_bg.png", 8, 24, false},
    {"skins/default/Menu/menu_selected.png", 8, 24, false},
    {"skins/default/Menu/menu_separtor.png", 8, 3, false},
    {"skins/default/Menu/menu_arrow.png", 7, 7, true},
    {"skins/default/Menu/menu_check.png", 12, 12, true},
    {"skins/default/ListCtrl/listitem_even.png", 8, 28, false},
    {"skins/default/ListCtrl/listitem_even_wrod.png", 8, 40, false},
    {"res/bitmap/482.png", 194, 32, false},
    {"res/bitmap/561.png", 194, 32, false},
    {"res/bitmap/483.png", 194, 32, false},
    {"res/bitmap/563.png", 194, 32, false},
    {"res/bitmap/564.png", 194, 32, false},
    {"res/bitmap/565.png", 194, 32, false},
    {"res/picture/video_default_img.jpg", 640, 360, false},
    {"res/picture/video_default.bmp", 320, 180, false},
    {"res/picture/video_screen_nodirect.bmp", 320, 180, false},
    {"res/picture/video_creen_sharing.bmp", 320, 180, false},
};

// Nothing is put between the two parts, so the folder has to come back ending in a separator.
std::wstring InProgramFolder(const char* path) {
  return GetExeDirectory() + winbase::Utf8ToWide(path);
}

// The unweighted sum of the channels, from 0 to 765. White gives 765 and the dark box RGB(54, 59,
// 65) gives 178.
int Brightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

TEST(Artwork, EveryFileIsThereWithItsSize) {
  for (const ArtFile& f : kFiles) {
    CImageEx img;
    // A file that does not load ends the test here, since its size would mean nothing. Wrong sizes
    // are only recorded, so one run reports them for every file that loads.
    ASSERT_TRUE(img.LoadFromFile(InProgramFolder(f.path).c_str())) << f.path;
    EXPECT_EQ(img.GetWidth(), f.width) << f.path;
    EXPECT_EQ(img.GetHeight(), f.height) << f.path;
    EXPECT_EQ(img.HasAlphaChannel(), f.alpha) << f.path;
  }
}

TEST(Artwork, ButtonStripsAndCrosses) {
  // Two frames with the same label, the second a shade darker; the corners
  // show the dark box the buttons sit on.
  for (const char* path :
       {"res/bitmap/491.png", "res/bitmap/492.png", "res/bitmap/607.png", "res/bitmap/606.png"}) {
    CImageEx img;
    ASSERT_TRUE(img.LoadFromFile(InProgramFolder(path).c_str()));
    // The frames lie side by side: a strip 156 wide splits at 78, and (82, 4) is the same spot in
    // the second frame as (4, 4) in the first.
    const int half = img.GetWidth() / 2;
    EXPECT_GT(Brightness(img.GetPixel(4, 4)), Brightness(img.GetPixel(half + 4, 4))) << path;
    EXPECT_EQ(img.GetPixel(0, 0), RGB(54, 59, 65)) << path;
    // A label: white pixels in the middle of each frame.
    int white[2] = {0, 0};
    // Each comparison adds 0 or 1, so this counts near-white pixels per frame. RGB(240, 240, 240)
    // sums to 720 and counts; RGB(230, 230, 230) sums to 690 and does not.
    for (int f = 0; f < 2; ++f)
      for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = f * half; x < (f + 1) * half; ++x)
          white[f] += Brightness(img.GetPixel(x, y)) > 700;
    EXPECT_GT(white[0], 20) << path;
    // The tolerance is a quarter of the first count in whole numbers: 100 white pixels in the
    // first frame allow 75 to 125 in the second.
    EXPECT_NEAR(white[1], white[0], white[0] / 4) << path;  // edges blend into the face
  }
  // The crosses as bitmaps sit on their caption colours.
  CImageEx light, dark;
  ASSERT_TRUE(light.LoadFromFile(InProgramFolder("res/bitmap/602.png").c_str()));
  ASSERT_TRUE(dark.LoadFromFile(InProgramFolder("res/bitmap/493.png").c_str()));
  // In a 12 by 12 image (0, 6) is the middle of the left edge, outside the cross, and (6, 6) is at
  // its centre. The edge must match the caption exactly; the centre only has to be lighter or
  // darker than it.
  EXPECT_EQ(light.GetPixel(0, 6), RGB(62, 68, 75));
  EXPECT_EQ(dark.GetPixel(0, 6), RGB(245, 245, 245));
  EXPECT_GT(Brightness(light.GetPixel(6, 6)), Brightness(RGB(62, 68, 75)));
  EXPECT_LT(Brightness(dark.GetPixel(6, 6)), Brightness(RGB(245, 245, 245)));
}

TEST(Artwork, SkinConfigurationIsInstalled) {
  // Only the file's presence is tested; its content is not read.
  std::string text = winbase::WideToUtf8(GetExeDirectory()) + "skins/SkinConfig.xml";
  FILE* f = fopen(text.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// All files on grey, each with its name, the small ones enlarged.
TEST(Artwork, Sheet) {
  // Layout comes first and drawing second, so each cell remembers its entry and where the image
  // goes. The pointer stays good because kFiles is static.
  struct Cell {
    const ArtFile* file;
    RECT image;
  };
  const int kWidth = 1000, kGap = 12, kLabel = 18;
  std::vector<Cell> cells;
  int x = kGap, y = kGap, rowHeight = 0;
  for (const ArtFile& f : kFiles) {
    // Widths over 300 keep their size, those from 61 to 300 double and the rest triple: 640 stays
    // 640, 156 becomes 312, 14 becomes 42.
    const int scale = f.width > 300 ? 1 : f.width > 60 ? 2 : 3;
    // A narrow image still takes 170 pixels, which leaves room for its name.
    const int w = f.width * scale, h = f.height * scale, cell = std::max(w, 170);
    // Starts a new row when the cell would pass 988. Three cells of 312 start at 12, 336 and 660;
    // the fourth would start at 984, so it wraps to x 12 and y 102, below a row of 60 + 18 and a
    // gap.
    if (x + cell > kWidth - kGap) x = kGap, y += rowHeight + kGap, rowHeight = 0;
    cells.push_back({&f, RECT{x, y, x + w, y + h}});
    rowHeight = std::max(rowHeight, h + kLabel);
    x += cell + kGap;
  }
  // The last row never wrapped, so its height is added here. The bitmap can be created only now
  // that this is known.
  const int kHeight = y + rowHeight + kGap;

  CImage sheet;
  // The negative height asks for a top-down bitmap.
  ASSERT_TRUE(sheet.Create(kWidth, -kHeight, 24));
  HDC dc = sheet.GetDC();
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  HFONT font =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微软雅黑");
  // The old font is kept so that it can go back before the new one is deleted; a font must not be
  // deleted while a device context holds it.
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  for (const Cell& c : cells) {
    CImageEx img;
    ASSERT_TRUE(img.LoadFromFile(InProgramFolder(c.file->path).c_str())) << c.file->path;
    img.Draw(dc, c.image);
    std::wstring name = GetFileTitle(winbase::Utf8ToWide(c.file->path).c_str());
    // The narrowest step between cells is 170 + 12 = 182, so a label 180 wide ends before the next
    // one starts. DrawTextW clips longer names to it.
    RECT label{c.image.left, c.image.bottom + 2, c.image.left + 180, c.image.bottom + kLabel};
    DrawTextW(dc, name.c_str(), int(name.size()), &label, DT_LEFT | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  // The device context is given back before the bitmap is saved.
  sheet.ReleaseDC();
  const std::string path = uitest::OutputFolder() + "/artwork_sheet.png";
  ASSERT_TRUE(SUCCEEDED(sheet.Save(path.c_str()))) << path;
}

}  // namespace
