#include "program_run.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>

#include "control_routes.h"
#include "recording_checks.h"
#include "service_routes.h"
#include "stand_in_control.h"

namespace e2e {
namespace {

// A control request for the stand-in's builder of `kind`, sent by `from`.
Json::Value Request(const char* kind, const RoomMember& from) {
  // Holds what the room message kinds share; the Push helpers add the fields of their own kind
  // before PushToRoom posts it.
  Json::Value body(Json::objectValue);
  body["kind"] = kind;
  body["from"]["uid"] = from.uid;
  body["from"]["name"] = from.name;
  body["from"]["role"] = from.role;
  return body;
}

}  // namespace

// Walks /proc for a process whose parent is this test, so a process of the same name started by
// another run is not picked. Gives the first match, or -1 when there is none, which callers must
// rule out before kill(): kill(-1, ...) would signal every process it may.
pid_t ChildNamed(const std::string& name) {
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Process folders have all-digit names; entries such as "meminfo" or "self" are passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, so an unreadable stat is skipped and is
    // no error.
    if (!std::getline(in, line)) continue;
    // The name stands in parentheses and may hold spaces or parentheses itself, so it runs from
    // the first "(" to the last ")".
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size())
      continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    // After the name come a space, the one-letter state, a space and the parent's pid. In "812
    // (mosquitto) S 640" the ")" is at 14 and the parent starts at 18, hence close + 4.
    const pid_t parent = std::atoi(line.c_str() + close + 4);
    // The kernel keeps only 15 characters of a name, so "talvenor-local-service" is sought as
    // "talvenor-local-". It is a prefix match: a child with a longer name that starts the same
    // also counts.
    if (parent == self && comm.rfind(name.substr(0, 15), 0) == 0) return std::stoi(pid);
  }
  return -1;
}

// Both servers must run before StartAll: the program's microphone comes from the sound server, and
// the receiver's port goes into the arguments. StartBroadcast relies on rtmp_ and sound_ being set
// here.
void ProgramRun::StartAllWithReceiver(const std::vector<std::string>& serviceArgs) {
  rtmp_ = std::make_unique<testsupport::RtmpServer>();
  ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
  // Its PULSE_SERVER reaches the program, whose one microphone hears it.
  sound_ = std::make_unique<testsupport::PulseServer>();
  ASSERT_TRUE(sound_->Start()) << sound_->log();
  std::vector<std::string> args{"--rtmp",
                                "rtmp://127.0.0.1:" + std::to_string(rtmp_->port()) + "/live"};
  // The caller's arguments follow the --rtmp pair, so the pair stays together.
  args.insert(args.end(), serviceArgs.begin(), serviceArgs.end());
  ASSERT_NO_FATAL_FAILURE(StartAll(args));
}

// Returns the dialog and puts its start button in *start. Without a dialog *start is left
// untouched, and with one it can still be a non-object if the button never came, so callers check
// both.
Json::Value ProgramRun::CreateRoomDialog(Json::Value* start) {
  Json::Value dialog = WaitFor(
      [](const Json::Value& w) { return w["class"] == "#32770" && w["title"] == "创建直播间"; });
  if (!dialog.isObject()) return dialog;
  // The dialog is a popup the frame owns: its button is found under it.
  *start = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == kCreateStartButton && w["parent"] == dialog["hwnd"];
  });
  if (start->isObject()) {
    // Waits for the button's first paint before handing it out to be clicked. A missing paint
    // marks the test failed but still returns the dialog.
    EXPECT_TRUE(client_.WaitLogged(*start, "WM_PAINT", 0, kWaitMs));
  }
  return dialog;
}

// Builds a chat line as the demo viewer would have said it, in the demo account's room. An empty
// name means the viewer's own; another name changes only what is displayed, as the uid stays the
// viewer's.
Json::Value ViewerLine(const std::string& id, const std::string& text, const std::string& mime,
                       const std::string& name) {
  const RoomMember viewer = DemoViewer();
  Json::Value ext(Json::objectValue);
  ext["na"] = name.empty() ? viewer.name : name;
  ext["uid"] = viewer.uid;
  ext["role"] = "3";
  Json::Value m(Json::objectValue);
  m["ptype"] = "1";
  m["type"] = "GMG";
  m["id"] = id;
  m["srcname"] = viewer.uid;
  m["group"] = localservice::DemoAccount().roomId;
  m["mime"] = mime;
  m["text"] = text;
  m["time"] = std::to_string(static_cast<long long>(std::time(nullptr)));
  // The sender's details travel as JSON text inside a string field, not as a nested object.
  m["ext"] = testsupport::Compact(ext);
  return m;
}

void ProgramRun::StartBroadcasting(Json::UInt64* frame) {
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  ASSERT_NO_FATAL_FAILURE(LogIn(frame));
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(*frame, 1000));
}

// Needs StartAllWithReceiver and a login before it. It returns once the receiver has recorded at
// least ms of video for the room, so success means the stream really arrived and not just that the
// button was clicked.
void ProgramRun::StartBroadcast(Json::UInt64 frame, long long ms, const std::string& dialogShot,
                                int toneSeconds) {
  ASSERT_TRUE(rtmp_ && sound_) << "started without a receiver";
  Json::Value startStop = client_.FindControl(kStartStopButton, frame);
  ASSERT_TRUE(startStop.isObject());
  ASSERT_TRUE(client_.Click(startStop, 20, 10));
  Json::Value start;
  Json::Value dialog = CreateRoomDialog(&start);
  ASSERT_TRUE(dialog.isObject() && start.isObject());
  Shot(dialogShot);
  // The tone starts with the broadcast, however long the program took to
  // come this far.
  if (toneSeconds > 0) {
    ASSERT_TRUE(sound_->PlayTone(440, toneSeconds));
  }
  ASSERT_TRUE(client_.Click(start, 20, 10));
  const std::string room = localservice::DemoAccount().roomId;
  ASSERT_TRUE(WaitUntil([&] { return rtmp_->RecordedVideoMs(room) >= ms; }, kWaitMs))
      << rtmp_->log();
}

// The button that started the broadcast also ends it, after a confirmation box. The room caption
// is awaited last, so the caller goes on only when the main frame has taken in the end.
void ProgramRun::StopBroadcast(Json::UInt64 frame, const std::string& shot) {
  Json::Value startStop = client_.FindControl(kStartStopButton, frame);
  ASSERT_TRUE(startStop.isObject());
  ASSERT_TRUE(client_.Click(startStop, 20, 10));
  Json::Value ok = WaitForBoxButton("您确定结束直播，是否允许回看？", "确定");
  ASSERT_TRUE(ok.isObject());
  Shot(shot, false);
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  ASSERT_TRUE(
      client_.WaitForControl(kRoomCaption, frame, "直播间名称：直播标题", kWaitMs).isObject());
}

// Takes the whiteboard's content being shown as the sign that the list has settled. The whole log
// is searched, so once that line is there later calls return at once.
void ProgramRun::WaitForDocumentListIdle() {
  const std::string shown =
      std::string("CQNDocContentView OnShowDocContent docId = ") + localservice::kDemoBoardId;
  ASSERT_TRUE(client_.Until([&] { return run_->LogText().find(shown) != std::string::npos; },
                            kWaitMs, 100));
}

// Writes a PDF of just a header and an end marker into the program's documents folder, then picks
// it through the file dialog. It returns when the file is chosen, not when the upload is done.
void ProgramRun::LogInAndUpload(const std::string& name, Json::UInt64* frame) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string pdf = run_->documents() + "/" + name;
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n%%EOF\n";
  ASSERT_TRUE(testsupport::WriteFile(pdf, std::vector<uint8_t>(body.begin(), body.end())));
  ASSERT_NO_FATAL_FAILURE(LogIn(frame));
  Json::Value add = client_.FindControl(kAddButton, *frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  // Clicking add while the list is updating can bring up the box that asks to wait, the one
  // ListTakesAnotherFile looks for, in place of the file dialog.
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  ASSERT_TRUE(client_.Click(add, 20, 7));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(pdf));
}

// Tries the add button and backs out with escape, so nothing is uploaded. False if no file dialog
// came, if escape failed, or if the box saying the list is being updated is visible afterwards.
bool ProgramRun::ListTakesAnotherFile(const Json::Value& add) {
  if (!client_.Click(add, 20, 7)) return false;
  const bool dialog =
      WaitFor([](const Json::Value& w) { return w["title"] == "打开文件"; }).isObject();
  if (!dialog || !client_.Key("escape")) return false;
  return !client_
              .Find([](const Json::Value& w) {
                return w["title"] == "正在更新文档列表，请稍后添加！" && w["visible"].asBool();
              })
              .isObject();
}

// Also true at once when no popup was ever shown, so a test that needs to see one must wait for it
// first.
bool ProgramRun::UploadPopupGone() {
  return client_.Until(
      [&] {
        return !client_
                    .Find([](const Json::Value& w) {
                      return w["id"].asInt() == kPopupText && w["visible"].asBool();
                    })
                    .isObject();
      },
      kWaitMs);
}

// Finds text only at or after offset from. Take the log's size before the action and pass it here:
// with a mark of 5000, a match starting at 4990 from an earlier step does not count.
bool ProgramRun::Logged(const std::string& text, size_t from) {
  return client_.Until(
      [&] {
        const std::string log = run_->LogText();
        return log.size() > from && log.find(text, from) != std::string::npos;
      },
      kWaitMs, 50);
}

void ProgramRun::OpenDemoDocument(Json::UInt64 frame, DemoDocument* doc) {
  constexpr int kDocList = 20004, kPageView = 10007, kCanvas = 0xFFFF, kPageCount = 50011;
  Json::Value list = client_.FindControl(kDocList, frame);
  doc->view = client_.FindControl(kPageView, frame);
  ASSERT_TRUE(list.isObject() && doc->view.isObject());
  // The list fills once the room's documents are in, some time after the
  // main frame shows; a click before that lands on an empty list. Each row
  // keeps a hidden window of its own there: the demo document's is the
  // second, under the whiteboard's.
  ASSERT_TRUE(client_.Until(
      [&] {
        int rows = 0;
        for (const Json::Value& w : client_.Windows())
          rows += w["parent"] == list["hwnd"] && w["class"] == "STATIC";
        return rows >= 2;
      },
      kWaitMs, 50));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  ASSERT_TRUE(client_.Click(list, 60, 118 + 50));
  // The room's whiteboard is shown on its own at login, so its canvas is in
  // the page view too: the demo document's is the one shown once the mark
  // toolbar counts its pages (the toolbar hears of the document after the
  // page view has shown it).
  ASSERT_TRUE(client_
                  .WaitForControl(kPageCount, frame, "/" + std::to_string(localservice::kDemoPages),
                                  kWaitMs)
                  .isObject());
  doc->canvas = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == kCanvas && w["parent"] == doc->view["hwnd"];
  });
  ASSERT_TRUE(doc->canvas.isObject());
  const Json::Value& c = doc->canvas["rect"];
  // The rect holds left, top, right and bottom, so the size is a difference: 200, 100, 1000, 700
  // gives a canvas of 800 by 600.
  doc->left = c[0].asInt(), doc->top = c[1].asInt();
  doc->width = c[2].asInt() - doc->left, doc->height = c[3].asInt() - doc->top;
  // Page 1's blue title band.
  ASSERT_TRUE(client_.Until(
      [&] {
        // The canvas can be there before its picture is painted, so each try takes a new snapshot
        // until the band has its colour.
        return NearColour(ColourAt("e2e_docs_screen.png", doc->X(400), doc->top + 12), 46, 98, 170);
      },
      kWaitMs, 200));
}

// Samples a small square around the point, begun two pixels up and left: (400, 112) is read from
// (398, 110). A failed snapshot or write gives 0xFFFFFFFF, which is outside the 24-bit colours,
// and a polling caller simply tries again.
unsigned ProgramRun::ColourAt(const std::string& scratch, int x, int y) {
  // Runs going at the same time sample screens under the same scratch name:
  // each reads back its own program's screen, under a name of its process.
  const std::string path = OutputFolder() + "/" + std::to_string(::getpid()) + "-" + scratch;
  std::vector<uint8_t> png = client_.Snapshot();
  if (png.empty() || !testsupport::WriteFile(path, png)) return 0xFFFFFFFFu;
  const unsigned colour = testsupport::AverageColour(path, 0, x - 2, y - 2, 4);
  std::remove(path.c_str());
  return colour;
}

// The way the Push helpers take to the room. The subscription is looked for in the log until found
// and then remembered in subscribed_. Failures to subscribe or publish are recorded on the test as
// well as returned, so an ignored result still shows.
bool ProgramRun::PushToRoom(const Json::Value& body) {
  if (!service_ || !run_) return false;
  // The program's long push subscribes to the room's topic some time after
  // the login; what is published before that reaches nobody.
  if (!subscribed_)
    subscribed_ = client_.Until(
        [&] { return run_->LogText().find("didSubscribe(") != std::string::npos; }, kWaitMs, 50);
  if (!subscribed_) {
    ADD_FAILURE() << "the program never subscribed to the room's topic";
    return false;
  }
  std::string reply;
  const int status = testsupport::PostToStandIn(service_->port(), body, &reply);
  if (status != 200) {
    ADD_FAILURE() << "the push was not published: " << status << " " << reply;
    return false;
  }
  return true;
}

// The caller picks the id, and can later look for the same id with AllShown or TimesShown.
bool ProgramRun::PushChatLine(const RoomMember& from, const std::string& text,
                              const std::string& id) {
  Json::Value body = Request("chat", from);
  body["text"] = text;
  body["id"] = id;
  return PushToRoom(body);
}

bool ProgramRun::PushDocAction(const RoomMember& from, const std::string& action,
                               const std::string& docid, int page) {
  Json::Value body = Request("doc", from);
  body["action"] = action;
  body["docid"] = docid;
  // A page of 0 or less means the action names no page, and the field is left out.
  if (page > 0) body["page"] = page;
  return PushToRoom(body);
}

bool ProgramRun::PushMarkAction(const RoomMember& from, const std::string& op,
                                const std::string& docid, int page, const std::string& markId,
                                const Json::Value& mark) {
  Json::Value body = Request("mark", from);
  body["op"] = op;
  body["docid"] = docid;
  body["page"] = page;
  if (!markId.empty()) body["id"] = markId;
  // Only "add" carries a mark's content; for other operations the mark argument is ignored.
  if (op == "add") body["mark"] = mark;
  return PushToRoom(body);
}

bool ProgramRun::PushChatControl(const RoomMember& from, const std::string& action,
                                 const std::string& messageId, const std::string& uid,
                                 const std::string& name) {
  Json::Value body = Request("chat-control", from);
  body["action"] = action;
  body["id"] = messageId;
  body["uid"] = uid;
  body["name"] = name;
  return PushToRoom(body);
}

bool ProgramRun::PushConversion(const std::string& docid, bool converted,
                                const std::string& reason) {
  Json::Value body(Json::objectValue);
  body["kind"] = "conversion";
  body["docid"] = docid;
  body["result"] = converted ? "1" : "2";
  if (!reason.empty()) body["reason"] = reason;
  return PushToRoom(body);
}

bool ProgramRun::StoreMarksAtStandIn(const std::string& docid, int page, const Json::Value& marks) {
  if (!service_) return false;
  httplib::SSLClient client("127.0.0.1", service_->port());
  client.set_ca_cert_path(testsupport::FakeService::CaFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  Json::Value body(Json::objectValue);
  body["docid"] = docid;
  body["page"] = page;
  body["marks"] = marks;
  auto res =
      client.Post(localservice::kControlMarksPath, testsupport::Compact(body), "application/json");
  // No response at all leaves res empty, and reading its body would then be invalid; the transport
  // error is printed instead.
  if (!res || res->status != 200) {
    ADD_FAILURE() << "the stand-in did not store the marks: "
                  << (res ? res->body : httplib::to_string(res.error()));
    return false;
  }
  return true;
}

// Coordinates and width are written as strings, not numbers.
Json::Value ProgramRun::LineMark(const std::string& id, int x1, int y1, int x2, int y2,
                                 const char* stroke, int width) {
  Json::Value mark(Json::objectValue);
  mark["id"] = id;
  mark["type"] = "line";
  mark["x1"] = std::to_string(x1);
  mark["y1"] = std::to_string(y1);
  mark["x2"] = std::to_string(x2);
  mark["y2"] = std::to_string(y2);
  mark["stroke"] = stroke;
  mark["strokeWidth"] = std::to_string(width);
  return mark;
}

void ProgramRun::BroadcastOnDemoDocument(int page, const Json::Value& marks, Json::UInt64* frame,
                                         DemoDocument* doc) {
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  // The marks are stored before the login, so they are already at the service when the document is
  // opened.
  ASSERT_TRUE(StoreMarksAtStandIn(localservice::kDemoDocId, page, marks));
  ASSERT_NO_FATAL_FAILURE(LogIn(frame));
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(*frame, doc));
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(*frame, 1000));
}

// Gives an array even on failure, so callers can loop over it unchecked; a failed listing is
// recorded on the test.
Json::Value ProgramRun::ServiceRequests() {
  if (!service_) return Json::Value(Json::arrayValue);
  Json::Value list;
  if (!testsupport::StandInRequests(service_->port(), &list)) {
    ADD_FAILURE() << "the stand-in did not list its requests";
    return Json::Value(Json::arrayValue);
  }
  return list;
}

std::vector<Json::Value> ProgramRun::ServiceRequestsTo(const std::string& path) {
  std::vector<Json::Value> out;
  for (const Json::Value& r : ServiceRequests())
    if (r["path"].asString() == path) out.push_back(r);
  return out;
}

// Counts the log's "ShownLines" entries that hold the id, at most one per entry, so 2 means the
// line was shown in two separate entries.
int ProgramRun::TimesShown(const std::string& id) {
  const std::string log = run_->LogText();
  int times = 0;
  for (size_t at = log.find("ShownLines from = "); at != std::string::npos;
       at = log.find("ShownLines from = ", at + 1)) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
    // The commas on both sides make it a whole-id match: looking for "links-after" does not count
    // "links-after-stall".
    if (line.find("," + id + ",") != std::string::npos) ++times;
  }
  return times;
}

bool ProgramRun::AllShown(const std::vector<std::string>& ids) {
  return client_.Until(
      [&] {
        for (const std::string& id : ids)
          if (TimesShown(id) == 0) return false;
        return true;
      },
      kWaitMs, 100);
}

// Posts directly, without PushToRoom's checks: while the broker is down the post may not be
// answered with success, and that must not fail the test. Whether the line arrived is judged later
// with AllShown.
void ProgramRun::SayWhileDown(const std::string& id) {
  Json::Value body = Request("chat", DemoViewer());
  body["text"] = "line " + id;
  body["id"] = id;
  testsupport::PostToStandIn(service_->port(), body);
}

// Compares the whole title, so a notice with an attempt count must match that count.
bool ProgramRun::NoticeShows(const std::string& text) {
  return WaitFor([&](const Json::Value& w) { return w["title"] == text; }).isObject();
}

// Compares only the start of a visible title, so one call covers "第1次重连" and "第2次重连" alike.
bool ProgramRun::NoticeGone(const std::string& prefix) {
  return client_.Until(
      [&] {
        return !client_
                    .Find([&](const Json::Value& w) {
                      return w["visible"].asBool() && w["title"].asString().rfind(prefix, 0) == 0;
                    })
                    .isObject();
      },
      kWaitMs, 100);
}

// Types a line into the chat and returns the message id the program logged for it, or an empty
// string if none came in time. The id is logged when the line is first shown, before any answer,
// so this also works with the service down.
std::string ProgramRun::SendLine(Json::UInt64 frame, const std::string& text) {
  Json::Value chat = client_.FindControl(kChatView, frame);
  EXPECT_TRUE(chat.isObject());
  const int height = chat["rect"][3].asInt() - chat["rect"][1].asInt();
  // Taken before typing, so the id of an earlier line cannot be mistaken for this one's.
  const size_t from = run_->LogText().size();
  EXPECT_TRUE(client_.Click(chat, 60, height - 100));
  EXPECT_TRUE(client_.Type(text));
  EXPECT_TRUE(client_.Key("return"));
  const std::regex shown(R"(own line msgId = (\S+), sendState = 1)");
  std::smatch m;
  std::string id;
  client_.Until(
      [&] {
        const std::string log = run_->LogText();
        // substr throws if its start lies past the end, so the offset is capped in case the log is
        // now shorter.
        const std::string after = log.substr(std::min(from, log.size()));
        if (std::regex_search(after, m, shown)) id = m[1].str();
        return !id.empty();
      },
      kWaitMs, 100);
  return id;
}

// Drags the pen along a level line of nine points, from 30% to 70% of the canvas width. On an 800
// by 600 canvas that is x = 240, 280 and so on to 560, with y = 140.
void ProgramRun::DrawStroke(Json::UInt64 frame, const DemoDocument& doc) {
  Json::Value drag(Json::objectValue);
  drag["hwnd"] = doc.canvas["hwnd"];
  for (int i = 0; i <= 8; ++i) {
    Json::Value p(Json::arrayValue);
    p.append(doc.width * (30 + 5 * i) / 100);
    p.append(doc.height * 140 / 600);
    drag["points"].append(p);
  }
  Json::Value pen = client_.FindControl(kPenButton, frame);
  ASSERT_TRUE(pen.isObject());
  // The pen must be chosen before the drag, or the drag would be made with whatever tool was
  // active.
  ASSERT_TRUE(client_.Click(pen, 12, 12));
  ASSERT_TRUE(client_.Cmd("drag", drag).ok);
}

std::vector<std::string> ProgramRun::Taken(const char* what) {
  Json::Value taken;
  EXPECT_TRUE(testsupport::StandInTaken(service_->port(), &taken));
  std::vector<std::string> ids;
  for (const Json::Value& id : taken[what]) ids.push_back(id.asString());
  return ids;
}

Json::Value ProgramRun::OpenAnswerSheet(Json::UInt64 frame) {
  Json::Value tab = client_.FindControl(kAnswerTab, frame);
  if (!tab.isObject() || !client_.Click(tab, 30, 30)) return Json::Value();
  Json::Value hint = WaitFor([](const Json::Value& w) {
    return w["id"].asInt() == kSheetHint && w["title"] == "题干部分请通过文档或直播视频发布";
  });
  if (hint.isObject()) {
    EXPECT_TRUE(client_.WaitLogged(hint, "WM_PAINT", 0, kWaitMs));
  }
  return hint;
}

// Mounts a small tmpfs and fills it up, so that writes there run out of space. Mounting needs the
// right privileges; without them it removes its folder and returns false.
bool ProgramRun::MountFullDisk(size_t bytes) {
  char dir[] = "/tmp/talvenor-full-XXXXXX";
  if (!::mkdtemp(dir)) return false;
  const std::string size = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", dir, "tmpfs", 0, size.c_str()) != 0) {
    ::rmdir(dir);
    return false;
  }
  // From here on the mount exists even if false is returned below, so UnmountFullDisk is still
  // needed.
  mount_ = dir;
  // Made while there is still room, before the filler takes it.
  std::filesystem::create_directories(mount_ + "/share");
  const int fd = ::open((mount_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  // Writes until one fails; with 65536 bytes at most 16 blocks fit.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Read before close, which may change errno. Any other write error means the disk is not really
  // full, and counts as failure.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// The space comes back at once because the filler's descriptor was already closed; an open one
// would keep it taken.
void ProgramRun::FreeDisk() { std::filesystem::remove(mount_ + "/filler"); }

void ProgramRun::UnmountFullDisk() {
  ::umount2(mount_.c_str(), MNT_DETACH);
  // The lazy unmount detaches the folder even while files on it are open, so the mount point can
  // then be deleted.
  std::filesystem::remove_all(mount_);
}

}  // namespace e2e
