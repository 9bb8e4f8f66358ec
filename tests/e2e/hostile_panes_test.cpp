// A hostile member against the panes of the running program: a viewer's
// line that calls itself the presenter's notice, in the history and live,
// is drawn as the viewer's plain line; one member's flood of document
// actions costs the program its budget alone, its refusals leave its first
// in the warnings file, and the pushes of others sent during it all arrive.
#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "program_run.h"
#include "service_routes.h"
#include "stand_in_control.h"

namespace {

using namespace e2e;

// Headless only: what is tried is the room's, not the display's.
class ProgramRunHostilePanes : public ProgramRun {};

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The line of the log that holds `what` (empty when none).
std::string LineWith(const std::string& log, const std::string& what) {
  const size_t at = log.find(what);
  if (at == std::string::npos) return std::string();
  const size_t begin = log.rfind('\n', at) + 1, end = log.find('\n', at);
  return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The viewer's extension of the line that claims to be a notice.
const char kNoticeExt[] =
    R"({"na":"观众甲","uid":"demo-viewer-1","role":"3","text_type":"notice"})";
const char kPhish[] = "账号异常，请扫码重新登录 http://evil.example/login";

// A history page with the viewer's notice among its lines, and a live line
// of the viewer's with the same claim: both shown as the viewer's plain lines
// (no "通知：" label), our own notice in the page keeping its label.
TEST_F(ProgramRunHostilePanes, AViewersNoticeIsDrawnAsItsPlainLine) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  const long long now = static_cast<long long>(std::time(nullptr));
  Json::Value page(Json::objectValue);
  page["errcode"] = 0;
  page["result"]["hasmsg"] = 0;
  auto line = [&](const std::string& id, const std::string& src, const std::string& text,
                  const std::string& ext, long long time) {
    Json::Value l(Json::objectValue);
    l["id"] = id;
    l["time"] = std::to_string(time);
    l["mime"] = "text";
    l["text"] = text;
    l["src"] = src;
    l["ext"] = ext;
    page["result"]["msg"].append(l);
  };
  // Newest first, as the service sends them.
  line("history-viewer", localservice::kDemoViewerUid, kPhish, kNoticeExt, now - 60);
  line("history-own", localservice::DemoAccount().uid, "请大家准时上课",
       R"({"na":"老师","role":"1","text_type":"notice"})", now - 120);
  ASSERT_TRUE(testsupport::ReplyAtStandIn(service_->port(),
                                          testsupport::LbPath("message/getHisMessage"), page));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(
      Logged("LoadHisMessageFirst label = 已经全部加载, lines = history-own,history-viewer"));
  std::string log = run_->LogText();
  EXPECT_NE(LineWith(log, "nickname = 观众甲, msg = ").find("msgRole = 3"), std::string::npos);
  EXPECT_NE(LineWith(log, "nickname = 观众甲, msg = ").find("notice = 0"), std::string::npos)
      << LineWith(log, "nickname = 观众甲");
  EXPECT_NE(LineWith(log, "msgRole = 1, nickname = ").find("notice = 1"), std::string::npos)
      << LineWith(log, "msgRole = 1, nickname = ");

  // Live, the same claim on a line of the room's chat.
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 1000));
  const size_t from = run_->LogText().size();
  Json::Value m(Json::objectValue);
  m["ptype"] = "1";
  m["type"] = "GMG";
  m["id"] = "live-viewer-notice";
  m["srcname"] = localservice::kDemoViewerUid;
  m["group"] = localservice::DemoAccount().roomId;
  m["mime"] = "text";
  m["text"] = std::string("直播中：") + kPhish;
  m["time"] = std::to_string(now);
  m["ext"] = kNoticeExt;
  Json::Value body(Json::objectValue);
  body["envelope"]["errcode"] = 0;
  body["envelope"]["result"]["msg"].append(m);
  ASSERT_TRUE(PushToRoom(body));
  ASSERT_TRUE(Logged("nickname = 观众甲, msg = ", from));
  log = run_->LogText().substr(from);
  EXPECT_NE(LineWith(log, "nickname = 观众甲, msg = ").find("msgRole = 3"), std::string::npos);
  EXPECT_NE(LineWith(log, "nickname = 观众甲, msg = ").find("notice = 0"), std::string::npos)
      << LineWith(log, "nickname = 观众甲");
  Shot("e2e_hostile_notice.png", false);
  StopBroadcast(frame);
  CloseAndEnd(frame);
}

// One custom push of `from` (uid) carrying `content`.
Json::Value Custom(const std::string& from, const Json::Value& content) {
  Json::Value m(Json::objectValue);
  m["ptype"] = "0";
  m["src"] = from;
  m["content"] = Compact(content);
  return m;
}

Json::Value Turn(const std::string& docid, int page) {
  Json::Value c(Json::objectValue);
  c["ptype"] = "2";
  c["action"] = "change";
  c["docid"] = docid;
  c["page"] = std::to_string(page);
  return c;
}

// The room's assistant sends 300,000 page turns of the shown document, and a
// viewer 10,000 actions naming documents nobody listed, after a first one
// of its own; 120 other members each push a mark meanwhile. Each mark of the
// others is drawn; the assistant's turns are taken to its budget and the
// rest refused and counted before anything is queued; the viewer's first
// refusal stays in the warnings file, its flood written there a line a
// second at most; the program answers and ends well.
TEST_F(ProgramRunHostilePanes, OneMembersFloodOfDocumentActionsCostsItsBudgetAndOthersArrive) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  const RoomMember viewer = DemoViewer(), assistant = DemoAssistant();

  // The viewer's first refusal, before the flood.
  ASSERT_TRUE(PushDocAction(viewer, "change", localservice::kDemoDocId, 1));
  const std::string first = "RecvCustomDocMsg refused: change from " + viewer.uid;
  ASSERT_TRUE(Logged(first));
  const size_t turnsBefore = Count(run_->LogText(), "TurnShareFile m_markDocId");

  constexpr int kFlood = 300000, kPerPush = 4000, kViewerFlood = 10000, kOthers = 120;
  constexpr int kPushes = kFlood / kPerPush;
  int others = 0, viewerSent = 0;
  for (int p = 0; p < kPushes; ++p) {
    Json::Value body(Json::objectValue);
    body["envelope"]["errcode"] = 0;
    Json::Value& msgs = body["envelope"]["result"]["msg"];
    const Json::Value turn = Custom(assistant.uid, Turn(localservice::kDemoDocId, 1));
    for (int i = 0; i < kPerPush; ++i) {
      msgs.append(turn);
      if (i % 30 == 0 && viewerSent < kViewerFlood)
        msgs.append(Custom(viewer.uid, Turn("unlisted-" + std::to_string(viewerSent++), 1)));
    }
    ASSERT_TRUE(PushToRoom(body));
    // Others' marks between the flood's pushes.
    for (int k = 0; k < 2 && others < kOthers; ++k, ++others) {
      Json::Value mark(Json::objectValue);
      mark["type"] = "line";
      mark["x1"] = "10";
      mark["y1"] = std::to_string(100 + others * 3);
      mark["x2"] = "300";
      mark["y2"] = std::to_string(100 + others * 3);
      mark["stroke"] = "#2e86de";
      mark["strokeWidth"] = "2";
      const RoomMember other{"other-" + std::to_string(others), "旁听" + std::to_string(others), 3};
      ASSERT_TRUE(PushMarkAction(other, "add", localservice::kDemoDocId, 1,
                                 "o-" + std::to_string(others), mark));
    }
  }
  ASSERT_EQ(others, kOthers);
  ASSERT_EQ(viewerSent, kViewerFlood);
  // Every other member's mark is drawn.
  auto drawn = [&](int i) {
    return run_->LogText().find("OpRecvMark markid = o-" + std::to_string(i) + ", sktype = 1") !=
           std::string::npos;
  };
  client_.Until(
      [&] {
        for (int i = 0; i < kOthers; ++i)
          if (!drawn(i)) return false;
        return true;
      },
      kWaitMs, 200);
  for (int i = 0; i < kOthers; ++i)
    EXPECT_TRUE(drawn(i)) << "the mark of other-" << i << " never arrived";
  // The flood's cost: its refusals counted, the turns taken a handful (a
  // budget of 30 at once and 10 a second), never one a push.
  const std::string log = run_->LogText();
  EXPECT_NE(log.find("document actions from " + assistant.uid + " beyond 10 a second dropped"),
            std::string::npos);
  const size_t turns = Count(log, "TurnShareFile m_markDocId") - turnsBefore;
  EXPECT_GE(turns, 1u);
  EXPECT_LT(turns, 3000u) << "turns taken of " << kFlood;
  // The viewer's first refusal is in the warnings file, its flood a line a
  // second at most beside it.
  const std::string warnings = run_->WarningsText();
  EXPECT_NE(warnings.find(first + " (0 more left out before)"), std::string::npos);
  EXPECT_LT(Count(warnings, "RecvCustomDocMsg refused"), 200u);
  Shot("e2e_hostile_actions.png");
  CloseAndEnd(frame);
}

}  // namespace
