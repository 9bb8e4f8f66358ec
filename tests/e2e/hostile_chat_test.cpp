// A hostile room floods the chat of the running program through the broker:
// the lines that wait are shown together, the view keeps up with the newest,
// says how many lines it left out and brings them back from its header, and
// the program answers the presenter's keys throughout.
#include <gtest/gtest.h>
#include <json/json.h>
#include <mosquitto.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "demo_routes.h"
#include "program_run.h"

namespace {

using namespace e2e;

constexpr int kChatView = 110001;

// Headless only: the flood is the room's, not the display's.
class ProgramRunHostileChat : public ProgramRun {};

// Publishes pushes of chat lines on the room's topic, as the service's
// long push carries them: `perPush` lines of the demo viewer in each.
class ChatFlood {
 public:
  explicit ChatFlood(const std::string& broker) {
    mosquitto_lib_init();
    const size_t colon = broker.rfind(':');
    mosq_ = mosquitto_new(nullptr, true, nullptr);
    if (!mosq_) return;
    connected_ = mosquitto_connect(mosq_, broker.substr(0, colon).c_str(),
                                   std::atoi(broker.c_str() + colon + 1), 60) == MOSQ_ERR_SUCCESS;
    if (connected_) mosquitto_loop_start(mosq_);
  }
  ~ChatFlood() {
    if (!mosq_) return;
    if (connected_) {
      mosquitto_disconnect(mosq_);
      mosquitto_loop_stop(mosq_, false);
    }
    mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
  }
  bool connected() const { return connected_; }

  // The lines `first` to `first + perPush - 1` as one push.
  bool Push(int first, int perPush) {
    const RoomMember viewer = DemoViewer();
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    for (int i = first; i < first + perPush; ++i) {
      Json::Value ext(Json::objectValue);
      ext["na"] = viewer.name;
      ext["uid"] = viewer.uid;
      ext["role"] = "3";
      ext["headimgurl"] = "";
      Json::Value m(Json::objectValue);
      m["ptype"] = "1";
      m["type"] = "GMG";
      m["id"] = "flood-" + std::to_string(i);
      m["srcname"] = viewer.uid;
      m["group"] = localservice::DemoAccount().roomId;
      m["mime"] = "text";
      m["text"] = "flood line " + std::to_string(i);
      m["time"] = std::to_string(static_cast<long long>(std::time(nullptr)));
      m["ext"] = Compact(ext);
      root["result"]["msg"].append(m);
    }
    const std::string payload = Compact(root);
    const std::string topic = localservice::DemoAccount().roomId;
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 0,
                             false) == MOSQ_ERR_SUCCESS;
  }

 private:
  static std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
  }
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
};

// 1,000 lines a second for 10 s in pushes of ten, from the room's viewer:
// keys typed into the chat's input box during the flood are each taken, the
// last line pushed is shown at the end with a notice of the lines left out,
// a line typed after it is sent, and the header's link at the view's top
// brings the lines left out back.
TEST_F(ProgramRunHostileChat, AChatFloodEndsWithTheLastLineShownAndKeysAnswered) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 1000));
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

}  // namespace
