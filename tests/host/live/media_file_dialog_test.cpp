// The media-file dialog, its playlist file and its playback bar: rows loaded
// and saved with what else the file holds, the add checks, deleting and
// clearing, the move to the next file when the engine ends one, the local
// preview, and the bar's count of seconds with the durations it learns; and
// a picture: source_media_dialog.png.
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "MainFrame.h"
#include "MediaFileList.h"
#include "SourceDlgLook.h"
#include "VideoDocDlg.h"
#include "live_fixture.h"
#include "media_machine.h"
#include "winbase/codepage.h"

namespace livetest {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}
CString Wide(const std::string& s) { return winbase::Utf8ToWide(s).c_str(); }

TEST(MediaFileListTest, LoadSaveClearAppend) {
  testsupport::TempHome home;
  const std::string path = home.path() + "/mediafilelst.xml";
  const std::wstring file = winbase::Utf8ToWide(path);
  std::vector<std::string> got;
  // No file: nothing loaded, clear and append write nothing; a save makes it.
  LoadMediaFileList(got, file);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(ClearMediaFileList(file));
  EXPECT_FALSE(AppendMediaFileList("/v/a.mp4", file));
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string longPath = "/v/" + std::string(296, 'x') + ".mp4";
  ASSERT_TRUE(SaveMediaFileList({"/v/第一课.mp4", longPath}, file));
  EXPECT_EQ(ReadAll(path).rfind("<?xml version=\"1.0\" ?>", 0), 0u) << ReadAll(path);
  EXPECT_NE(ReadAll(path).find("<mediafiles>"), std::string::npos);
  LoadMediaFileList(got, file);
  EXPECT_EQ(got, (std::vector<std::string>{"/v/第一课.mp4", longPath}));  // nothing cut

  // Any root, other elements kept, an empty element read as empty text.
  WriteFile(path,
            "<?xml version=\"1.0\" ?><list><note>keep me</note><filepath>/v/a.mp4</filepath>"
            "<filepath/><filepath>/v/b.mp4</filepath></list>");
  got.clear();
  LoadMediaFileList(got, file);
  EXPECT_EQ(got, (std::vector<std::string>{"/v/a.mp4", "", "/v/b.mp4"}));
  ASSERT_TRUE(SaveMediaFileList({"/v/c.mp4"}, file));
  ASSERT_TRUE(AppendMediaFileList("/v/d & e.mp4", file));
  got.clear();
  LoadMediaFileList(got, file);
  EXPECT_EQ(got, (std::vector<std::string>{"/v/c.mp4", "/v/d & e.mp4"}));
  EXPECT_NE(ReadAll(path).find("<note>keep me</note>"), std::string::npos);
  EXPECT_NE(ReadAll(path).find("<list>"), std::string::npos);
  ASSERT_TRUE(ClearMediaFileList(file));
  got.clear();
  LoadMediaFileList(got, file);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A file that does not parse is left as it is.
  WriteFile(path, "<list><filepath>/v/a.mp4");
  EXPECT_FALSE(SaveMediaFileList({"/v/b.mp4"}, file));
  EXPECT_EQ(ReadAll(path), "<list><filepath>/v/a.mp4");
}

// A file that cannot be a playlist is not parsed (a hundred thousand nested
// elements overflowed the parser's stack): it is put aside whole, the list
// starts empty, and the next save writes a new file. The bounds are counted
// as TinyXML reads the file: markup it would end elsewhere than a looser
// reading does ("<?x" ends at the first '>', a character reference at the
// next ';', a UTF-8 lead byte past the bytes it leads) is refused too.
TEST(MediaFileListTest, FilesThatCannotBeAPlaylistArePutAside) {
  testsupport::TempHome home;
  const std::string path = home.path() + "/mediafilelst.xml";
  const std::wstring file = winbase::Utf8ToWide(path);
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  std::string attributes;
  for (int i = 0; i < 50000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  const std::string deep = repeat("<a>", 100000);
  const std::string list = "<list><filepath>/v/a.mp4</filepath>";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"nested a hundred thousand deep", deep},
      {"fifty thousand attributes", "<list><filepath" + attributes + ">/v/a.mp4</filepath></list>"},
      {"over a megabyte", list + "<note>" + std::string(1 << 20, 'x') + "</note></list>"},
      // TinyXML ends "<?x" at the first '>'; a reading to "?>" saw nothing.
      {"an instruction before a deep nest", "<?x >" + deep + "?>"},
      {"an instruction before many attributes", "<?x ><list" + attributes + "/>?>"},
      {"an instruction with a declaration's name", "<?xml-model ?>" + deep + "?>"},
      {"a declaration without its end", "<?xml "},
      {"a declaration ending in a value", "<?xml version=\"1>\" ?>" + deep + "\"?>"},
      // Comments, CDATA and DOCTYPE end where they end, but are no playlist's.
      {"a comment of elements", "<!-- " + repeat("<a>", 1000) + " -->" + list + "</list>"},
      {"a CDATA section of elements", list + "<![CDATA[" + repeat("<a>", 1000) + "]]></list>"},
      {"a DOCTYPE of elements",
       "<!DOCTYPE list [<!ENTITY e '" + repeat("<a>", 1000) + "'>]>" + list + "</list>"},
      {"a DOCTYPE before a deep nest", "<!DOCTYPE x>" + deep},
      // A reference runs to the next ';', over the end tags between.
      {"references hiding end tags", "<list>" + repeat("<a>&#x</a>x;", 10000) + "</list>"},
      {"a reference of another form", list + "<a>&#12a;</a></list>"},
      // A UTF-8 lead byte takes the bytes after it, '<' and quotes too.
      {"lead bytes hiding end tags",
       "<?xml version=\"1.0\"?><list>" + repeat("<a>\xE4</a>", 10000) + "</list>"},
      {"a lead byte at the end", list + "</list>\xE4"},
      {"an end tag of another element", list + "</lis>"},
      {"an unquoted value", "<list a=b>" + list + "</list></list>"},
      {"text beside the root", "x" + list + "</list>"},
      {"a less-than of no markup", list + "< a></list>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    std::vector<std::string> got;
    LoadMediaFileList(got, file);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string aside = path + ".refused" + (++n == 1 ? "" : "." + std::to_string(n));
    EXPECT_EQ(ReadAll(aside), c.text);
    ASSERT_TRUE(SaveMediaFileList({"/v/new.mp4"}, file));
    LoadMediaFileList(got, file);
    EXPECT_EQ(got, std::vector<std::string>{"/v/new.mp4"});
  }
  // Within the bounds: four levels, attributes, references, a byte order
  // mark and a declaration.
  WriteFile(path,
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' ?>\r\n<list v=\"1\">"
            "<filepath k=\">\" q='\"&#x27;'>/v/&#x41;&#66;&amp;\xE7\xAC\xAC.mp4</filepath>"
            "<g><h><i/></h></g></list>\n");
  std::vector<std::string> got;
  LoadMediaFileList(got, file);
  EXPECT_EQ(got, std::vector<std::string>{"/v/AB&\xE7\xAC\xAC.mp4"});
  EXPECT_TRUE(std::filesystem::exists(path));
}

// What the check takes, TinyXML reads within the bounds and without a fault
// (but those it finds by itself: a repeated attribute, no element, an element
// left open at the end): texts pieced together at random from markup that
// reads alike and markup that does not.
TEST(MediaFileListTest, WhatTheCheckTakesTinyXmlReadsWithinTheBounds) {
  // Elements opened and ended in order, with text and markup between.
  struct Open {
    const char* start;
    const char* end;
  };
  const Open opens[] = {{"<a>", "</a>"},
                        {"<b c='1' d=\"2\">", "</b>"},
                        {"<a e=\"x>y\">", "</a >"},
                        {"<a  f = '<' >", "</a>"},
                        {"<c g='1' g='2'>", "</c>"}};
  const char* between[] = {"<a/>",     "<b c='&#x3C;'/>", "t",     " ",     "\n",
                           "\r\n",     "&#x41;",          "&#65;", "&amp;", "&",
                           "\xC3\xA4", "\xE4\xB8\xAD",    "\t\v"};
  const char* bad[] = {"&#x",  "&#",        ";",       "'",
                       "\"",   "=",         "<",       ">",
                       "/",    "<?x >",     "<?xml?>", "<!-- ",
                       "-->",  "<![CDATA[", "]]>",     "<!DOCTYPE a [",
                       "]>",   "\xE4",      "\xEF",    "\xEF\xBB\xBF",
                       "\xC3", "<?xml ",    "</",      "<a h=i>",
                       "</a>", "<a>"};
  const char* starts[] = {"",
                          "\xEF\xBB\xBF",
                          "<?xml version=\"1.0\"?>",
                          "<?xml version='1.0' encoding=\"GBK\" ?>",
                          " <?xml?>\n",
                          "x"};
  std::mt19937 random(71);
  int taken = 0, atTheDepthBound = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = starts[random() % std::size(starts)];
    std::vector<const char*> ends;
    bool strayStart = false;  // an element that may be left open at the end
    const int pieces = 1 + int(random() % 24);
    for (int k = 0; k < pieces; ++k) {
      const unsigned pick = k == 0 ? 0 : random() % 100;
      if (pick < 35) {
        const Open& o = opens[random() % std::size(opens)];
        text += o.start;
        ends.push_back(o.end);
      } else if (pick < 60 && !ends.empty()) {
        text += ends.back();
        ends.pop_back();
      } else if (pick < 95) {
        text += between[random() % std::size(between)];
      } else {
        const char* piece = bad[random() % std::size(bad)];
        strayStart = strayStart || std::strcmp(piece, "<a>") == 0;
        text += piece;
      }
    }
    while (!ends.empty()) {
      text += ends.back();
      ends.pop_back();
    }
    if (!MediaFileListShapeFault(text).empty()) continue;
    ++taken;
    // As TinyXML's file reading hands it on: carriage returns made line feeds.
    std::string read;
    for (size_t k = 0; k < text.size(); ++k)
      if (text[k] != '\r')
        read += text[k];
      else if (k + 1 >= text.size() || text[k + 1] != '\n')
        read += '\n';
    TiXmlDocument doc;
    doc.Parse(read.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const bool repeatedAttribute = text.find("g='2'") != std::string::npos;
    const int error = doc.Error() ? doc.ErrorId() : TiXmlBase::TIXML_NO_ERROR;
    EXPECT_TRUE(error == TiXmlBase::TIXML_NO_ERROR ||
                error == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY ||
                (repeatedAttribute && error == TiXmlBase::TIXML_ERROR_PARSING_ELEMENT) ||
                (strayStart && (error == TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE ||
                                error == TiXmlBase::TIXML_ERROR_READING_END_TAG)))
        << doc.ErrorDesc() << " in " << ::testing::PrintToString(text);
    int deepest = 0, mostAttributes = 0;
    std::function<void(const TiXmlNode*, int)> walk = [&](const TiXmlNode* node, int depth) {
      for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        deepest = std::max(deepest, depth + 1);
        int attributes = 0;
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) ++attributes;
        mostAttributes = std::max(mostAttributes, attributes);
        walk(e, depth + 1);
      }
    };
    walk(&doc, 0);
    EXPECT_LE(deepest, 4) << ::testing::PrintToString(text);
    EXPECT_LE(mostAttributes, 32) << ::testing::PrintToString(text);
    if (deepest == 4) ++atTheDepthBound;
    if (HasFailure()) break;
  }
  // The texts reached the bound: the check was put to the test.
  EXPECT_GT(taken, 1000);
  EXPECT_GT(atTheDepthBound, 100);
}

class MediaDialogTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    dir_ = home_.path() + "/videos";
    std::filesystem::create_directories(dir_);
    list_ = dir_ + "/mediafilelst.xml";
    view_.GetVideoDocDlg()->SetPlaylistPath(winbase::Utf8ToWide(list_));
  }
  CVideoDocDlg* Open() {
    view_.SendMessage(WM_COMMAND, ID_VIDEO_SOURCE_FILE, 0);
    test::RunUntilIdle();
    return view_.GetVideoDocDlg();
  }
  // A file the engine takes as a media file of `seconds`.
  std::string Fake(const std::string& name, int seconds) {
    std::string p = WriteFile(dir_ + "/" + name, "not decoded here");
    ctl::SetMediaDuration(p, seconds);
    return p;
  }
  std::vector<std::wstring> Labels(CVideoDocDlg* dlg) {
    std::vector<std::wstring> out;
    for (int i = 0; i < dlg->GetList()->GetItemCount(); ++i)
      out.push_back(dlg->GetList()->GetItemText(i, 0).GetString());
    return out;
  }
  CString Balloon(CVideoDocDlg* dlg) {
    CString text;
    if (dlg->GetToolTip()->IsShown()) dlg->GetToolTip()->GetWindowText(text);
    dlg->GetToolTip()->HideTooltip();
    return text;
  }
  // The engine's duration answer handled: the thread sleeps half a second.
  // Small steps: a thread may start its sleep only after an advance.
  void LetDurationThreadsAnswer(CVideoProgressCtrl* bar, size_t known) {
    for (int i = 0; i < 200 && bar->GetKnownDurations().size() < known; ++i) {
      test::Advance(100);
      test::PumpUntil([&] { return bar->GetKnownDurations().size() >= known; }, 20);
    }
  }
  // One tick of the bar's timer a second (ticks due together come as one).
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      test::Advance(1000);
      test::RunUntilIdle();
    }
  }
  void EndOfFile(CVideoDocDlg* dlg, const std::string& path) {
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    ASSERT_TRUE(dlg->PostMessage(WM_MEDIA_FILE_PLAY_END, 0, reinterpret_cast<LPARAM>(copy)));
    test::RunUntilIdle();
  }
  std::string dir_, list_;
};

TEST_F(MediaDialogTest, PlaylistLoadedAddedAndSavedBack) {
  const std::string a = Fake("a.mp4", 30);
  WriteFile(list_, "<?xml version=\"1.0\" ?><files><filepath>" + dir_ +
                       "/gone.mp4</filepath><other x=\"1\"/><filepath>" + a +
                       "</filepath></files>");
  CreateView();
  CVideoDocDlg* dlg = Open();
  ASSERT_TRUE(dlg->m_hWnd);
  EXPECT_TRUE(dlg->IsWindowVisible());
  CRect r;
  dlg->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(502, 595));
  EXPECT_EQ(Labels(dlg), (std::vector<std::wstring>{L"1.a.mp4"}));
  EXPECT_FALSE(dlg->IsHintShown());
  EXPECT_TRUE(dlg->GetClearButton()->IsWindowEnabled());

  // Twice, empty, a path of 255 bytes: refused with their balloons.
  const std::string empty = WriteFile(dir_ + "/empty.mp4", "");
  const std::string longName = dir_ + "/" + std::string(255 - dir_.size() - 5, 'n') + ".mp4";
  ASSERT_EQ(longName.size(), 255u);
  WriteFile(longName, "x");
  const std::string b = Fake("b.mp4", 40), c = Fake("c.mp4", 50);
  struct Case {
    std::string path;
    const wchar_t* balloon;
  };
  const Case cases[] = {{a, L"文件已添加！"},
                        {empty, L"文件为空！"},
                        {longName, L"文件路径太长！"},
                        {b, L""},
                        {c, L""}};
  for (const Case& k : cases) {
    dlg->AddChosenFile(Wide(k.path));
    EXPECT_EQ(Balloon(dlg), CString(k.balloon)) << k.path;
  }
  EXPECT_EQ(Labels(dlg), (std::vector<std::wstring>{L"1.a.mp4", L"2.b.mp4", L"3.c.mp4"}));

  // Deleting the second of three relabels the third.
  dlg->GetList()->SetFocus();
  test::Advance(1000);
  test::Click(dlg->GetList()->m_hWnd, POINT{480, 1 * 40 + 20});
  test::RunUntilIdle();
  EXPECT_EQ(Labels(dlg), (std::vector<std::wstring>{L"1.a.mp4", L"2.c.mp4"}));

  // The main frame saves the rows over the file, keeping the other element.
  frame_->frame->SavePlaylist();
  std::vector<std::string> saved;
  LoadMediaFileList(saved, winbase::Utf8ToWide(list_));
  EXPECT_EQ(saved, (std::vector<std::string>{a, c}));
  EXPECT_NE(ReadAll(list_).find("<other x=\"1\""), std::string::npos);
  EXPECT_NE(ReadAll(list_).find("<files>"), std::string::npos);
}

// A playlist that the parser would read a hundred thousand levels deep
// (behind an instruction that ends at its first '>') opens an empty list and
// is put aside, so that no later start of the program reads it again.
TEST_F(MediaDialogTest, APlaylistTooDeepForTheParserOpensEmpty) {
  std::string deep = "<?x >";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  WriteFile(list_, deep + "?>");
  CreateView();
  CVideoDocDlg* dlg = Open();
  ASSERT_TRUE(dlg->m_hWnd);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_TRUE(Labels(dlg).empty());
  EXPECT_TRUE(dlg->IsHintShown());
  EXPECT_FALSE(std::filesystem::exists(list_));
  EXPECT_EQ(ReadAll(list_ + ".refused"), deep + "?>");
}

TEST_F(MediaDialogTest, LocalPreviewThenLiveFilesFollowOneAnother) {
  const std::string clip = dir_ + "/clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 120, "color=c=red:size=64x64:rate=1"));
  const std::string b = Fake("b.mp4", 40), c = Fake("c.mp4", 50);
  CreateView();
  CVideoDocDlg* dlg = Open();
  EXPECT_TRUE(dlg->IsHintShown());
  EXPECT_FALSE(dlg->GetClearButton()->IsWindowEnabled());
  for (const std::string& p : {clip, b, c}) dlg->AddChosenFile(Wide(p));
  EXPECT_FALSE(dlg->IsHintShown());

  // A row clicked while a camera is live: previewed here, duration known.
  test::Advance(1000);
  test::Click(dlg->GetList()->m_hWnd, POINT{100, 20});
  test::RunUntilIdle();
  EXPECT_TRUE(dlg->GetPlayer()->IsRunning());
  EXPECT_EQ(dlg->GetCurrentFile(), Wide(clip));
  EXPECT_TRUE(dlg->GetProgress()->IsWindowEnabled());
  EXPECT_TRUE(dlg->GetProgress()->IsPlaying());
  Seconds(3);
  EXPECT_EQ(dlg->GetProgress()->GetTimeText().GetString(), std::wstring(L"00:00:03/00:02:00"));
  for (int i = 0; i < 1000 && dlg->GetPlayer()->GetPlayer()->FramesPresented() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  test::RunUntilIdle();
  test::Snapshot(dlg->m_hWnd).SavePng(hosttest::OutputFolder() + "/source_media_dialog.png");

  // The bar's slider seeks the local preview; without one, the engine.
  CSliderProgress* slider = dlg->GetProgress()->GetSlider();
  CRect sr;
  slider->GetClientRect(&sr);
  ctl::ClearJournal();
  test::Click(slider->m_hWnd, POINT{sr.Width() / 2, sr.Height() / 2});
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_media_file_seek"), 0u);
  EXPECT_NEAR(double(dlg->GetPlayer()->GetPlayer()->Position()) / 10000000, 60.0, 3.0);

  // The volume popup sets the level of the preview's sound as well as the
  // engine's; the next file previewed keeps it.
  CVideoProgressCtrl* bar = dlg->GetProgress();
  test::Click(bar->GetVolumeIcon()->m_hWnd, POINT{4, 4});
  test::RunUntilIdle();
  ASSERT_TRUE(bar->GetVolumePopup()->IsWindowVisible());
  ctl::ClearJournal();
  test::Click(bar->GetVolumePopup()->GetSlider()->m_hWnd, POINT{52, 7});  // the thumb on 50
  test::RunUntilIdle();
  EXPECT_EQ(ArgsOf("zvlive_adjusting_audio_output").substr(0, 3), "0.5");
  EXPECT_FLOAT_EQ(dlg->GetPlayer()->GetPlayer()->Volume(), 0.5f);
  test::Advance(1000);
  test::Click(dlg->GetList()->m_hWnd, POINT{100, 20});
  test::RunUntilIdle();
  ASSERT_TRUE(dlg->GetPlayer()->IsRunning());
  EXPECT_FLOAT_EQ(dlg->GetPlayer()->GetPlayer()->Volume(), 0.5f);

  // OK: the playing row becomes the live source and the preview stops.
  ctl::ClearJournal();
  test::Advance(1000);  // not a double click with the click before
  ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->GetPlayer()->IsRunning());
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 2);
  EXPECT_NE(ArgsOf("zvlive_switch_media_src").find("type=2 id=0 flag=0 rect=0,0,0,0 format=0x0@0"),
            std::string::npos);
  EXPECT_STREQ(view_.GetLiveSrcInfo().filePath, clip.c_str());
  EXPECT_TRUE(SourceButtonShows(IDB_SOURCE_FILE));
  LetDurationThreadsAnswer(dlg->GetProgress(), 1);  // the slider's range: from the engine
  Open();
  EXPECT_FALSE(dlg->GetPlayer()->IsRunning());  // the file is live: no preview here
  ctl::ClearJournal();
  test::Click(slider->m_hWnd, POINT{sr.Width() / 4, sr.Height() / 2});
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_media_file_seek"), 1u);

  // The engine ends the files: row 1 to 2, then 3 back to 1.
  auto switchedTo = [&] {
    std::string args = ArgsOf("zvlive_switch_media_src");
    return args.substr(args.find("path=") + 5);
  };
  ctl::ClearJournal();
  EndOfFile(dlg, clip);
  EXPECT_EQ(switchedTo(), b);
  EXPECT_EQ(dlg->GetCurrentFile(), Wide(b));
  EndOfFile(dlg, b);
  EXPECT_EQ(switchedTo(), c);
  EndOfFile(dlg, c);
  EXPECT_EQ(switchedTo(), clip);
  EXPECT_EQ(dlg->GetList()->GetPlayingItem(), 0);
  // An empty name changes nothing (and is freed).
  ctl::ClearJournal();
  EndOfFile(dlg, "");
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 0u);

  // The playing row cannot be deleted nor the list cleared while live.
  Open();
  test::Advance(1000);
  test::Click(dlg->GetList()->m_hWnd, POINT{480, 20});
  test::RunUntilIdle();
  EXPECT_EQ(Balloon(dlg), L"正在播放文件，无法进行删除！");
  EXPECT_EQ(dlg->GetList()->GetItemCount(), 3);
  dlg->OnBnClickedClearList();
  EXPECT_EQ(Balloon(dlg), L"正在播放文件，无法进行清空操作！");
  EXPECT_EQ(dlg->GetList()->GetItemCount(), 3);

  // With a picture live the prompt asks first.
  view_.SwitchPicture();
  test::WhenIdle([] {
    HWND prompt = OpenPrompt();
    ASSERT_NE(prompt, nullptr);
    ClickItem(prompt, IDC_TIP_OK);
  });
  dlg->OnBnClickedClearList();
  EXPECT_EQ(dlg->GetList()->GetItemCount(), 0);
  EXPECT_TRUE(dlg->IsHintShown());
  EXPECT_TRUE(dlg->GetCurrentFile().IsEmpty());
  EXPECT_FALSE(dlg->GetProgress()->IsWindowEnabled());

  // One file on the list, live: its end plays it again.
  dlg->AddChosenFile(Wide(b));
  test::Advance(1000);
  test::Click(dlg->GetList()->m_hWnd, POINT{100, 20});
  test::Advance(1000);  // not a double click with the click before
  ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
  test::RunUntilIdle();
  ASSERT_EQ(view_.GetLiveSrcInfo().srcType, 2);
  ctl::ClearJournal();
  EndOfFile(dlg, b);
  EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 1u);
  EXPECT_EQ(switchedTo(), b);
}

// A file added through 添加文件 is the selected row, and 确定 makes it the
// live source: first in the camera's place (previewed once added), then in a
// live file's.
TEST_F(MediaDialogTest, AnAddedFileIsSelectedAndOkMakesItLive) {
  const std::string a = Fake("a.mp4", 30), b = Fake("b.mp4", 40), c = Fake("c.mp4", 50);
  WriteFile(list_, "<?xml version=\"1.0\" ?><files><filepath>" + a + "</filepath></files>");
  CreateView();
  ASSERT_NE(view_.GetLiveSrcInfo().srcType, 2);
  struct Step {
    std::string added;
    int row;
    // The engine's answers on the files' lengths once the file is added,
    // and once it is live (each file is asked about once).
    size_t lengthsAdded, lengthsLive;
  };
  for (const Step& s : {Step{b, 1, 1, 1}, Step{c, 2, 1, 2}}) {
    CVideoDocDlg* dlg = Open();
    uitest::TypeInNextFileDialog(s.added);
    test::Advance(1000);
    test::Click(::GetDlgItem(dlg->m_hWnd, IDC_DOC_DLG_ADD), POINT{37, 14});
    test::RunUntilIdle();
    ASSERT_EQ(dlg->GetList()->GetItemCount(), s.row + 1) << s.added;
    EXPECT_EQ(dlg->GetList()->GetSelectedItem(), s.row) << s.added;
    LetDurationThreadsAnswer(dlg->GetProgress(), s.lengthsAdded);
    ctl::ClearJournal();
    test::Advance(1000);
    ClickItem(dlg->m_hWnd, sourcedlg::IDC_SOURCE_OK);
    test::RunUntilIdle();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 2) << s.added;
    EXPECT_STREQ(view_.GetLiveSrcInfo().filePath, s.added.c_str());
    EXPECT_EQ(CountCalls("zvlive_switch_media_src"), 1u) << s.added;
    EXPECT_EQ(dlg->GetCurrentFile(), Wide(s.added));
    LetDurationThreadsAnswer(dlg->GetProgress(), s.lengthsLive);
    EXPECT_EQ(dlg->GetProgress()->GetKnownDurations().size(), s.lengthsLive);
  }
}

TEST_F(MediaDialogTest, ProgressCountsSecondsOfTheDurationItLearns) {
  const std::string a = Fake("a.mp4", 90), b = Fake("b.mp4", 60), zero = Fake("z.mp4", 0);
  CreateView();
  CVideoDocDlg* dlg = Open();
  CVideoProgressCtrl* bar = dlg->GetProgress();
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:00/00:00:00"));
  EXPECT_FALSE(bar->IsWindowEnabled());

  // A's answer comes after B was started: it is kept for A, B counts its own.
  ctl::ClearJournal();
  dlg->ResetPlayProgress(true, a.c_str());
  dlg->ResetPlayProgress(true, b.c_str());
  LetDurationThreadsAnswer(bar, 2);
  test::RunUntilIdle();
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:00/00:01:00"));
  EXPECT_EQ(CountCalls("zvlive_get_playing_file_duration"), 2u);

  // Known now: A counts at once, without asking again.
  dlg->ResetPlayProgress(true, a.c_str());
  EXPECT_EQ(CountCalls("zvlive_get_playing_file_duration"), 2u);
  Seconds(3);
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:03/00:01:30"));
  EXPECT_EQ(bar->GetSlider()->GetPos(), 3);

  // Pause stops the count, play resumes it; the engine plays the file.
  ctl::ClearJournal();
  ClickItem(bar->m_hWnd, IDC_VIDEO_PROGRESS_PLAY);
  test::RunUntilIdle();
  EXPECT_FALSE(bar->IsPlaying());
  Seconds(2);
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:03/00:01:30"));
  ClickItem(bar->m_hWnd, IDC_VIDEO_PROGRESS_PLAY);
  test::RunUntilIdle();
  Seconds(1);
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:04/00:01:30"));
  EXPECT_EQ(CountCalls("zvlive_media_file_play_pause"), 2u);

  // No duration: nothing moves; asked again on the next start.
  dlg->ResetPlayProgress(true, zero.c_str());
  LetDurationThreadsAnswer(bar, 3);
  Seconds(2);
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:00/00:00:00"));
  EXPECT_EQ(bar->GetSlider()->GetPos(), 0);
  ctl::ClearJournal();
  dlg->ResetPlayProgress(true, zero.c_str());
  LetDurationThreadsAnswer(bar, 4);
  EXPECT_EQ(CountCalls("zvlive_get_playing_file_duration"), 1u);

  // Stopped: idle text.
  dlg->ResetPlayProgress(false, "");
  EXPECT_EQ(bar->GetTimeText().GetString(), std::wstring(L"00:00:00/00:00:00"));
  EXPECT_FALSE(bar->IsPlaying());

  // The volume popup opens just above its icon and goes with a press in the dialog.
  CWnd* icon = bar->GetVolumeIcon();
  CRect ir, pr;
  icon->GetWindowRect(&ir);
  bar->EnableWindow(TRUE);
  test::Click(icon->m_hWnd, POINT{4, 4});
  test::RunUntilIdle();
  ASSERT_TRUE(bar->GetVolumePopup()->m_hWnd);
  EXPECT_TRUE(bar->GetVolumePopup()->IsWindowVisible());
  bar->GetVolumePopup()->GetWindowRect(&pr);
  EXPECT_LE(pr.bottom, ir.top);
  EXPECT_LT(ir.top - pr.bottom, 20);
  test::Click(dlg->m_hWnd, POINT{20, 100});
  test::RunUntilIdle();
  EXPECT_FALSE(bar->GetVolumePopup()->IsWindowVisible());
}

}  // namespace
}  // namespace livetest
