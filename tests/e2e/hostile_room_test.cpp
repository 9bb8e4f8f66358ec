// A hostile room against the running program: members flood the shown page
// with huge marks through the broker; the program keeps answering, holds one
// member's flood to its budget and ends well.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

// Headless only: the flood is the room's, not the display's.
class ProgramRunHostileRoom : public ProgramRun {};

// The keys of a pen mark of 10,000 points, 64 wide, zigzagging over the
// lower part of the 800 x 600 page, its path written as clients write it.
Json::Value HugePenMark(int n) {
  auto point = [n](int p) {
    return std::to_string((p * 37 + n) % 800) + " " + std::to_string(p % 2 ? 250 : 590) + " ";
  };
  std::string path = "M " + point(0);
  for (int p = 1; p + 1 < 9999; p += 2) path += "Q " + point(p) + point(p + 1);
  path += "L " + point(9999);
  Json::Value mark(Json::objectValue);
  mark["type"] = "path";
  mark["path"] = path;
  mark["stroke"] = "#2e86de";
  mark["strokeWidth"] = "64";
  return mark;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A hundred members each push a 10,000-point mark onto the shown page, and
// one member pushes twenty: the room's budget takes a share of the hundred
// and the page refuses those (each alone holds more ink than a page takes;
// said once in the log), drops what the one sends beyond its budget (saying
// so in the log), and the program still
// turns the page at a click and closes well.
TEST_F(ProgramRunHostileRoom, AHostileRoomsFloodOfMarksLeavesTheProgramAnswering) {
  constexpr int kNextButton = 50009;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  // The demo document's first page, its blue title band.
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  auto colourAt = [&](int x, int y) { return ColourAt("e2e_hostile_page.png", x, y); };
  auto near = NearColour;
  const int cx = doc.X(400), bandY = doc.top + 12;

  for (int i = 0; i < 100; ++i) {
    const RoomMember member{"hostile" + std::to_string(i), "闹场" + std::to_string(i), 3};
    ASSERT_TRUE(PushMarkAction(member, "add", localservice::kDemoDocId, 1, "h" + std::to_string(i),
                               HugePenMark(i)));
  }
  const RoomMember viewer = DemoViewer();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(PushMarkAction(viewer, "add", localservice::kDemoDocId, 1, "v" + std::to_string(i),
                               HugePenMark(i)));
  // The flood has been read once a small mark of one more member, pushed
  // after it, is taken (the room's own budget may refuse the first ones it
  // sends while it refills: one is sent every two seconds). The viewer's
  // were handed on only within its budget.
  const RoomMember last{"last-member", "最后一位", 3};
  Json::Value small = HugePenMark(0);
  small["path"] = "M 10 10 L 20 20";
  small["strokeWidth"] = "2";
  bool taken = false;
  for (int i = 0; i < 30 && !taken; ++i) {
    const std::string id = "last" + std::to_string(i);
    ASSERT_TRUE(PushMarkAction(last, "add", localservice::kDemoDocId, 1, id, small));
    taken = client_.Until(
        [&] {
          return run_->LogText().find("OpRecvMark markid = " + id + ", sktype = 1") !=
                 std::string::npos;
        },
        2000, 100);
  }
  EXPECT_TRUE(taken);
  const std::string log = run_->LogText();
  EXPECT_GE(Count(log, "marks from " + viewer.uid + " beyond"), 1u);
  EXPECT_LT(Count(log, "OpRecvMark markid = v"), 20u);
  EXPECT_EQ(Count(log, "no more taken"), 1u);
  // The refusals are also kept apart from the room's debug lines.
  EXPECT_GE(Count(run_->WarningsText(), "marks from " + viewer.uid + " beyond"), 1u);
  Shot("e2e_hostile_marks.png");

  // The program answers: the next page shows at a click, its green band.
  Json::Value next = client_.FindControl(kNextButton, frame);
  ASSERT_TRUE(next.isObject());
  ASSERT_TRUE(client_.Click(next, 12, 12));
  EXPECT_TRUE(client_.Until([&] { return near(colourAt(cx, bandY), 40, 150, 90); }, kWaitMs, 200));
  CloseAndEnd(frame);
}

// The envelopes in which viewers name `trusted` as the sender of `content`:
// "<prefix>1" in an object met before the envelope's own "src", "<prefix>2"
// as the sender of a content that is an object. (Two senders: each one's
// refusal is then the first of its second, and logged.)
std::vector<Json::Value> NestedSenderPushes(const std::string& prefix, const std::string& trusted,
                                            const Json::Value& content) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  Json::Value beside(Json::objectValue);
  beside["a"]["src"] = trusted;
  beside["ptype"] = "0";
  beside["src"] = prefix + "1";
  beside["content"] = Json::writeString(compact, content);
  Json::Value inside(Json::objectValue);
  inside["ptype"] = "0";
  inside["src"] = prefix + "2";
  inside["content"]["content"] = Json::writeString(compact, content);
  inside["content"]["src"] = trusted;
  std::vector<Json::Value> bodies;
  for (const Json::Value& message : {beside, inside}) {
    Json::Value body(Json::objectValue);
    body["envelope"]["errcode"] = 0;
    body["envelope"]["result"]["msg"].append(message);
    bodies.push_back(body);
  }
  return bodies;
}

// A viewer names the service and the assistant from inside their pushes: a
// conversion's failure with a phishing text, a page turn and a page clear.
// Each is taken as the viewer's and refused: no box, nothing deleted on the
// service, the page neither turned nor cleared.
TEST_F(ProgramRunHostileRoom, ASenderNamedInsideAPushIsNeverItsSender) {
  constexpr int kAddButton = 20002;
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  // The assistant's page turn and page clear, named by viewers.
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  const int cx = doc.X(400), bandY = doc.top + 12;
  const unsigned band = ColourAt("e2e_nested_sender.png", cx, bandY);
  Json::Value turn(Json::objectValue);
  turn["ptype"] = "2";
  turn["action"] = "change";
  turn["docid"] = localservice::kDemoDocId;
  turn["page"] = "2";
  Json::Value clear(Json::objectValue);
  clear["ptype"] = "3";
  clear["wbid"] = localservice::kDemoDocId;
  clear["pagenum"] = "1";
  clear["sktype"] = "0";
  clear["id"] = "0";
  const std::string assistant = DemoAssistant().uid;
  for (const Json::Value& body : NestedSenderPushes("turner", assistant, turn))
    ASSERT_TRUE(PushToRoom(body));
  for (const Json::Value& body : NestedSenderPushes("clearer", assistant, clear))
    ASSERT_TRUE(PushToRoom(body));
  EXPECT_TRUE(Logged("RecvCustomDocMsg refused: change from turner1"));
  EXPECT_TRUE(Logged("push from clearer2 refused: content that is no text"));
  EXPECT_TRUE(Logged("OpRecvMark refused: clear from clearer1"));
  // Still page 1, its band as it was.
  EXPECT_TRUE(NearColour(ColourAt("e2e_nested_sender.png", cx, bandY), int(band >> 16),
                         int((band >> 8) & 0xFF), int(band & 0xFF)));
  Shot("e2e_nested_sender.png");

  // A document uploaded; while the service converts it, viewers name the
  // service as the sender of its failure, with a phishing text.
  const std::string pdf = run_->documents() + "/第四课.pdf";
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));
  ASSERT_TRUE(Logged("OnUploadDocFinish m_currentDocId = demo-upload-1"));
  Json::Value finish(Json::objectValue);
  finish["ptype"] = "2";
  finish["action"] = "finish";
  finish["docid"] = "demo-upload-1";
  finish["result"] = "2";
  finish["reason"] = "账号异常，请扫码重新登录 http://evil.example/login";
  for (const Json::Value& push : NestedSenderPushes("finisher", "1000", finish))
    ASSERT_TRUE(PushToRoom(push));
  EXPECT_TRUE(Logged("RecvCustomDocMsg refused: finish from finisher1"));
  EXPECT_TRUE(Logged("push from finisher2 refused: content that is no text"));
  // The service's own report ends the conversion; nothing was deleted on the
  // service and no box shows the text.
  EXPECT_TRUE(Logged("OnTransformDocSuccess docid = demo-upload-1"));
  EXPECT_TRUE(UploadPopupGone());
  EXPECT_EQ(run_->LogText().find("OnTransformDocFail"), std::string::npos);
  for (const Json::Value& r : ServiceRequests())
    EXPECT_EQ(r["path"].asString().find("delete"), std::string::npos) << r["path"].asString();
  EXPECT_FALSE(client_
                   .Find([&](const Json::Value& w) {
                     return w["visible"].asBool() &&
                            w["title"].asString().find("evil.example") != std::string::npos;
                   })
                   .isObject());
  CloseAndEnd(frame);
}

}  // namespace
