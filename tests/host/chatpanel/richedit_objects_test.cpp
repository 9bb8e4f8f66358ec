// The embedded kinds of the chat rich edits in a real control: the picture
// (sizing, fetching, the pool, animation, mouse codes, pausing), the file
// cards, the fetch-more bar, the metafile card, the reminder, and what each
// writes when the content is saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "ChatUiClasses.h"
#include "dui_fixture.h"
#include "fake_service.h"
#include "picture_fixtures.h"
#include "richedit/PictureSkinPool.h"
#include "richedit/RichEditOleKinds.h"
#include "richedit/RichFormatConv.h"
#include "richedit/SImRichEdit.h"
#include "richedit/SImageView.h"
#include "winbase/codepage.h"

namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

constexpr char kLayout[] = R"(<SOUI size="360,460" appWnd="0">
  <root colorBkgnd="#f2f2f2">
    <imrichedit name="re" pos="0,0,-0,-0" vscrollBar="1" inset="8,8,8,8" font="size:14"
                colorText="#333333" readOnly="1"/>
  </root>
</SOUI>)";

class ChatObjectsTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    test::Init();  // real fonts: the cards measure their names
    dui::SApplication& app = dui::SApplication::getSingleton();
    app.RegisterWindowClass<SImageView>();
    app.RegisterSkinClass<SAntialiasSkin>();
    RegisterChatUiClasses(&app);
    // The program's own layouts and skins.
    app.AddResProvider(CreateProgramDuiResources(), L"uidef:xml_init");
    Put("layout", "re.xml", kLayout);
    host = std::make_unique<dui::SHostWnd>(L"LAYOUT:re");
    ASSERT_NE(host->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
    re = host->FindChildByName2<SImRichEdit>(L"re");
    ASSERT_NE(re, nullptr);
    re->GetEventSet()->Subscribe(EventRichEditObj::EventID, [this](dui::EventArgs* e) {
      auto* o = static_cast<EventRichEditObj*>(e);
      codes.push_back(o->code);
      lastWParam = o->wParam;
      if (o->code == NOTIFY_FILE_LINK) lastPath = reinterpret_cast<const wchar_t*>(o->lParam);
      return true;
    });
    test::RunUntilIdle();
  }
  void TearDown() override {
    host.reset();
    DuiTest::TearDown();
  }
  // A picture file in the test's folder.
  std::wstring PutPicture(const std::string& name, const picfix::Bytes& bytes) {
    std::filesystem::path p = folder_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return winbase::Utf8ToWide(p.string());
  }
  std::wstring PutPng(const std::string& name, int w, int h, uint32_t rgb) {
    return PutPicture(name, picfix::Png(w, h, [rgb](int, int) { return rgb; }));
  }
  // Inserts one block holding `xml` and paints it; the index of its first
  // character.
  int Insert(const std::wstring& xml) {
    int at = re->GetContentLength();
    EXPECT_GE(re->InsertContent(
                  L"<RichEditContent><para break=\"0\">" + xml + L"</para></RichEditContent>", -1),
              0);
    Paint();
    return at;
  }
  void Paint() {
    InvalidateRect(host->m_hWnd, nullptr, FALSE);
    test::RunUntilIdle();
  }
  template <class T>
  T* At(int cp) {
    return dynamic_cast<T*>(re->GetSelectedObject(cp));
  }
  LRESULT Mouse(UINT msg, POINT pt) {
    BOOL handled = FALSE;
    return re->SwndProc(msg, 0, MAKELPARAM(pt.x, pt.y), handled);
  }
  static POINT Centre(RichEditObj* o) {
    RECT r = o->GetRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static std::wstring Attr(const std::wstring& xml, const char* element, const char* name) {
    pugi::xml_document doc;
    std::string u = winbase::WideToUtf8(xml);
    doc.load_buffer(u.data(), u.size());
    return winbase::Utf8ToWide(
        doc.select_node((std::string("//") + element).c_str()).node().attribute(name).value());
  }

  std::unique_ptr<dui::SHostWnd> host;
  SImRichEdit* re = nullptr;
  std::vector<int> codes;
  WPARAM lastWParam = 0;
  std::wstring lastPath;
};

// Pictures alike side by side (a line of a hundred smileys) are read from
// the first one's element; each of the rest shows, sizes and saves as it
// would read from its own. One unlike the one before it, or after other
// content, is read from its element.
TEST_F(ChatObjectsTest, PicturesAlikeSideBySideShowAsEachAlone) {
  const std::wstring red = PutPng("alike_red.png", 30, 30, 0xff0000),
                     blue = PutPng("alike_blue.png", 10, 12, 0x0000ff);
  auto img = [](const std::wstring& path, const std::wstring& more) {
    return L"<img type=\"smiley_img\" path=\"" + path +
           L"\" id=\"face\" max-size=\"22,22\" show-magnifier=\"0\" imgcursor=\"arrow\"" + more +
           L"/>";
  };
  const std::wstring elements[] = {img(red, L""),
                                   img(red, L""),
                                   img(red, L""),
                                   img(blue, L""),
                                   L"<text>a</text>",
                                   img(blue, L""),
                                   img(red, L" imgidx=\"3\"")};
  std::wstring line;
  for (const std::wstring& e : elements) line += e;
  const int at = Insert(line);
  std::vector<RichEditImageOle*> seen;
  for (int k = 0; k < int(std::size(elements)); ++k) {
    if (elements[k][1] != L'i') continue;
    SCOPED_TRACE(k);
    auto* pic = At<RichEditImageOle>(at + k);
    ASSERT_NE(pic, nullptr);
    auto* alone = At<RichEditImageOle>(Insert(elements[k]));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(pic->ToContentXml(), alone->ToContentXml());
    EXPECT_EQ(pic->GetSize().cx, alone->GetSize().cx);
    EXPECT_EQ(pic->GetSize().cy, alone->GetSize().cy);
    EXPECT_EQ(pic->GetPath(), alone->GetPath());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), pic), 0);
    seen.push_back(pic);
  }
  EXPECT_EQ(At<RichEditImageOle>(at + 1)->GetSize().cx, 22);
  EXPECT_EQ(At<RichEditImageOle>(at + 3)->GetSize().cy, 12);
  EXPECT_NE(At<RichEditImageOle>(at + 6)->ToContentXml().find(L"imgidx=\"3\""), std::wstring::npos);
}

TEST_F(ChatObjectsTest, PicturesFitTheirBoundAndAnswerTheirClass) {
  struct Case {
    int w, h, shownW, shownH;
  } cases[] = {{40, 40, 22, 22}, {100, 20, 22, 4}, {10, 10, 10, 10}};
  for (const Case& c : cases) {
    std::wstring path =
        PutPng("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", c.w, c.h, 0x2E9BF0);
    int at = Insert(L"<img path=\"" + EscapeXml(path) + L"\" max-size=\"22,22\"/>");
    auto* pic = At<RichEditImageOle>(at);
    ASSERT_NE(pic, nullptr) << c.w;
    EXPECT_EQ(pic->GetSize().cx, c.shownW) << c.w;
    EXPECT_EQ(pic->GetSize().cy, c.shownH) << c.w;
    EXPECT_EQ(pic->GetRect().right - pic->GetRect().left, c.shownW) << c.w;
    // Its own class ID is an interface ID of its two faces.
    void* self = nullptr;
    EXPECT_EQ(static_cast<IViewObject2*>(pic)->QueryInterface(CLSID_ImageOle, &self), S_OK);
    EXPECT_EQ(self, static_cast<IOleObject*>(pic));
    static_cast<IOleObject*>(pic)->Release();
    EXPECT_EQ(static_cast<IOleObject*>(pic)->QueryInterface(CLSID_FileOle, &self), E_NOINTERFACE);
  }
  // A picture that does not decode keeps no path and saves nothing.
  int at = Insert(L"<img path=\"" + PutPicture("bad.png", {1, 2, 3}) + L"\"/>");
  auto* bad = At<RichEditImageOle>(at);
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(bad->GetPath().empty());
  EXPECT_EQ(bad->ToContentXml(), L"");
}

TEST_F(ChatObjectsTest, WebPicturesAreFetchedOnlyOverPlainHttp) {
  FakeService svc;
  picfix::Bytes png = picfix::Png(30, 20, [](int, int) { return 0x40A040u; });
  FakeReply ok;
  ok.body.assign(png.begin(), png.end());
  ok.contentType = "image/png";
  svc.reply("/a.png", ok);
  FakeReply missing;
  missing.status = 404;
  svc.reply("/gone.png", missing);
  // A unique body cut short: its partial file must not stay behind.
  FakeReply cut = ok;
  cut.body = "partial-" + std::to_string(::getpid()) + std::string(20000, 'x');
  cut.dropAfter = 5000;
  svc.reply("/cut.png", cut);

  std::wstring secure = L"HTTPS://127.0.0.1:" + std::to_wstring(svc.port()) + L"/a.png";
  auto* pic = At<RichEditImageOle>(Insert(L"<img path=\"" + secure + L"\"/>"));
  ASSERT_NE(pic, nullptr);
  EXPECT_TRUE(pic->GetPath().empty());
  EXPECT_TRUE(svc.requests().empty());

  pic = At<RichEditImageOle>(Insert(L"<img path=\"" + winbase::Utf8ToWide(svc.url("/a.png")) +
                                    L"\" max-size=\"100,100\"/>"));
  ASSERT_NE(pic, nullptr);
  std::filesystem::path got(winbase::WideToUtf8(pic->GetPath()));
  EXPECT_EQ(got.parent_path().string() + "/", winbase::WideToUtf8(GetPictureFolder()));
  EXPECT_TRUE(std::regex_match(got.filename().string(), std::regex("[0-9a-f]{32}\\.tmp"))) << got;
  EXPECT_EQ(pic->GetSize().cx, 30);
  EXPECT_EQ(pic->GetSize().cy, 20);

  for (const char* path : {"/gone.png", "/cut.png"}) {
    pic = At<RichEditImageOle>(
        Insert(L"<img path=\"" + winbase::Utf8ToWide(svc.url(path)) + L"\"/>"));
    ASSERT_NE(pic, nullptr) << path;
    EXPECT_TRUE(pic->GetPath().empty()) << path;
    EXPECT_EQ(pic->ToContentXml(), L"") << path;
  }
  std::string prefix = cut.body.substr(0, 16);
  for (auto& e : std::filesystem::directory_iterator(winbase::WideToUtf8(GetPictureFolder()))) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string head(prefix.size(), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    EXPECT_NE(head, prefix) << e.path();
  }
}

TEST_F(ChatObjectsTest, PooledAnimationsAreNeverSharedStillPicturesAre) {
  std::wstring gif = PutPicture("anim.gif", picfix::Gif(12, 12, {0, 1, 2}, {0, 0, 0}));
  std::wstring png = PutPng("still.png", 12, 12, 0xE04040);
  int a = Insert(L"<img path=\"" + gif + L"\" skin=\"anim\" show-magnifier=\"0\"/>");
  int b = Insert(L"<img path=\"" + gif + L"\" skin=\"anim\" show-magnifier=\"0\"/>");
  int c = Insert(L"<img path=\"" + png + L"\" skin=\"still\"/><img path=\"" + png +
                 L"\" skin=\"still\"/>");
  auto *first = At<RichEditImageOle>(a), *second = At<RichEditImageOle>(b);
  auto *s1 = At<RichEditImageOle>(c), *s2 = At<RichEditImageOle>(c + 1);
  ASSERT_TRUE(first && second && s1 && s2);
  EXPECT_EQ(first->GetSkinName(), L"anim");
  EXPECT_NE(second->GetSkinName(), L"anim");
  EXPECT_TRUE(HasPictureSkin(second->GetSkinName().c_str()));
  EXPECT_NE(first->GetPlayer()->GetSkin(), second->GetPlayer()->GetSkin());
  EXPECT_EQ(s1->GetPlayer()->GetSkin(), s2->GetPlayer()->GetSkin());
  EXPECT_FALSE(first->FindChild(L"BtnManifier")->IsVisible());
  EXPECT_TRUE(s1->FindChild(L"BtnManifier")->IsVisible());

  // Both run, each on its own frames, on ticks of the shared handler.
  int f1 = first->GetPlayer()->GetFrame(), f2 = second->GetPlayer()->GetFrame();
  for (int i = 0; i < 12; ++i) OleTimerHandler::Instance().OnNextFrame();
  EXPECT_NE(first->GetPlayer()->GetFrame(), f1);
  EXPECT_NE(second->GetPlayer()->GetFrame(), f2);
  // Closing pauses the animation; the next draw starts it again.
  EXPECT_EQ(static_cast<IOleObject*>(first)->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_TRUE(first->IsPaused());
  EXPECT_FALSE(first->GetPlayer()->IsAutoPlay());
  Paint();
  EXPECT_FALSE(first->IsPaused());
  EXPECT_TRUE(first->GetPlayer()->IsAutoPlay());
}

// The chat's faces are decoded once, whatever the lines that show them: a
// flood of face codes adds one picture to the pool, not one a face; an
// animated face keeps frames of its own in each line.
TEST_F(ChatObjectsTest, FacesAreDecodedOnceAndSharedByTheirLines) {
  std::wstring png = PutPng("face.png", 22, 22, 0xF0C040);
  std::wstring gif = PutPicture("face.gif", picfix::Gif(12, 12, {0, 1, 2}, {0, 0, 0}));
  auto face = [](const std::wstring& path) {
    return L"<img type=\"smiley_img\" path=\"" + path + L"\" show-magnifier=\"0\"/>";
  };
  const size_t before = dui::SApplication::getSingleton().BuiltinSkins().Count();
  std::wstring line;
  for (int i = 0; i < 100; ++i) line += face(png);
  const int first = Insert(line);
  Insert(line);
  EXPECT_EQ(dui::SApplication::getSingleton().BuiltinSkins().Count(), before + 1);
  auto *a = At<RichEditImageOle>(first), *b = At<RichEditImageOle>(first + 150);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetPlayer()->GetSkin(), b->GetPlayer()->GetSkin());

  const int g = Insert(face(gif) + face(gif));
  auto *g1 = At<RichEditImageOle>(g), *g2 = At<RichEditImageOle>(g + 1);
  ASSERT_TRUE(g1 && g2);
  EXPECT_NE(g1->GetPlayer()->GetSkin(), g2->GetPlayer()->GetSkin());
}

// A picture's window (its player and magnifier) is made only when the
// picture is drawn or pointed at: a long run of faces costs the few in view
// a window, and the rest their sizes only, until they are scrolled to.
TEST_F(ChatObjectsTest, PicturesMakeTheirWindowsOnlyWhenTheyAreShown) {
  std::wstring png = PutPng("shown.png", 40, 30, 0x2E9BF0);
  std::wstring line;
  for (int i = 0; i < 2000; ++i)
    line +=
        L"<img type=\"smiley_img\" path=\"" + png + L"\" max-size=\"22,22\" show-magnifier=\"0\"/>";
  const int first = Insert(line);
  auto windows = [&] {
    int n = 0;
    for (int i = 0; i < 2000; ++i) n += At<RichEditImageOle>(first + i)->HasWindow() ? 1 : 0;
    return n;
  };
  const int shown = windows();
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 500);  // the view holds a few rows of the 2,000
  auto* last = At<RichEditImageOle>(first + 1999);
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(last->HasWindow());
  // Sized without one, as the picture allows.
  EXPECT_EQ(last->GetSize().cx, 22);
  EXPECT_EQ(last->GetSize().cy, 16);
  // Scrolled to, it is drawn with its picture.
  re->ScrollToBottom();
  Paint();
  EXPECT_TRUE(last->HasWindow());
  const POINT mid = Centre(last);
  const uint32_t pixel = test::Snapshot(host->m_hWnd).Pixel(mid.x, mid.y);
  EXPECT_EQ(pixel & 0xFFFFFF, 0x2E9BF0u);
  EXPECT_LT(windows(), 2 * shown);
}

TEST_F(ChatObjectsTest, AnimatedPicturesMoveOnTheHostWindowsOwnTimer) {
  // Nothing ticks the animation here but the virtual clock: the host
  // window's timeline timer drives the shared handler, as in the program.
  std::wstring gif = PutPicture("timer.gif", picfix::Gif(12, 12, {0, 1, 2}, {0, 0, 0}));
  auto* pic = At<RichEditImageOle>(Insert(L"<img path=\"" + gif + L"\" show-magnifier=\"0\"/>"));
  ASSERT_NE(pic, nullptr);
  SImageView* player = pic->GetPlayer();
  ASSERT_EQ(player->GetFrameCount(), 3);
  const POINT mid = Centre(pic);
  auto shown = [&] {
    test::RunUntilIdle();
    uint32_t p = test::Snapshot(host->m_hWnd).Pixel(mid.x, mid.y);
    int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r > 160 && g < 90 && b < 90   ? 'r'
           : g > 100 && r < 90 && b < 90 ? 'g'
           : b > 160 && r < 90 && g < 90 ? 'b'
                                         : '?';
  };
  auto advance = [](int ticks) {
    for (int i = 0; i < ticks; ++i) test::Advance(10);
  };
  EXPECT_EQ(shown(), 'r');
  // Delays of 0: the frame shown first stays 90 ms.
  advance(8);
  EXPECT_EQ(player->GetFrame(), 0);
  advance(1);
  EXPECT_EQ(player->GetFrame(), 1);
  // The control draws its animated pictures on its own tick, the next one;
  // the drawing starts the picture's next 80 ms.
  advance(1);
  EXPECT_EQ(shown(), 'g');
  advance(7);
  EXPECT_EQ(player->GetFrame(), 1);
  advance(1);
  EXPECT_EQ(player->GetFrame(), 2);
  advance(1);
  EXPECT_EQ(shown(), 'b');
  // Once its window goes, nothing is left ticking for it.
  re->ClearContent();
  test::RunUntilIdle();
  EXPECT_EQ(OleTimerHandler::Instance().Count(), 0u);
}

TEST_F(ChatObjectsTest, PicturesReportClicksAndThePointer) {
  std::wstring png = PutPng("click.png", 20, 20, 0x2E9BF0);
  int at = Insert(L"<text>看图</text><img path=\"" + png + L"\" imgcursor=\"hand\"/>");
  auto* pic = At<RichEditImageOle>(at + 2);
  ASSERT_NE(pic, nullptr);
  POINT mid = Centre(pic);
  // (The box tells every object the pointer left before it routes a move:
  // those give 12 and come first.)
  Mouse(WM_MOUSEMOVE, mid);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), int(NOTIFY_LINK_OVER));
  EXPECT_EQ(GetCursor(), dui::LoadCursorByName(L"hand"));
  codes.clear();
  Mouse(WM_LBUTTONDOWN, mid);
  Mouse(WM_LBUTTONUP, mid);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), int(NOTIFY_PICTURE_CLICKED)), 1);
  BOOL handled = FALSE;
  pic->HandleMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pic->GetRect().right + 5, mid.y), handled);
  EXPECT_EQ(codes.back(), int(NOTIFY_LINK_OUT));
}

TEST_F(ChatObjectsTest, FileCardsShowNamesSizesAndLinks) {
  struct Size {
    long long bytes;
    const wchar_t* text;
  } sizes[] = {{500, L"0.49 KB"},
               {1024, L"1024.00 B"},
               {1025, L"1.00 KB"},
               {1048576, L"1024.00 KB"},
               {1048577, L"1.00 MB"}};
  for (const Size& s : sizes) EXPECT_EQ(RichEditFileOle::FormatFileSize(s.bytes), s.text);

  struct Card {
    const wchar_t* path;
    int links;
    const wchar_t* name;
    bool openShown;
  } cards[] = {{L"C:\\a\\report.pdf", 8, L"report.pdf", true},
               {L"C:\\a\\averyverylongname.txt", 1, L"averyveryl...", false},
               {L"C:\\a\\report.final.pdf", 0, L"report.fin...", false}};
  for (const Card& c : cards) {
    int at = Insert(L"<file file-path=\"" + std::wstring(c.path) +
                    L"\" file-size=\"2048\" links=\"" + std::to_wstring(c.links) + L"\"/>");
    auto* card = At<RichEditFileOle>(at);
    ASSERT_NE(card, nullptr) << c.path;
    EXPECT_EQ(card->FindChild(L"LblFileName")->GetWindowText(), c.name);
    EXPECT_EQ(card->FindChild(L"LblFileSize")->GetWindowText(), L"2.00 KB");
    EXPECT_EQ(card->FindChild(L"LnkOpenFile")->IsVisible() != FALSE, c.openShown) << c.path;
    EXPECT_EQ(card->ToContentXml(), L"");
  }
  // Downloaded: the check link goes, the open link reads 查看; its click
  // reports the link's bit and the path.
  int at = Insert(L"<file file-path=\"/home/t/课件.pdf\" file-size=\"10\" isdownload=\"1\"/>");
  auto* card = At<RichEditFileOle>(at);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->FindChild(L"LnkCheckFile")->IsVisible());
  EXPECT_EQ(card->FindChild(L"LnkCheckFile")->GetWindowText(), L"");
  EXPECT_EQ(card->FindChild(L"LnkOpenFile")->GetWindowText(), L"查看");
  EXPECT_EQ(card->GetLocalFile(), L"/home/t/课件.pdf");
  card->FindChild(L"LnkOpenFile")->FireCommand();
  EXPECT_EQ(codes, std::vector<int>{NOTIFY_FILE_LINK});
  EXPECT_EQ(lastWParam, WPARAM(8));
  EXPECT_EQ(lastPath, L"/home/t/课件.pdf");

  // The icon card: lines of ten characters, taller for each past the first.
  at =
      Insert(L"<fileHB file-path=\"D:\\课件\\第三章.ppt\" file-state=\"" + std::wstring(25, L'传') +
             L"\"/><fileHB file-state=\"" + std::wstring(31, L'x') + L"\"/>");
  auto* three = At<RichEditFileHBOle>(at);
  auto* none = At<RichEditFileHBOle>(at + 1);
  ASSERT_TRUE(three && none);
  EXPECT_EQ(three->GetSize().cy, 100);
  EXPECT_EQ(three->FindChild(L"LblFileText3")->GetWindowText(), std::wstring(5, L'传'));
  EXPECT_EQ(three->FindChild(L"LblFileName")->GetWindowText(), L"D:\\课件\\第三章.ppt");
  EXPECT_EQ(none->GetSize().cy, 60);
  EXPECT_EQ(none->FindChild(L"LblFileText1")->GetWindowText(), L"");
}

TEST_F(ChatObjectsTest, BarsFollowTheHostAndSwitchTheirPanels) {
  int at = Insert(L"<fetchmore/><split/>");
  auto* more = At<RichEditFetchMoreOle>(at);
  auto* split = At<RichEditSeparatorBar>(at + 1);
  ASSERT_TRUE(more && split);
  RECT tr{};
  re->GetTextRect(&tr);
  EXPECT_EQ(more->GetSize().cx, tr.right - tr.left - 2);
  EXPECT_EQ(split->GetSize().cx, tr.right - tr.left - 2);
  // The engine took the new width: the bar and the separator have lines
  // of their own.
  EXPECT_EQ(re->SendMessage(EM_GETLINECOUNT), 2);

  EXPECT_TRUE(more->FindChild(L"WndFetchMore")->IsVisible());
  more->FindChild(L"LnkFetchMore")->FireCommand();
  EXPECT_EQ(more->GetState(), RichEditFetchMoreOle::kLoading);
  EXPECT_FALSE(more->FindChild(L"WndFetchMore")->IsVisible());
  EXPECT_FALSE(more->FindChild(L"WndOpenHistory")->IsVisible());
  more->FindChild(L"LnkOpenHistory")->FireCommand();
  EXPECT_EQ(more->GetState(), RichEditFetchMoreOle::kHistory);
  EXPECT_TRUE(more->FindChild(L"WndOpenHistory")->IsVisible());
  EXPECT_EQ(codes, (std::vector<int>{NOTIFY_FETCH_MORE, NOTIFY_OPEN_HISTORY}));
}

TEST_F(ChatObjectsTest, MetafileCardsMeasureTheirNameAndTakeDoubleClicks) {
  int at = Insert(L"<metafile file=\"C:\\d\\b\"/><metafile file=\"C:\\d\\" +
                  std::wstring(40, L'长') + L".emf\"/>");
  auto* small = At<RichEditMetaFileOle>(at);
  auto* wide = At<RichEditMetaFileOle>(at + 1);
  ASSERT_TRUE(small && wide);
  EXPECT_EQ(small->GetSize().cx, 45);
  EXPECT_EQ(small->GetSize().cy, 65);
  EXPECT_EQ(wide->GetSize().cx, 120);
  Mouse(WM_LBUTTONDBLCLK, Centre(small));
  EXPECT_EQ(codes, std::vector<int>{NOTIFY_METAFILE_DBLCLK});
  EXPECT_EQ(small->ToContentXml(), L"<metafile file=\"C:\\d\\b\" />");
}

TEST_F(ChatObjectsTest, SavedContentReadsBackWhole) {
  // A picture whose path holds "&" and a quote, a file card and a reminder
  // holding "]]>".
  std::wstring odd = PutPng("a&b'c\".png", 16, 16, 0x8040C0);
  int at = Insert(L"<img path=\"" + EscapeXml(odd) +
                  L"\"/><file file-path=\"C:\\x.doc\"/>"
                  L"<remainder color-text=\"#ffffff\" color-bkgnd=\"#e04040\" color-border=\"\">"
                  L"<![CDATA[a]]]]><![CDATA[>b]]></remainder>");
  auto* pic = At<RichEditImageOle>(at);
  auto* note = At<RichEditReminderOle>(at + 2);
  ASSERT_TRUE(pic && note);
  EXPECT_EQ(note->GetText(), L"a]]>b");
  void* self = nullptr;
  EXPECT_EQ(static_cast<IOleObject*>(note)->QueryInterface(CLSID_ReminderOle, &self), S_OK);
  static_cast<IOleObject*>(note)->Release();

  std::wstring saved = re->SaveContent(at, at + 3);
  EXPECT_EQ(saved.find(L"<file"), std::wstring::npos);
  EXPECT_EQ(Attr(saved, "img", "path"), odd);
  EXPECT_EQ(Attr(saved, "img", "skin"), pic->GetSkinName());

  // Pasted back, the picture finds its decoded skin in the pool.
  int again = re->GetContentLength();
  ASSERT_GE(re->InsertContent(saved, -1), 0);
  Paint();
  auto* pic2 = At<RichEditImageOle>(again);
  auto* note2 = At<RichEditReminderOle>(again + 1);
  ASSERT_TRUE(pic2 && note2);
  EXPECT_EQ(pic2->GetPath(), odd);
  EXPECT_EQ(pic2->GetPlayer()->GetSkin(), pic->GetPlayer()->GetSkin());
  EXPECT_EQ(note2->GetText(), L"a]]>b");
}

TEST_F(ChatObjectsTest, PictureOfEveryKindInTheMessageView) {
  std::wstring photo = PutPicture("photo.png", picfix::Png(160, 100, [](int x, int y) {
                                    return uint32_t(0x3070C0 + ((x / 20 + y / 20) % 2) * 0x204020);
                                  }));
  std::wstring face = PutPng("face.png", 22, 22, 0xF0B030);
  re->InsertContent(L"<RichEditContent><para break=\"0\"><split/></para></RichEditContent>", -1);
  re->InsertContent(L"<RichEditContent><para><fetchmore/></para></RichEditContent>", -1);
  re->InsertContent(
      L"<RichEditContent><para><text>王老师：今天讲第三章 </text><img path=\"" + face +
          L"\" show-magnifier=\"0\"/><text> 请看图：</text></para><para><img path=\"" + photo +
          L"\" max-size=\"150,150\"/></para></RichEditContent>",
      -1);
  re->InsertContent(
      L"<RichEditContent><para><file file-path=\"C:\\课件\\第三章讲义.pdf\" "
      L"file-size=\"2359296\" links=\"8\"/></para></RichEditContent>",
      -1);
  re->InsertContent(
      L"<RichEditContent><para><fileHB file-path=\"第三章练习.docx\" "
      L"file-state=\"已发送给全体学生，请及时查收\"/></para></RichEditContent>",
      -1);
  re->InsertContent(
      L"<RichEditContent><para><metafile file=\"C:\\板书\\图示.emf\"/>"
      L"<remainder color-text=\"#ffffff\" color-bkgnd=\"#e0a030\" "
      L"color-border=\"#c08020\" border-width=\"2\" max-size=\"200,40\">"
      L"<![CDATA[禁言已解除]]></remainder></para></RichEditContent>",
      -1);
  re->ScrollToBottom();
  Paint();
  test::Image shot = test::Snapshot(host->m_hWnd);
  ASSERT_TRUE(shot.SavePng(duitest::OutputFolder() + "/chat_richedit_objects.png"));
  // The big picture's two blues are on screen.
  int seen = 0;
  auto near = [](const uint8_t* p, uint32_t c) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(int(p[i]) - int((c >> (16 - 8 * i)) & 0xFF)) > 12) return false;
    return true;
  };
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + x) * 4];
      if (near(p, 0x3070C0) || near(p, 0x50B0E0)) ++seen;
    }
  EXPECT_GT(seen, 5000);
}

}  // namespace
