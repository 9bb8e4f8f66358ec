// A page of chat history holds its lines to what a received line may be: a
// line of 2,000 characters or of thousands of line breaks is cut, the cut
// shown, before the view lays it out.
#include <json/json.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "RoomBounds.h"
#include "RoomGate.h"
#include "chat_view_fixture.h"

namespace {

using chatviewtest::ChatViewTest;

TEST_F(ChatViewTest, HistoryLinesAreHeldToAReceivedLinesBounds) {
  ASSERT_NO_FATAL_FAILURE(Start());
  roomgate::ForgetSenders();
  struct Line {
    const char* id;
    std::string text;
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
  };
  Json::Value reply;
  reply["hasmsg"] = 0;
  for (const Line& l : lines) {
    Json::Value e;
    e["id"] = l.id;
    e["mime"] = "text";
    e["src"] = "u9";
    e["text"] = l.text;
    e["time"] = "1700000100";
    e["ext"] = R"({"na":"Bob","role":"3"})";
    reply["msg"].append(e);
  }
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  std::string text = Json::writeString(w, reply);
  std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(text.data()); }).join();
  test::RunUntilIdle();

  const auto& page = view_.GetRichEidtMgr()->GetHistoryList();
  ASSERT_EQ(page.size(), 4u);
  const size_t units = size_t(PushLimit(PushKind::HistoryLine, PushField::Characters));
  const size_t breaks = size_t(PushLimit(PushKind::HistoryLine, PushField::LineBreaks));
  for (const auto& item : page) {
    const std::wstring& t = item.info.text;
    SCOPED_TRACE(std::string(item.info.msgId.begin(), item.info.msgId.end()));
    EXPECT_LE(t.size(), units);
    EXPECT_LE(size_t(std::count(t.begin(), t.end(), L'\n')), breaks);
    if (item.info.msgId != L"short") {
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(t.back(), L'\u2026');
    } else {
      EXPECT_EQ(t, L"ok");
    }
  }
  roomgate::ForgetSenders();
}

}  // namespace
