// A page of chat history holds its lines to what a received line may be: a
// line of 2,000 characters or of thousands of line breaks is cut, the cut
// shown, before the view lays it out; so is a sender's name, and a line
// naming its sender by an id past the bound is left out.
#include <json/json.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "QNRichEdit.h"
#include "RoomBounds.h"
#include "RoomGate.h"
#include "TextServices.h"
#include "WndMessages.h"
#include "chat_view_fixture.h"
#include "winbase/codepage.h"
#include "winui/layer.h"

namespace {

using chatviewtest::ChatViewTest;

TEST_F(ChatViewTest, HistoryLinesAreHeldToAReceivedLinesBounds) {
  ASSERT_NO_FATAL_FAILURE(Start());
  roomgate::ForgetSenders();
  struct Line {
    const char* id;
    std::string text;
    std::string name = "Bob";
    std::string src = "u9";
  } lines[] = {
      {"long", std::string(2000, 'w')},
      {"breaks", std::string(5000, '\n')},
      {"faces",
       [] {
         std::string t;
         for (int i = 0; i < 1100; ++i) t += "~:a1~";
         return t;
       }()},
      {"short", "ok"},
      {"named", "ok", std::string(20000, 'n')},
      {"sender", "ok", "Bob", std::string(20000, 'u')},  // refused
  };
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  Json::Value reply;
  reply["hasmsg"] = 0;
  for (const Line& l : lines) {
    Json::Value e;
    e["id"] = l.id;
    e["mime"] = "text";
    e["src"] = l.src;
    e["text"] = l.text;
    e["time"] = "1700000100";
    Json::Value ext;
    ext["na"] = l.name;
    ext["role"] = "3";
    e["ext"] = Json::writeString(w, ext);
    reply["msg"].append(e);
  }
  std::string text = Json::writeString(w, reply);
  std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(text.data()); }).join();
  test::RunUntilIdle();

  const auto& page = view_.GetRichEidtMgr()->GetHistoryList();
  ASSERT_EQ(page.size(), 5u);  // the line naming a sender past the bound is left out
  const size_t units = size_t(PushLimit(PushKind::HistoryLine, PushField::Characters));
  const size_t breaks = size_t(PushLimit(PushKind::HistoryLine, PushField::LineBreaks));
  for (const auto& item : page) {
    const std::wstring& t = item.info.text;
    SCOPED_TRACE(std::string(item.info.msgId.begin(), item.info.msgId.end()));
    EXPECT_LE(t.size(), units);
    EXPECT_LE(size_t(std::count(t.begin(), t.end(), L'\n')), breaks);
    const bool named = item.info.msgId == L"named";
    if (named || item.info.msgId == L"short") {
      EXPECT_EQ(t, L"ok");
    } else {
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(t.back(), L'\u2026');
    }
    EXPECT_EQ(item.info.nickname,
              named ? std::wstring(254, L'n') + L'\u2026' : std::wstring(L"Bob"));
  }
  roomgate::ForgetSenders();
}

// A history reply of `count` lines "<prefix>1" (the oldest) to
// "<prefix><count>", each of `text`, from viewers, newest first.
std::string HeavyPage(const std::string& prefix, int count, const std::string& text) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  Json::Value reply;
  reply["hasmsg"] = 0;
  for (int i = count; i >= 1; --i) {
    Json::Value e;
    e["id"] = prefix + std::to_string(i);
    e["mime"] = "text";
    e["src"] = "v" + std::to_string(i % 7);
    e["text"] = text;
    e["time"] = "1700000100";
    e["ext"] = R"({"na":"Bob","role":"3"})";
    reply["msg"].append(e);
  }
  return Json::writeString(w, reply);
}

class HeavyHistoryTest : public ChatViewTest {
 protected:
  RichEditContent* Block(int i) { return MessageEdit()->GetContent(i); }
  // The lines' ids from the top, the header left out.
  std::vector<std::wstring> Ids() {
    std::vector<std::wstring> ids;
    for (int i = 0; i < Lines(); ++i)
      if (Block(i)->GetId() != CQNRichEdit::kHeaderId) ids.push_back(Block(i)->GetMsgId());
    return ids;
  }
  static std::vector<std::wstring> Expected(const std::string& prefix, int from, int to) {
    std::vector<std::wstring> ids;
    for (int i = from; i <= to; ++i) ids.push_back(winbase::Utf8ToWide(prefix + std::to_string(i)));
    return ids;
  }
  CQNRichEdit* Recv() { return view_.GetRichEidtMgr()->GetRecvEdit(); }
  void Load(std::string reply) {
    std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(reply.data()); }).join();
    test::RunUntilIdle();
  }
  // The page's first step only: the messages after it stay in the queue.
  void LoadFirstStep(std::string reply) {
    std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(reply.data()); }).join();
    MSG m;
    while (Recv()->OlderLinesWaiting() == 0 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      winui::PumpMessage(&m);
  }
};

// 40 face codes a line: 200 such lines are far more than one step's cost.
std::string Faces() {
  std::string t;
  for (int i = 0; i < 40; ++i) t += "~:a1~";
  return t;
}

// A page of heavy lines goes in a step at a time, oldest first, each step
// bounded by its cost and laying out only its own lines, the view kept at
// its bottom; a key typed meanwhile goes in before the next step, and the
// page ends whole and in order.
TEST_F(HeavyHistoryTest, AHeavyPageGoesInStepByStep) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  SImRichEdit* edit = MessageEdit();
  ASSERT_TRUE(edit);
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(edit->GetTextServices());
  view_.GetRichEidtMgr()->SetInputFocus();
  test::RunUntilIdle();
  // Each step seen as it begins: the lines shown then, the paragraphs laid
  // out so far, and at the second, the view as the first step left it. A
  // key typed as the second step begins is taken before the third.
  std::vector<size_t> shown;
  std::vector<int> laid{stats.layoutsBuilt};
  std::vector<std::wstring> firstIds;
  bool firstAtBottom = false;
  size_t waitingAfterFirst = 0;
  int linesAtKey = -1;
  const int observer = winui::AddMessageObserver(nullptr, [&](HWND h, UINT msg, WPARAM wp, LPARAM) {
    const HWND recv = Recv()->m_hWnd;
    if (h == recv && (msg == WM_CHAT_OLDER_LINES_STEP ||
                      (msg == WM_TIMER && wp == CQNRichEdit::kOlderLinesTimer))) {
      if (shown.empty()) {
        firstIds = Ids();
        firstAtBottom = edit->IsScrollAtBottom();
        waitingAfterFirst = Recv()->OlderLinesWaiting();
      }
      shown.push_back(Ids().size());
      laid.push_back(stats.layoutsBuilt);
      if (shown.size() == 2) test::Key('A');
    }
    if (msg == WM_KEYDOWN && linesAtKey < 0) linesAtKey = int(Ids().size());
  });
  Load(HeavyPage("h", 200, Faces()));
  for (int i = 0; Recv()->OlderLinesWaiting() > 0 && i < 100; ++i) test::Advance(10);
  winui::RemoveMessageObserver(observer);
  shown.push_back(Ids().size());
  laid.push_back(stats.layoutsBuilt);
  // The first step: the oldest lines, four paragraphs a line at most and
  // the header's.
  ASSERT_GE(shown.size(), 4u);
  const size_t perStep = shown[0];
  ASSERT_GT(perStep, 1u);
  ASSERT_LT(perStep, 100u);
  EXPECT_EQ(firstIds, Expected("h", 1, int(perStep)));
  EXPECT_TRUE(firstAtBottom);
  EXPECT_EQ(waitingAfterFirst, 200 - perStep);
  EXPECT_LE(laid[1] - laid[0], int(perStep) * 4 + 4);
  // The later ones: none more than the first, in order. Steps that found
  // nothing left (a step posted before a later one took the rest) are not
  // counted.
  size_t steps = 1;
  for (size_t k = 1; k < shown.size(); ++k) {
    if (shown[k] == shown[k - 1]) continue;
    ++steps;
    EXPECT_LE(shown[k] - shown[k - 1], perStep);
    EXPECT_LE(laid[k + 1] - laid[k], int(perStep) * 4 + 4);
  }
  EXPECT_EQ(steps, (200 + perStep - 1) / perStep);
  EXPECT_EQ(linesAtKey, int(shown[2]));
  EXPECT_LT(linesAtKey, 200);
  EXPECT_TRUE(edit->IsScrollAtBottom());
  EXPECT_EQ(Ids(), Expected("h", 1, 200));
  EXPECT_EQ(Block(0)->GetId(), CQNRichEdit::kHeaderId);
}

// Whatever else changes the lines while a page is going in puts the rest of
// the page in first, where it goes: a received line goes under it, a
// cleared view drops it (the lines stay remembered).
TEST_F(HeavyHistoryTest, ALineReceivedMeanwhilePutsTheRestOfThePageInFirst) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  ASSERT_TRUE(MessageEdit());
  LoadFirstStep(HeavyPage("h", 150, Faces()));
  ASSERT_GT(Recv()->OlderLinesWaiting(), 0u);
  ChatMsgInfo line;
  line.msgId = L"new";
  line.nickname = L"Ann";
  line.text = L"hello";
  line.role = 3;
  line.segments = {{ChatMsgSegment::kText, L"hello"}};
  Recv()->AddLines({line}, false);
  EXPECT_EQ(Recv()->OlderLinesWaiting(), 0u);
  std::vector<std::wstring> ids = Expected("h", 1, 150);
  ids.push_back(L"new");
  EXPECT_EQ(Ids(), ids);

  Recv()->ClearMessages();
  LoadFirstStep(HeavyPage("g", 200, Faces()));
  ASSERT_GT(Recv()->OlderLinesWaiting(), 0u);
  Recv()->ClearMessages();
  EXPECT_EQ(Recv()->OlderLinesWaiting(), 0u);
  test::Advance(5);
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Recv()->GetShownLines().size(), 351u);
}

}  // namespace
