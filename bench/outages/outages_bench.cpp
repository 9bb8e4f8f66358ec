// The lesson's faults under the running program of this build, driven as the
// program-level tests drive them (tests/e2e's fixture: the program headless
// against the stand-in service, mosquitto, the RTMP receiver and the sound
// server, through its automation endpoint), timed. Per fault, what the
// window shows (titles read through the endpoint, or the program's log
// where the text is drawn into a view) and how long until the program is
// back, from the fault's end (or its start, for a "told within" figure):
//   ServiceHung   the stand-in stopped (SIGSTOP) while an answer sheet is
//                 published: the keys' round trip and the live clock's ticks
//                 while it hangs, when the waiting text, the failure text and
//                 the links' notice show, and when the notice goes after it
//                 runs again;
//   UploadFails   an upload refused (1003), and the stand-in killed (SIGKILL)
//                 in the middle of a 150 MB upload: when "上传失败，请重新上传！"
//                 shows, and whether the list takes the next file;
//   BrokerOutages the broker stopped, then killed and started again, chat
//                 lines said before, during and after: when the outage is
//                 told, when the long push is subscribed again, when every
//                 line shows and how often each did;
//   SentDuringStall a stroke and a line sent while the stand-in is stopped:
//                 how long after it runs again each is taken;
//   StreamReceiver the receiver killed and started again, then stopped and
//                 let go: when the notice shows, the attempts it counts, when
//                 the stream is back;
//   FullDisk      the chat store's home on a full tmpfs (needs the right to
//                 mount; skipped without it): the room's and the presenter's
//                 lines, the notices, when the store is written again.
// The figures are printed as each fault ends and as one table at the end.
// Run it on a release build, pinned like any benchmark (taskset), with
// --gtest_filter to pick faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "stand_in_control.h"
#include "test_helpers.h"

namespace e2e {
namespace {

constexpr int kStatusClock = 81002, kStatusRate = 81005;
// The status bar's links (its own order).
constexpr int kLinkStream = 0, kLinkService = 1, kLinkPush = 2;

struct Figure {
  std::string fault, what, value;
};
std::vector<Figure>& Figures() {
  static std::vector<Figure> all;
  return all;
}
void Record(const std::string& fault, const std::string& what, const std::string& value) {
  Figures().push_back({fault, what, value});
  std::printf("  %-16s %-58s %s\n", fault.c_str(), what.c_str(), value.c_str());
  std::fflush(stdout);
}
std::string Seconds(int64_t ms) {
  if (ms < 0) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", double(ms) / 1000);
  return text;
}
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Outages : public ProgramRun {
 protected:
  void TearDown() override {
    // A stopped stand-in or broker is let go on every path, so that it ends.
    for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
    if (rtmp_) rtmp_->Thaw();
    ProgramRun::TearDown();
  }
  void Stop(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stopped_.push_back(pid);
  }
  void Continue(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    stopped_.erase(std::remove(stopped_.begin(), stopped_.end(), pid), stopped_.end());
  }

  // The place in the log (its lines so far) a search starts from.
  size_t LineMark() { return run_->LogLines().size(); }
  // The stamp of the first log line from `from` on holding `text`, once
  // there is one; -1 after `timeoutMs`.
  int64_t LoggedAt(const std::string& text, size_t from, int timeoutMs) {
    int64_t at = -1;
    client_.Until(
        [&] {
          const auto lines = run_->LogLines();
          for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].text.find(text) != std::string::npos) {
              at = lines[i].epochMs;
              return true;
            }
          return false;
        },
        timeoutMs, 20);
    return at;
  }
  // When a visible window `pred` accepts was first seen (its title in
  // *title); -1 after `timeoutMs`.
  int64_t SeenAt(const std::function<bool(const Json::Value&)>& pred, int timeoutMs,
                 std::string* title = nullptr) {
    int64_t at = -1;
    client_.Until(
        [&] {
          Json::Value w =
              client_.Find([&](const Json::Value& v) { return v["visible"].asBool() && pred(v); });
          if (!w.isObject()) return false;
          at = NowMs();
          if (title) *title = w["title"].asString();
          return true;
        },
        timeoutMs, 20);
    return at;
  }
  static std::function<bool(const Json::Value&)> TitleStarts(const std::string& prefix) {
    return [prefix](const Json::Value& w) { return w["title"].asString().rfind(prefix, 0) == 0; };
  }
  // When no visible window's title starts with `prefix` any more; -1 after
  // `timeoutMs`.
  // When the receiver's recording, `size` bytes before, has grown; -1 when it
  // did not within the wait.
  int64_t GrowsAt(const std::function<int64_t()>& recorded, int64_t size) {
    int64_t at = -1;
    client_.Until(
        [&] {
          if (recorded() == size) return false;
          at = NowMs();
          return true;
        },
        kWaitMs, 20);
    return at;
  }
  int64_t GoneAt(const std::string& prefix, int timeoutMs) {
    int64_t at = -1;
    client_.Until(
        [&] {
          if (client_
                  .Find([&](const Json::Value& w) {
                    return w["visible"].asBool() && w["title"].asString().rfind(prefix, 0) == 0;
                  })
                  .isObject())
            return false;
          at = NowMs();
          return true;
        },
        timeoutMs, 20);
    return at;
  }
  std::string ControlTitle(int id, Json::UInt64 frame) {
    return client_.FindControl(id, frame)["title"].asString();
  }

  std::vector<pid_t> stopped_;
};

TEST_F(Outages, ServiceHung) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  const std::string F = "1 service hung";
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  Json::Value hint = OpenAnswerSheet(frame);
  ASSERT_TRUE(hint.isObject());
  Json::Value publish = InSheet(hint, kSheetPublish);
  ASSERT_TRUE(publish.isObject());

  const pid_t service = service_->pid();
  const int64_t stopped = NowMs();
  ASSERT_NO_FATAL_FAILURE(Stop(service));
  ASSERT_TRUE(client_.Click(publish, 40, 12));
  const int64_t clicked = NowMs();
  // While it hangs: a key's round trip (the endpoint answers once the GUI
  // thread took it) and the live clock's ticks, until the failure and the
  // links' notice have both shown.
  std::vector<int64_t> keys;
  int64_t waitingAt = -1, failedAt = -1, noticeAt = -1, lastTick = -1, longestTick = 0;
  std::string clock, notice;
  while (NowMs() - clicked < kWaitMs * 3 && (failedAt < 0 || noticeAt < 0)) {
    const int64_t before = NowMs();
    client_.Key("shift");
    keys.push_back(NowMs() - before);
    const int64_t now = NowMs();
    for (const Json::Value& w : client_.Windows()) {
      if (!w["visible"].asBool()) continue;
      const std::string title = w["title"].asString();
      if (waitingAt < 0 && title == "正在发布答题卡，请稍候...") waitingAt = now;
      if (failedAt < 0 && title == "发布失败，请重试！") failedAt = now;
      if (noticeAt < 0 && title == "接口请求超时！") noticeAt = now, notice = title;
      if (w["id"].asInt() == kStatusClock && title != clock) {
        if (!clock.empty() && lastTick >= 0) longestTick = std::max(longestTick, now - lastTick);
        clock = title, lastTick = now;
      }
    }
    Sleep(100);
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_FALSE(keys.empty());
  Record(F, "sheet shows \"正在发布答题卡，请稍候...\" after the click",
         Seconds(waitingAt - clicked));
  Record(F, "key round trip while hung: median / max (" + std::to_string(keys.size()) + " keys)",
         std::to_string(keys[keys.size() / 2]) + " / " + std::to_string(keys.back()) + " ms");
  Record(F, "live clock: longest gap between its ticks while hung", Seconds(longestTick));
  Record(F, "\"发布失败，请重试！\" after the click",
         Seconds(failedAt < 0 ? -1 : failedAt - clicked));
  Record(F, "notice \"接口请求超时！\" after SIGSTOP",
         Seconds(noticeAt < 0 ? -1 : noticeAt - stopped));

  size_t mark = LineMark();
  const int64_t resumed = NowMs();
  ASSERT_NO_FATAL_FAILURE(Continue(service));
  const int64_t up = LoggedAt("SetLinkUp link = " + std::to_string(kLinkService), mark, kWaitMs);
  const int64_t gone = GoneAt("接口请求超时", kWaitMs);
  Record(F, "service link up (log) after SIGCONT", Seconds(up < 0 ? -1 : up - resumed));
  Record(F, "notice gone after SIGCONT", Seconds(gone < 0 ? -1 : gone - resumed));
  // Published again once it answers.
  publish = InSheet(hint, kSheetPublish);
  ASSERT_TRUE(publish.isObject());
  ASSERT_TRUE(client_.Until(
      [&] {
        Json::Value now =
            client_.Find([&](const Json::Value& w) { return w["hwnd"] == publish["hwnd"]; });
        return now.isObject() && now["enabled"].asBool();
      },
      kWaitMs));
  const size_t before = ServiceRequestsTo("/lb/vote/create").size();
  ASSERT_TRUE(client_.Click(publish, 40, 12));
  const int64_t again = NowMs();
  int64_t taken = -1;
  client_.Until(
      [&] {
        if (ServiceRequestsTo("/lb/vote/create").size() <= before) return false;
        taken = NowMs();
        return true;
      },
      kWaitMs, 20);
  Record(F, "published again: the service has the sheet after the click",
         Seconds(taken < 0 ? -1 : taken - again));
  Record(F, "vote/create requests the service got in all (hung one + again)",
         std::to_string(ServiceRequestsTo("/lb/vote/create").size()));
}

TEST_F(Outages, UploadFails) {
  const std::string F = "2 upload fails";
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::filesystem::create_directories(run_->documents());
  const std::string small = "%PDF-1.4\n" + std::string(4 << 20, 'x') + "\n%%EOF\n";
  const std::string big = "%PDF-1.4\n" + std::string(150 << 20, 'x') + "\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(run_->documents() + "/refused.pdf",
                                     std::vector<uint8_t>(small.begin(), small.end())));
  ASSERT_TRUE(testsupport::WriteFile(run_->documents() + "/big.pdf",
                                     std::vector<uint8_t>(big.begin(), big.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  auto failedBox = [](const Json::Value& w) { return w["title"] == "上传失败，请重新上传！"; };

  // Refused (1003).
  Json::Value refused(Json::objectValue);
  refused["errcode"] = 1003;
  refused["errmsg"] = "refused";
  ASSERT_TRUE(testsupport::ReplyAtStandIn(service_->port(), "/lb/file/upload", refused));
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(run_->documents() + "/refused.pdf"));
  const int64_t chosen = NowMs();
  const int64_t refusedAt = SeenAt(failedBox, kWaitMs);
  Record(F, "refused (1003): \"上传失败，请重新上传！\" after the file was chosen",
         Seconds(refusedAt < 0 ? -1 : refusedAt - chosen));
  Json::Value ok = WaitForBoxButton("上传失败，请重新上传！", "确定");
  ASSERT_TRUE(ok.isObject());
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  ASSERT_TRUE(UploadPopupGone());

  // The stand-in killed part way through 150 MB.
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(run_->documents() + "/big.pdf"));
  const std::regex progress(R"(文档上传中\.\.\.\((\d+)%\))");
  std::string shown;
  ASSERT_TRUE(client_.Until(
      [&] {
        Json::Value text = client_.Find([](const Json::Value& w) {
          return w["id"].asInt() == kPopupText && w["visible"].asBool();
        });
        std::smatch m;
        shown = text["title"].asString();
        return std::regex_search(shown, m, progress) && std::stoi(m[1].str()) >= 10;
      },
      kWaitMs, 10))
      << shown;
  const int64_t killed = NowMs();
  ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
  Record(F, "killed while the popup showed", shown);
  const int64_t failedAt = SeenAt(failedBox, kWaitMs * 10);
  Record(F, "killed: \"上传失败，请重新上传！\" after SIGKILL",
         Seconds(failedAt < 0 ? -1 : failedAt - killed));
  ok = WaitForBoxButton("上传失败，请重新上传！", "确定");
  ASSERT_TRUE(ok.isObject());
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  ASSERT_TRUE(UploadPopupGone());
  // The list takes the next file: "添加" opens the file dialog, no balloon.
  Record(F, "after the failure \"添加\" opens the file dialog",
         ListTakesAnotherFile(add) ? "yes" : "no (the list still refuses)");
}

TEST_F(Outages, BrokerOutages) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  const std::string F = "3 broker";
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("LoadHisMessageFirst label = "));
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 1000));
  const RoomMember viewer = DemoViewer();
  ASSERT_TRUE(PushChatLine(viewer, "before", "out-before"));
  ASSERT_TRUE(AllShown({"out-before"}));
  const std::string link = "link = " + std::to_string(kLinkPush);

  // Hung.
  const pid_t broker = ChildNamed("mosquitto");
  ASSERT_GT(broker, 0);
  size_t mark = LineMark();
  const int64_t stopped = NowMs();
  ASSERT_NO_FATAL_FAILURE(Stop(broker));
  SayWhileDown("out-stalled");
  std::string notice;
  const int64_t down = LoggedAt("SetLinkDown " + link, mark, kWaitMs);
  const int64_t told = SeenAt(TitleStarts("消息连接中断"), kWaitMs, &notice);
  Record(F, "hung broker: link down (log) after SIGSTOP", Seconds(down < 0 ? -1 : down - stopped));
  Record(F, "hung broker: notice \"" + notice + "\" after SIGSTOP",
         Seconds(told < 0 ? -1 : told - stopped));
  mark = LineMark();
  const int64_t resumed = NowMs();
  ASSERT_NO_FATAL_FAILURE(Continue(broker));
  const int64_t up = LoggedAt("SetLinkUp " + link, mark, kWaitMs);
  const int64_t cleared = GoneAt("消息连接中断", kWaitMs);
  Record(F, "hung broker: link up (log) after SIGCONT", Seconds(up < 0 ? -1 : up - resumed));
  Record(F, "hung broker: notice gone after SIGCONT",
         Seconds(cleared < 0 ? -1 : cleared - resumed));
  ASSERT_TRUE(PushChatLine(viewer, "after the stall", "out-after-stall"));
  ASSERT_TRUE(AllShown({"out-stalled", "out-after-stall"}));

  // Killed, down for 5 s, started again.
  mark = LineMark();
  const int64_t killed = NowMs();
  ASSERT_EQ(::kill(broker, SIGKILL), 0);
  std::string last;
  std::vector<std::string> notices;
  while (NowMs() - killed < 5000) {
    Json::Value w = client_.Find([](const Json::Value& v) {
      return v["visible"].asBool() && v["title"].asString().rfind("消息连接中断", 0) == 0;
    });
    if (w.isObject() && w["title"].asString() != last)
      notices.push_back(last = w["title"].asString());
    Sleep(50);
  }
  // Reaped once the notices are watched: the fixture's stop gives a broker
  // that is not its own child seconds to end.
  broker_.Stop();
  // Said once the notices are watched: the stand-in takes seconds to give up
  // publishing to a broker that is gone.
  SayWhileDown("out-down");
  std::string seen;
  for (const std::string& n : notices) seen += (seen.empty() ? "" : " → ") + n;
  const int64_t dead = LoggedAt("SetLinkDown " + link, mark, 0);
  Record(F, "broker killed: link down (log) after SIGKILL", Seconds(dead < 0 ? -1 : dead - killed));
  Record(F, "broker killed, 5 s down: notices", seen.empty() ? "none" : seen);
  mark = LineMark();
  ASSERT_TRUE(broker_.Start());
  const int64_t started = NowMs();
  SayWhileDown("out-right-after");
  const int64_t subscribed = LoggedAt("didSubscribe(", mark, kWaitMs);
  const int64_t linkUp = LoggedAt("SetLinkUp " + link, mark, kWaitMs);
  const int64_t gone = GoneAt("消息连接中断", kWaitMs);
  Record(F, "restarted: subscribed again (log) after the broker is back",
         Seconds(subscribed < 0 ? -1 : subscribed - started));
  Record(F, "restarted: link up (log) after the broker is back",
         Seconds(linkUp < 0 ? -1 : linkUp - started));
  Record(F, "restarted: notice gone after the broker is back",
         Seconds(gone < 0 ? -1 : gone - started));
  const std::vector<std::string> during{"out-stalled", "out-after-stall", "out-down",
                                        "out-right-after"};
  const bool caughtUp = AllShown(during);
  Record(F, "restarted: lines said while down and right after shown after",
         Seconds(caughtUp ? NowMs() - started : -1));
  ASSERT_TRUE(PushChatLine(viewer, "later", "out-later"));
  ASSERT_TRUE(PushChatLine(viewer, "last", "out-last"));
  const std::vector<std::string> all{"out-before", "out-stalled",     "out-after-stall",
                                     "out-down",   "out-right-after", "out-later",
                                     "out-last"};
  ASSERT_TRUE(AllShown(all));
  std::string times;
  for (const std::string& id : all) times += std::to_string(TimesShown(id));
  Record(F, "times each of the 7 lines showed (before … last)", times);
}

TEST_F(Outages, SentDuringStall) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  const std::string F = "4 sent in stall";
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  const pid_t service = service_->pid();
  ASSERT_NO_FATAL_FAILURE(Stop(service));
  const int64_t stopped = NowMs();
  ASSERT_NO_FATAL_FAILURE(DrawStroke(frame, doc));
  const size_t mark = LineMark();
  const std::string line = SendLine(frame, "sent during a stall");
  ASSERT_FALSE(line.empty());
  const int64_t unanswered = LoggedAt("send of " + line + " not answered", mark, kWaitMs * 3);
  Record(F, "line shown as waiting (sendState 1); first try given up after the stop",
         Seconds(unanswered < 0 ? -1 : unanswered - stopped));
  // Down for 20 s in all.
  while (NowMs() - stopped < 20000) Sleep(100);
  const int64_t resumed = NowMs();
  ASSERT_NO_FATAL_FAILURE(Continue(service));
  const int64_t sent = LoggedAt("OnSendState msgId = " + line + ", state = 2", mark, kWaitMs);
  int64_t markTaken = -1;
  client_.Until(
      [&] {
        if (TakenMarks().size() != 1) return false;
        markTaken = NowMs();
        return true;
      },
      kWaitMs, 50);
  Record(F, "line shown as sent after SIGCONT (20 s stall)",
         Seconds(sent < 0 ? -1 : sent - resumed));
  Record(F, "stroke taken by the service after SIGCONT",
         Seconds(markTaken < 0 ? -1 : markTaken - resumed));
  Record(F, "lines / marks the service took",
         std::to_string(TakenLines().size()) + " / " + std::to_string(TakenMarks().size()));
}

TEST_F(Outages, StreamReceiver) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  const std::string F = "5 receiver";
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  const std::string room = localservice::DemoAccount().roomId;
  const std::string link = "link = " + std::to_string(kLinkStream);
  auto recorded = [&] {
    struct stat st {};
    return ::stat(rtmp_->RecordingPath(room).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
  };
  // Watches the notice for `ms`: the texts it showed, in order.
  auto watch = [&](int ms) {
    std::string seen, last;
    const int64_t from = NowMs();
    while (NowMs() - from < ms) {
      Json::Value w = client_.Find([](const Json::Value& v) {
        return v["visible"].asBool() && v["title"].asString().rfind("推流失败", 0) == 0;
      });
      if (w.isObject() && w["title"].asString() != last)
        seen += (seen.empty() ? "" : " → ") + (last = w["title"].asString());
      Sleep(50);
    }
    return seen.empty() ? std::string("none") : seen;
  };

  for (int round = 1; round <= 2; ++round) {
    const std::string r = "killed (" + std::to_string(round) + "): ";
    const int64_t killed = NowMs();
    rtmp_->Kill();
    std::string notice;
    const int64_t told = SeenAt(TitleStarts("推流失败"), kWaitMs, &notice);
    Record(F, r + "notice \"" + notice + "\" after SIGKILL",
           Seconds(told < 0 ? -1 : told - killed));
    Record(F, r + "notices over 8 s down", watch(int(8000 - (NowMs() - killed))));
    const size_t mark = LineMark();
    ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
    const int64_t started = NowMs();
    const int64_t flowing = GrowsAt(recorded, recorded());
    const int64_t up = LoggedAt("SetLinkUp " + link, mark, kWaitMs);
    const int64_t gone = GoneAt("推流失败", kWaitMs);
    Record(F, r + "receiver records again after it is back",
           Seconds(flowing < 0 ? -1 : flowing - started));
    Record(F, r + "stream link up (log) after it is back", Seconds(up < 0 ? -1 : up - started));
    Record(F, r + "notice gone after it is back", Seconds(gone < 0 ? -1 : gone - started));
    // The stream runs a while before the next drop.
    Sleep(3000);
  }

  // Stopped (SIGSTOP): its port takes connections, nothing more is read.
  const int64_t frozen = NowMs();
  rtmp_->Freeze();
  std::string notice;
  double lowest = 1e9, highest = -1;
  int64_t told = -1, still = -1;
  while (NowMs() - frozen < 60000 && told < 0) {
    // "N.NN kB/s"
    const double rate = std::atof(ControlTitle(kStatusRate, frame).c_str());
    lowest = std::min(lowest, rate), highest = std::max(highest, rate);
    if (rate == 0 && still < 0) still = NowMs();
    Json::Value w = client_.Find([](const Json::Value& v) {
      return v["visible"].asBool() && v["title"].asString().rfind("推流失败", 0) == 0;
    });
    if (w.isObject()) told = NowMs(), notice = w["title"].asString();
    Sleep(100);
  }
  Record(F, "stopped: notice \"" + notice + "\" after SIGSTOP (60 s bound)",
         Seconds(told < 0 ? -1 : told - frozen));
  char rates[64];
  std::snprintf(rates, sizeof rates, "%.2f - %.2f kB/s", lowest, highest);
  Record(F, "stopped: the rate shown meanwhile (lowest - highest)", rates);
  Record(F, "stopped: the rate shown reads 0 after SIGSTOP",
         Seconds(still < 0 ? -1 : still - frozen));
  const int64_t thawed = NowMs();
  const int64_t size = recorded();
  rtmp_->Thaw();
  const int64_t flowing = GrowsAt(recorded, size);
  Record(F, "stopped: receiver records again after SIGCONT",
         Seconds(flowing < 0 ? -1 : flowing - thawed));
  if (told >= 0) {
    const int64_t gone = GoneAt("推流失败", kWaitMs);
    Record(F, "stopped: notice gone after SIGCONT", Seconds(gone < 0 ? -1 : gone - thawed));
  }
}

TEST_F(Outages, FullDisk) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  const std::string F = "6 full disk";
  if (!MountFullDisk(512 * 1024)) {
    Record(F, "skipped", "no file system of our own can be mounted here");
    GTEST_SKIP() << "no file system of our own can be mounted here";
  }
  programEnv_ = {"XDG_DATA_HOME=" + mount_ + "/share"};
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));
  size_t mark = LineMark();
  const int64_t pushed = NowMs();
  ASSERT_TRUE(PushChatLine(DemoViewer(), "满盘时的一句", "out-disk-1"));
  const int64_t shown = LoggedAt("newest = out-disk-1", mark, kWaitMs);
  const int64_t told = LoggedAt("StoreWritable writable = 0", 0, kWaitMs);
  Record(F, "room's line shown after it was pushed", Seconds(shown < 0 ? -1 : shown - pushed));
  Record(F, "chat tells \"磁盘已满或不可写，聊天记录暂存在内存中，发送和接收照常\"",
         told < 0 ? "never" : "yes");
  mark = LineMark();
  const int64_t typed = NowMs();
  const std::string mine = SendLine(frame, "sent on a full disk");
  ASSERT_FALSE(mine.empty());
  const int64_t sent = LoggedAt("OnSendState msgId = " + mine + ", state = 2", mark, kWaitMs);
  Record(F, "own line shown as sent after Enter", Seconds(sent < 0 ? -1 : sent - typed));
  mark = LineMark();
  const int64_t freed = NowMs();
  FreeDisk();
  const int64_t writable = LoggedAt("StoreWritable writable = 1", mark, kWaitMs);
  Record(F, "room on the disk: \"磁盘可以写入了，聊天记录已存好\" after it was freed",
         Seconds(writable < 0 ? -1 : writable - freed));
}

// The figures of every fault as one table once all ran.
class Table : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("\n%-16s | %-58s | %s\n", "fault", "what", "figure");
    for (const Figure& f : Figures())
      std::printf("%-16s | %-58s | %s\n", f.fault.c_str(), f.what.c_str(), f.value.c_str());
  }
};

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new e2e::Table);
  return RUN_ALL_TESTS();
}
