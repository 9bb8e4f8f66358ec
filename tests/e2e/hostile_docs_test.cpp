// A hostile room member against the running program's documents: a viewer
// who knows an uploaded document's id reports its conversion as failed, with
// a text of their own; the program takes a conversion's result from the
// service alone. A viewer takes the presenter's mark id to delete the
// presenter's marks, and members flood the page with text marks of
// thousands of lines; the marks stay and the program answers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

// Headless only: what is checked is the room's pushes, not the display.
class ProgramRunHostileDocs : public ProgramRun {};

// The envelope of a pushed custom message of `from`, as the service's
// broker carries it, holding `content`.
Json::Value CustomPush(const RoomMember& from, const Json::Value& content) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  Json::Value message(Json::objectValue);
  message["ptype"] = "0";
  message["src"] = from.uid;
  message["role"] = std::to_string(from.role);
  message["content"] = Json::writeString(compact, content);
  Json::Value envelope(Json::objectValue);
  envelope["errcode"] = 0;
  envelope["result"]["msg"].append(message);
  return envelope;
}

// The presenter uploads a document; while the service converts it, a viewer
// pushes its "finish" as failed, with a phishing text for its reason. The
// program refuses it (logged): nothing is deleted on the service and no box
// shows the text. The service's own report then ends the conversion and the
// document is listed with its pages.
TEST_F(ProgramRunHostileDocs, AViewersConversionResultIsRefusedTheServicesTaken) {
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogInAndUpload("第三课.pdf", &frame));
  // The upload is taken; the document waits for its conversion.
  ASSERT_TRUE(Logged("OnUploadDocFinish m_currentDocId = demo-upload-1"));
  const RoomMember viewer = DemoViewer();
  const std::string phishing = "账号异常，请扫码重新登录 http://evil.example/login";
  Json::Value finish(Json::objectValue);
  finish["ptype"] = "2";
  finish["action"] = "finish";
  finish["docid"] = "demo-upload-1";
  finish["result"] = "2";
  finish["reason"] = phishing;
  Json::Value push(Json::objectValue);
  push["envelope"] = CustomPush(viewer, finish);
  ASSERT_TRUE(PushToRoom(push));
  EXPECT_TRUE(Logged("RecvCustomDocMsg refused: finish from " + viewer.uid));

  // The service's own report (the stand-in's, a few seconds after the
  // upload) is taken: the pages are fetched and the popup goes.
  EXPECT_TRUE(Logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(Logged("OnGetDocDetailsFinish"));
  EXPECT_TRUE(UploadPopupGone());
  const std::string log = run_->LogText();
  EXPECT_EQ(log.find("OnTransformDocFail"), std::string::npos);
  // Nothing deleted on the service, the new document's pages asked for.
  Json::Value requests = ServiceRequests();
  bool details = false;
  for (const Json::Value& r : requests) {
    EXPECT_EQ(r["path"].asString().find("delete"), std::string::npos) << r["path"].asString();
    details =
        details || (r["path"] == "/lb/file/details/get" && r["fields"]["docid"] == "demo-upload-1");
  }
  EXPECT_TRUE(details);
  // No box shows the viewer's text.
  EXPECT_FALSE(client_
                   .Find([&](const Json::Value& w) {
                     return w["visible"].asBool() &&
                            w["title"].asString().find("evil.example") != std::string::npos;
                   })
                   .isObject());
  Shot("e2e_hostile_docs_converted.png");
  CloseAndEnd(frame);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The presenter draws a red stroke on the demo document's page 1 and the
// assistant a green line. A viewer pushes marks under both their ids (each
// mark the presenter draws goes to the room with its id), then deletes the
// ids: both are refused (logged) and both marks still show. Then twenty
// members push text marks of "a" and a line break 5,119 times at font size
// 1, refused at the room's gate, and twenty more of the most the bounds let
// through: the page takes the few its ink allows (said once), and the
// program still turns the page at a click.
TEST_F(ProgramRunHostileDocs, AViewerTakesNoOnesMarksAndTextFloodsLeaveThePageAnswering) {
  constexpr int kPenButton = 50001, kNextButton = 50009, kUsersTab = 91002, kActorCount = 100003;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  // The participant list loaded: the room's assistant is known.
  Json::Value tab = client_.FindControl(kUsersTab, frame);
  ASSERT_TRUE(tab.isObject());
  ASSERT_TRUE(client_.Click(tab, 30, 30));
  ASSERT_TRUE(client_.WaitForControl(kActorCount, frame, "在线人数: 6人", kWaitMs).isObject());
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  auto colourAt = [&](int x, int y) { return ColourAt("e2e_hostile_doc_marks.png", x, y); };
  const std::string docid = localservice::kDemoDocId;

  // The presenter's stroke across the white above the first line of text.
  const int strokeY = doc.height * 140 / 600;
  Json::Value drag(Json::objectValue);
  drag["hwnd"] = doc.canvas["hwnd"];
  for (int i = 0; i <= 8; ++i) {
    Json::Value p(Json::arrayValue);
    p.append(doc.width * (30 + 5 * i) / 100);
    p.append(strokeY);
    drag["points"].append(p);
  }
  Json::Value pen = client_.FindControl(kPenButton, frame);
  ASSERT_TRUE(pen.isObject());
  ASSERT_TRUE(client_.Click(pen, 12, 12));
  ASSERT_TRUE(client_.Cmd("drag", drag).ok);
  const int redX = doc.left + doc.width / 2, redY = doc.top + strokeY;
  ASSERT_TRUE(
      client_.Until([&] { return NearColour(colourAt(redX, redY), 251, 56, 56); }, kWaitMs, 200));
  // Its id, as the room was sent it.
  std::string presenters;
  ASSERT_TRUE(client_.Until(
      [&] {
        for (const Json::Value& r : ServiceRequestsTo("/lb/wb/stroke"))
          if (r["fields"]["sktype"] == "1") presenters = r["fields"]["skid"].asString();
        return !presenters.empty();
      },
      kWaitMs, 200));

  // The assistant's green line lower down.
  const RoomMember assistant = DemoAssistant(), viewer = DemoViewer();
  auto line = [](int y, const char* colour) {
    Json::Value mark(Json::objectValue);
    mark["type"] = "line";
    mark["x1"] = "240", mark["x2"] = "560";
    mark["y1"] = mark["y2"] = std::to_string(y);
    mark["stroke"] = colour;
    mark["strokeWidth"] = "8";
    return mark;
  };
  ASSERT_TRUE(PushMarkAction(assistant, "add", docid, 1, "assistant-line", line(200, "#00c040")));
  const int greenX = doc.X(400), greenY = doc.Y(200);
  ASSERT_TRUE(client_.Until([&] { return NearColour(colourAt(greenX, greenY), 0, 192, 64); },
                            kWaitMs, 200));

  // The viewer's marks under both ids, then its deletes of them.
  for (const std::string& id : {presenters, std::string("assistant-line")})
    ASSERT_TRUE(PushMarkAction(viewer, "add", docid, 1, id, line(300, "#2040ff")));
  for (const std::string& id : {presenters, std::string("assistant-line")})
    ASSERT_TRUE(PushMarkAction(viewer, "delete", docid, 1, id));
  // Handled once the assistant's delete behind them is. A member's refusals
  // are logged once a second (the rest counted in its next line): its first
  // is.
  ASSERT_TRUE(PushMarkAction(assistant, "delete", docid, 1, "after-the-viewers"));
  EXPECT_TRUE(Logged("OpRecvMark markid = after-the-viewers, sktype = 3"));
  EXPECT_EQ(Count(run_->LogText(), "the id is another's"), 1u);
  EXPECT_TRUE(NearColour(colourAt(redX, redY), 251, 56, 56));
  EXPECT_TRUE(NearColour(colourAt(greenX, greenY), 0, 192, 64));
  EXPECT_FALSE(NearColour(colourAt(doc.X(400), doc.Y(300)), 32, 64, 255));
  Shot("e2e_hostile_doc_marks_kept.png");

  // Twenty members' text marks of 5,119 lines each at font size 1: the room's
  // gate refuses each; then twenty of the most the bounds let through, 135
  // lines (the last one empty) at 64 pixels: the page takes the few its ink
  // allows (said once).
  auto textMark = [](const std::string& text, int fontSize, int i) {
    Json::Value mark(Json::objectValue);
    mark["type"] = "text";
    mark["text"] = text;
    mark["fontSize"] = std::to_string(fontSize);
    mark["fontFamily"] = "Microsoft Yahei";
    mark["left"] = std::to_string(20 + i * 9);
    mark["top"] = "80";
    mark["fontWeight"] = "200";
    mark["height"] = "48";
    mark["stroke"] = "#2e86de";
    return mark;
  };
  auto lines = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "a\n";
    return text;
  };
  for (int i = 0; i < 20; ++i) {
    const RoomMember member{"flood" + std::to_string(i), "刷屏" + std::to_string(i), 3};
    ASSERT_TRUE(PushMarkAction(member, "add", docid, 1, "text" + std::to_string(i),
                               textMark(lines(5119), 1, i)));
  }
  EXPECT_TRUE(client_.Until([&] { return Count(run_->LogText(), "refused: text lines") == 20; },
                            kWaitMs, 200));
  EXPECT_EQ(run_->LogText().find("OpRecvMark markid = text"), std::string::npos);
  for (int i = 0; i < 20; ++i) {
    const RoomMember member{"bound" + std::to_string(i), "满额" + std::to_string(i), 3};
    ASSERT_TRUE(PushMarkAction(member, "add", docid, 1, "bound" + std::to_string(i),
                               textMark(lines(134), 64, i)));
  }
  EXPECT_TRUE(client_.Until(
      [&] {
        return run_->LogText().find("OpRecvMark markid = bound19, sktype = 1") != std::string::npos;
      },
      kWaitMs, 200));
  EXPECT_EQ(Count(run_->LogText(), "no more taken"), 1u);
  Shot("e2e_hostile_doc_text_flood.png");

  // The program answers: the next page shows at a click, its green band.
  Json::Value next = client_.FindControl(kNextButton, frame);
  ASSERT_TRUE(next.isObject());
  ASSERT_TRUE(client_.Click(next, 12, 12));
  EXPECT_TRUE(client_.Until(
      [&] { return NearColour(colourAt(doc.X(400), doc.top + 12), 40, 150, 90); }, kWaitMs, 200));
  CloseAndEnd(frame);
}

}  // namespace
