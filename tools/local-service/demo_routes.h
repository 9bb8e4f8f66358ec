#pragma once
// The demo account and room of the local stand-in service, and the routes
// that answer for them on top of the fake service's standing replies.
#include <json/json.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_service.h"
#include "room_pushes.h"

namespace localservice {

// The room's members besides the presenter, as its participant list names
// them (the roles as chat lines carry them: 4 an assistant, 3 a viewer).
constexpr const char* kDemoAssistantUid = "demo-assistant";
constexpr const char* kDemoAssistantName = "助教小周";
constexpr int kDemoAssistantRole = 4;
constexpr const char* kDemoViewerUid = "demo-viewer-1";
constexpr const char* kDemoViewerName = "王小明";
constexpr int kDemoViewerRole = 3;

// The room's document (three pages) and whiteboard.
constexpr const char* kDemoDocId = "demo-doc";
constexpr const char* kDemoBoardId = "demo-board";
constexpr int kDemoPages = 3;

struct DemoAccount {
  // The operator's account login.
  std::string name = "demo";
  std::string password;  // a setting (TALVENOR_DEMO_PASSWORD); never logged
  std::string uid = "demo-uid";
  std::string realName = "演示老师";
  // The one live room: its anchor password opens it on the service.
  std::string roomId = "demo_room";
  std::string anchorPwd;  // made per run
  std::string liveId = "demo-live";
  std::string title = "演示直播间";
  std::string introduce = "本地演示服务的直播间";
  // Per run as well: the session and the chat password of the profile.
  std::string session;
  std::string profilePassword;
  // "host:port" of the long-push broker; empty for none.
  std::string broker;
  // "rtmp://host:port/application" of the RTMP receiver the room pushes to
  // (the push URL is "<base>/<roomId>"); empty for the fake service's own,
  // which reaches nothing.
  std::string pushUrlBase;
  // The version the program's update check is told is the newest.
  std::string version;
  // "127.0.0.1:<port>" of this service, for the links it hands out.
  std::string host;
  // The demonstration (the run command's): the viewers write chat lines while
  // the room broadcasts.
  bool demo = false;
};

// What the room took of the presenter's, in the order taken, each once by
// its id: chat lines ("message/send", by "id") and marks ("wb/stroke" adds,
// by "skid"). A line or mark sent again is answered as taken, not taken
// twice.
class TakenLog {
 public:
  enum Kind { kLines = 0, kMarks = 1 };
  // Ids kept for the list; older ones go from it (a session sends fewer).
  static constexpr size_t kMaxKept = 100000;
  // False when that id was taken before.
  bool Add(Kind kind, const std::string& id);
  // {"lines": [...], "marks": [...]}, oldest first.
  Json::Value List() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> ids_[2];
  std::vector<std::string> order_[2];
};
TakenLog& Taken();

// A random token of `bytes` bytes in hex.
std::string RandomToken(size_t bytes);

// Standing replies of the fake service, then the demo's own routes: login
// settings, account login, QR-login content and poll, the live room (query,
// create, update, start), room join and profile, broadcast start and stop,
// the version query, and the room's participants and past broadcasts.
// `pushes` (null without a broker) publishes what the room pushes: the
// conversion of each uploaded document and, in the demonstration, the
// viewers' chat lines.
void AddDemoRoutes(testsupport::FakeService& svc, const DemoAccount& account,
                   PushSchedule* pushes = nullptr);

}  // namespace localservice
