// Links that fail at once, as a classroom's network fails them: the service
// behind a relay that refuses connections, hands them to a host whose
// certificate the program does not trust, or to one that answers only with
// errors; every link down at once; and a broker that refuses the session.
// The teacher is told of each outage while it lasts, with its cause, and
// not after; once the session has ended nothing says it reconnects.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "service_proxy.h"
#include "service_routes.h"
#include "stand_in_control.h"
#include "temp_home.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace e2e {
namespace {

class ProgramRunLinkCauses : public ProgramRun {
 protected:
  // The program reaches the stand-in (and, with `broker`, the broker)
  // through relays of the test's own.
  void RouteThroughRelays(bool broker) {
    routeService_ = [this](int port) {
      EXPECT_TRUE(serviceRelay_.Start(port));
      standIn_ = port;
      return serviceRelay_.host();
    };
    if (broker)
      routeBroker_ = [this](int port) {
        EXPECT_TRUE(brokerRelay_.Start(port));
        return brokerRelay_.host();
      };
  }

  // A certificate for 127.0.0.1 that nothing trusts; false without the
  // openssl tool.
  static bool MakeUntrustedCertificate(std::string* cert, std::string* key) {
    const std::string dir = OutputFolder() + "/untrusted-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    *cert = dir + "/cert.pem";
    *key = dir + "/key.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        *key + " -out " + *cert + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  bool VisibleTitleHas(const std::string& part) {
    return client_
        .Find([&](const Json::Value& w) {
          return w["visible"].asBool() && w["title"].asString().find(part) != std::string::npos;
        })
        .isObject();
  }

  ServiceProxy serviceRelay_, brokerRelay_;
  int standIn_ = 0;
};

// For each cause a line is typed while the service fails at once: the
// notice names the cause within seconds and while it lasts, the log names
// it in words, and the first answer after it clears the notice (the line
// then reaches the service). No request passes the untrusted certificate.
TEST_F(ProgramRunLinkCauses, AServiceThatFailsAtOnceIsToldWithItsCause) {
  std::string cert, key;
  ASSERT_TRUE(MakeUntrustedCertificate(&cert, &key));
  testsupport::FakeServiceOptions untrustedOptions;
  untrustedOptions.tls = true;
  untrustedOptions.certFile = cert;
  untrustedOptions.keyFile = key;
  testsupport::FakeService untrusted(untrustedOptions);
  untrusted.replyOtherwise({.status = 200, .body = "{\"errcode\":0}"});
  testsupport::FakeService failing(false, true);
  failing.replyOtherwise({.status = 502, .body = "bad gateway", .contentType = "text/plain"});
  ASSERT_GT(untrusted.port(), 0);
  ASSERT_GT(failing.port(), 0);

  // The presenter's lines go while live.
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  RouteThroughRelays(false);
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));

  struct Cause {
    const char* name;
    int target;
    const char* notice;
    const char* logged;
  };
  const Cause causes[] = {
      {"refused", 0, "无法连接服务器！", "service link down: the service cannot be reached"},
      {"untrusted", untrusted.port(), "服务器证书不受信任！",
       "service link down: the service's certificate is not trusted"},
      {"errors", failing.port(), "服务器返回错误！",
       "service link down: the service answers with errors"},
  };
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    const size_t mark = run_->LogText().size();
    serviceRelay_.RelayTo(c.target);
    const int64_t sent = NowMs();
    const std::string line = SendLine(frame, std::string("typed while ") + c.name);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(NoticeShows(c.notice));
    RecordProperty(std::string(c.name) + "_notice_ms", std::to_string(NowMs() - sent));
    EXPECT_TRUE(Logged(c.logged, mark));
    EXPECT_EQ(run_->LogText().find("reCode", mark), std::string::npos);
    Shot(std::string("e2e_link_cause_") + c.name + ".png");
    // Told while it lasts.
    EXPECT_FALSE(client_.Until([&] { return !VisibleTitleHas(c.notice); }, 3000, 200));
    const int64_t back = NowMs();
    serviceRelay_.RelayTo(standIn_);
    ASSERT_TRUE(NoticeGone(c.notice));
    RecordProperty(std::string(c.name) + "_cleared_ms", std::to_string(NowMs() - back));
    EXPECT_TRUE(Logged("OnSendState msgId = " + line + ", state = 2, shown = 1", mark));
  }
  // It failed safe: nothing was sent over the untrusted connection.
  EXPECT_TRUE(untrusted.requests().empty());
  StopBroadcast(frame);
  CloseAndEnd(frame);
}

// The stream, the service and the long push all down at once: the notice
// has a line for each, and each line goes as its link comes back.
TEST_F(ProgramRunLinkCauses, EveryLinkDownIsToldOnALineOfItsOwn) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  RouteThroughRelays(true);
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));

  rtmp_->Kill();
  serviceRelay_.RelayTo(0);
  brokerRelay_.RelayTo(0);
  // The participant list is asked for every few seconds: it meets the
  // refused service soon.
  const std::string stream = "推流失败，第", service = "无法连接服务器！", push = "消息连接中断，";
  Json::Value notice;
  ASSERT_TRUE(client_.Until(
      [&] {
        notice = client_.Find([&](const Json::Value& w) {
          const std::string t = w["title"].asString();
          return w["visible"].asBool() && t.rfind(stream, 0) == 0 &&
                 t.find("\n" + service + "\n" + push) != std::string::npos;
        });
        return notice.isObject();
      },
      kWaitMs, 200));
  Shot("e2e_links_all_down.png", false);

  // Each line goes as its link comes back, the others stay.
  serviceRelay_.RelayTo(standIn_);
  ASSERT_TRUE(client_.Until([&] { return !VisibleTitleHas(service); }, kWaitMs, 200));
  EXPECT_TRUE(VisibleTitleHas(push));
  EXPECT_TRUE(VisibleTitleHas(stream));
  brokerRelay_.RelayTo(broker_.port());
  ASSERT_TRUE(client_.Until([&] { return !VisibleTitleHas(push); }, kWaitMs, 200));
  EXPECT_TRUE(VisibleTitleHas(stream));
  Shot("e2e_links_stream_still_down.png", false);
  ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
  ASSERT_TRUE(NoticeGone(stream));
  StopBroadcast(frame);
  CloseAndEnd(frame);
}

// With the service unreachable, a stroke is drawn and a line typed, and the
// program is killed (SIGKILL) and started again with the service back: at
// the login each reaches the service, once, and the line shows in the chat
// as the presenter's, sent.
TEST_F(ProgramRunLinkCauses, AStrokeAndALineOutliveTheProgramKilledWhileTheyWait) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  RouteThroughRelays(false);
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));

  serviceRelay_.RelayTo(0);
  size_t mark = run_->LogText().size();
  ASSERT_NO_FATAL_FAILURE(DrawStroke(frame, doc));
  const std::string line = SendLine(frame, "typed before the kill");
  ASSERT_FALSE(line.empty());
  // Each has been tried and waits.
  ASSERT_TRUE(Logged("markDraw skid = ", mark));
  ASSERT_TRUE(Logged("send of " + line + " not answered", mark));
  Shot("e2e_kill_before.png", false);

  serviceRelay_.RelayTo(standIn_);
  mark = run_->LogText().size();
  const int64_t restarted = NowMs();
  ASSERT_TRUE(run_->Restart());
  ASSERT_TRUE(client_.Connect(run_->socketPath(), kWaitMs)) << run_->Output();
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("OnSendState msgId = " + line + ", state = 2, shown = 1", mark));
  RecordProperty("line_sent_after_restart_ms", std::to_string(NowMs() - restarted));
  ASSERT_TRUE(client_.Until([&] { return TakenMarks().size() == 1; }, kWaitMs, 200));
  RecordProperty("stroke_taken_after_restart_ms", std::to_string(NowMs() - restarted));
  EXPECT_EQ(TakenLines(), std::vector<std::string>{line});
  EXPECT_EQ(ServiceRequestsTo("/lb/message/send").size(), 1u);
  size_t strokes = 0;
  for (const Json::Value& r : ServiceRequestsTo("/lb/wb/stroke"))
    strokes += r["fields"]["sktype"] == "1" ? 1 : 0;
  EXPECT_EQ(strokes, 1u);
  Shot("e2e_kill_after_restart.png");
  CloseAndEnd(frame);
}

// Where on the screen, inside `window`, the most pixels near `rgb` show
// (their middle), relative to the window; false when none do.
bool FindColourIn(const std::vector<uint8_t>& png, const Json::Value& window, unsigned rgb, int* x,
                  int* y) {
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
  if (!px) return false;
  const int left = window["rect"][0].asInt(), top = window["rect"][1].asInt();
  const int right = std::min(w, window["rect"][2].asInt());
  const int bottom = std::min(h, window["rect"][3].asInt());
  long sx = 0, sy = 0, count = 0;
  for (int j = std::max(0, top); j < bottom; ++j)
    for (int i = std::max(0, left); i < right; ++i) {
      const stbi_uc* p = px + (size_t(j) * w + i) * 3;
      if (std::abs(p[0] - int(rgb >> 16 & 0xFF)) < 40 &&
          std::abs(p[1] - int(rgb >> 8 & 0xFF)) < 40 && std::abs(p[2] - int(rgb & 0xFF)) < 40)
        sx += i, sy += j, ++count;
    }
  stbi_image_free(px);
  if (count < 10) return false;
  *x = int(sx / count) - left;
  *y = int(sy / count) - top;
  return true;
}

// The service refuses a line: the line says so with a link to send it
// again, and one click on it sends it, once, by its id; the service takes
// it and the line shows as sent.
TEST_F(ProgramRunLinkCauses, ARefusedLineGoesAgainOnceOnAClick) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  Json::Value refused(Json::objectValue);
  refused["errcode"] = 1003;
  refused["errmsg"] = "refused";
  ASSERT_TRUE(testsupport::ReplyAtStandIn(service_->port(), "/lb/message/send", refused));
  size_t mark = run_->LogText().size();
  const std::string line = SendLine(frame, "refused once");
  ASSERT_FALSE(line.empty());
  ASSERT_TRUE(Logged("OnSendState msgId = " + line + ", state = 3, shown = 1", mark));
  EXPECT_TRUE(TakenLines().empty());
  Json::Value view = MessageView(kChatView, frame);
  ASSERT_TRUE(view.isObject());
  int x = 0, y = 0;
  // The link's own colour, once the line has been painted with it.
  ASSERT_TRUE(client_.Until(
      [&] { return FindColourIn(client_.Snapshot(), view, 0xE8891D, &x, &y); }, kWaitMs, 200));
  Shot("e2e_line_refused_offers_resend.png", false);

  mark = run_->LogText().size();
  ASSERT_TRUE(client_.Click(view, x, y));
  ASSERT_TRUE(Logged("ResendStoredLine messageId = " + line + ", result = 0", mark));
  ASSERT_TRUE(Logged("OnSendState msgId = " + line + ", state = 2, shown = 1", mark));
  EXPECT_EQ(TakenLines(), std::vector<std::string>{line});
  // The line no longer offers it: a click there again sends nothing.
  ASSERT_TRUE(client_.Click(view, x, y));
  size_t sends = 0;
  for (const Json::Value& r : ServiceRequestsTo("/lb/message/send"))
    sends += r["fields"]["id"] == line ? 1 : 0;
  EXPECT_EQ(sends, 2u);
  EXPECT_FALSE(FindColourIn(client_.SteadySnapshot(), view, 0xE8891D, &x, &y));
  Shot("e2e_line_resent.png");
  CloseAndEnd(frame);
}

// A stroke drawn while the service is unreachable, the program killed, and
// started again a day later (the journal's stroke aged by two days, as the
// clock would): the stroke no longer goes, and the teacher is told so in
// the chat, once; the service never gets it.
TEST_F(ProgramRunLinkCauses, AnEarlierRunsStrokeTooOldToGoIsToldAtTheLogin) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  RouteThroughRelays(false);
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  serviceRelay_.RelayTo(0);
  size_t mark = run_->LogText().size();
  ASSERT_NO_FATAL_FAILURE(DrawStroke(frame, doc));
  ASSERT_TRUE(Logged("markDraw skid = ", mark));

  // The journal the run wrote, its marks two days older.
  namespace fs = std::filesystem;
  const fs::path marks = fs::path(run_->state()).parent_path() / "share/Talvenor/marks";
  std::vector<fs::path> journals;
  for (const auto& e : fs::directory_iterator(marks))
    if (e.path().extension() == ".journal") journals.push_back(e.path());
  ASSERT_EQ(journals.size(), 1u);
  std::string text = testsupport::ReadFile(journals[0].string()), aged;
  std::istringstream lines(text);
  int added = 0;
  for (std::string one; std::getline(lines, one);) {
    Json::Value v;
    if (Json::Reader().parse(one, v) && v["op"] == "add") {
      v["at"] = Json::Int64(v["at"].asInt64() - 2 * 86400);
      ++added;
    }
    aged += testsupport::Compact(v) + "\n";
  }
  ASSERT_GE(added, 1);
  serviceRelay_.RelayTo(standIn_);
  mark = run_->LogText().size();
  ASSERT_GE(run_->KillForCpuMs(), 0);
  ASSERT_TRUE(
      testsupport::WriteFile(journals[0].string(), std::vector<uint8_t>(aged.begin(), aged.end())));
  ASSERT_TRUE(run_->Restart());
  ASSERT_TRUE(client_.Connect(run_->socketPath(), kWaitMs)) << run_->Output();
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("OnMarksNotSent count = " + std::to_string(added), mark));
  Json::Value view = MessageView(kChatView, frame);
  ASSERT_TRUE(view.isObject());
  Shot("e2e_marks_too_old_told.png");
  EXPECT_TRUE(TakenMarks().empty());
  for (const Json::Value& r : ServiceRequestsTo("/lb/wb/stroke"))
    EXPECT_NE(r["fields"]["sktype"], "1");
  CloseAndEnd(frame);
}

// The broker away, then refusing the session's login: "登录失败！" ends the
// session, and from then on no notice says the long push reconnects.
TEST_F(ProgramRunLinkCauses, NoReconnectIsToldOnceTheBrokerEndedTheSession) {
  testsupport::RefusingMqttServer refusing;
  ASSERT_GT(refusing.port(), 0);
  RouteThroughRelays(true);
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));

  brokerRelay_.RelayTo(0);
  ASSERT_TRUE(NoticeShows("消息连接中断，第1次重连!"));
  brokerRelay_.RelayTo(refusing.port());
  Json::Value failed = WaitFor([](const Json::Value& w) { return w["title"] == "登录失败！"; });
  ASSERT_TRUE(failed.isObject());
  ASSERT_TRUE(Logged("ZephalFatalException code = 1"));
  // Under the box, nothing says it reconnects, now or a few seconds on.
  ASSERT_TRUE(client_.Until([&] { return !VisibleTitleHas("重连"); }, kWaitMs, 200));
  EXPECT_FALSE(client_.Until([&] { return VisibleTitleHas("重连"); }, 4000, 200));
  Shot("e2e_links_session_ended.png", false);
}

}  // namespace
}  // namespace e2e
