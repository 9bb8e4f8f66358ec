// The demo document in the running program, as a teacher and the room use
// it: a text mark typed on the shown page (its keys never reach the page),
// and page clears pushed by the room's members through the stand-in (an
// assistant's taken, a viewer's refused).
#include <cstdlib>
#include <string>
#include <vector>

#include "program_run.h"
#include "recording_checks.h"

namespace {

using e2e::kWaitMs;

using e2e::kPenButton;
constexpr int kTextBox = 130007, kTextButton = 50005, kCurrentPage = 50010, kUsersTab = 91002,
              kActorCount = 100003;

class ProgramRunClassroomDocs : public e2e::ProgramRun {
 protected:
  // Logged in, the participant list loaded (the room's roles known) and the
  // demo document's page 1 shown in the page view, fitted.
  void OpenDemoDocument() {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(LogIn(&frame_));
    Json::Value tab = client_.FindControl(kUsersTab, frame_);
    ASSERT_TRUE(tab.isObject());
    ASSERT_TRUE(client_.Click(tab, 30, 30));
    ASSERT_TRUE(client_.WaitForControl(kActorCount, frame_, "在线人数: 6人", kWaitMs).isObject());
    DemoDocument doc;
    ASSERT_NO_FATAL_FAILURE(ProgramRun::OpenDemoDocument(frame_, &doc));
    page_ = doc.view, canvas_ = doc.canvas;
    cl_ = doc.left, ct_ = doc.top, cw_ = doc.width, ch_ = doc.height;
  }
  // The average colour at screen (x, y), 0xFFFFFFFF without a picture.
  unsigned ColourAt(int x, int y) { return ProgramRun::ColourAt("e2e_docs_screen.png", x, y); }
  static bool Near(unsigned c, int r, int g, int b) { return NearColour(c, r, g, b); }
  // A pen stroke across the white above the page's first line of text, once
  // the stand-in has it and the page shows it in red; its height on screen.
  int DrawPenStroke() {
    Json::Value pen = client_.FindControl(kPenButton, frame_);
    EXPECT_TRUE(pen.isObject());
    const int y = ch_ * 140 / 600;
    Json::Value drag(Json::objectValue);
    drag["hwnd"] = canvas_["hwnd"];
    for (int i = 0; i <= 8; ++i) {
      Json::Value p(Json::arrayValue);
      p.append(cw_ * (30 + 5 * i) / 100);
      p.append(y);
      drag["points"].append(p);
    }
    EXPECT_TRUE(client_.Click(pen, 12, 12));
    EXPECT_TRUE(client_.Cmd("drag", drag).ok);
    EXPECT_TRUE(client_.Until([&] { return Near(ColourAt(cl_ + cw_ / 2, ct_ + y), 251, 56, 56); },
                              kWaitMs, 200));
    return ct_ + y;
  }
  // The marks of page 1 of the demo document the stand-in received: "1"
  // adds, "3" deletes, "0" clears.
  std::vector<Json::Value> StrokesSent(const char* sktype) {
    std::vector<Json::Value> out;
    for (const Json::Value& r : ServiceRequestsTo("/lb/wb/stroke"))
      if (r["fields"]["sktype"].asString() == sktype) out.push_back(r);
    return out;
  }

  Json::UInt64 frame_ = 0;
  Json::Value page_, canvas_;
  int cl_ = 0, ct_ = 0, cw_ = 0, ch_ = 0;
};

// The text tool, a click on the page, "see" typed key by key and the caret
// moved with Left and Right: the box reads "see" and stays open after a click
// into it, the page stays on page 1 with its pen mark, and once committed (a
// click beside the page) the stand-in has the text mark and no clear.
TEST_F(ProgramRunClassroomDocs, TypingATextMarkKeepsThePageAndItsMarks) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument());
  const int strokeY = DrawPenStroke();
  Json::Value text = client_.FindControl(kTextButton, frame_);
  ASSERT_TRUE(text.isObject());
  ASSERT_TRUE(client_.Click(text, 12, 12));
  // One click on the page opens the box, also while the text tool's picker
  // is the active window.
  auto isBox = [&](const Json::Value& w) {
    return (w["id"].asInt() & 0xFFFF) == (kTextBox & 0xFFFF) && w["parent"] == canvas_["hwnd"];
  };
  ASSERT_TRUE(client_.Click(canvas_, cw_ / 4, ch_ * 300 / 600));
  Json::Value box = WaitFor(isBox);
  ASSERT_TRUE(box.isObject());
  for (const char* key : {"s", "e", "e", "left", "right"}) ASSERT_TRUE(client_.Key(key));
  auto boxReads = [&](const std::string& typed) {
    return client_.Until(
        [&] {
          Json::Value now =
              client_.Find([&](const Json::Value& w) { return w["hwnd"] == box["hwnd"]; });
          return now.isObject() && now["visible"].asBool() && now["title"] == typed;
        },
        kWaitMs);
  };
  ASSERT_TRUE(boxReads("see"));
  // A click into the box places the caret there and leaves the box open; the
  // box has its button-up only when the button-down left it standing. By
  // then the keys before the click have been handled, and the page turns
  // they would have asked for too.
  const Json::UInt64 mark = client_.Mark();
  ASSERT_TRUE(client_.Click(box, 6, 6));
  ASSERT_TRUE(client_.WaitLogged(box, "WM_LBUTTONUP", mark, kWaitMs));
  EXPECT_TRUE(boxReads("see"));
  EXPECT_TRUE(client_.FindControl(kCurrentPage, frame_)["title"] == "1");
  // Still page 1, its pen mark still there.
  EXPECT_TRUE(Near(ColourAt(cl_ + cw_ / 2, ct_ + 12), 46, 98, 170));
  EXPECT_TRUE(Near(ColourAt(cl_ + cw_ / 2, strokeY), 251, 56, 56));
  Shot("e2e_13_text_mark_typing.png");

  // A click beside the page commits the box: the stand-in takes the text.
  const Json::Value& v = page_["rect"];
  ASSERT_TRUE(client_.Click(page_, 4, (v[3].asInt() - v[1].asInt()) / 2));
  EXPECT_TRUE(client_.Until(
      [&] {
        for (const Json::Value& r : StrokesSent("1"))
          if (r["fields"]["skdata"].asString().find("\"see\"") != std::string::npos) return true;
        return false;
      },
      kWaitMs, 200));
  EXPECT_TRUE(StrokesSent("0").empty());
  EXPECT_TRUE(Near(ColourAt(cl_ + cw_ / 2, strokeY), 251, 56, 56));
  CloseAndEnd(frame_);
}

// The room's assistant clears page 1 through the room: the page shows no
// mark any more. A viewer's clear before it is refused.
TEST_F(ProgramRunClassroomDocs, AnAssistantsPageClearIsTakenAViewersRefused) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument());
  const int strokeY = DrawPenStroke();
  const std::string docid = localservice::kDemoDocId;
  const e2e::RoomMember viewer = e2e::DemoViewer(), assistant = e2e::DemoAssistant();
  ASSERT_TRUE(PushMarkAction(viewer, "clear", docid, 1));
  EXPECT_TRUE(client_.Until(
      [&] {
        return run_->LogText().find("OpRecvMark refused: clear from " + viewer.uid) !=
               std::string::npos;
      },
      kWaitMs, 100));
  EXPECT_TRUE(Near(ColourAt(cl_ + cw_ / 2, strokeY), 251, 56, 56));

  ASSERT_TRUE(PushMarkAction(assistant, "clear", docid, 1));
  EXPECT_TRUE(client_.Until([&] { return !Near(ColourAt(cl_ + cw_ / 2, strokeY), 251, 56, 56); },
                            kWaitMs, 200));
  Shot("e2e_13b_assistant_clear.png");
  // A clear received is not sent back to the service.
  EXPECT_TRUE(StrokesSent("0").empty());
  CloseAndEnd(frame_);
}

}  // namespace
