// The input box: what it sends for text and faces, its 255-character limit
// and its context menu; and its picture with a face in it.
#include <gtest/gtest.h>

#include <functional>

#include "QNSendRichEdit.h"
#include "chat_edit_fixture.h"

namespace {

using chattest::FacePath;

class SendEditTest : public chattest::ChatEditTest {
 protected:
  void SetUp() override {
    ChatEditTest::SetUp();
    ASSERT_NE(box_.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 90), nullptr);
    ::SendMessageW(box_.m_hWnd, WM_INITDIALOG, 0, 0);
    edit_ = box_.GetSendEdit();
    ASSERT_NE(edit_, nullptr);
    ::SetFocus(box_.m_hWnd);
    test::RunUntilIdle();
  }
  void TearDown() override {
    if (box_.m_hWnd) ::DestroyWindow(box_.m_hWnd);
    ChatEditTest::TearDown();
  }
  // Types into the box as the keyboard does.
  void TypeText(const std::wstring& text) {
    test::Type(text);
    test::RunUntilIdle();
  }
  // The menu's items by the template's margin and item height, in screen
  // coordinates from the menu's top left.
  static POINT ItemCenter(POINT origin, int index) {
    return POINT{origin.x + 75, origin.y + 5 + 30 * index + 15};
  }
  // Runs `inMenu` with the menu's top left once the menu shows. The press
  // that opens it passes idle moments of its own first (the rich edit
  // waits there to see whether a drag begins): until the menu is there,
  // the hook waits for the next one.
  static void WhenMenuShows(const std::function<void(POINT)>& inMenu) {
    test::WhenIdle([=] {
      HWND menu = ::FindWindowW(L"TalvenorDuiMenu", nullptr);
      if (!menu || !::IsWindowVisible(menu)) return WhenMenuShows(inMenu);
      RECT r{};
      ::GetWindowRect(menu, &r);
      inMenu(POINT{r.left, r.top});
    });
  }
  // Opens the context menu with a right click, then runs `inMenu` with the
  // menu's origin once it shows.
  void WithMenu(const std::function<void(POINT)>& inMenu) {
    RECT r = edit_->GetWindowRect();
    POINT at = test::ScreenPoint(box_.m_hWnd, POINT{r.left + 40, r.top + 20});
    WhenMenuShows(inMenu);
    test::Click(at, winui::MouseButton::Right);
    test::RunUntilIdle();
    // One click, one menu (it showed again once chosen, with nothing to
    // close it).
    EXPECT_EQ(::FindWindowW(L"TalvenorDuiMenu", nullptr), nullptr);
  }

  CQNSendRichEdit box_;
  SImRichEdit* edit_ = nullptr;
};

TEST_F(SendEditTest, TextAndFacesBecomeTheTextToSend) {
  TypeText(L"hi");
  box_.InsertFace(FacePath(12), 12);
  TypeText(L"!");
  EXPECT_EQ(box_.GetSendText(), L"hi~:b2~!");

  EXPECT_TRUE(test::Snapshot(box_.m_hWnd).SavePng(hosttest::OutputFolder() + "/chat_input_box.png"));

  const struct {
    int index;
    const wchar_t* code;
  } faces[] = {{0, L"~:a0~"}, {9, L"~:a9~"}, {10, L"~:b0~"}, {33, L"~:d3~"}, {39, L"~:d9~"},
               {-1, L""}, {40, L""}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.index);
    edit_->ClearContent();
    box_.InsertFace(FacePath(0), f.index);
    EXPECT_EQ(box_.GetSendText(), f.code);
  }

  // A picture that is not a face (pasted or dropped) adds nothing, whatever
  // index it carries.
  edit_->ClearContent();
  TypeText(L"a");
  edit_->InsertContent(L"<RichEditContent><para break=\"0\"><img path=\"" + FacePath(3) +
                           L"\" imgidx=\"0\"/></para></RichEditContent>",
                       -2);
  TypeText(L"b");
  EXPECT_EQ(box_.GetSendText(), L"ab");

  // The section end and markup characters come back as typed.
  edit_->ClearContent();
  TypeText(L"x]]>y<&\"");
  EXPECT_EQ(box_.GetSendText(), L"x]]>y<&\"");
}

TEST_F(SendEditTest, AFacePathWithMarkupCharactersGoesInEscaped) {
  const std::filesystem::path odd = std::filesystem::path(home_.path()) / "a&b\"c";
  std::filesystem::create_directories(odd);
  std::filesystem::copy_file(winbase::WideToUtf8(FacePath(5)), odd / "5.png");
  box_.InsertFace(winbase::Utf8ToWide((odd / "5.png").string()), 5);
  EXPECT_EQ(box_.GetSendText(), L"~:a5~");
  std::wstring saved = edit_->SaveContent(0, -1);
  EXPECT_NE(saved.find(L"a&amp;b&quot;c"), std::wstring::npos) << winbase::WideToUtf8(saved);
}

TEST_F(SendEditTest, InputPastTheLimitIsRefused) {
  TypeText(std::wstring(250, L'a'));
  TypeText(L"bbbbbbbbbb");
  EXPECT_EQ(box_.GetSendText(), std::wstring(250, L'a') + L"bbbbb");
}

TEST_F(SendEditTest, ContextMenuCopiesOnlyASelectionSelectsAllAndPastesPlainText) {
  TypeText(L"hello");
  // No selection: copy and cut in the disabled colour, paste and select all
  // in the text colour. Select all is chosen.
  int darkest[4] = {255, 255, 255, 255};
  WithMenu([&](POINT origin) {
    test::Image shot = test::SnapshotScreen();
    for (int i = 0; i < 4; ++i)
      for (int y = 5 + 30 * i; y < 35 + 30 * i; ++y)
        for (int x = 5; x < 145; ++x)
          darkest[i] =
              std::min(darkest[i], int(shot.Pixel(origin.x + x, origin.y + y) & 0xFF));
    test::Click(ItemCenter(origin, 3));
  });
  EXPECT_EQ(darkest[0], 0xC0);
  EXPECT_EQ(darkest[1], 0xC0);
  EXPECT_LT(darkest[2], 0x60);
  EXPECT_LT(darkest[3], 0x60);
  long start = -1, end = -1;
  edit_->GetSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);

  // With the selection, copy is enabled: copy, then paste at the end.
  WithMenu([](POINT o) { test::Click(ItemCenter(o, 0)); });
  edit_->SetSelection(5, 5);
  WithMenu([](POINT o) { test::Click(ItemCenter(o, 2)); });
  EXPECT_EQ(box_.GetSendText(), L"hellohello");

  // Cut takes the selection away.
  edit_->SetSelection(0, 5);
  WithMenu([](POINT o) { test::Click(ItemCenter(o, 1)); });
  EXPECT_EQ(box_.GetSendText(), L"hello");
}

TEST_F(SendEditTest, TheBoxTakesTheFocusForItsWindow) {
  HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
  ::SetFocus(other);
  box_.SetFocus();
  EXPECT_EQ(::GetFocus(), box_.GetHostHwnd());
  EXPECT_TRUE(edit_->HasFocus());
  ::DestroyWindow(other);
}

}  // namespace
