#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "demo_routes.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "program_output.h"
#include "service_routes.h"
#include "stand_in_control.h"
#include "temp_home.h"

namespace {

char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

Json::Value Parse(char* text) {
  Json::Value v;
  std::string s = text ? text : "";
  delete[] text;
  Json::Reader().parse(s, v);
  return v;
}

// Results of the asynchronous requests, by request type.
struct Results {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<int, int>> typeAndRet;
  std::vector<std::string> texts;  // the reply's "result", beside typeAndRet
  std::vector<std::string> logins;
} g_results;

void OnResult(char* msg, int ret, int type, int, int) {
  std::lock_guard<std::mutex> lk(g_results.mutex);
  g_results.typeAndRet.push_back({type, ret});
  g_results.texts.push_back(msg ? msg : "");
  delete[] msg;
  g_results.cv.notify_all();
}

void OnLogin(char* msg, int, int) {
  std::lock_guard<std::mutex> lk(g_results.mutex);
  g_results.logins.push_back(msg ? msg : "");
  delete[] msg;
  g_results.cv.notify_all();
}

std::mutex g_initMutex;
int g_initCode = -1;  // 0 success, else the failure code
void OnInitSuccess() {
  std::lock_guard<std::mutex> lk(g_initMutex);
  g_initCode = 0;
}
void OnInitFail(int code) {
  std::lock_guard<std::mutex> lk(g_initMutex);
  g_initCode = code;
}

int Init(const std::string& room, const std::string& pwd) {
  {
    std::lock_guard<std::mutex> lk(g_initMutex);
    g_initCode = -1;
  }
  COstrel::init(C(room), C(pwd), C("teacher"), OnInitSuccess, OnInitFail);
  std::lock_guard<std::mutex> lk(g_initMutex);
  return g_initCode;
}

class LocalService : public ::testing::Test {
 protected:
  // The program, started once on a free port; its first line says it listens.
  static void SetUpTestSuite() {
    home_ = std::make_unique<testsupport::TempHome>();
    port_ = testsupport::FreeLoopbackPort();
    // A real broker: the stand-in publishes the room's pushes there.
    broker_ = std::make_unique<testsupport::MqttBroker>();
    ASSERT_TRUE(broker_->Start());
    brokerPort_ = broker_->port();
    std::string port = std::to_string(port_);
    std::string broker = "127.0.0.1:" + std::to_string(brokerPort_);
    // A trailing slash is not part of the base.
    std::string rtmp = PushUrlBase() + "/";
    int out = -1;
    pid_ = tooltest::StartWithOutput(
        {LOCAL_SERVICE_PROGRAM, "--port", port, "--broker", broker, "--rtmp", rtmp}, &out,
        {"TALVENOR_DEMO_PASSWORD"});
    ASSERT_GT(pid_, 0);
    std::string first = tooltest::FirstLine(out);
    close(out);
    ASSERT_NE(first.find("listening on https://127.0.0.1:" + std::to_string(port_)),
              std::string::npos)
        << first;

    std::string host = "127.0.0.1:" + std::to_string(port_);
    setenv("ZEPHAL_OPERATOR_LOGIN_HOST", host.c_str(), 1);
    setenv("ZEPHAL_OPERATOR_LIVE_HOST", host.c_str(), 1);
    setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
    COstrel::registerSDKWithApp();
    COstrel::setRootHost(C(host));
    COstrel::setHttpType(C("https"));
    COstrel::setGetResultCallBack(OnResult);
    COstrel::setLoginResultCallBack(OnLogin);
  }

  static void TearDownTestSuite() {
    COstrel::unInit();
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    // It stops cleanly on SIGTERM.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    broker_.reset();
    home_.reset();
  }

  static std::string PushUrlBase() {
    return "rtmp://127.0.0.1:" + std::to_string(brokerPort_ + 1) + "/live";
  }

  // The saved profile of the logged-in user (the long-push server is in it).
  static std::string SavedProfile() {
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(home_->localAppData()))
      if (e.path().filename() == "base_config_info.ini")
        return testsupport::ReadFile(e.path().string());
    return {};
  }

  static Json::Value Login(const std::string& name, const std::string& pwd) {
    return Parse(COstrel::velMoriaLogin(C(""), C(name), C(pwd), C("")));
  }

  static inline std::unique_ptr<testsupport::TempHome> home_;
  static inline std::unique_ptr<testsupport::MqttBroker> broker_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
  static inline int brokerPort_ = 0;
};

TEST_F(LocalService, DemoAccountLogsInAndWrongPasswordsAreRefused) {
  Json::Value ok = Login("demo", "talvenor-demo");
  EXPECT_EQ(ok["result"].asString(), "1");
  EXPECT_EQ(ok["uid"].asString(), "demo-uid");
  EXPECT_EQ(ok["isCertify"].asString(), "1");
  struct Case {
    const char* name;
    const char* pwd;
  } refused[] = {{"demo", "wrong"}, {"demo", ""}, {"someone", "talvenor-demo"}};
  for (const Case& c : refused) {
    Json::Value r = Login(c.name, c.pwd);
    EXPECT_EQ(r["result"].asString(), "0") << c.name << "/" << c.pwd;
    EXPECT_FALSE(r["errorMsg"].asString().empty());
  }
}

TEST_F(LocalService, QrCodeIsNeverConfirmed) {
  Json::Value qr = Parse(COstrel::qrLoginContent(C("9822206"), C("tip")));
  ASSERT_EQ(qr["status"].asString(), "1");
  COstrel::qrLoginMonitor(C("9822206"), C(qr["qrid"].asString()), C(qr["qrenc"].asString()));
  std::unique_lock<std::mutex> lk(g_results.mutex);
  ASSERT_TRUE(g_results.cv.wait_for(lk, std::chrono::seconds(30),
                                    [] { return !g_results.logins.empty(); }));
  Json::Value poll;
  Json::Reader().parse(g_results.logins.back(), poll);
  EXPECT_EQ(poll["status"].asString(), "0");
}

// The main road of a broadcast: the live room, the room join with its
// anchor password, the room update and the start.
TEST_F(LocalService, RoomOpensAndItsBroadcastStarts) {
  Json::Value room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
  ASSERT_FALSE(room["roomId"].asString().empty());
  ASSERT_FALSE(room["anchorPwd"].asString().empty());
  EXPECT_EQ(Parse(COstrel::createLiveRoom(C("stranger"), C(""))), Json::Value());

  EXPECT_NE(Init(room["roomId"].asString(), "not-the-password"), 0);
  ASSERT_EQ(Init(room["roomId"].asString(), room["anchorPwd"].asString()), 0);
  EXPECT_STREQ(COstrel::getCountTime(), "0");
  EXPECT_STREQ(COstrel::getUid(), "demo-uid");
  // The long push goes to the broker the stand-in was given.
  EXPECT_NE(SavedProfile().find("127.0.0.1:" + std::to_string(brokerPort_)), std::string::npos);
  // The broadcast goes to the receiver the stand-in was given.
  EXPECT_STREQ(COstrel::getPushUrl(), (PushUrlBase() + "/" + room["roomId"].asString()).c_str());

  COstrel::updateLiveRoom(C("新标题"), C("介绍"), C("demo-uid"), C(room["roomId"].asString()),
                          C(room["liveId"].asString()), C(COstrel::getUserRoomID()));
  COstrel::startWebCast(0);
  std::unique_lock<std::mutex> lk(g_results.mutex);
  auto has = [](int type) {
    for (auto [t, ret] : g_results.typeAndRet)
      if (t == type) return ret == 0;
    return false;
  };
  ASSERT_TRUE(g_results.cv.wait_for(lk, std::chrono::seconds(30), [&] { return has(12); }));
  lk.unlock();
  // The update's title is the room's from then on.
  for (int i = 0; i < 300; ++i) {
    room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
    if (room["title"].asString() == "新标题") break;
  }
  EXPECT_EQ(room["title"].asString(), "新标题");
}

TEST_F(LocalService, VersionQueryAnswersTheProgramsOwnVersion) {
  Json::Value v = Parse(COstrel::getVersionInfo());
  EXPECT_EQ(v["version"].asString(), TALVENOR_PROGRAM_VERSION);
}

// ---- the room's pushes, received by the service library's long push ----

// What the long-push dispatch handed over: chat texts and custom texts.
struct Pushed {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> chat, custom;
} g_pushed;

void OnChatPush(std::vector<char*>* list) {
  std::lock_guard<std::mutex> lk(g_pushed.mutex);
  for (char* text : *list) g_pushed.chat.push_back(text ? text : "");
  g_pushed.cv.notify_all();
}

void OnCustomPush(std::vector<char*>* list) {
  std::lock_guard<std::mutex> lk(g_pushed.mutex);
  for (char* text : *list) g_pushed.custom.push_back(text ? text : "");
  g_pushed.cv.notify_all();
}

Json::Value ParseText(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// The first text of the chat or the custom list that `pred` accepts, within
// a minute; null when none came.
Json::Value WaitForPush(bool chat, const std::function<bool(const Json::Value&)>& pred,
                        int timeoutMs = 60000) {
  Json::Value found;
  std::unique_lock<std::mutex> lk(g_pushed.mutex);
  g_pushed.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& text : chat ? g_pushed.chat : g_pushed.custom) {
      Json::Value v = ParseText(text);
      if (pred(v)) {
        found = v;
        return true;
      }
    }
    return false;
  });
  return found;
}

Json::Value Body(const std::string& json) {
  Json::Value v = ParseText(json);
  EXPECT_TRUE(v.isObject()) << json;
  return v;
}

// Logs the demo room in with the callbacks of the long push set, and
// publishes probes until one arrives: from then on the session has
// subscribed to the room's topic.
void ListenToTheRoom(int servicePort) {
  {
    std::lock_guard<std::mutex> lk(g_pushed.mutex);
    g_pushed.chat.clear();
    g_pushed.custom.clear();
  }
  COstrel::SetChatNotification(OnChatPush);
  COstrel::SetReceivedCustomUserMsg(OnCustomPush);
  Json::Value room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
  ASSERT_EQ(Init(room["roomId"].asString(), room["anchorPwd"].asString()), 0);
  bool arrived = false;
  for (int i = 0; i < 300 && !arrived; ++i) {
    Json::Value probe = Body(R"({"kind":"chat","from":{"uid":"demo-viewer-2"},"text":"probe"})");
    probe["id"] = "probe-" + std::to_string(i);
    ASSERT_EQ(testsupport::PostToStandIn(servicePort, probe), 200);
    arrived = WaitForPush(
                  true, [](const Json::Value& m) { return m["text"] == "probe"; }, 200)
                  .isObject();
  }
  ASSERT_TRUE(arrived) << "the session never received a push of the room";
}

// Each kind of push the stand-in builds, published on the room's topic, is
// handed by the long-push dispatch to the list the program reads it from,
// with the sender and the fields the program's receivers read. A custom
// message carries its content as JSON text.
TEST_F(LocalService, EveryPushKindReachesTheLongPushDispatch) {
  ASSERT_NO_FATAL_FAILURE(ListenToTheRoom(port_));
  struct Case {
    const char* request;
    const char* src;       // the custom message's sender
    const char* expected;  // the content's fields (a custom message)
  };
  const Case cases[] = {
      {R"({"kind":"doc","from":{"uid":"demo-assistant","role":4},"action":"open","docid":"demo-doc"})",
       "demo-assistant", R"({"ptype":"2","action":"open","docid":"demo-doc"})"},
      {R"({"kind":"doc","from":{"uid":"demo-assistant"},"action":"change","docid":"demo-doc","page":2,"hasstroke":true})",
       "demo-assistant",
       R"({"ptype":"2","action":"change","docid":"demo-doc","page":"2","hasstroke":"1"})"},
      {R"({"kind":"doc","from":{"uid":"demo-viewer-1"},"action":"close","docid":"demo-doc"})",
       "demo-viewer-1", R"({"ptype":"2","action":"close","docid":"demo-doc"})"},
      {R"({"kind":"conversion","docid":"up-1","percent":40})", "1000",
       R"({"ptype":"2","action":"finish","docid":"up-1","result":"3","percent":"40"})"},
      {R"({"kind":"conversion","docid":"up-1","result":"1"})", "1000",
       R"({"ptype":"2","action":"finish","docid":"up-1","result":"1"})"},
      {R"({"kind":"conversion","docid":"up-2","result":"2","reason":"文档已损坏"})", "1000",
       R"({"ptype":"2","action":"finish","docid":"up-2","result":"2","reason":"文档已损坏"})"},
      {R"({"kind":"mark","from":{"uid":"demo-assistant"},"op":"add","docid":"demo-doc","page":1,"id":"m1",
          "mark":{"type":"line","from":"draw","stroke":"#fb3838","fill":"","strokeWidth":"3","x1":"10","y1":"20","x2":"30","y2":"40"}})",
       "demo-assistant",
       R"({"ptype":"3","wbid":"demo-doc","pagenum":"1","sktype":"1","id":"m1","type":"line","stroke":"#fb3838","x1":"10","y2":"40"})"},
      {R"({"kind":"mark","from":{"uid":"demo-assistant"},"op":"delete","docid":"demo-doc","page":1,"id":"m1"})",
       "demo-assistant", R"({"ptype":"3","wbid":"demo-doc","pagenum":"1","sktype":"3","id":"m1"})"},
      {R"({"kind":"mark","from":{"uid":"demo-viewer-1"},"op":"clear","docid":"demo-doc","page":3})",
       "demo-viewer-1", R"({"ptype":"3","wbid":"demo-doc","pagenum":"3","sktype":"0","id":"0"})"},
      {R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"delete","id":"line-7"})",
       "demo-assistant", R"({"ptype":"4","action":"delete","id":"line-7"})"},
      {R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"tmute","uid":"demo-viewer-3","name":"张同学"})",
       "demo-assistant", R"({"ptype":"4","action":"tmute","uid":"demo-viewer-3","name":"张同学"})"},
      {R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"untmute","uid":"demo-viewer-3"})",
       "demo-assistant", R"({"ptype":"4","action":"untmute","uid":"demo-viewer-3"})"},
      {R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"kick","uid":"demo-viewer-4","name":"陈"})",
       "demo-assistant", R"({"ptype":"4","action":"kick","uid":"demo-viewer-4","name":"陈"})"},
      {R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"unkick","uid":"demo-viewer-4"})",
       "demo-assistant", R"({"ptype":"4","action":"unkick","uid":"demo-viewer-4"})"},
      // An envelope published as it stands, its "result" in the string form.
      {R"({"envelope":{"result":"{\"msg\":[{\"ptype\":\"0\",\"src\":\"demo-assistant\",\"content\":\"{\\\"ptype\\\":\\\"2\\\",\\\"action\\\":\\\"open\\\",\\\"docid\\\":\\\"raw\\\"}\"}]}"}})",
       "demo-assistant", R"({"ptype":"2","action":"open","docid":"raw"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    {
      std::lock_guard<std::mutex> lk(g_pushed.mutex);
      g_pushed.custom.clear();
    }
    std::string reply;
    ASSERT_EQ(testsupport::PostToStandIn(port_, Body(c.request), &reply), 200) << reply;
    EXPECT_EQ(ParseText(reply)["ok"], true);
    Json::Value msg = WaitForPush(false, [](const Json::Value& m) { return m.isObject(); });
    ASSERT_TRUE(msg.isObject());
    EXPECT_EQ(msg["ptype"], "0");
    EXPECT_EQ(msg["src"].asString(), c.src);
    ASSERT_TRUE(msg["content"].isString()) << msg.toStyledString();
    Json::Value content = ParseText(msg["content"].asString());
    Json::Value expected = Body(c.expected);
    for (const auto& key : expected.getMemberNames())
      EXPECT_EQ(content[key], expected[key]) << key << " in " << msg["content"].asString();
  }

  // A viewer's chat line reaches the chat list as a group message of the
  // room, with the sender's name and role in its extension.
  Json::Value line = Body(R"({"kind":"chat","id":"line-1","text":"老师好！"})");
  line["from"]["uid"] = localservice::kDemoViewerUid;
  line["from"]["name"] = localservice::kDemoViewerName;
  line["from"]["role"] = localservice::kDemoViewerRole;
  ASSERT_EQ(testsupport::PostToStandIn(port_, line), 200);
  Json::Value chat = WaitForPush(true, [](const Json::Value& m) { return m["id"] == "line-1"; });
  ASSERT_TRUE(chat.isObject());
  EXPECT_EQ(chat["ptype"], "1");
  EXPECT_EQ(chat["type"], "GMG");
  EXPECT_EQ(chat["group"].asString(), localservice::DemoAccount().roomId);
  EXPECT_EQ(chat["srcname"].asString(), localservice::kDemoViewerUid);
  EXPECT_EQ(chat["mime"], "text");
  EXPECT_EQ(chat["text"], "老师好！");
  Json::Value ext = ParseText(chat["ext"].asString());
  EXPECT_EQ(ext["na"].asString(), localservice::kDemoViewerName);
  EXPECT_EQ(ext["uid"].asString(), localservice::kDemoViewerUid);
  EXPECT_EQ(ext["role"].asString(), std::to_string(localservice::kDemoViewerRole));
}

// The program's upload path waits for the service's conversion: an uploaded
// document is pushed as half converted and then as converted, under the id
// its upload was given; a picture needs no conversion and gets no push.
TEST_F(LocalService, AnUploadedDocumentsConversionIsPushedAndAPicturesIsNot) {
  ASSERT_NO_FATAL_FAILURE(ListenToTheRoom(port_));
  const std::string folder = home_->documents();
  std::filesystem::create_directories(folder);
  // One after the other, so that the picture's upload is the first.
  auto uploads = [] {
    int n = 0;
    for (auto [type, ret] : g_results.typeAndRet) n += type == 11 && ret == 0;
    return n;
  };
  int before;
  {
    std::lock_guard<std::mutex> lk(g_results.mutex);
    before = uploads();
  }
  int sent = 0;
  for (const char* name : {"board.png", "讲义.pdf"}) {
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not empty", f);
    std::fclose(f);
    COstrel::uploadShareFile(C(path), C(name), 1);
    ++sent;
    std::unique_lock<std::mutex> lk(g_results.mutex);
    ASSERT_TRUE(g_results.cv.wait_for(lk, std::chrono::seconds(30),
                                      [&] { return uploads() == before + sent; }));
  }
  auto action = [](const Json::Value& m, const char* result) {
    Json::Value c = ParseText(m["content"].asString());
    return c["action"] == "finish" && c["result"] == result;
  };
  Json::Value progress = WaitForPush(false, [&](const Json::Value& m) { return action(m, "3"); });
  Json::Value finish = WaitForPush(false, [&](const Json::Value& m) { return action(m, "1"); });
  ASSERT_TRUE(progress.isObject() && finish.isObject());
  const std::string docid = ParseText(finish["content"].asString())["docid"].asString();
  EXPECT_EQ(ParseText(progress["content"].asString())["docid"].asString(), docid);
  // The uploads are numbered in the order they came: the document's is the
  // latest, and the picture's conversion was never pushed.
  EXPECT_EQ(docid, "demo-upload-" + std::to_string(before + 2));
  const std::string picture = "demo-upload-" + std::to_string(before + 1) + "\\\"";
  std::lock_guard<std::mutex> lk(g_pushed.mutex);
  for (const std::string& text : g_pushed.custom)
    EXPECT_EQ(text.find(picture), std::string::npos) << text;
}

// What the service was sent is listed for the tests, the control route's
// own requests left out, and no password or session token in the clear.
TEST_F(LocalService, RequestsAreListedWithTheirSecretsMasked) {
  Json::Value ok = Login("demo", "talvenor-demo");
  ASSERT_EQ(ok["result"].asString(), "1");
  Json::Value list;
  ASSERT_TRUE(testsupport::StandInRequests(port_, &list));
  const Json::Value* login = nullptr;
  for (const Json::Value& r : list) {
    EXPECT_NE(r["path"].asString().rfind("/local-control/", 0), 0u) << r["path"];
    if (r["path"] == "/api/login") login = &r;
  }
  ASSERT_TRUE(login);
  EXPECT_EQ((*login)["fields"]["name"], "demo");
  EXPECT_EQ((*login)["fields"]["pwd"], "***");
  EXPECT_NE((*login)["query"].asString().find("pwd=***"), std::string::npos) << (*login)["query"];
  const std::string all = testsupport::Compact(list);
  EXPECT_EQ(all.find("talvenor-demo"), std::string::npos);
}

// A control request that names no push the stand-in can build is refused
// with what is wrong, and nothing is published; without a broker nothing
// can be published at all.
TEST_F(LocalService, ControlRouteRefusesWhatItCannotPush) {
  const char* refused[] = {
      "not json",
      R"({"kind":"weather"})",
      R"({"kind":"doc","from":{"uid":"demo-assistant"},"action":"burn","docid":"demo-doc"})",
      R"({"kind":"doc","action":"open","docid":"demo-doc"})",
      R"({"kind":"mark","from":{"uid":"demo-assistant"},"op":"add","docid":"demo-doc","page":1,"id":"m"})",
      R"({"kind":"mark","from":{"uid":"demo-assistant"},"op":"clear","docid":"demo-doc","page":0})",
      R"({"kind":"chat-control","from":{"uid":"demo-assistant"},"action":"ban","uid":"x"})",
      R"({"kind":"chat","from":{"uid":"demo-viewer-1"},"text":"no id"})",
      R"({"envelope":"text"})",
  };
  for (const char* body : refused) {
    Json::Value request = ParseText(body);
    std::string reply;
    const int status = request.isObject()
                           ? testsupport::PostToStandIn(port_, request, &reply)
                           : testsupport::PostToStandIn(port_, Json::Value(body), &reply);
    EXPECT_EQ(status, 400) << body << ": " << reply;
    EXPECT_FALSE(ParseText(reply)["error"].asString().empty()) << body;
  }

  int out = -1;
  const int port = testsupport::FreeLoopbackPort();
  pid_t pid =
      tooltest::StartWithOutput({LOCAL_SERVICE_PROGRAM, "--port", std::to_string(port)}, &out);
  ASSERT_GT(pid, 0);
  std::string first = tooltest::FirstLine(out);
  close(out);
  std::string reply;
  EXPECT_EQ(
      testsupport::PostToStandIn(
          port, Body(R"({"kind":"doc","from":{"uid":"a"},"action":"open","docid":"d"})"), &reply),
      503)
      << first << reply;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// ---- what the service keeps of the room ----

// The next reply of the request type `type` (its "result" parsed), after
// `*seen` replies of any type; null after half a minute.
Json::Value NextResult(int type, size_t* seen) {
  std::unique_lock<std::mutex> lk(g_results.mutex);
  Json::Value found;
  g_results.cv.wait_for(lk, std::chrono::seconds(30), [&] {
    for (; *seen < g_results.texts.size(); ++*seen)
      if (g_results.typeAndRet[*seen].first == type) {
        found = ParseText(g_results.texts[(*seen)++]);
        if (found.isNull()) found = Json::Value(Json::objectValue);
        return true;
      }
    return false;
  });
  return found;
}

size_t ResultsSoFar() {
  std::lock_guard<std::mutex> lk(g_results.mutex);
  return g_results.texts.size();
}

// Waits until the service has taken `count` whiteboard strokes in all.
bool StrokesTaken(int port, size_t count) {
  for (int i = 0; i < 3000; ++i) {
    Json::Value list;
    size_t n = 0;
    if (testsupport::StandInRequests(port, &list))
      for (const Json::Value& r : list) n += r["path"] == "/lb/wb/stroke";
    if (n >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The marks of a page round-trip as the program sends them: added marks
// are stored, erasing one mark removes only it, clearing the page removes
// them all; a turn to the page says whether it holds marks, and the page's
// stored marks are what is left.
TEST_F(LocalService, MarksAreStoredErasedAndClearedAsTheProgramSendsThem) {
  Json::Value room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
  ASSERT_EQ(Init(room["roomId"].asString(), room["anchorPwd"].asString()), 0);
  Json::Value list;
  ASSERT_TRUE(testsupport::StandInRequests(port_, &list));
  size_t strokes = 0;
  for (const Json::Value& r : list) strokes += r["path"] == "/lb/wb/stroke";
  auto mark = [](const char* id) {
    return std::string(R"({"from":"draw","id":")") + id +
           R"(","stroke":"#fb3838","strokeWidth":"3","type":"line","x1":"1","x2":"9","y1":"2","y2":"8"})";
  };
  // Each as the program sends it (add "1", erase "3", clear "0"), one after
  // the other.
  auto draw = [&](int page, const char* skid, const std::string& skdata, const char* sktype) {
    COstrel::markDraw(C("demo-doc"), page, C(skid), C(skdata), C(sktype));
    ASSERT_TRUE(StrokesTaken(port_, ++strokes));
  };
  // What a turn to `page` and its stored marks say: "hasstroke" and the ids.
  auto stored = [&](int page) {
    size_t seen = ResultsSoFar();
    COstrel::turnShareFile(C("demo-doc"), page, 0);
    Json::Value turn = NextResult(REQUEST_TURN_SHARE_FILE, &seen);
    seen = ResultsSoFar();
    COstrel::getShareFileMarks(C("demo-doc"), page);
    Json::Value marks = NextResult(REQUEST_GET_SHARE_FILE_MARKS, &seen);
    std::string ids;
    for (const Json::Value& m : marks["data"]) ids += m["id"].asString() + " ";
    return turn["hasstroke"].asString() + ": " + ids;
  };
  ASSERT_NO_FATAL_FAILURE(draw(1, "m1", mark("m1"), "1"));
  ASSERT_NO_FATAL_FAILURE(draw(1, "m2", mark("m2"), "1"));
  ASSERT_NO_FATAL_FAILURE(draw(2, "m3", mark("m3"), "1"));
  EXPECT_EQ(stored(1), "1: m1 m2 ");
  ASSERT_NO_FATAL_FAILURE(draw(1, "m1", "", "3"));
  EXPECT_EQ(stored(1), "1: m2 ");
  ASSERT_NO_FATAL_FAILURE(draw(1, "0", "", "0"));
  EXPECT_EQ(stored(1), "0: ");
  // The other page keeps its mark.
  EXPECT_EQ(stored(2), "1: m3 ");
}

// The room's chat history comes in two pages: the first (no cursor) says
// that more follow and ends with the cursor of the second, which says that
// none follow; the lines of both differ.
TEST_F(LocalService, ChatHistoryComesInTwoPages) {
  Json::Value room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
  ASSERT_EQ(Init(room["roomId"].asString(), room["anchorPwd"].asString()), 0);
  size_t seen = ResultsSoFar();
  COstrel::getChatHisMessage(C(""), 20, C(""));
  Json::Value first = NextResult(REQUEST_GET_CHAT_HIS_MESSAGE, &seen);
  ASSERT_TRUE(first["msg"].isArray() && first["msg"].size() > 0) << first;
  EXPECT_EQ(first["hasmsg"], 1);
  const Json::Value& last = first["msg"][first["msg"].size() - 1];
  const std::string cursor = last["sl"].asString();
  ASSERT_FALSE(cursor.empty());
  seen = ResultsSoFar();
  COstrel::getChatHisMessage(C(cursor), 20, C(""));
  Json::Value second = NextResult(REQUEST_GET_CHAT_HIS_MESSAGE, &seen);
  ASSERT_TRUE(second["msg"].isArray() && second["msg"].size() > 0) << second;
  EXPECT_EQ(second["hasmsg"], 0);
  std::set<std::string> ids;
  for (const Json::Value* page : {&first, &second})
    for (const Json::Value& m : (*page)["msg"]) {
      EXPECT_TRUE(ids.insert(m["id"].asString()).second) << m;
      EXPECT_EQ(m["mime"], "text");
      // The demo's own lines (those the room said in this run come first).
      if (m["id"].asString().rfind("demo-history-line-", 0) == 0) {
        EXPECT_FALSE(ParseText(m["ext"].asString())["na"].asString().empty()) << m;
      }
    }
  // Earlier lines come on the later page: the second page's newest line is
  // older than the first page's oldest.
  EXPECT_LT(std::stoll(second["msg"][0]["time"].asString()), std::stoll(last["time"].asString()));

  // A page a test gives answers the next request only; a path of the
  // control route itself is refused.
  Json::Value given = ParseText(
      R"({"errcode":0,"result":{"hasmsg":0,"msg":[{"id":"given-1","mime":"text","text":"x"}]}})");
  ASSERT_TRUE(
      testsupport::ReplyAtStandIn(port_, testsupport::LbPath("message/getHisMessage"), given));
  EXPECT_FALSE(testsupport::ReplyAtStandIn(port_, "/local-control/push", given));
  seen = ResultsSoFar();
  COstrel::getChatHisMessage(C(""), 20, C(""));
  Json::Value page = NextResult(REQUEST_GET_CHAT_HIS_MESSAGE, &seen);
  ASSERT_EQ(page["msg"].size(), 1u) << page;
  EXPECT_EQ(page["msg"][0]["id"], "given-1");
  seen = ResultsSoFar();
  COstrel::getChatHisMessage(C(""), 20, C(""));
  // The demo's first page again (its times move with the clock).
  EXPECT_EQ(NextResult(REQUEST_GET_CHAT_HIS_MESSAGE, &seen)["msg"][0]["id"], first["msg"][0]["id"]);
}

}  // namespace
