// The room pushes to the running program, as a room would: through the
// stand-in service, published on the broker the program listens to.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

// Headless only: what is checked is the room's pushes, not the display.
class ProgramRunRoomPushes : public ProgramRun {};

// A document the presenter uploads is converted by the service a few seconds
// later: the popup's "转换中..." goes, the program fetches the new
// document's pages and the list shows them, long before its own time-out.
TEST_F(ProgramRunRoomPushes, AnUploadedDocumentIsConvertedAndItsPagesFetched) {
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogInAndUpload("第二课.pdf", &frame));
  EXPECT_TRUE(Logged("TransformResult docid = demo-upload-1, result = 1"));
  EXPECT_TRUE(Logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(Logged("OnGetDocDetailsFinish"));
  EXPECT_TRUE(UploadPopupGone());
  // The service was asked for the new document's pages.
  bool details = false;
  for (const Json::Value& r : ServiceRequestsTo("/lb/file/details/get"))
    details = details || r["fields"]["docid"] == "demo-upload-1";
  EXPECT_TRUE(details);
  Shot("e2e_pushes_1_converted.png");
  CloseAndEnd(frame);
}

// The assistant opens the room's document and turns it to page 2 from their
// side: each action, published by the stand-in, reaches the program's
// document view, which shares the document and follows the turn.
TEST_F(ProgramRunRoomPushes, TheAssistantsPushedDocumentActionsReachTheDocumentView) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
    // The room's assistants are known once its participant list is in: an
  // action pushed before it is refused as a stranger's would be.
  ASSERT_TRUE(Logged("CallBackGetActorsList rows = 6"));
  ASSERT_TRUE(PushDocAction(DemoAssistant(), "open", localservice::kDemoDocId));
  EXPECT_TRUE(Logged("RecvCustomDocMsg action = open"));
  EXPECT_TRUE(
      Logged(std::string("StartSharingDocByAss m_currentDocId = ") + localservice::kDemoDocId));
  ASSERT_TRUE(PushDocAction(DemoAssistant(), "change", localservice::kDemoDocId, 2));
  EXPECT_TRUE(Logged("RecvCustomDocMsg action = change"));
  Shot("e2e_pushes_2_assistant_turned.png");
  CloseAndEnd(frame);
}

}  // namespace
