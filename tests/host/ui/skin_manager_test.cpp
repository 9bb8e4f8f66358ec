// The skin configuration, the image cache and CImageEx, over files the tests
// write into a temporary skins folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ImageEx.h"
#include "SkinManager.h"
#include "XmlDocument.h"
#include "temp_home.h"
#include "ui_files.h"
#include "winbase/codepage.h"

namespace {

// Skin 2 is the current one, so tests that load this list expect blue files. Both paths end in a
// backslash because the folder, the skin path and the image name are joined with nothing put
// between them.
const char kTwoSkins[] =
    "<SkinList><Skin><SkinID>1</SkinID><SkinName>default</SkinName><SkinPath>default\\</SkinPath>"
    "</Skin><Skin><SkinID>2</SkinID><SkinName>blue</SkinName><SkinPath>blue\\</SkinPath></Skin>"
    "<CurSkinID>2</CurSkinID></SkinList>";

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash belongs to the value: the skin path is appended directly, so skins_ +
    // "blue\\x.png" is the exact text GetCurSkinPath has to return.
    skins_ = home_.path() + "/skins/";
    // The same name in both skins, told apart by colour.
    ASSERT_TRUE(uitest::WriteSolidPng(skins_ + "default/ScrollBar/bar.png", 2, 2, 255, 0, 0));
    ASSERT_TRUE(uitest::WriteSolidPng(skins_ + "blue/ScrollBar/bar.png", 2, 2, 0, 0, 255));
    ASSERT_EQ(CreateSkinManager(), 1);
    GetSkinManager()->SetSkinFolder(CString(skins_.c_str()));
  }
  void TearDown() override { DestroySkinManager(); }

  // Replaces any earlier SkinConfig.xml before loading, so a test can call it repeatedly to go
  // from one configuration to the next. The result is 1 for a list that was read and 0 for a
  // failure.
  int Load(const std::string& xml) {
    uitest::WriteText(skins_ + "SkinConfig.xml", xml);
    return GetSkinManager()->LoadSkinConfig();
  }
  CSkinManager& skin() { return *GetSkinManager(); }
  CString Wide(const std::string& s) { return CString(s.c_str()); }

  testsupport::TempHome home_;
  std::string skins_;
};

// A null image gives CLR_INVALID, so a picture that was not found shows up as a failed colour
// comparison instead of a null dereference that would end the whole run.
COLORREF Colour(CImageEx* img) { return img ? img->GetPixel(0, 0) : CLR_INVALID; }

TEST_F(SkinTest, CurrentSkinPicksTheFolder) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  EXPECT_EQ(skin().GetCurSkinPath(L"x.png"), Wide(skins_ + "blue\\x.png"));
  CImageEx* img = skin().GetImage(L"ScrollBar\\bar.png");
  EXPECT_EQ(Colour(img), RGB(0, 0, 255));
  // GetImage hands out a counted reference, so each successful request in these tests is paired
  // with a release, which also nulls the caller's pointer.
  ReleaseSkinImage(&img);
  EXPECT_EQ(img, nullptr);
}

// Two ways to fail are tried after a good load: text that is not well-formed and a file that is
// absent. The path still leads to blue after each, so a failed load must not empty the list before
// it knows the new one is usable.
TEST_F(SkinTest, FailedLoadKeepsTheList) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  const CString before = skin().GetCurSkinPath(L"x.png");
  EXPECT_EQ(Load("<SkinList><Skin><SkinID>1</SkinID></Skin"), 0);  // malformed
  EXPECT_EQ(skin().GetCurSkinPath(L"x.png"), before);
  std::filesystem::remove(skins_ + "SkinConfig.xml");
  EXPECT_EQ(skin().LoadSkinConfig(), 0);
  EXPECT_EQ(skin().GetCurSkinPath(L"x.png"), before);
}

TEST_F(SkinTest, NoConfigurationMeansNoImages) {
  EXPECT_EQ(skin().LoadSkinConfig(), 0);
  // SetUp has given the folder but no list was loaded. The answer is an empty path, not the skins
  // folder with the name appended, which would look like a usable file name.
  EXPECT_EQ(skin().GetCurSkinPath(L"x.png"), L"");
  EXPECT_EQ(skin().GetImage(L"ScrollBar\\bar.png"), nullptr);
  // A current id that no skin has is the same.
  ASSERT_EQ(Load("<SkinList><Skin><SkinID>1</SkinID><SkinPath>default\\</SkinPath></Skin>"
                 "<CurSkinID>9</CurSkinID></SkinList>"),
            1);
  EXPECT_EQ(skin().GetImage(L"ScrollBar\\bar.png"), nullptr);
}

// Loading accepts such a path and returns 1. The join then gives "default" + "ScrollBar\\bar.png"
// = "defaultScrollBar\\bar.png", a folder that was never written, so the mistake only shows when
// an image is asked for.
TEST_F(SkinTest, SkinPathWithoutSeparatorLoadsNothing) {
  ASSERT_EQ(Load("<SkinList><Skin><SkinID>1</SkinID><SkinPath>default</SkinPath></Skin>"
                 "<CurSkinID>1</CurSkinID></SkinList>"),
            1);
  EXPECT_EQ(skin().GetCurSkinPath(L"ScrollBar\\bar.png"),
            Wide(skins_ + "defaultScrollBar\\bar.png"));
  EXPECT_EQ(skin().GetImage(L"ScrollBar\\bar.png"), nullptr);
}

// Neither the skin's id nor the current id is given, and the two absent values count as equal. The
// red pixel proves that the default folder was chosen.
TEST_F(SkinTest, SkinWithoutIdIsCurrentWithoutCurSkinId) {
  ASSERT_EQ(Load("<SkinList><Skin><SkinName>x</SkinName><SkinPath>default\\</SkinPath></Skin>"
                 "</SkinList>"),
            1);
  CImageEx* img = skin().GetImage(L"ScrollBar\\bar.png");
  EXPECT_EQ(Colour(img), RGB(255, 0, 0));
  ReleaseSkinImage(&img);
}

// Each value is wrapped differently: a commented-out id that must not win, an id on a line of its
// own, a path in CDATA and a comment behind the current id. Both ids must still come out as 1, or
// no skin would match and the path would be empty.
TEST_F(SkinTest, PrettyPrintedFileWithCommentsReadsTheSame) {
  ASSERT_EQ(Load("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<!-- installed skins -->\n"
                 "<SkinList>\n"
                 "  <Skin>\n"
                 "    <!-- <SkinID>7</SkinID> -->\n"
                 "    <SkinID>\n      1\n    </SkinID>\n"
                 "    <SkinName> default </SkinName>\n"
                 "    <SkinPath><![CDATA[default\\]]></SkinPath>\n"
                 "  </Skin>\n"
                 "  <Skin><SkinID>2</SkinID><SkinPath>blue\\</SkinPath></Skin>\n"
                 "  <CurSkinID>1 <!-- the first --></CurSkinID>\n"
                 "</SkinList>\n"),
            1);
  EXPECT_EQ(skin().GetCurSkinPath(L"x.png"), Wide(skins_ + "default\\x.png"));
}

// Text is joined from the node and its descendants and trimmed at the outer ends only: "a", "b"
// and " c " give "ab c". Numbers are read from the leading digits, so "7x" is 7, text without any
// is 0, and 99999999999 stops at INT_MAX instead of wrapping.
TEST(XmlNode, TextAndNumbers) {
  testsupport::TempHome home;
  const std::string path = home.path() + "/doc.xml";
  uitest::WriteText(path,
                    "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                    "<r><n>7x</n><m> -12 </m><t>a<b>b</b> c </t><x>&e;</x><big>99999999999</big>"
                    "<E>upper</E></r>");
  CXmlDocument doc;
  ASSERT_TRUE(doc.Load(CString(path.c_str())));
  CXmlNode root, node;
  ASSERT_TRUE(doc.SelectSingleNode(L"/r", root));
  struct {
    const wchar_t* name;
    int number;
    const wchar_t* text;
  } cases[] = {
      {L"n", 7, L"7x"},
      {L"m", -12, L"-12"},
      {L"t", 0, L"ab c"},
      {L"x", 0, L"&e;"},  // the external entity is neither fetched nor expanded
      {L"big", INT_MAX, L"99999999999"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(root.GetChild(c.name, node)) << c.name;
    EXPECT_EQ(node.GetInt(), c.number) << c.name;
    EXPECT_EQ(node.GetText(), c.text) << c.name;
  }
  EXPECT_FALSE(root.GetChild(L"e", node));  // names match case-sensitively
  // The node still held <big> from the last pass of the loop. A failed lookup has to clear it, or
  // a caller that ignores the result would go on with the previous element.
  EXPECT_TRUE(node.IsNull());
  EXPECT_FALSE(doc.SelectSingleNode(L"/nothing", node));
  EXPECT_FALSE(doc.SelectSingleNode(L"((", node));  // a bad query is no match
  // A node keeps its document: it outlives the wrapper it came from.
  {
    CXmlDocument shortLived;
    ASSERT_TRUE(shortLived.Load(CString(path.c_str())));
    ASSERT_TRUE(shortLived.SelectSingleNode(L"/r/n", node));
  }
  EXPECT_EQ(node.GetInt(), 7);
  EXPECT_FALSE(doc.Load(L""));
  EXPECT_FALSE(doc.Load(CString((home.path() + "/missing.xml").c_str())));
}

TEST_F(SkinTest, CacheSharesAndReloads) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  // The second request returns the same object and adds a reference, so a and b must each be
  // released although they are one picture.
  CImageEx* a = skin().GetImage(L"ScrollBar\\bar.png");
  CImageEx* b = skin().GetImage(L"ScrollBar\\bar.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Two releases free it; with the file gone, a third request finds nothing.
  ReleaseSkinImage(&a);
  EXPECT_EQ(a, nullptr);
  std::filesystem::remove(skins_ + "blue/ScrollBar/bar.png");
  CImageEx* c = skin().GetImage(L"ScrollBar\\bar.png");
  EXPECT_EQ(c, b);  // still cached while one reference is held
  ReleaseSkinImage(&c);
  ReleaseSkinImage(&b);
  EXPECT_EQ(skin().GetImage(L"ScrollBar\\bar.png"), nullptr);
  // The request that just failed must leave no entry behind: once the file is back, the same name
  // loads again.
  ASSERT_TRUE(uitest::WriteSolidPng(skins_ + "blue/ScrollBar/bar.png", 2, 2, 0, 0, 255));
  CImageEx* d = skin().GetImage(L"ScrollBar\\bar.png");
  EXPECT_EQ(Colour(d), RGB(0, 0, 255));
  ReleaseSkinImage(&d);
}

// Only bar.png is on disk, yet BAR.png loads too: the file search ignores case while the cache
// compares names exactly. One file therefore ends up as two objects, each with its own release.
TEST_F(SkinTest, NamesDifferingInCaseAreTwoEntries) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  CImageEx* upper = skin().GetImage(L"ScrollBar\\BAR.png");
  CImageEx* lower = skin().GetImage(L"ScrollBar\\bar.png");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(upper, lower);
  ReleaseSkinImage(&upper);
  ReleaseSkinImage(&lower);
}

TEST_F(SkinTest, AbsoluteAndWorkingFolderNames) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  // This folder lies outside skins_, so the picture can only be found if an absolute name is used
  // as it stands, without the skin path in front.
  const std::string absolute = home_.path() + "/elsewhere/green.png";
  ASSERT_TRUE(uitest::WriteSolidPng(absolute, 2, 2, 0, 255, 0));
  CImageEx* img = skin().GetImage(CString(absolute.c_str()));
  EXPECT_EQ(Colour(img), RGB(0, 255, 0));
  ReleaseSkinImage(&img);

  // A picture beside the working folder is never taken for a skin image.
  const std::string work = home_.path() + "/work";
  ASSERT_TRUE(uitest::WriteSolidPng(work + "/planted.png", 2, 2, 0, 255, 0));
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);
  // This check must not be an ASSERT: that would leave the test before the next chdir, and the
  // working folder belongs to the whole process, so later tests would run in the wrong place.
  EXPECT_EQ(skin().GetImage(L"planted.png"), nullptr);
  ASSERT_EQ(chdir(saved), 0);
  // Nor is an absolute path that does not exist.
  EXPECT_EQ(skin().GetImage(L"/no/such/file.png"), nullptr);
}

TEST_F(SkinTest, ReleaseOfForeignOrLateImages) {
  ASSERT_EQ(Load(kTwoSkins), 1);
  CImageEx foreign;
  CImageEx* slot = &foreign;
  // The image did not come from the cache, so the call neither frees it nor clears the slot.
  // Freeing it would be fatal here, as foreign lives on the stack.
  ReleaseSkinImage(&slot);
  EXPECT_EQ(slot, &foreign);
  CImageEx* null = nullptr;
  ReleaseSkinImage(&null);
  ReleaseSkinImage(nullptr);

  // A control that outlives the manager: its late release only clears the slot.
  CImageEx* held = skin().GetImage(L"ScrollBar\\bar.png");
  ASSERT_NE(held, nullptr);
  DestroySkinManager();
  EXPECT_EQ(GetSkinManager(), nullptr);
  ReleaseSkinImage(&held);
  EXPECT_EQ(held, nullptr);
  // A repeated destroy has to do nothing. TearDown calls it once more after this.
  DestroySkinManager();
}

// ---- CImageEx ----

struct Bgra {
  // The members follow the byte order of a pixel in the bitmap's memory, blue first.
  BYTE b, g, r, a;
};
// Reads the stored bytes because GetPixel returns a colour without alpha. At 24 bits the fourth
// byte already belongs to the next pixel, so alpha is given as 255 instead.
Bgra PixelOf(CImageEx& img) {
  auto* p = static_cast<BYTE*>(img.GetPixelAddress(0, 0));
  return {p[0], p[1], p[2], BYTE(img.GetBPP() == 32 ? p[3] : 255)};
}

// With alpha 128 each channel becomes value * 128 / 255, rounded down: 200 gives 100, 100 gives 50
// and 50 gives 25. The 24-bit picture has no alpha and keeps 200, 100, 50.
TEST(ImageEx, PremultipliesPngAlphaOnly) {
  testsupport::TempHome home;
  const std::string png32 = home.path() + "/alpha.png", png24 = home.path() + "/plain.png";
  ASSERT_TRUE(uitest::WriteSolidPng(png32, 2, 2, 200, 100, 50, 128));
  ASSERT_TRUE(uitest::WriteSolidPng(png24, 2, 2, 200, 100, 50));
  CImageEx a, b;
  ASSERT_TRUE(a.LoadFromFile(CString(png32.c_str())));
  Bgra pa = PixelOf(a);
  EXPECT_EQ(a.GetBPP(), 32);
  EXPECT_EQ(pa.r, 100);
  EXPECT_EQ(pa.g, 50);
  EXPECT_EQ(pa.b, 25);
  EXPECT_EQ(pa.a, 128);
  ASSERT_TRUE(b.LoadFromFile(CString(png24.c_str())));
  Bgra pb = PixelOf(b);
  EXPECT_EQ(pb.r, 200);
  EXPECT_EQ(pb.g, 100);
  EXPECT_EQ(pb.b, 50);
  EXPECT_FALSE(b.PremultiplyAlpha());  // 24 bits: nothing to do

  // A 32-bit bitmap file keeps its colours.
  CImage bmp;
  ASSERT_TRUE(bmp.Create(2, 2, 32, CImage::createAlphaChannel));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      auto* p = static_cast<BYTE*>(bmp.GetPixelAddress(x, y));
      // Blue, green, red, alpha. With the same alpha of 128 as the PNG, a red of 200 would come
      // back as 100 if the loader multiplied bitmap files as well.
      p[0] = 50, p[1] = 100, p[2] = 200, p[3] = 128;
    }
  const std::string bmpPath = home.path() + "/alpha.bmp";
  ASSERT_TRUE(SUCCEEDED(bmp.Save(bmpPath.c_str())));
  CImageEx c;
  ASSERT_TRUE(c.LoadFromFile(CString(bmpPath.c_str())));
  Bgra pc = PixelOf(c);
  EXPECT_EQ(pc.r, 200);
  EXPECT_EQ(pc.g, 100);
  EXPECT_EQ(pc.b, 50);

  CImageEx none;
  EXPECT_FALSE(none.LoadFromFile(CString((home.path() + "/missing.png").c_str())));
  EXPECT_FALSE(none.LoadFromFile(nullptr));
  EXPECT_FALSE(none.PremultiplyAlpha());
}

// The content decides, not the extension: d.png and e.png have the right name but give -1. Lengths
// are passed explicitly so that the signature can be cut after 6 of its 8 bytes.
TEST(ImageEx, TypeFromTheFirstBytes) {
  testsupport::TempHome home;
  struct {
    const char* name;
    std::string bytes;
    int type;
  } cases[] = {
      {"a.jpg", std::string("\xFF\xD8\xFF\xE0", 4), 1},
      {"b.gif", "GIF89a", 2},
      {"c.png", std::string("\x89PNG\r\n\x1A\n", 8), 3},
      {"d.png", std::string("\x89PNG\r\n", 6), -1},  // cut short
      {"e.png", "", -1},
      {"f.txt", "hello", -1},
  };
  CImageEx img;
  for (const auto& c : cases) {
    const std::string path = home.path() + "/" + c.name;
    uitest::WriteText(path, c.bytes);
    EXPECT_EQ(img.GetImageType(CString(path.c_str())), c.type) << c.name;
  }
  EXPECT_EQ(img.GetImageType(CString((home.path() + "/missing").c_str())), -1);
}

TEST(ImageEx, NineGridKeepsTheCaps) {
  // 14 x 30: a red top row, a blue bottom row, green between.
  CImageEx img;
  // A negative height makes a top-down bitmap, with the first row in memory at the top.
  ASSERT_TRUE(img.Create(14, -30, 24));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 14; ++x)
      img.SetPixel(x, y, y == 0 ? RGB(255, 0, 0) : y == 29 ? RGB(0, 0, 255) : RGB(0, 255, 0));
  // One row is kept at the top and one at the bottom. Drawn 100 high, the 28 green rows between
  // them stretch to 98, so green has to run from row 1 to row 98.
  RECT margins{0, 1, 0, 1};
  img.SetNinePatch(&margins);
  CImage target;
  ASSERT_TRUE(target.Create(14, -100, 24));
  HDC dc = target.GetDC();
  EXPECT_TRUE(img.Draw(dc, RECT{0, 0, 14, 100}));
  target.ReleaseDC();
  for (int x : {0, 7, 13}) {
    EXPECT_EQ(target.GetPixel(x, 0), RGB(255, 0, 0)) << x;
    EXPECT_EQ(target.GetPixel(x, 1), RGB(0, 255, 0)) << x;
    EXPECT_EQ(target.GetPixel(x, 50), RGB(0, 255, 0)) << x;
    EXPECT_EQ(target.GetPixel(x, 98), RGB(0, 255, 0)) << x;
    EXPECT_EQ(target.GetPixel(x, 99), RGB(0, 0, 255)) << x;
  }
  // Without the nine-grid the caps stretch with the rest.
  img.SetNinePatch(nullptr);
  dc = target.GetDC();
  img.Draw(dc, RECT{0, 0, 14, 100});
  target.ReleaseDC();
  // Stretched as a whole, 30 rows become 100 and each source row covers about 3.3 of them. Row 2
  // maps to 2 * 30 / 100 = 0.6, still the red row, where the nine-grid had green.
  EXPECT_EQ(target.GetPixel(7, 2), RGB(255, 0, 0));
}

}  // namespace
