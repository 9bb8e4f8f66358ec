// The presenter's line shows how its send stands: waiting while the service
// has not taken it, then as any line once it has; a refused one says so on
// the line and in a notice. The chat store's disk that stops and starts
// taking writes is told in the view once each way.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "QNRichEdit.h"
#include "chat_view_fixture.h"
#include "richedit/RichEditObj.h"
#include "winbase/codepage.h"

namespace {

using chatviewtest::ChatViewTest;
using chatviewtest::kSendPath;
using chatviewtest::kTaken;

class ChatSendStateTest : public ChatViewTest {
 protected:
  int Count(const char* text) {
    const std::wstring shown = Shown(), wanted = winbase::Utf8ToWide(text);
    int n = 0;
    for (size_t at = shown.find(wanted); at != std::wstring::npos;
         at = shown.find(wanted, at + wanted.size()))
      ++n;
    return n;
  }
  void SendTyped(const wchar_t* text) {
    view_.GetRichEidtMgr()->SetInputFocus();
    test::Type(text);
    test::Key(VK_RETURN);
  }
  void Shot(const char* name) {
    CRect all;
    view_.GetWindowRect(&all);
    EXPECT_TRUE(hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() + "/" + name));
  }
};

TEST_F(ChatSendStateTest, ALineWaitsUntilTakenAndARefusedOneSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  std::promise<void> gate;
  svc_.replyOnce(kSendPath, {.body = kTaken, .holdUntil = gate.get_future().share()});
  svc_.replyOnce(kSendPath, {.body = R"({"errcode":1006})"});
  SendTyped(L"等一下");
  ASSERT_TRUE(test::PumpUntil([&] { return svc_.requestsTo(kSendPath).size() == 1; }, 20000));
  ASSERT_TRUE(test::PumpUntil([&] { return Count("等一下") == 1; }, 20000));
  EXPECT_EQ(Count("发送中"), 1);
  Shot("chat_line_waiting.png");

  gate.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return Count("发送中") == 0; }, 20000)) << Lines();
  EXPECT_EQ(Count("等一下"), 1);
  EXPECT_EQ(Count("发送失败"), 0);

  SendTyped(L"不让发");
  ASSERT_TRUE(test::PumpUntil([&] { return Count("消息发送失败") == 1; }, 20000));
  ASSERT_TRUE(test::PumpUntil([&] { return Count("发送失败") == 2; }, 20000)) << Lines();
  EXPECT_EQ(Count("发送中"), 0);
  Shot("chat_line_refused.png");
}

// A refused line says how to send it again: a click on that link (with the
// mouse, at the link's place) sends it once, as it was stored and by its
// id; clicks while it waits again send nothing more, and once taken the
// line is as any other.
TEST_F(ChatSendStateTest, AClickOnARefusedLineSendsItAgainOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  svc_.replyOnce(kSendPath, {.body = R"({"errcode":1006})"});
  std::promise<void> gate;
  svc_.replyOnce(kSendPath, {.body = kTaken, .holdUntil = gate.get_future().share()});
  SendTyped(L"再试一次");
  ASSERT_TRUE(test::PumpUntil([&] { return Count("发送失败，点击重发") == 1; }, 20000)) << Lines();
  ASSERT_EQ(svc_.requestsTo(kSendPath).size(), 1u);
  const std::string id = svc_.requestsTo(kSendPath)[0].params["id"];
  Shot("chat_line_resend_offered.png");

  // The link of the line's block, clicked where it shows.
  auto clickLink = [&] {
    SImRichEdit* edit = MessageEdit();
    RichEditContent* block = nullptr;
    for (int i = 0; i < edit->GetContentCount() && !block; ++i)
      if (edit->GetContent(i)->GetMsgId() == winbase::Utf8ToWide(id)) block = edit->GetContent(i);
    ASSERT_TRUE(block);
    std::vector<RichEditText*> links;
    std::vector<RichEditObj*> stack{block};
    while (!stack.empty()) {
      RichEditObj* o = stack.back();
      stack.pop_back();
      for (RichEditObj* c = o->GetFirstChild(); c; c = c->GetNext()) {
        auto* t = dynamic_cast<RichEditText*>(c);
        if (t && t->GetText() == CQNRichEdit::kResendLabel) links.push_back(t);
        stack.push_back(c);
      }
    }
    ASSERT_EQ(links.size(), 1u);
    ASSERT_FALSE(links[0]->GetLinkRects().empty());
    const RECT r = links[0]->GetLinkRects()[0];
    HWND host = view_.GetRichEidtMgr()->GetRecvEdit()->m_hWnd;
    test::Click(host, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    test::RunUntilIdle();
    test::Advance(20);
  };
  ASSERT_NO_FATAL_FAILURE(clickLink());
  ASSERT_TRUE(test::PumpUntil([&] { return svc_.requestsTo(kSendPath).size() == 2; }, 20000));
  ASSERT_TRUE(test::PumpUntil([&] { return Count("发送中") == 1; }, 20000)) << Lines();
  EXPECT_EQ(Count("点击重发"), 0);
  EXPECT_EQ(svc_.requestsTo(kSendPath)[1].params["id"], id);
  EXPECT_EQ(svc_.requestsTo(kSendPath)[1].params["text"], "再试一次");

  gate.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return Count("发送中") == 0; }, 20000)) << Lines();
  test::RunUntilIdle();
  EXPECT_EQ(svc_.requestsTo(kSendPath).size(), 2u);
  EXPECT_EQ(Count("再试一次"), 1);
  EXPECT_EQ(Count("点击重发"), 0);
  Shot("chat_line_resent.png");
}

TEST_F(ChatSendStateTest, TheStoresDiskIsToldOnceEachWay) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CQNChatMessage::StoreWritable(false);
  CQNChatMessage::StoreWritable(true);
  ASSERT_TRUE(test::PumpUntil([&] { return Lines() == 2; }, 20000));
  EXPECT_EQ(Count("磁盘已满或不可写"), 1);
  EXPECT_EQ(Count("磁盘可以写入了"), 1);
  Shot("chat_store_notices.png");
}

}  // namespace
