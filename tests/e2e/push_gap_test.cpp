// What the room's pushes carry while the long push is away is fetched again
// from the service once it is back: a push sent during the gap is lost with
// the broker that held it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace e2e
