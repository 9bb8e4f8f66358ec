// The classroom's chat in the running program: the room's earlier lines come
// after login under their header and the header's link brings the page
// before; the chat actions the room pushes through the broker (delete, mute,
// unmute, kick, let back) reach the message view and the participant list,
// and a viewer's are not taken.
#include <string>
#include <vector>

#include "program_run.h"

namespace e2e {
namespace {

constexpr const char* kHistoryPath = "/lb/message/getHisMessage";

class ProgramRunClassroomChat : public ProgramRun {
 protected:
  size_t LogSize() { return run_->LogText().size(); }
};

TEST_F(ProgramRunClassroomChat, HistoryStandsUnderItsHeaderAndTheLinkLoadsThePageBefore) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  // The newest page, oldest line first, under the header that offers more.
  ASSERT_TRUE(
      Logged("LoadHisMessageFirst label = 点击加载更多消息, lines = "
             "demo-history-line-4,demo-history-line-5,demo-history-line-6"));
  std::vector<Json::Value> asked = ServiceRequestsTo(kHistoryPath);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["fields"]["sl"].asString(), "");
  EXPECT_EQ(asked[0]["fields"]["limit"].asString(), "200");

  // One click on the header's link (its line at the top of the view; the
  // click goes down it until the page is asked for).
  Json::Value view = MessageView(kChatView, frame);
  ASSERT_TRUE(view.isObject());
  ASSERT_TRUE(client_.WaitLogged(view, "WM_PAINT", 0, kWaitMs));
  const int width = view["rect"][2].asInt() - view["rect"][0].asInt();
  for (int y = 6; y <= 60 && ServiceRequestsTo(kHistoryPath).size() < 2; y += 6) {
    ASSERT_TRUE(client_.Click(view, width / 2, y));
    client_.Until([&] { return ServiceRequestsTo(kHistoryPath).size() >= 2; }, 1500, 100);
  }
  asked = ServiceRequestsTo(kHistoryPath);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]["fields"]["sl"].asString(), "demo-history-2");
  // The page before goes above, and the header says that all is there.
  ASSERT_TRUE(
      Logged("LoadHisMessageFirst label = 已经全部加载, lines = "
             "demo-history-line-1,demo-history-line-2,demo-history-line-3"));
  Shot("e2e_13_chat_history.png");
  CloseAndEnd(frame);
}

TEST_F(ProgramRunClassroomChat, PushedChatActionsShowTheirEffect) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  const RoomMember assistant = DemoAssistant(), viewer = DemoViewer();
  // The history is in, and the participant list knows the assistant.
  ASSERT_TRUE(Logged("LoadHisMessageFirst label = 点击加载更多消息"));
  ASSERT_TRUE(Logged("CallBackGetActorsList rows = 6"));

  // A viewer's action is not taken.
  size_t mark = LogSize();
  ASSERT_TRUE(PushChatControl(viewer, "delete", "demo-history-line-5"));
  ASSERT_TRUE(Logged("OnCustomChatControl refused, sender = " + viewer.uid, mark));
  // The assistant's: the line goes; a line not shown changes nothing.
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "delete", "demo-history-line-5"));
  ASSERT_TRUE(Logged("DeleteMessage msgId = demo-history-line-5, removed = 1", mark));
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "delete", "no-such-line"));
  ASSERT_TRUE(Logged("DeleteMessage msgId = no-such-line, removed = 0", mark));
  // Mute and unmute set the viewer's row as the presenter's own mute does.
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "tmute", "", "demo-viewer-3", "张同学"));
  ASSERT_TRUE(Logged("UpdateActorMuteState uid = demo-viewer-3, muted = 1", mark));
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "untmute", "", "demo-viewer-3"));
  ASSERT_TRUE(Logged("UpdateActorMuteState uid = demo-viewer-3, muted = 0", mark));
  // A kick takes the row away, also from the next refreshes; after the
  // unkick the next refresh shows the viewer again.
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "kick", "", viewer.uid, viewer.name));
  ASSERT_TRUE(Logged("RemoveKickedActor uid = " + viewer.uid + ", removed = 1", mark));
  ASSERT_TRUE(Logged("CallBackGetActorsList rows = 5", mark));
  mark = LogSize();
  ASSERT_TRUE(PushChatControl(assistant, "unkick", "", viewer.uid));
  ASSERT_TRUE(Logged("AllowKickedActor uid = " + viewer.uid, mark));
  ASSERT_TRUE(Logged("CallBackGetActorsList rows = 6", mark));
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e
