// What the room's pushes carry while the long push is away is fetched again
// from the service once it is back: a push sent during the gap is lost with
// the broker that held it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace e2e {
namespace {

class ProgramRunPushGap : public ProgramRun {};

// The broker is away while a document is uploaded and converted: the
// conversion's "finish" goes nowhere. Once the pushes flow again the
// program asks the service, which has the document's pages by then, and
// "转换中..." ends at once instead of at the conversion's three minutes.
TEST_F(ProgramRunPushGap, AConversionThatEndedDuringAGapEndsWhenThePushIsBack) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pdf = run_->documents() + "/gap.pdf";
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());

  const pid_t broker = ChildNamed("mosquitto");
  ASSERT_GT(broker, 0);
  ASSERT_EQ(kill(broker, SIGKILL), 0);
  broker_.Stop();
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));
  ASSERT_TRUE(WaitFor([](const Json::Value& w) {
                return w["id"].asInt() == kPopupText && w["title"] == "转换中...";
              }).isObject());
  // The stand-in converts in three seconds and gives up a push its broker
  // does not take within five.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  Shot("e2e_gap_converting.png", false);
  const size_t mark = run_->LogText().size();
  ASSERT_TRUE(broker_.Start());
  ASSERT_TRUE(Logged("RefetchAfterPushGap", mark));
  ASSERT_TRUE(UploadPopupGone());
  EXPECT_TRUE(Logged("OnTransformDocSuccess docid = demo-upload-1", mark));
  EXPECT_TRUE(Logged("OnGetDocDetailsFinish m_currentDocId = demo-upload-1", mark));
  // The document's row took the details, and the list takes another file.
  EXPECT_TRUE(ListTakesAnotherFile(add));
  Shot("e2e_gap_converted.png", false);
  CloseAndEnd(frame);
}

// Broadcasting on page 1 of the demo document, which shows the purple line
// stored for it before: the broker goes away, and meanwhile a second line
// is stored for the page (its push lost with the broker). Once the pushes
// flow again the program asks for the page's marks: the new line shows, the
// one it held is not taken twice.
TEST_F(ProgramRunPushGap, AMarkStoredForTheShownPageDuringAGapShowsWhenThePushIsBack) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::Value before(Json::arrayValue);
  before.append(LineMark("before-gap", 100, 470, 700, 470, "#8e44ad", 24));
  Json::UInt64 frame = 0;
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(BroadcastOnDemoDocument(1, before, &frame, &doc));
  auto purpleAt = [&](int x, int y) {
    return NearColour(ColourAt("e2e_gap_marks_screen.png", doc.X(x), doc.Y(y)), 142, 68, 173);
  };
  ASSERT_TRUE(client_.Until([&] { return purpleAt(200, 470); }, kWaitMs, 200));
  EXPECT_FALSE(purpleAt(600, 180));

  const size_t dropped = run_->LogText().size();
  const pid_t broker = ChildNamed("mosquitto");
  ASSERT_GT(broker, 0);
  ASSERT_EQ(kill(broker, SIGKILL), 0);
  broker_.Stop();
  ASSERT_TRUE(Logged("ZephalLPSChangeStatus status = 2", dropped));
  Json::Value during(Json::arrayValue);
  during.append(LineMark("during-gap", 600, 100, 600, 260, "#8e44ad", 24));
  ASSERT_TRUE(StoreMarksAtStandIn(localservice::kDemoDocId, 1, during));
  const size_t mark = run_->LogText().size();
  ASSERT_TRUE(broker_.Start());
  ASSERT_TRUE(Logged("RefetchAfterPushGap", mark));
  EXPECT_TRUE(client_.Until([&] { return purpleAt(600, 180); }, kWaitMs, 200));
  EXPECT_TRUE(purpleAt(200, 470));
  EXPECT_TRUE(Logged("OnGetSharingDocMarks after a gap: page 1, 1 new", mark));
  Shot("e2e_gap_marks.png", false);

  ASSERT_NO_FATAL_FAILURE(StopBroadcast(frame));
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e
