// The shared page in the presenter's window: which keys and clicks of the
// client view act on it (none meant for a text field), and whose pushed page
// actions it takes (the assistants the participant list names, in the room
// the frame is in).
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../chatpanel/program_dui_app.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "MarkList.h"
#include "Ostrel.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocMarkView.h"
#include "QNDocViewMgr.h"
#include "QNRichEidtMgr.h"
#include "QNShareDocMgr.h"
#include "frame_fixture.h"
#include "winui/controls.h"

namespace {

char* Reply(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

class PageKeysTest : public hosttest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    dui_ = chatviewtest::MakeProgramDuiApp();  // the chat panel's edits
    MakeFrame();
    page_ = frame_->GetChildView()->GetDocContentView();
    marks_ = CQNWndMgr::GetInstance()->GetDocMarkView();
    ASSERT_TRUE(page_ && marks_);
  }
  void TearDown() override {
    SetRoomAssistantQuery(nullptr);
    CQNDocViewMgr::ReleaseInstance();
    CQNShareDocMgr::ReleaseInstance();
    FrameTest::TearDown();
    dui_.reset();
  }
  // Document "k1" of three 400 x 300 pages, page `page` shown in the page
  // view and the mark toolbar, one stored mark on it.
  CCanvasStatic* ShowDoc(int page) {
    auto* doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, "k1");
    doc->pageCount = 3;
    for (int p = 1; p <= 3; ++p) doc->pageWidths[p] = 400, doc->pageHeights[p] = 300;
    doc->currentPage = page;
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    EXPECT_TRUE(doccopy::PostDocId(page_, WM_DOC_SHOW_CONTENT, "k1"));
    EXPECT_TRUE(doccopy::PostDocId(marks_, WM_DOC_MARK_SHOW_DOC, "k1"));
    test::RunUntilIdle();
    CCanvasStatic* canvas = page_->GetCurrentCanvas();
    if (canvas)
      canvas->DrawMark({{"type", "line"},
                        {"id", "stored"},
                        {"x1", "10"},
                        {"y1", "10"},
                        {"x2", "90"},
                        {"y2", "10"}});
    return canvas;
  }
  // The page clears of "k1" the service received, once every mark sent so
  // far has arrived: a clear of another document, sent last, is awaited, and
  // at least `expected` (the requests run side by side).
  size_t ClearsSent(size_t expected = 0) {
    const std::string marker = "marker" + std::to_string(++markers_);
    SendMarkDrawInfo(marker.c_str(), 1, nullptr, kMarkClearPage);
    auto clears = [this](const std::string& docid) {
      size_t n = 0;
      for (const auto& r : svc_.requestsTo(testsupport::LbPath("wb/stroke"))) {
        auto id = r.params.find("docid"), type = r.params.find("sktype");
        n += id != r.params.end() && id->second == docid && type != r.params.end() &&
             type->second == "0";
      }
      return n;
    };
    EXPECT_TRUE(
        test::PumpUntil([&] { return clears(marker) == 1 && clears("k1") >= expected; }, 20000));
    return clears("k1");
  }
  // The text tool's box opened on the page by a click, with the focus; null
  // when it did not open so.
  CEdit* OpenTextMark(CCanvasStatic* canvas) {
    page_->SetToolType(kMarkText);
    test::Click(canvas->m_hWnd, {120, 40});
    test::RunUntilIdle();
    CEdit* box = canvas->TextBox();
    return box && ::GetFocus() == box->m_hWnd ? box : nullptr;
  }
  static std::wstring TextOf(CWnd* w) {
    CString text;
    w->GetWindowText(text);
    return text.GetString();
  }

  std::unique_ptr<dui::SApplication> dui_;
  CQNDocContentView* page_ = nullptr;
  CQNDocMarkView* marks_ = nullptr;
  int markers_ = 0;
};

// "see" typed into a text mark and the caret moved back: the box holds the
// text, the page keeps its marks and its place, nothing is cleared on the
// service. A click in the open box leaves it open; one outside the page
// commits it.
TEST_F(PageKeysTest, TypingInATextMarkLeavesThePageAlone) {
  CCanvasStatic* canvas = ShowDoc(2);
  ASSERT_NE(canvas, nullptr);
  CEdit* box = OpenTextMark(canvas);
  ASSERT_NE(box, nullptr);
  for (UINT key : {UINT('S'), UINT('E'), UINT('E'), UINT(VK_LEFT)}) test::Key(key);
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(box), L"see");
  DWORD from = 0, to = 0;
  box->SendMessage(EM_GETSEL, WPARAM(&from), LPARAM(&to));
  EXPECT_EQ(from, 2u);  // the caret went back one character
  EXPECT_EQ(canvas->MarkCount(), 1u);
  EXPECT_EQ(marks_->GetCurrentPage(), 2);
  EXPECT_EQ(page_->GetCurrentPage(), 2);

  test::Click(box->m_hWnd, {4, 4});
  test::RunUntilIdle();
  ASSERT_EQ(canvas->TextBox(), box);
  EXPECT_EQ(TextOf(box), L"see");
  EXPECT_EQ(canvas->MarkCount(), 1u);

  test::Click(page_->m_hWnd, {20, 200});  // beside the fitted page
  test::RunUntilIdle();
  EXPECT_EQ(canvas->TextBox(), nullptr);
  ASSERT_EQ(canvas->MarkCount(), 2u);
  EXPECT_EQ(canvas->Marks().GetMarks()[1]->markText, L"see");
  EXPECT_EQ(ClearsSent(), 0u);
}

// The page keys act only with the focus on no text field and neither Ctrl
// nor Alt held.
TEST_F(PageKeysTest, PageKeysOnlyOutsideTextFieldsAndWithoutCtrlOrAlt) {
  CCanvasStatic* canvas = ShowDoc(2);
  ASSERT_NE(canvas, nullptr);
  CEdit paneEdit;
  ASSERT_TRUE(paneEdit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 120, 34),
                              frame_->GetChildView()->GetTitleView(), 4242));
  CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView();
  ASSERT_NE(chat, nullptr);
  const HWND chatInput = chat->GetRichEidtMgr()->GetSendEditHwnd();
  ASSERT_NE(chatInput, nullptr);
  struct Case {
    const char* what;
    HWND focus;
    UINT key;
    unsigned mods;
    size_t marksLeft;
    int pageAfter;
  };
  const Case cases[] = {
      {"Ctrl+E on the page", page_->m_hWnd, 'E', test::kCtrl, 1, 2},
      {"Alt+E on the page", page_->m_hWnd, 'E', test::kAlt, 1, 2},
      {"Ctrl+Right on the page", page_->m_hWnd, VK_RIGHT, test::kCtrl, 1, 2},
      {"E in an edit of a pane", paneEdit.m_hWnd, 'E', test::kNone, 1, 2},
      {"Left in an edit of a pane", paneEdit.m_hWnd, VK_LEFT, test::kNone, 1, 2},
      {"E in the chat input", chatInput, 'E', test::kNone, 1, 2},
      {"Right on the page", page_->m_hWnd, VK_RIGHT, test::kNone, 1, 3},
      {"Left on the page", page_->m_hWnd, VK_LEFT, test::kNone, 1, 2},
      {"E on the page", page_->m_hWnd, 'E', test::kNone, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::SetFocus(c.focus);
    test::RunUntilIdle();
    ASSERT_EQ(::GetFocus(), c.focus);
    test::Key(c.key, c.mods);
    test::RunUntilIdle();
    EXPECT_EQ(canvas->MarkCount(), c.marksLeft);
    EXPECT_EQ(marks_->GetCurrentPage(), c.pageAfter);
  }
  EXPECT_EQ(ClearsSent(1), 1u);
  paneEdit.DestroyWindow();
}

// Ctrl+C, V and X belong to the text field that has the focus: a paste into
// the page's text box or an edit of a pane lands there, not in the chat
// input; with the focus on no text field they serve the chat input.
TEST_F(PageKeysTest, CopyPasteAndCutGoToTheFocusedField) {
  CCanvasStatic* canvas = ShowDoc(2);
  ASSERT_NE(canvas, nullptr);
  CQNRichEidtMgr* chat = CQNWndMgr::GetInstance()->GetChatView()->GetRichEidtMgr();
  CEdit paneEdit;
  ASSERT_TRUE(paneEdit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 120, 34),
                              frame_->GetChildView()->GetTitleView(), 4242));
  CEdit* box = OpenTextMark(canvas);
  ASSERT_NE(box, nullptr);

  winui::SetClipboardText(L"粘贴");
  test::Key('V', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(box), L"粘贴");
  EXPECT_EQ(chat->GetSendText(), L"");

  paneEdit.SetWindowText(L"pane words");
  paneEdit.SetFocus();
  paneEdit.SetSel(0, 4);
  test::Key('X', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(&paneEdit), L" words");
  std::wstring cut;
  EXPECT_TRUE(winui::GetClipboardText(&cut));
  EXPECT_EQ(cut, L"pane");
  EXPECT_EQ(chat->GetSendText(), L"");

  // The page itself takes no typing: the paste goes to the chat input.
  ::SetFocus(page_->m_hWnd);
  test::Key('V', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(chat->GetSendText(), L"pane");
  EXPECT_EQ(TextOf(&paneEdit), L" words");
  paneEdit.DestroyWindow();
}

// A clear of page 1 pushed by the room's assistant clears it in the frame;
// one pushed by a viewer is refused. After a change of room, only the new
// room's list makes anyone an assistant.
TEST_F(PageKeysTest, OnlyTheRoomsAssistantsClearThePageFromOutside) {
  CCanvasStatic* canvas = ShowDoc(1);
  ASSERT_NE(canvas, nullptr);
  auto roster = [](const char* assistant, const char* viewer) {
    CallBackGetResult(Reply(std::string("{\"memnum\":2,\"members\":[{\"uid\":\"") + viewer +
                            "\",\"name\":\"V\",\"isvirt\":\"0\"}],\"ass\":[{\"uid\":\"" +
                            assistant + "\",\"name\":\"A\",\"isvirt\":\"0\"}]}"),
                      0, REQUEST_GET_ACTORS_LIST, 0, 10);
    test::RunUntilIdle();
  };
  auto pushClear = [](const std::string& sender) {
    std::string text =
        "{\"src\":\"" + sender +
        "\",\"content\":\"{\\\"ptype\\\":\\\"3\\\",\\\"wbid\\\":\\\"k1\\\","
        "\\\"pagenum\\\":\\\"1\\\",\\\"sktype\\\":\\\"0\\\",\\\"id\\\":\\\"0\\\"}\"}";
    std::vector<char*> list{text.data()};
    std::thread([&] { ReceivedCustomUserMsg(&list); }).join();
    test::RunUntilIdle();
  };
  roster("a1", "v1");
  pushClear("v1");
  EXPECT_EQ(canvas->MarkCount(), 1u);
  pushClear("a1");
  EXPECT_EQ(canvas->MarkCount(), 0u);
  EXPECT_EQ(ClearsSent(), 0u);  // a clear received is not sent back

  // The broadcast stopped for a new room: the old room's assistant is none
  // there, the new room's list names its own.
  frame_->SendMessage(WM_STOP_WEBCAST, 0, 0);
  test::RunUntilIdle();
  EXPECT_FALSE(IsRoomAssistant("a1"));
  roster("a2", "a1");
  EXPECT_TRUE(IsRoomAssistant("a2"));
  EXPECT_FALSE(IsRoomAssistant("a1"));
}

}  // namespace
