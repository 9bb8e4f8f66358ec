// The room pushes to the running program, as a room would: through the
// stand-in service, published on the broker the program listens to.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

// Headless only: what is checked is the room's pushes, not the display.
class ProgramRunRoomPushes : public ProgramRun {};

// Waits until the program's log holds `text`; false when it never does.
bool Logged(AutomationClient& client, testsupport::TalvenorRun& run, const std::string& text) {
  return client.Until([&] { return run.LogText().find(text) != std::string::npos; }, kWaitMs, 50);
}

// A document the presenter uploads is converted by the service a few seconds
// later: the popup's "转换中..." goes, the program fetches the new
// document's pages and the list shows them, long before its own time-out.
TEST_F(ProgramRunRoomPushes, AnUploadedDocumentIsConvertedAndItsPagesFetched) {
  constexpr int kAddButton = 20002, kPopupText = 1055;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pdf = run_->documents() + "/第二课.pdf";
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));

  auto logged = [&](const std::string& text) { return Logged(client_, *run_, text); };
  EXPECT_TRUE(logged("TransformResult docid = demo-upload-1, result = 1"));
  EXPECT_TRUE(logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(logged("OnGetDocDetailsFinish"));
  EXPECT_TRUE(client_.Until(
      [&] {
        return !client_
                    .Find([](const Json::Value& w) {
                      return w["id"].asInt() == kPopupText && w["visible"].asBool();
                    })
                    .isObject();
      },
      kWaitMs));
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
  auto logged = [&](const std::string& text) { return Logged(client_, *run_, text); };
  // The room's assistants are known once its participant list is in: an
  // action pushed before it is refused as a stranger's would be.
  ASSERT_TRUE(logged("CallBackGetActorsList rows = 6"));
  ASSERT_TRUE(PushDocAction(DemoAssistant(), "open", localservice::kDemoDocId));
  EXPECT_TRUE(logged("RecvCustomDocMsg action = open"));
  EXPECT_TRUE(
      logged(std::string("StartSharingDocByAss m_currentDocId = ") + localservice::kDemoDocId));
  ASSERT_TRUE(PushDocAction(DemoAssistant(), "change", localservice::kDemoDocId, 2));
  EXPECT_TRUE(logged("RecvCustomDocMsg action = change"));
  Shot("e2e_pushes_2_assistant_turned.png");
  CloseAndEnd(frame);
}

}  // namespace
