// A hostile room floods the chat of the running program through the broker:
// the lines that wait are shown together, the view keeps up with the newest,
// says how many lines it left out and brings them back from its header, and
// the program answers the presenter's keys throughout.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "demo_routes.h"
#include "mqtt_publisher.h"
#include "program_run.h"
#include "service_routes.h"
#include "stand_in_control.h"

namespace {

using namespace e2e;

// Headless only: the flood is the room's, not the display's.
class ProgramRunHostileChat : public ProgramRun {};

// Publishes pushes of chat lines on the room's topic, as the service's
// long push carries them: `perPush` lines of the demo viewer in each.
class ChatFlood {
 public:
  explicit ChatFlood(const std::string& broker) : publisher_(broker) {}
  bool connected() const { return publisher_.connected(); }

  // One line of a push: its id, text, and the name and uid of its sender.
  struct Line {
    std::string id, text, name, uid;
  };

  // The lines `first` to `first + perPush - 1` of the demo viewer as one push.
  bool Push(int first, int perPush) {
    const RoomMember viewer = DemoViewer();
    std::vector<Line> lines;
    for (int i = first; i < first + perPush; ++i)
      lines.push_back({"flood-" + std::to_string(i), "flood line " + std::to_string(i), viewer.name,
                       viewer.uid});
    return Push(lines);
  }

  bool Push(const std::vector<Line>& lines) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    for (const Line& line : lines) {
      Json::Value ext(Json::objectValue);
      ext["na"] = line.name;
      ext["uid"] = line.uid;
      ext["role"] = "3";
      ext["headimgurl"] = "";
      Json::Value m(Json::objectValue);
      m["ptype"] = "1";
      m["type"] = "GMG";
      m["id"] = line.id;
      m["srcname"] = line.uid;
      m["group"] = localservice::DemoAccount().roomId;
      m["mime"] = "text";
      m["text"] = line.text;
      m["time"] = std::to_string(static_cast<long long>(std::time(nullptr)));
      m["ext"] = Compact(ext);
      root["result"]["msg"].append(m);
    }
    return publisher_.Publish(localservice::DemoAccount().roomId, Compact(root));
  }

 private:
  static std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
  }
  testsupport::MqttPublisher publisher_;
};

// 1,000 lines a second for 10 s in pushes of ten, from the room's viewer:
// keys typed into the chat's input box during the flood are each taken, the
// last line pushed is shown at the end with a notice of the lines left out,
// a line typed after it is sent, and the header's link at the view's top
// brings the lines left out back.
TEST_F(ProgramRunHostileChat, AChatFloodEndsWithTheLastLineShownAndKeysAnswered) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  // The long push listens to the room's topic.
  ASSERT_TRUE(Logged("didSubscribe("));

  // The focus in the chat's input box.
  Json::Value chat = client_.FindControl(kChatView, frame);
  ASSERT_TRUE(chat.isObject());
  const int height = chat["rect"][3].asInt() - chat["rect"][1].asInt();
  ASSERT_TRUE(client_.Click(chat, 60, height - 100));

  ChatFlood flood(broker_.address());
  ASSERT_TRUE(flood.connected());
  constexpr int kPerPush = 10, kPushesPerSecond = 100, kSeconds = 10;
  int pushed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < kSeconds; ++s) {
    for (int p = 0; p < kPushesPerSecond; ++p) {
      ASSERT_TRUE(flood.Push(pushed, kPerPush));
      pushed += kPerPush;
      std::this_thread::sleep_until(
          start +
          std::chrono::milliseconds((s * kPushesPerSecond + p + 1) * 1000 / kPushesPerSecond));
    }
    // A key amid the flood is taken.
    const Json::UInt64 mark = client_.Mark();
    ASSERT_TRUE(client_.Key("a"));
    EXPECT_TRUE(
        client_
            .WaitEntry(
                mark, [](const Json::Value& e) { return e["name"] == "WM_KEYDOWN"; }, kWaitMs)
            .isObject())
        << "no key taken in second " << s;
  }
  // The newest line is what the view shows last, and the dropped ones were
  // counted and told in the view.
  EXPECT_TRUE(Logged("newest = flood-" + std::to_string(pushed - 1)));
  EXPECT_TRUE(Logged("chat lines dropped in the last second = "));
  EXPECT_TRUE(Logged("AddLines left out = "));
  // The view's thumb dragged to its top, the header's link there brings the
  // lines before the oldest shown back (let go or left out).
  Json::Value view = MessageView(kChatView, frame);
  ASSERT_TRUE(view.isObject());
  const int width = view["rect"][2].asInt() - view["rect"][0].asInt();
  const int viewHeight = view["rect"][3].asInt() - view["rect"][1].asInt();
  Json::Value drag(Json::objectValue);
  drag["hwnd"] = view["hwnd"];
  for (int y : {viewHeight - 4, viewHeight / 2, 0, -viewHeight}) {
    Json::Value p(Json::arrayValue);
    p.append(width - 3);
    p.append(y);
    drag["points"].append(p);
  }
  ASSERT_TRUE(client_.Cmd("drag", drag).ok);
  const std::string loaded = "LoadLinesBefore lines = 31, newest = flood-";
  auto hasLoaded = [&] { return run_->LogText().find(loaded) != std::string::npos; };
  Shot("e2e_hostile_chat_top.png", false);
  for (int y = 6; y <= 60 && !hasLoaded(); y += 6) {
    ASSERT_TRUE(client_.Click(view, width / 2, y));
    client_.Until(hasLoaded, 1500, 100);
  }
  EXPECT_TRUE(hasLoaded());
  Shot("e2e_hostile_chat.png", false);
  // The presenter's own line after it (the keys typed amid the flood and
  // these, in the input box clicked again) goes out.
  ASSERT_TRUE(client_.Click(chat, 60, height - 100));
  ASSERT_TRUE(client_.Type(" ok"));
  ASSERT_TRUE(client_.Key("return"));
  EXPECT_TRUE(Logged("/lb/message/send, httpCode = 200, code = 0"));
  CloseAndEnd(frame);
}

// Lines as heavy as a sender likes, twice a second: thousands of line breaks,
// of face codes and of emoji, a sender's name of 2,000 characters. Each is
// cut where it passes the room's bounds, the cut logged; a line naming its
// sender by an id past the bound is left out; keys typed between them are
// each taken and the newest line is shown.
TEST_F(ProgramRunHostileChat, HeavyLinesAreCutWhereTheyPassTheRoomsBounds) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));
  Json::Value chat = client_.FindControl(kChatView, frame);
  ASSERT_TRUE(chat.isObject());
  const int height = chat["rect"][3].asInt() - chat["rect"][1].asInt();
  ASSERT_TRUE(client_.Click(chat, 60, height - 100));

  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const RoomMember viewer = DemoViewer();
  const std::string breaks = repeat("a\n", 20000), faces = repeat("~:a1~", 2000),
                    emoji = repeat("\xF0\x9F\x98\x80", 1100), longName(2000, 'n');
  ChatFlood room(broker_.address());
  ASSERT_TRUE(room.connected());
  constexpr int kPushes = 10;
  for (int i = 0; i < kPushes; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(room.Push({{"breaks-" + n, breaks, viewer.name, viewer.uid},
                           {"faces-" + n, faces, viewer.name, viewer.uid},
                           {"emoji-" + n, emoji, longName, viewer.uid},
                           {"sender-" + n, "hello", viewer.name, std::string(1000, 'u')},
                           {"heavy-" + n, "last of push " + n, longName, viewer.uid}}));
    const Json::UInt64 mark = client_.Mark();
    ASSERT_TRUE(client_.Key("a"));
    EXPECT_TRUE(
        client_
            .WaitEntry(
                mark, [](const Json::Value& e) { return e["name"] == "WM_KEYDOWN"; }, kWaitMs)
            .isObject())
        << "no key taken after push " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(Logged("newest = heavy-" + std::to_string(kPushes - 1)));
  // The chat library's door holds the text to the chat box first.
  EXPECT_TRUE(Logged("chat line from " + viewer.uid + " refused: text cut to "));
  EXPECT_TRUE(Logged("refused: sender id"));
  EXPECT_EQ(run_->LogText().find("newest = sender-"), std::string::npos);
  // The name the view was given, as the log shows it, is cut too.
  EXPECT_NE(run_->LogText().find("nickname = " + std::string(254, 'n') + "\xE2\x80\xA6"),
            std::string::npos);
  EXPECT_EQ(run_->LogText().find(std::string(255, 'n')), std::string::npos);
  Shot("e2e_hostile_chat_heavy.png", false);
  CloseAndEnd(frame);
}

// A first history page of 200 lines at the room's bounds from the service,
// 51 face codes or 127 emoji the program has no picture of each: it goes in
// a step at a time, whole and in order, a line of emoji cut where its
// stand-ins pass what a line shows, and keys typed into the chat's input box
// meanwhile are each taken.
TEST_F(ProgramRunHostileChat, AHeavyHistoryPageGoesInStepByStepAndKeysAreTaken) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const RoomMember viewer = DemoViewer();
  std::string faces, emoji;
  for (int i = 0; i < 51; ++i) faces += "~:a1~";
  for (int i = 0; i < 127; ++i) emoji += "\xF0\x9F\x98\x83";
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["result"]["hasmsg"] = 0;
  for (int i = 200; i >= 1; --i) {  // newest first
    Json::Value ext(Json::objectValue);
    ext["na"] = viewer.name;
    ext["uid"] = viewer.uid;
    ext["role"] = "3";
    Json::Value line(Json::objectValue);
    line["id"] = "heavy-history-" + std::to_string(i);
    line["time"] = std::to_string(static_cast<long long>(std::time(nullptr)) - 3600 + i);
    line["mime"] = "text";
    line["text"] = i % 2 ? emoji : faces;
    line["src"] = viewer.uid;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    line["ext"] = Json::writeString(w, ext);
    root["result"]["msg"].append(line);
  }
  ASSERT_TRUE(testsupport::ReplyAtStandIn(service_->port(),
                                          testsupport::LbPath("message/getHisMessage"), root));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("LoadHisMessageFirst label = 已经全部加载, lines = heavy-history-1,"));
  Json::Value chat = client_.FindControl(kChatView, frame);
  ASSERT_TRUE(chat.isObject());
  const int height = chat["rect"][3].asInt() - chat["rect"][1].asInt();
  ASSERT_TRUE(client_.Click(chat, 60, height - 100));
  for (const char* key : {"a", "b", "c"}) {
    const Json::UInt64 mark = client_.Mark();
    ASSERT_TRUE(client_.Key(key));
    EXPECT_TRUE(
        client_
            .WaitEntry(
                mark, [](const Json::Value& e) { return e["name"] == "WM_KEYDOWN"; }, kWaitMs)
            .isObject())
        << "key " << key << " not taken";
  }
  ASSERT_TRUE(Logged("lines = 200, newest = heavy-history-200"));
  EXPECT_TRUE(
      Logged("history line from " + viewer.uid + " refused: shown text cut to 252 of 508 units"));
  const std::string log = run_->LogText();
  const size_t at = log.find("AddOlderLines in ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::atoi(log.c_str() + at + std::strlen("AddOlderLines in ")), 1);
  Shot("e2e_heavy_history.png", false);
  CloseAndEnd(frame);
}

}  // namespace
