#pragma once
// The fixture of the program-level tests: Talvenor started as its own
// process, headless, with a fresh home, against the stand-in service and a
// loopback broker, and driven only through its automation endpoint, as a
// person at the screen would drive it. The room's pushes come from the
// stand-in (its control route), as they would come from the room. Suites
// deriving from it are named ProgramRun... so that they carry the "slow" label.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "talvenor_run.h"
#include "xvfb.h"

namespace e2e {

using testsupport::AutomationClient;
using testsupport::WaitUntil;

// Generous: the program runs under the sanitizers on a busy machine, and
// longer as the machine is busier with work of others when the test starts.
inline const int kWaitMs = testsupport::ScaledWaitMs(60000);
inline constexpr const char* kDemoPassword = "talvenor-demo";
inline constexpr const char* kCaption = "维墨直播客户端";
// Controls the tests press (the program's own ids).
inline constexpr int kQrCode = 220001, kQrCaption = 220002, kAccountLink = 1050, kNameEdit = 1001,
                     kPasswordEdit = 1003, kRoomCaption = 30003, kCloseButton = 31004,
                     kStartStopButton = 60004, kCreateStartButton = 1060, kVideoSurface = 60002,
                     kSourceButton = 60003, kPictureSelect = 180004, kSourceOk = 1040,
                     kFileNameEdit = 1104, kShareStopButton = 1028, kChatView = 110001,
                     kPenButton = 50001, kAnswerTab = 91003, kSheetKindThree = 140016,
                     kSheetPublish = 1040, kSheetHint = 140012, kTitleClose = 130002,
                     kAddButton = 20002, kPopupText = 1055;

// Wall-clock milliseconds, as the program's log stamps its lines.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The caller's own child process named `name` (its broker, its stand-in); -1
// when there is none.
pid_t ChildNamed(const std::string& name);

// TALVENOR_TEST_OUTPUT names the folder; else test-output in the build tree.
// The runs on the x11 display write into its x11 subfolder: each is the twin
// of a headless run that may be going at the same time, and the two would
// otherwise read back each other's screens from the same files.
inline std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  namespace fs = std::filesystem;
  std::string folder =
      env && *env ? std::string(env)
                  : (fs::read_symlink("/proc/self/exe").parent_path().string() + "/../test-output");
  if (const char* d = std::getenv("TALVENOR_E2E_DISPLAY"); d && std::string(d) == "x11")
    folder += "/x11";
  fs::create_directories(folder);
  return folder;
}

// A member of the demo room who pushes (uid, shown name, role: 4 an
// assistant, 3 a viewer).
struct RoomMember {
  std::string uid;
  std::string name;
  int role = 3;
};
inline RoomMember DemoAssistant() {
  return {localservice::kDemoAssistantUid, localservice::kDemoAssistantName,
          localservice::kDemoAssistantRole};
}
inline RoomMember DemoViewer() {
  return {localservice::kDemoViewerUid, localservice::kDemoViewerName,
          localservice::kDemoViewerRole};
}

// A chat line of the room's viewer, as the long push carries it: its id,
// text and kind, the viewer's name or `name`.
Json::Value ViewerLine(const std::string& id, const std::string& text,
                       const std::string& mime = "text", const std::string& name = "");

class ProgramRun : public ::testing::Test {
 protected:
  // The broker, the stand-in (with `serviceArgs` more), then the program.
  void StartAll(const std::vector<std::string>& serviceArgs = {}) {
    ASSERT_TRUE(broker_.Start());
    std::vector<std::string> argv{LOCAL_SERVICE_PROGRAM, "--broker",
                                  routeBroker_ ? routeBroker_(broker_.port()) : broker_.address()};
    argv.insert(argv.end(), serviceArgs.begin(), serviceArgs.end());
    service_ = std::make_unique<testsupport::LoopbackServerProcess>(
        argv, std::vector<std::string>{std::string("TALVENOR_DEMO_PASSWORD=") + kDemoPassword});
    ASSERT_TRUE(service_->Start());
    testsupport::TalvenorRunOptions options;
    options.program = installedProgram_.empty() ? TALVENOR_PROGRAM : installedProgram_;
    options.installed = !installedProgram_.empty();
    options.serviceHost = routeService_ ? routeService_(service_->port()) : service_->host();
    options.caFile = testsupport::FakeService::CaFile();
    // TALVENOR_E2E_DISPLAY=x11: the same run on the x11 display of an Xvfb of its own.
    if (const char* d = std::getenv("TALVENOR_E2E_DISPLAY"); d && std::string(d) == "x11") {
      ASSERT_TRUE(xvfb_.Start());
      options.env = {"DISPLAY=" + xvfb_.display(), "TALVENOR_DISPLAY=x11"};
    }
    options.env.insert(options.env.end(), programEnv_.begin(), programEnv_.end());
    run_ = std::make_unique<testsupport::TalvenorRun>(options);
    ASSERT_TRUE(run_->Start());
    ASSERT_TRUE(client_.Connect(run_->socketPath(), kWaitMs)) << run_->Output();
  }

  void TearDown() override {
    if (HasFailure() && run_) {
      std::string log = run_->LogText();
      if (log.size() > 8000) log = "…" + log.substr(log.size() - 8000);
      // What was on the screen when the test gave up.
      std::string shown;
      for (const auto& w : client_.Windows())
        if (w["visible"].asBool() && !w["title"].asString().empty())
          shown += "  " + w["class"].asString() + " \"" + w["title"].asString() + "\"\n";
      ADD_FAILURE() << "program output:\n"
                    << run_->Output() << "\nvisible windows with a title:\n"
                    << shown << "log (end):\n"
                    << log;
    }
    // The program may still hold files on a full disk of the run's own: its
    // mount goes once it ends.
    if (!mount_.empty()) UnmountFullDisk();
  }

  // The screen once it is steady, as a PNG in the test output folder; none
  // when `name` is empty. While a broadcast runs the screen never steadies
  // (the status bar's clock and rates change each second): `steady` false
  // takes it as it is.
  void Shot(const std::string& name, bool steady = true) {
    if (name.empty()) return;
    std::vector<uint8_t> png = steady ? client_.SteadySnapshot() : client_.Snapshot();
    ASSERT_FALSE(png.empty()) << name;
    ASSERT_TRUE(testsupport::WriteFile(OutputFolder() + "/" + name, png)) << name;
  }

  // Waits for a visible window that `pred` accepts; null after the wait.
  Json::Value WaitFor(const std::function<bool(const Json::Value&)>& pred) {
    Json::Value found;
    client_.Until(
        [&] {
          found =
              client_.Find([&](const Json::Value& w) { return w["visible"].asBool() && pred(w); });
          return found.isObject();
        },
        kWaitMs);
    return found;
  }

  // The file dialog that a click opened (into `dialog` when given): `path`
  // typed into its name field right after a click on it, then Enter.
  void ChooseInFileDialog(const std::string& path, Json::Value* dialog = nullptr) {
    Json::Value files = WaitFor([](const Json::Value& w) { return w["title"] == "打开文件"; });
    ASSERT_TRUE(files.isObject());
    if (dialog) *dialog = files;
    Json::Value name = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kFileNameEdit && w["parent"] == files["hwnd"];
    });
    ASSERT_TRUE(name.isObject());
    ASSERT_TRUE(client_.Click(name, 20, 8));
    ASSERT_TRUE(client_.Type(path));
    ASSERT_TRUE(client_.Key("return"));
  }

  // The chat view's message view: its larger host window of the UI layer.
  Json::Value MessageView(int chatView, Json::UInt64 frame) {
    Json::Value chat = client_.FindControl(chatView, frame);
    Json::Value best;
    int bestHeight = 0;
    for (const auto& w : client_.Windows()) {
      if (w["parent"] != chat["hwnd"] || w["class"] != "TalvenorDuiHost") continue;
      const int height = w["rect"][3].asInt() - w["rect"][1].asInt();
      if (height > bestHeight) best = w, bestHeight = height;
    }
    return best;
  }

  // The visible button titled `title` beside the static titled `text`
  // (a prompt box and its buttons), once the button has been painted.
  Json::Value WaitForBoxButton(const std::string& text, const std::string& title) {
    Json::Value question = WaitFor([&](const Json::Value& w) { return w["title"] == text; });
    if (!question.isObject()) return Json::Value();
    Json::Value button = client_.Find([&](const Json::Value& w) {
      return w["parent"] == question["parent"] && w["title"] == title && w["visible"].asBool();
    });
    if (button.isObject() && !client_.WaitLogged(button, "WM_PAINT", 0, kWaitMs))
      return Json::Value();
    return button;
  }

  // The account login, as far as the main frame showing the room's name in
  // its title strip; the screen of each step goes to the named pictures
  // (none for empty names). The main frame's hwnd in *frame. `atOnce`: each
  // field is clicked and typed into straight away, with no wait for the focus
  // in between.
  void LogIn(Json::UInt64* frame, const std::vector<std::string>& shots = {"", "", "", ""},
             bool atOnce = false) {
    // The login dialog on its QR page, the code painted.
    Json::Value dialog = WaitFor([](const Json::Value& w) {
      return w["parent"].asUInt64() == 0 && w["class"] == "#32770" && w["title"] == kCaption;
    });
    ASSERT_TRUE(dialog.isObject());
    const Json::UInt64 login = dialog["hwnd"].asUInt64();
    Json::Value code;
    ASSERT_TRUE(client_.Until(
        [&] {
          code = client_.FindControl(kQrCode, login);
          return code.isObject();
        },
        kWaitMs));
    ASSERT_TRUE(client_.WaitLogged(code, "WM_PAINT", 0, kWaitMs));
    EXPECT_TRUE(
        client_.WaitForControl(kQrCaption, login, "使用QuelnarAPP扫码登录", kWaitMs).isObject());
    Json::Value accountLink = client_.WaitForControl(kAccountLink, login, "（账号登录）", kWaitMs);
    ASSERT_TRUE(accountLink.isObject());
    Shot(shots[0]);

    // The account page: the two edits and the way back instead of the code.
    ASSERT_TRUE(client_.Click(accountLink, 10, 8));
    ASSERT_TRUE(client_.WaitForControl(kAccountLink, login, "返回扫码", kWaitMs).isObject());
    EXPECT_TRUE(client_.FindControl(kNameEdit, login).isObject());
    EXPECT_TRUE(client_.FindControl(kPasswordEdit, login).isObject());
    EXPECT_FALSE(client_.FindControl(kQrCode, login).isObject());
    Shot(shots[1]);

    if (atOnce) {
      Json::Value name = client_.FindControl(kNameEdit, login);
      Json::Value password = client_.FindControl(kPasswordEdit, login);
      ASSERT_TRUE(name.isObject() && password.isObject());
      Json::UInt64 mark = client_.Mark();
      ASSERT_TRUE(client_.Click(name, 20, 10));
      ASSERT_TRUE(client_.Type(localservice::DemoAccount().name));
      ASSERT_TRUE(client_.Click(password, 20, 10));
      ASSERT_TRUE(client_.Type(kDemoPassword));
      ExpectTypedOnlyInto(login, name, localservice::DemoAccount().name, password, mark);
    } else {
      ASSERT_TRUE(client_.TypeInto(kNameEdit, login, localservice::DemoAccount().name, kWaitMs));
      ASSERT_TRUE(client_.TypeInto(kPasswordEdit, login, kDemoPassword, kWaitMs));
    }
    Shot(shots[2]);

    // Enter logs in; the main frame shows the room's name in its title strip
    // and the login dialog is gone from the screen.
    ASSERT_TRUE(client_.Key("return"));
    const std::string roomCaption = "直播间名称：" + localservice::DemoAccount().title;
    Json::Value caption = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kRoomCaption && w["title"] == roomCaption;
    });
    ASSERT_TRUE(caption.isObject());
    Json::Value top;
    for (const auto& w : client_.Windows()) {
      if (w["parent"].asUInt64() == 0) top = w;
      if (w["hwnd"] == caption["hwnd"]) break;
    }
    ASSERT_TRUE(top.isObject());
    EXPECT_EQ(top["title"].asString(), kCaption);
    EXPECT_TRUE(top["visible"].asBool());
    *frame = top["hwnd"].asUInt64();
    Json::Value closeButton = client_.FindControl(kCloseButton, *frame);
    ASSERT_TRUE(closeButton.isObject());
    ASSERT_TRUE(client_.WaitLogged(closeButton, "WM_PAINT", 0, kWaitMs));
    EXPECT_FALSE(client_
                     .Find([&](const Json::Value& w) {
                       return w["hwnd"].asUInt64() == login && w["visible"].asBool();
                     })
                     .isObject());
    Shot(shots[3]);
  }

  // Once both fields show what was typed into them, the message log after
  // `mark` has `text`'s characters for `name` and no key or character of the
  // password field.
  void ExpectTypedOnlyInto(Json::UInt64 login, const Json::Value& name, const std::string& text,
                           const Json::Value& password, Json::UInt64 mark) {
    ASSERT_TRUE(client_.WaitForControl(kNameEdit, login, text, kWaitMs).isObject());
    ASSERT_TRUE(
        client_
            .WaitForControl(kPasswordEdit, login, AutomationClient::Masked(kDemoPassword), kWaitMs)
            .isObject());
    Json::Value req(Json::objectValue);
    req["since"] = mark;
    req["max"] = 10000;
    std::string typed;
    for (const auto& m : client_.Cmd("message_log", req).result) {
      if (m["hwnd"] == name["hwnd"] && m["name"] == "WM_CHAR")
        typed += static_cast<char>(m["wParam"].asUInt());
      EXPECT_FALSE(m["hwnd"] == password["hwnd"] &&
                   (m["name"] == "WM_CHAR" || m["name"] == "WM_KEYDOWN"))
          << m.toStyledString();
    }
    EXPECT_EQ(typed, text);
  }

  static bool IsShareApplet(const Json::Value& w) {
    return w["class"] == "#32770" && w["title"] == "屏幕共享小助手";
  }

  // Screen sharing started from the video view's source menu: the applet
  // once it shows, in *applet.
  void OpenShareApplet(Json::UInt64 frame, Json::Value* applet) {
    Json::Value source = client_.FindControl(kSourceButton, frame);
    ASSERT_TRUE(source.isObject());
    ASSERT_TRUE(client_.Click(source, 20, 10));
    Json::Value menu = WaitFor([](const Json::Value& w) { return w["class"] == "#32768"; });
    ASSERT_TRUE(menu.isObject());
    ASSERT_TRUE(client_.WaitLogged(menu, "WM_PAINT", 0, kWaitMs));
    // The fourth row, 屏幕共享 (rows of 28 pixels under a one-pixel border).
    ASSERT_TRUE(client_.Click(menu, 30, 1 + 3 * 28 + 14));
    *applet = WaitFor(IsShareApplet);
    ASSERT_TRUE(applet->isObject());
  }

  // Screen sharing from the video view's source menu: the applet comes up
  // docked at the top of the screen; its stop button hides it again.
  void ShareScreenAndStop(Json::UInt64 frame, const std::string& shot = "") {
    Json::Value applet;
    ASSERT_NO_FATAL_FAILURE(OpenShareApplet(frame, &applet));
    EXPECT_EQ(applet["parent"].asUInt64(), 0u);
    Json::Value stop = client_.FindControl(kShareStopButton, applet["hwnd"].asUInt64());
    ASSERT_TRUE(stop.isObject());
    ASSERT_TRUE(client_.WaitLogged(stop, "WM_PAINT", 0, kWaitMs));
    Shot(shot);
    ASSERT_TRUE(client_.Click(stop, 20, 10));
    EXPECT_TRUE(client_.Until(
        [&] {
          return !client_
                      .Find([&](const Json::Value& w) {
                        return IsShareApplet(w) && w["visible"].asBool();
                      })
                      .isObject();
        },
        kWaitMs));
  }

  // The close button of the title strip, its question answered OK: the run
  // ends cleanly (under the sanitizers: without a leak either).
  void CloseAndEnd(Json::UInt64 frame, const std::string& shot = "") {
    Json::Value closeButton = client_.FindControl(kCloseButton, frame);
    ASSERT_TRUE(closeButton.isObject());
    ASSERT_TRUE(client_.Click(closeButton, 15, 15));
    Json::Value ok = WaitForBoxButton("您确定退出直播间？", "确定");
    ASSERT_TRUE(ok.isObject());
    Shot(shot);
    ASSERT_TRUE(client_.ClickToEnd(ok, 20, 10));
    EXPECT_EQ(run_->Wait(kWaitMs), 0);
    std::string log = run_->LogText();
    EXPECT_NE(log.find("LoginMainFrame"), std::string::npos);
    // The typed password reaches no log line.
    EXPECT_EQ(log.find(kDemoPassword), std::string::npos);
  }

  // ---- a broadcast ----

  // Whether the program can broadcast here: its one microphone is the sound
  // server's null output (PulseAudio).
  static bool CanBroadcast() { return testsupport::PulseServer::Installed(); }
  static constexpr const char* kNoMicrophone =
      "PulseAudio is not installed: the program has no microphone to broadcast with";
  // A receiver and a sound server of the run's own (rtmp_, sound_), then
  // everything as StartAll starts it, the stand-in handing out the
  // receiver's address as the room's push URL.
  void StartAllWithReceiver(const std::vector<std::string>& serviceArgs = {});
  // The live-room dialog once it shows; its start button, once painted, in
  // *start.
  Json::Value CreateRoomDialog(Json::Value* start);
  // A broadcast started as the presenter starts it: the video view's start
  // button, the live-room dialog (its picture as `dialogShot`), its start;
  // broadcasting once the receiver has `ms` of the room's picture. With
  // `toneSeconds`, the microphone hears a tone that long from the start on.
  void StartBroadcast(Json::UInt64 frame, long long ms, const std::string& dialogShot = "",
                      int toneSeconds = 0);
  // The video view's stop button, its question (its picture as `shot`)
  // answered OK: the frame back to a fresh room's title.
  void StopBroadcast(Json::UInt64 frame, const std::string& shot = "");
  // The run started with a receiver, logged in, broadcasting once the
  // receiver has a second of the room's picture.
  void StartBroadcasting(Json::UInt64* frame);

  // ---- the demo document ----

  // Waits until the document list's load at login is over: it fetches the
  // room's whiteboard's pages and the page view shows it. Until then the
  // list refuses a click on a row with a tip and "添加" with a balloon (a
  // slow start meets that).
  void WaitForDocumentListIdle();

  // Logs in, writes a small PDF called `name` into the documents folder and
  // uploads it through the left column's add button and the file dialog.
  void LogInAndUpload(const std::string& name, Json::UInt64* frame);
  // Waits until the upload's popup ("转换中...") is gone; false when it stays.
  bool UploadPopupGone();
  // The document list is free after an upload ended: "添加" (`add`) opens the
  // file dialog again (closed with Escape) and no "please wait" balloon shows.
  bool ListTakesAnotherFile(const Json::Value& add);
  // Waits until the program's log holds `text` after `from` (a place in the
  // log); false when it never does.
  bool Logged(const std::string& text, size_t from = 0);

  // The demo document's page 1 shown in the page view, fitted, from a click
  // on its row of the document list: the page view, the page's canvas and
  // the canvas's place on the screen, once the page's blue title band
  // shows.
  struct DemoDocument {
    Json::Value view, canvas;
    int left = 0, top = 0, width = 0, height = 0;
    // Screen coordinates of a point of the 800 x 600 page.
    int X(int pageX) const { return left + pageX * width / 800; }
    int Y(int pageY) const { return top + pageY * height / 600; }
  };
  void OpenDemoDocument(Json::UInt64 frame, DemoDocument* doc);

  // The average colour of the screen around (x, y), read from a snapshot
  // written to a scratch file named after `scratch` in the output folder
  // (and removed); 0xFFFFFFFF without one.
  unsigned ColourAt(const std::string& scratch, int x, int y);
  // Whether `colour` (from ColourAt) is near red, green, blue.
  static bool NearColour(unsigned colour, int red, int green, int blue) {
    return colour != 0xFFFFFFFF && std::abs(int(colour >> 16) - red) < 24 &&
           std::abs(int((colour >> 8) & 0xFF) - green) < 24 &&
           std::abs(int(colour & 0xFF) - blue) < 24;
  }
  // Where the demo document's 800 x 600 pages lie, fitted into the page view
  // `view`: its rectangle's left and top, its middle, the page's top.
  struct DemoPagePlace {
    int left, top, width, height, pageTop, middle;
  };
  static DemoPagePlace PlaceDemoPage(const Json::Value& view) {
    const Json::Value& r = view["rect"];
    DemoPagePlace p{
        r[0].asInt(), r[1].asInt(), r[2].asInt() - r[0].asInt(), r[3].asInt() - r[1].asInt(), 0, 0};
    p.pageTop =
        600.0 / p.height >= 800.0 / p.width ? 0 : (p.height - int(600.0 * p.width / 800)) / 2;
    p.middle = p.left + p.width / 2;
    return p;
  }

  // ---- what the room pushes, through the stand-in's control route ----

  // Publishes a push on the room's topic through the stand-in: `body` is
  // {"envelope": <the whole envelope>} or {"kind": ..., fields} (the
  // stand-in's builders: "chat", "doc", "conversion", "mark",
  // "chat-control"). Waits first until the program has subscribed to the
  // room's topic (a push before that reaches nobody). True once the broker
  // took it.
  bool PushToRoom(const Json::Value& body);
  // A chat line of the room from `from`, with the message id `id` (the
  // program stores each id once).
  bool PushChatLine(const RoomMember& from, const std::string& text, const std::string& id);
  // A document action of `from`: "open", "close" or "change" (to `page`).
  bool PushDocAction(const RoomMember& from, const std::string& action, const std::string& docid,
                     int page = 0);
  // A mark action of `from` on `page` of `docid`: "add" (the mark's keys in
  // `mark`, its id `markId`), "delete" (the mark `markId`) or "clear".
  bool PushMarkAction(const RoomMember& from, const std::string& op, const std::string& docid,
                      int page, const std::string& markId = "",
                      const Json::Value& mark = Json::Value(Json::objectValue));
  // A chat control action of `from`: "delete" (the line `messageId`),
  // "tmute", "untmute", "kick" or "unkick" (the participant `uid`, `name`).
  bool PushChatControl(const RoomMember& from, const std::string& action,
                       const std::string& messageId, const std::string& uid = "",
                       const std::string& name = "");
  // The service's conversion of the uploaded `docid`: finished (`converted`)
  // or failed with `reason`.
  bool PushConversion(const std::string& docid, bool converted, const std::string& reason = "");
  // Marks stored at the stand-in on `page` of `docid`, as an earlier session
  // left them there (mark objects with "id", "type" and "stroke"); served
  // as the page's stored marks.
  bool StoreMarksAtStandIn(const std::string& docid, int page, const Json::Value& marks);
  // A line mark of a page, `width` wide, in `stroke`, as clients send one.
  static Json::Value LineMark(const std::string& id, int x1, int y1, int x2, int y2,
                              const char* stroke, int width);
  // The stand-in holding `marks` on `page` of the demo document (the run
  // started with a receiver): logged in, the document open, broadcasting.
  void BroadcastOnDemoDocument(int page, const Json::Value& marks, Json::UInt64* frame,
                               DemoDocument* doc);
  // Every request the stand-in was sent so far, oldest first: objects with
  // "method", "path", "query" and "fields" (query and form, secrets masked).
  Json::Value ServiceRequests();
  // Those of them to `path` (e.g. "/lb/wb/stroke").
  std::vector<Json::Value> ServiceRequestsTo(const std::string& path);

  // ---- the lesson's links ----

  // How often the chat line `id` went into the message view (pushed, caught
  // up with, or on the first history page), as the program logged it.
  int TimesShown(const std::string& id);
  // Waits until each of the lines `ids` was shown; false after the wait.
  bool AllShown(const std::vector<std::string>& ids);
  // A chat line said in the room while its push may not reach anybody: the
  // service keeps it whether or not the broker takes it.
  void SayWhileDown(const std::string& id);
  // Waits for a visible window titled `text` (the links' notice); false after
  // the wait.
  bool NoticeShows(const std::string& text);
  // Waits until no visible window's title starts with `prefix`.
  bool NoticeGone(const std::string& prefix);

  // ---- what the presenter sends ----

  // The chat's input box clicked, `text` typed and sent with Enter; the id
  // of the line it shows, as the view logged it (waiting for the service).
  std::string SendLine(Json::UInt64 frame, const std::string& text);
  // A pen stroke across the white above the page's first line of text.
  void DrawStroke(Json::UInt64 frame, const DemoDocument& doc);
  // The ids of the lines and of the marks the stand-in has taken, in order.
  std::vector<std::string> TakenLines() { return Taken("lines"); }
  std::vector<std::string> TakenMarks() { return Taken("marks"); }
  // The answer sheet from the answer tab: its hint, once painted (its parent
  // is the sheet's dialog); null after the wait.
  Json::Value OpenAnswerSheet(Json::UInt64 frame);
  // The control `id` of the answer sheet whose hint is `hint`.
  Json::Value InSheet(const Json::Value& hint, int id) {
    return WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == id && w["parent"] == hint["parent"];
    });
  }

  // ---- a full disk ----

  // A tmpfs of `bytes` of our own (in mount_), filled up; false where no
  // file system can be made here (no right to mount). TearDown unmounts it.
  bool MountFullDisk(size_t bytes);
  // Room on it again.
  void FreeDisk();
  std::string mount_;

  // More environment entries for the program ("NAME=value"), set before StartAll.
  std::vector<std::string> programEnv_;
  // An installed program to run in place of the build's (its command), set
  // before StartAll.
  std::string installedProgram_;
  // Set before StartAll: the address the program (and the stand-in, for the
  // broker) is given instead of the stand-in's or the broker's own, from
  // their ports (a relay between them, say).
  std::function<std::string(int port)> routeService_, routeBroker_;
  testsupport::Xvfb xvfb_;  // outlives the program
  // A broadcast's receiver and microphone (StartAllWithReceiver), outliving
  // the program too.
  std::unique_ptr<testsupport::RtmpServer> rtmp_;
  std::unique_ptr<testsupport::PulseServer> sound_;
  testsupport::MqttBroker broker_;
  std::unique_ptr<testsupport::LoopbackServerProcess> service_;
  std::unique_ptr<testsupport::TalvenorRun> run_;
  AutomationClient client_;

 private:
  std::vector<std::string> Taken(const char* what);
  void UnmountFullDisk();
  bool subscribed_ = false;
};

}  // namespace e2e
