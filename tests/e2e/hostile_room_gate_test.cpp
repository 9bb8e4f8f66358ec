// The chat library's door to the room, in the running program: pushes on the
// broker of lines with fields past the room's bounds (a flood of them while
// keys are pressed: every key taken within a bound), of a flood of lines of
// a kind the library does not take, of a room's thousands of joins and
// leaves with chat lines among them, and of thousands of file lines. Each
// costs the program a bounded amount of work: the heavy lines are refused
// before they are stored or shown, the first refusal outlives the flood in
// the warnings, every chat line among the joins is shown, and the file
// lines cost the counts file a write or two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_routes.h"
#include "mqtt_publisher.h"
#include "program_run.h"
#include "service_routes.h"

namespace {

using namespace e2e;

// Headless only: the traffic is the room's, not the display's.
class ProgramRunHostileRoomGate : public ProgramRun {
 protected:
  // Logged in, broadcasting, and the room's topic subscribed to.
  void Broadcasting(Json::UInt64* frame) {
    ASSERT_NO_FATAL_FAILURE(StartBroadcasting(frame));
    ASSERT_TRUE(Logged("didSubscribe("));
  }
  // A key pressed: how long the window took to take it, by its message
  // log (its clock is the machine's monotonic one); -1 when it did not
  // within `bound`.
  int KeyTakenMs(int bound) {
    const Json::UInt64 mark = client_.Mark();
    const auto pressed = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    if (!client_.Key("shift")) return -1;
    const Json::Value taken = client_.WaitEntry(
        mark, [](const Json::Value& e) { return e["name"] == "WM_KEYDOWN"; }, bound);
    return taken.isObject() ? int32_t(taken["time"].asUInt() - pressed) : -1;
  }
};

// Publishes pushes of chat messages on the room's topic, as the service's
// long push carries them.
class RoomTopic {
 public:
  explicit RoomTopic(const std::string& broker) : publisher_(broker) {}
  bool connected() const { return publisher_.connected(); }

  bool Push(const std::vector<Json::Value>& messages) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    for (const Json::Value& m : messages) root["result"]["msg"].append(m);
    // A push every few milliseconds, as a busy room's come.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return publisher_.Publish(localservice::DemoAccount().roomId, testsupport::Compact(root));
  }

 private:
  testsupport::MqttPublisher publisher_;
};

// A member's join or leave of the room.
Json::Value Membership(bool join, int n) {
  Json::Value m(Json::objectValue);
  m["ptype"] = "1";
  m["type"] = join ? "JMG" : "LMG";
  m["group"] = localservice::DemoAccount().roomId;
  m["srcname"] = "joiner-" + std::to_string(n);
  m[join ? "join" : "leave"] = "joiner-" + std::to_string(n);
  if (!join) m["ltype"] = "1";
  return m;
}

// Counts whole writes of a file of a folder (closed after writing, or put in
// place by a rename).
size_t WritesOf(int fd, const std::string& name) {
  size_t count = 0;
  alignas(inotify_event) char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && name == e->name) ++count;
      p += sizeof(inotify_event) + e->len;
    }
  return count;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ProgramRunHostileRoomGate, TheRoomsTrafficCostsTheProgramABoundedAmountOfWork) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(Broadcasting(&frame));
  RoomTopic room(broker_.address());
  ASSERT_TRUE(room.connected());
  const std::string viewer = DemoViewer().uid;

  // Lines with a 90 KB id and a 90 KB member of their extension: neither is
  // shown, each refused where the chat library receives it; the line after
  // them is.
  const std::string heavyId(90 * 1024, 'h');
  ASSERT_TRUE(room.Push({ViewerLine(heavyId, "heavy id"),
                         ViewerLine("heavy-ext", "heavy ext", "text", std::string(90 * 1024, 'n')),
                         ViewerLine("after-heavy", "after the heavy lines")}));
  ASSERT_TRUE(Logged("newest = after-heavy"));
  EXPECT_TRUE(Logged("chat line from " + viewer + " refused: id of 92160 bytes"));
  EXPECT_EQ(run_->LogText().find("newest = heavy-ext"), std::string::npos);
  EXPECT_EQ(run_->LogText().find(heavyId.substr(0, 600)), std::string::npos);

  // One viewer's 900 one-character lines with ids of 90 KB, nine a push,
  // while keys are pressed: each line refused at the door, and each key
  // taken by the window within a bound of being pressed, as the program's
  // own message log times it (its clock is the machine's monotonic one).
  // The pushes keep a few ahead of what the program has read: a backlog at
  // the broker longer than the keep-alive ends the link (its answer to the
  // ping waits behind the backlog), and what the broker held for it goes.
  {
    std::vector<Json::Value> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(ViewerLine(heavyId, "x"));
    const size_t logMark = run_->LogText().size();
    const int bound = testsupport::ScaledWaitMs(1500);
    for (int p = 0; p < 100; ++p) {
      ASSERT_TRUE(room.Push(nine));
      if (p % 5 != 4) continue;
      ASSERT_TRUE(WaitUntil(
          [&] {
            return Count(run_->LogText().substr(logMark), "received PUBLISH") + 3 >= size_t(p + 1);
          },
          kWaitMs, 50))
          << "the program read no more of the pushes after push " << p;
      if (p % 10 != 9) continue;
      const int taken = KeyTakenMs(kWaitMs);
      ASSERT_GE(taken, 0) << "no key taken after push " << p;
      EXPECT_LE(taken, bound) << "after push " << p;
    }
    ASSERT_TRUE(room.Push({ViewerLine("after-heavy-ids", "after the heavy ids")}));
    ASSERT_TRUE(Logged("newest = after-heavy-ids", logMark));
    EXPECT_EQ(run_->LogText().find("newest = hhhh", logMark), std::string::npos);
  }

  // 10,000 lines of a kind the library does not take, each naming a kind of
  // 2,000 characters a log shows by their codes: the first refusal stays in
  // the warnings.
  std::string mime;
  for (int i = 0; i < 2000; ++i) mime += "\xC2\x85";
  for (int push = 0; push < 200; ++push) {
    std::vector<Json::Value> lines;
    for (int i = 0; i < 50; ++i)
      lines.push_back(ViewerLine("bad-" + std::to_string(push * 50 + i), "x", mime));
    ASSERT_TRUE(room.Push(lines));
  }
  ASSERT_TRUE(room.Push({ViewerLine("after-mime", "after the bad lines")}));
  ASSERT_TRUE(Logged("newest = after-mime"));
  EXPECT_NE(run_->WarningsText().find("refused: id of 92160 bytes"), std::string::npos);
  EXPECT_LE(Count(run_->WarningsText(), "Does not support mimeType"), 60u);

  // A room of 20,000 members joining and 5,000 leaving, with a chat line
  // among every 250 notices: every chat line is shown, none dropped.
  const size_t logMark = run_->LogText().size();
  std::vector<Json::Value> push;
  int among = 0;
  for (int n = 0; n < 20000; ++n) {
    push.push_back(Membership(true, n));
    if (n % 4 == 3) push.push_back(Membership(false, n - 3));
    if (n % 200 == 199) push.push_back(ViewerLine("among-" + std::to_string(among++), "hello"));
    if (push.size() < 100) continue;
    ASSERT_TRUE(room.Push(push));
    push.clear();
  }
  push.push_back(ViewerLine("after-joins", "after the joins"));
  ASSERT_TRUE(room.Push(push));
  ASSERT_TRUE(Logged("newest = after-joins", logMark));
  const std::string joinsLog = run_->LogText().substr(logMark);
  EXPECT_EQ(joinsLog.find("chat lines dropped"), std::string::npos);
  EXPECT_EQ(joinsLog.find("AddLines left out"), std::string::npos);
  // The joins of thousands, each another member, are logged at the room's
  // rate, not one line each.
  EXPECT_EQ(joinsLog.find("msgType from joiner-"), std::string::npos);

  // 3,000 file lines, each naming another file: the counts file is written
  // a bounded number of times, and a line after them comes at once.
  std::string userFolder;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(run_->documents()).parent_path()))
    if (e.is_directory() && e.path().parent_path().filename() == "ZephalSDK")
      userFolder = e.path().string();
  ASSERT_FALSE(userFolder.empty());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  inotify_add_watch(watch, userFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto filesFrom = std::chrono::steady_clock::now();
  for (int p = 0; p < 30; ++p) {
    std::vector<Json::Value> lines;
    for (int i = 0; i < 100; ++i) {
      Json::Value line = ViewerLine("file-" + std::to_string(p * 100 + i), "", "file");
      line["filename"] = "lesson-" + std::to_string(p * 100 + i) + ".pdf";
      line["fid"] = "fid" + std::to_string(p * 100 + i);
      lines.push_back(line);
    }
    ASSERT_TRUE(room.Push(lines));
  }
  ASSERT_TRUE(room.Push({ViewerLine("after-files", "after the files")}));
  ASSERT_TRUE(Logged("newest = after-files"));
  // A write as the first came, then one each 3 s at most while they came
  // (however slowly a busy machine takes them), and the last: not a write a
  // line.
  const size_t writes = WritesOf(watch, "file_transpond_counts.ini");
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - filesFrom)
          .count();
  EXPECT_LE(writes, 2u + size_t(seconds) / 3) << "in " << seconds << " s";
  Shot("e2e_room_gate.png", false);
  CloseAndEnd(frame);
  close(watch);
}

// A notice of the room's member naming another group or refreshing the room.
Json::Value GroupNotice(const std::string& type, const std::string& group, int n) {
  Json::Value m(Json::objectValue);
  m["ptype"] = "1";
  m["type"] = type;
  m["group"] = group;
  m["srcname"] = DemoViewer().uid;
  if (type == "JMG") m["join"] = "joiner-" + std::to_string(n);
  return m;
}

// What the room's pushes may make the program spend: 2,000 joins and
// refreshes naming 2,000 groups the presenter is not in ask the service
// nothing (refused at the chat library's door); 1,000 refreshes of the
// room's own group ask it a few times, within the room's budget of requests;
// a line of 95 KB is stored and shown cut to what the chat box holds.
TEST_F(ProgramRunHostileRoomGate, GroupNoticesAndLongLinesCostTheirBudgetsOnly) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(Broadcasting(&frame));
  RoomTopic room(broker_.address());
  ASSERT_TRUE(room.connected());
  const std::string viewer = DemoViewer().uid;
  const size_t asked = ServiceRequestsTo("/3.0/getGroupInfo.do").size();

  ASSERT_TRUE(room.Push({ViewerLine("long-text", std::string(95 * 1024, 'x'))}));
  ASSERT_TRUE(Logged("newest = long-text"));
  EXPECT_TRUE(Logged("chat line from " + viewer + " refused: text cut to 254 of 97280 bytes"));

  for (int p = 0; p < 20; ++p) {
    std::vector<Json::Value> notices;
    for (int i = 0; i < 100; ++i) {
      const int n = p * 100 + i;
      notices.push_back(GroupNotice(n % 2 ? "GUP" : "JMG", "made-up-" + std::to_string(n), n));
    }
    ASSERT_TRUE(room.Push(notices));
  }
  const auto refreshesFrom = std::chrono::steady_clock::now();
  for (int p = 0; p < 10; ++p) {
    std::vector<Json::Value> refreshes(100,
                                       GroupNotice("GUP", localservice::DemoAccount().roomId, 0));
    ASSERT_TRUE(room.Push(refreshes));
  }
  ASSERT_TRUE(room.Push({ViewerLine("after-notices", "after the notices")}));
  ASSERT_TRUE(Logged("newest = after-notices"));
  EXPECT_TRUE(Logged("group notice from " + viewer + " refused: group not the presenter's"));
  // The stand-in does not answer for groups: each refresh asks once. One
  // runs, one waits, the rest join them; the next comes at the room's rate.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - refreshesFrom)
                           .count();
  std::vector<Json::Value> groupRequests = ServiceRequestsTo("/3.0/getGroupInfo.do");
  groupRequests.erase(groupRequests.begin(), groupRequests.begin() + long(asked));
  EXPECT_LE(groupRequests.size(), 2u + size_t(seconds) * 4) << "in " << seconds << " s";
  for (const Json::Value& r : groupRequests)
    EXPECT_EQ(r["fields"]["gid"].asString(), localservice::DemoAccount().roomId);
  Shot("e2e_room_budgets.png", false);
  CloseAndEnd(frame);
}

// The program's log stuck on its disk (here its main file is a pipe, full,
// that nobody reads): the long push's thread stops at its next line, one
// refusing a heavy id, and waits there; the window's thread hands its own
// lines to the log's thread and keeps taking keys, each within a bound of
// being pressed. Once the pipe is read, the lines waiting are written.
TEST_F(ProgramRunHostileRoomGate, ALogStuckOnItsDiskCostsTheWindowNothing) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(Broadcasting(&frame));
  RoomTopic room(broker_.address());
  ASSERT_TRUE(room.connected());

  namespace fs = std::filesystem;
  std::string main;
  for (const auto& e : fs::directory_iterator(run_->state() + "/talvenor/ZephalLog")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ZephalLogFile_20", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".log") == 0)
      main = e.path().string();
  }
  ASSERT_FALSE(main.empty());
  // What it holds is kept beside it, as what the pipe gives will be.
  fs::copy_file(main, main + ".before");
  fs::remove(main);
  ASSERT_EQ(mkfifo(main.c_str(), 0600), 0);
  const int reader = open(main.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = open(main.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(filler, 0);
  const std::string fill(4096, '#');
  while (write(filler, fill.data(), fill.size()) > 0) {
  }
  close(filler);
  ASSERT_TRUE(room.Push({ViewerLine(std::string(90 * 1024, 'h'), "x")}));

  // Keys for as long as the window's thread logs a line or two.
  const int bound = testsupport::ScaledWaitMs(1500);
  for (int k = 0; k < 10; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int taken = KeyTakenMs(bound);
    EXPECT_GE(taken, 0) << "key " << k << " not taken while the log is stuck";
    if (taken < 0) break;
  }

  // The pipe read while the file is put back: the program's next line opens
  // a file again; the stuck refusal comes out of the pipe.
  fs::remove(main);
  std::string piped;
  const auto drained = [&] {
    char buf[65536];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) piped.append(buf, size_t(n));
    return fs::exists(main) && fs::file_size(main) > 0;
  };
  EXPECT_TRUE(WaitUntil(drained, kWaitMs, 20));
  // The long push's thread stood still as long as the log did: on a busy
  // machine past its keep-alive, so the link may be made again and a push
  // sent meanwhile lost. A line is pushed every three seconds until one shows.
  bool shown = false;
  for (int i = 0; i < 20 && !shown; ++i) {
    ASSERT_TRUE(
        room.Push({ViewerLine("after-stuck-log-" + std::to_string(i), "after the stuck log")}));
    shown = client_.Until(
        [&] { return run_->LogText().find("newest = after-stuck-log") != std::string::npos; }, 3000,
        100);
  }
  EXPECT_TRUE(shown);
  drained();
  close(reader);
  piped.erase(0, piped.find_first_not_of('#'));
  std::ofstream(main + ".piped", std::ios::binary) << piped;
  EXPECT_TRUE(Logged("refused: id of 92160 bytes"));
  CloseAndEnd(frame);
}

}  // namespace
