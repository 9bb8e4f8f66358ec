// Marks an earlier session left on a page of the room's document: the
// presenter, broadcasting, turns to that page and the program shows them, as
// the service stores them.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

class ProgramRunStoredMarks : public ProgramRun {};

// The stand-in holds two thick purple lines on page 2 of the demo document.
// While broadcasting, the presenter turns from page 1 to page 2: the turn's
// reply says the page holds marks, the program asks for them and page 2
// shows them over its green title band's page.
TEST_F(ProgramRunStoredMarks, APageTurnedToShowsTheMarksStoredForIt) {
  constexpr int kNextButton = 50009;
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::Value marks(Json::arrayValue);
  marks.append(LineMark("stored-1", 100, 470, 700, 470, "#8e44ad", 24));
  marks.append(LineMark("stored-2", 400, 300, 400, 560, "#8e44ad", 24));
  Json::UInt64 frame = 0;
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(BroadcastOnDemoDocument(2, marks, &frame, &doc));

  auto colourAt = [&](int x, int y) { return ColourAt("e2e_stored_marks_screen.png", x, y); };
  // Page 1 holds none of them.
  EXPECT_FALSE(NearColour(colourAt(doc.X(200), doc.Y(470)), 142, 68, 173));
  Json::Value next = client_.FindControl(kNextButton, frame);
  ASSERT_TRUE(next.isObject());
  ASSERT_TRUE(client_.Click(next, 12, 12));
  // Page 2's green band, then the stored lines over it.
  ASSERT_TRUE(client_.Until(
      [&] { return NearColour(colourAt(doc.X(400), doc.top + 12), 40, 150, 90); }, kWaitMs, 200));
  EXPECT_TRUE(client_.Until(
      [&] {
        return NearColour(colourAt(doc.X(200), doc.Y(470)), 142, 68, 173) &&
               NearColour(colourAt(doc.X(400), doc.Y(380)), 142, 68, 173);
      },
      kWaitMs, 200));
  Shot("e2e_stored_marks.png", false);
  bool asked = false;
  for (const Json::Value& r : ServiceRequestsTo("/lb/wb/snapshot"))
    asked = asked || (r["fields"]["docid"].asString() == localservice::kDemoDocId &&
                      r["fields"]["pagenum"].asString() == "2");
  EXPECT_TRUE(asked);
  EXPECT_NE(run_->LogText().find("OnGetSharingDocMarks m_currentDocPage = 2"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(StopBroadcast(frame));
  CloseAndEnd(frame);
}

}  // namespace
