// The media-file dialog, its playlist file and its playback bar: rows loaded
// and saved with what else the file holds, the add checks, deleting and
// clearing, the move to the next file when the engine ends one, the local
// preview, and the bar's count of seconds with the durations it learns; and
// a picture: source_media_dialog.png.
#include <chrono>
#include <filesystem>
#include <fstream>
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
// starts empty, and the next save writes a new file.
TEST(MediaFileListTest, FilesThatCannotBeAPlaylistArePutAside) {
  testsupport::TempHome home;
  const std::string path = home.path() + "/mediafilelst.xml";
  const std::wstring file = winbase::Utf8ToWide(path);
  std::string manyAttributes = "<list><filepath";
  for (int i = 0; i < 50000; ++i) manyAttributes += " a" + std::to_string(i) + "=\"\"";
  manyAttributes += ">/v/a.mp4</filepath></list>";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string big =
      "<list><filepath>/v/a.mp4</filepath><note>" + std::string(1 << 20, 'x') + "</note></list>";
  struct Case {
    const char* name;
    std::string text;
    const char* aside;
  };
  const Case cases[] = {
      {"nested a hundred thousand deep", deep, ".refused"},
      {"fifty thousand attributes", manyAttributes, ".refused.2"},
      {"over a megabyte", big, ".refused.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    std::vector<std::string> got;
    LoadMediaFileList(got, file);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ReadAll(path + c.aside), c.text);
    ASSERT_TRUE(SaveMediaFileList({"/v/new.mp4"}, file));
    LoadMediaFileList(got, file);
    EXPECT_EQ(got, std::vector<std::string>{"/v/new.mp4"});
  }
  // Within the bounds: four levels, attributes, comments and a declaration.
  WriteFile(path,
            "<?xml version=\"1.0\" ?><!-- <a><b><c><d><e> --><list v=\"1\"><filepath k=\">\">"
            "/v/a.mp4</filepath><g><h><i/></h></g></list>");
  std::vector<std::string> got;
  LoadMediaFileList(got, file);
  EXPECT_EQ(got, std::vector<std::string>{"/v/a.mp4"});
  EXPECT_TRUE(std::filesystem::exists(path));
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
