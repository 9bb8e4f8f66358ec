// The file dialog: the folder and matching files it lists, a typed path
// taken with Enter, Escape, folders opened by name, the save prompts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "afxdlgs.h"
#include "temp_home.h"
#include "ui_fixture.h"
#include "winbase/codepage.h"
#include "winbase/process.h"

namespace {

// Gives each test a documents folder with five files, one of them starting with a dot, and a
// subfolder holding one video. DoModal blocks until the dialog ends, so the tests queue their
// reads and key presses with test::WhenIdle before calling it.
class FileDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    docs_ = home_.documents();
    std::filesystem::create_directories(docs_ + "/资料");
    for (const char* name : {"课件.pdf", "notes.txt", "Photo.PNG", "clip.mp4", ".hidden.mp4"})
      Touch(docs_ + "/" + name);
    Touch(docs_ + "/资料/第二讲.mp4");
  }
  static void Touch(const std::string& path) {
    if (FILE* f = fopen(path.c_str(), "w")) fputs("x", f), fclose(f);
  }
  // Reads a list box row by row, so the result keeps the order shown. LB_GETTEXT takes no buffer
  // size, so names must stay under 256 characters. A negative count, LB_ERR, gives an empty
  // vector.
  static std::vector<std::wstring> Items(HWND dlg, int id) {
    HWND list = GetDlgItem(dlg, id);
    std::vector<std::wstring> out;
    int n = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t buf[256] = {};
      SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(buf));
      out.push_back(buf);
    }
    return out;
  }
  // Typed keys go to the focused window, hence the SetFocus first; the old text is cleared so that
  // only `text` is left. The closing Enter may end the dialog, so a hook should read what it needs
  // before calling this.
  static void TypeInto(HWND dlg, const std::wstring& text) {
    SetFocus(GetDlgItem(dlg, 1104));
    SetWindowTextW(GetDlgItem(dlg, 1104), L"");
    test::Type(text);
    test::Key(VK_RETURN);
  }
  std::wstring Docs() const { return winbase::Utf8ToWide(docs_); }
  // Constructed with the fixture, before SetUp asks it for the documents folder. The test
  // framework builds a new fixture for each test, so files made or removed by one do not reach the
  // next.
  testsupport::TempHome home_;
  std::string docs_;
};

// Control ids of the dialog's two lists. The tests also use 1100 for the label with the current
// folder, 1101 for the button that goes up, and 1104 for the name field.
constexpr int kFolders = 1102, kFiles = 1103;

TEST_F(FileDialogTest, ListsDocumentsThroughTheFilterAndTakesATypedPathWithEnter) {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT,
                  L"视频 (*.mp4)|*.mp4||");
  dlg.m_ofn.lpstrTitle = L"打开文件";
  std::vector<std::wstring> folders, files;
  wchar_t caption[64] = {};
  test::WhenIdle([&] {
    folders = Items(dlg.m_hWnd, kFolders);
    files = Items(dlg.m_hWnd, kFiles);
    GetWindowTextW(dlg.m_hWnd, caption, 64);
    // An unset and an empty variable both fall back to a folder beside the program's own.
    const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
    std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(test::Snapshot(dlg.m_hWnd).SavePng(out + "/file_dialog.png"));
    // This has to come last: Enter on a complete path ends the dialog, and the lists, caption and
    // picture can be read only while it is open.
    TypeInto(dlg.m_hWnd, Docs() + L"/clip.mp4");
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_STREQ(caption, L"打开文件");
  EXPECT_EQ(folders, std::vector<std::wstring>{L"资料"});
  EXPECT_EQ(files, std::vector<std::wstring>{L"clip.mp4"});  // the hidden one is left out
  EXPECT_STREQ(dlg.GetPathName(), (Docs() + L"/clip.mp4").c_str());
  EXPECT_STREQ(dlg.GetFileName(), L"clip.mp4");
  EXPECT_STREQ(dlg.GetFileExt(), L"mp4");
}

TEST_F(FileDialogTest, FiltersMatchWithoutRegardToCaseAndEscapeCancels) {
  struct Case {
    const wchar_t* filter;
    std::vector<std::wstring> files;
  };
  // The expected lists also fix the sorting: Photo.PNG comes after notes.txt, where plain
  // character order would put the capital P first. The first filter has spaces after its
  // semicolons, which must not spoil the match, and a null filter lists the same files as *.*.
  const Case cases[] = {
      {L"图片 (*.jpeg; *.jpg; *.png) |*.jpeg; *.jpg; *.png||", {L"Photo.PNG"}},
      {L"Files(*.pdf;*.docx;*.doc;*.ppt;*.pptx;*.png;*.jpg;*.jpeg)|*.pdf;*.docx;*.doc;*.ppt;*.pptx;"
       L"*.png;*.jpg;*.jpeg||",
       {L"Photo.PNG", L"课件.pdf"}},
      {L"所有文件 (*.*)|*.*||", {L"clip.mp4", L"notes.txt", L"Photo.PNG", L"课件.pdf"}},
      {nullptr, {L"clip.mp4", L"notes.txt", L"Photo.PNG", L"课件.pdf"}},
  };
  for (const Case& c : cases) {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, c.filter);
    std::vector<std::wstring> files;
    test::WhenIdle([&] {
      files = Items(dlg.m_hWnd, kFiles);
      test::Key(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(files, c.files) << (c.filter ? winbase::WideToUtf8(c.filter) : "none");
    EXPECT_STREQ(dlg.GetPathName(), L"");
  }
}

TEST_F(FileDialogTest, StartsInTheHomeWithoutDocumentsAndInTheFolderOfAGivenName) {
  struct Case {
    bool removeDocuments;
    const wchar_t* name;
    std::string folder;
  };
  // The order matters: the second case deletes the documents folder, which the first still needs.
  const Case cases[] = {
      {false, L"资料/第二讲.mp4", docs_ + "/资料"},
      {true, nullptr, home_.path()},
  };
  for (const Case& c : cases) {
    if (c.removeDocuments) std::filesystem::remove_all(docs_);
    std::wstring name = c.name ? Docs() + L"/" + c.name : L"";
    CFileDialog dlg(TRUE, nullptr, c.name ? name.c_str() : nullptr, OFN_HIDEREADONLY, nullptr);
    wchar_t shown[512] = {}, typed[512] = {};
    test::WhenIdle([&] {
      GetWindowTextW(GetDlgItem(dlg.m_hWnd, 1100), shown, 512);
      GetWindowTextW(GetDlgItem(dlg.m_hWnd, 1104), typed, 512);
      test::Key(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // A path wider than its label keeps its end behind an ellipsis; how much
    // fits depends on where the test's home lies.
    std::string label = winbase::WideToUtf8(shown);
    const std::string ellipsis = "\u2026";
    // rfind with position 0 tests for a prefix only.
    if (label.rfind(ellipsis, 0) == 0) {
      label.erase(0, ellipsis.size());
      // Both strings are UTF-8 and are compared by bytes from the end: with a folder of 30 bytes
      // and 12 left in the label, the tail starts at byte 18. Were the label longer, the
      // subtraction would wrap and substr would throw.
      ASSERT_GE(c.folder.size(), label.size());
      EXPECT_EQ(c.folder.substr(c.folder.size() - label.size()), label);
    } else {
      EXPECT_EQ(label, c.folder);
    }
    // Only the last part of the given path lands in the name field; its folder shows in the label.
    EXPECT_STREQ(typed, c.name ? L"第二讲.mp4" : L"");
  }
}

// The four hooks form a sequence: each expects the state that the input of the one before it has
// left, so they must be queued in this order.
TEST_F(FileDialogTest, FoldersOpenByNameUpAndDoubleClickAndAFileIsTakenThere) {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"视频 (*.mp4)|*.mp4||");
  std::vector<std::wstring> inFolder, afterUp;
  test::WhenIdle([&] { TypeInto(dlg.m_hWnd, L"资料"); });
  test::WhenIdle([&] {
    inFolder = Items(dlg.m_hWnd, kFiles);
    test::Click(GetDlgItem(dlg.m_hWnd, 1101), {10, 10});  // up
  });
  test::WhenIdle([&] {
    afterUp = Items(dlg.m_hWnd, kFiles);
    // The point lies in the first row of the list, and 资料 is the only folder there.
    test::DoubleClick(test::ScreenPoint(GetDlgItem(dlg.m_hWnd, kFolders), {20, 8}));
  });
  test::WhenIdle([&] {
    test::DoubleClick(test::ScreenPoint(GetDlgItem(dlg.m_hWnd, kFiles), {20, 8}));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(inFolder, std::vector<std::wstring>{L"第二讲.mp4"});
  EXPECT_EQ(afterUp, std::vector<std::wstring>{L"clip.mp4"});
  EXPECT_STREQ(dlg.GetPathName(), (Docs() + L"/资料/第二讲.mp4").c_str());

  CFileDialog typed(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, nullptr);
  // The relative path is resolved against the documents folder, and the `资料/..` pair is gone from
  // the path returned.
  test::WhenIdle([&] { TypeInto(typed.m_hWnd, L"资料/../notes.txt"); });
  ASSERT_EQ(typed.DoModal(), IDOK);
  EXPECT_STREQ(typed.GetPathName(), (Docs() + L"/notes.txt").c_str());
  EXPECT_STREQ(typed.GetFileExt(), L"txt");
}

// A backslash is a character of a file's name here: typed or picked, the
// file of that very name is taken, not the one its dots would lead to.
TEST_F(FileDialogTest, ABackslashIsPartOfTheName) {
  // SetUp has made a real notes.txt in the same folder, so a dialog that took the backslashes for
  // separators would find a file and return the wrong path.
  const std::string odd = "q\\..\\notes.txt";
  Touch(docs_ + "/" + odd);
  const std::wstring wide = winbase::Utf8ToWide(odd);
  CFileDialog typed(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, nullptr);
  test::WhenIdle([&] { TypeInto(typed.m_hWnd, wide); });
  ASSERT_EQ(typed.DoModal(), IDOK);
  EXPECT_STREQ(typed.GetPathName(), (Docs() + L"/" + wide).c_str());
  EXPECT_STREQ(typed.GetFileName(), wide.c_str());

  CFileDialog picked(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"文本 (*.txt)|*.txt||");
  std::vector<std::wstring> files;
  test::WhenIdle([&] {
    files = Items(picked.m_hWnd, kFiles);
    HWND list = GetDlgItem(picked.m_hWnd, kFiles);
    // One and a half row heights down is the middle of the second row: with a height of 16, y is
    // 24, inside 16 to 31.
    const int row = int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    test::DoubleClick(test::ScreenPoint(list, {20, row + row / 2}));  // the second file
  });
  ASSERT_EQ(picked.DoModal(), IDOK);
  ASSERT_EQ(files, (std::vector<std::wstring>{L"notes.txt", wide}));
  EXPECT_STREQ(picked.GetPathName(), (Docs() + L"/" + wide).c_str());
}

// While the dialog is open its owner is disabled: the owner, or a window
// inside it, asking for the keyboard (as a view behind the dialog does when
// its content changes) gets nothing, and the path typed next still goes into
// the dialog's name field and is taken with Enter.
TEST_F(FileDialogTest, TheDisabledOwnerCannotTakeTheKeyboardFromIt) {
  WindowSpec s;
  s.rect = {0, 0, 400, 300};
  s.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND owner = Make(s);
  HWND view = Child(owner, {0, 0, 200, 200});
  HWND inner = Child(view, {0, 0, 50, 50});
  // The two inner windows are not disabled themselves, so refusing them means looking at the
  // windows that hold them.
  for (HWND asking : {owner, view, inner}) {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, nullptr, CWnd::FromHandle(owner));
    // Starts as a value other than null, so that the check below cannot pass unless SetFocus
    // really returned null.
    HWND taken = reinterpret_cast<HWND>(1);
    int focus = 0;
    test::WhenIdle([&] {
      taken = SetFocus(asking);
      focus = GetDlgCtrlID(GetFocus());
      // TypeInto is avoided here because it sets the focus itself and would hide a focus that had
      // been lost.
      test::Type(Docs() + L"/notes.txt");
      test::Key(VK_RETURN);
      // Should the keys have gone astray, the dialog is still open once they
      // are handled: ended then rather than waiting for ever.
      test::WhenIdle([d = dlg.m_hWnd] {
        // After a success the dialog is already gone, which IsWindow catches. Otherwise IDCANCEL
        // makes the check on DoModal fail instead of hanging.
        if (IsWindow(d)) EndDialog(d, IDCANCEL);
      });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK) << asking;
    EXPECT_EQ(taken, nullptr) << asking;
    EXPECT_EQ(focus, 1104) << asking;
    EXPECT_STREQ(dlg.GetPathName(), (Docs() + L"/notes.txt").c_str()) << asking;
  }
}

TEST_F(FileDialogTest, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  struct Case {
    const wchar_t* typed;
    UINT answer;  // to the replace prompt; 0: none expected
    INT_PTR result;
    const wchar_t* path;
  };
  // "new" becomes new.txt, which does not exist, so no prompt comes. "notes" becomes notes.txt,
  // made by SetUp, so the prompt appears.
  const Case cases[] = {
      {L"new", 0, IDOK, L"/new.txt"},
      {L"notes", 'Y', IDOK, L"/notes.txt"},
      {L"notes", 'N', IDCANCEL, L""},
  };
  for (const Case& c : cases) {
    CFileDialog dlg(FALSE, L"txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    L"文本 (*.txt)|*.txt||");
    test::WhenIdle([&] { TypeInto(dlg.m_hWnd, c.typed); });
    // Enter takes the default "Yes"; Tab first moves to "No".
    if (c.answer)
      test::WhenIdle([&] {
        if (c.answer == 'N') test::Key(VK_TAB);
        test::Key(VK_RETURN);
      });
    // Answering "No" goes back to the open dialog, which then needs an Escape of its own to end.
    if (c.result == IDCANCEL) test::WhenIdle([] { test::Key(VK_ESCAPE); });
    EXPECT_EQ(dlg.DoModal(), c.result) << winbase::WideToUtf8(c.typed);
    std::wstring want = *c.path ? Docs() + c.path : L"";
    EXPECT_STREQ(dlg.GetPathName(), want.c_str());
    // A prompt that failed to appear would leave its hook waiting, to fire in the next case's
    // dialog.
    EXPECT_EQ(test::PendingIdleHooks(), 0u);
  }
}

}  // namespace
