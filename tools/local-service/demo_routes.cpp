#include "demo_routes.h"

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control_routes.h"
#include "service_routes.h"

namespace localservice {
namespace {

using testsupport::Compact;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

FakeReply Reply(const Json::Value& v) { return {.body = Compact(v)}; }

FakeReply Refused(int code, const char* why) {
  Json::Value root(Json::objectValue);
  root["errcode"] = code;
  root["errmsg"] = why;
  return Reply(root);
}

// The service's session code for a session it does not know.
constexpr int kBadSession = 1003;

std::string Param(const RecordedRequest& r, const char* name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? std::string() : it->second;
}

// A form field, sent plain or as a part of a multipart form.
std::string Field(const RecordedRequest& r, const char* name) {
  if (auto it = r.params.find(name); it != r.params.end()) return it->second;
  for (const auto& part : r.parts)
    if (part.name == name && part.filename.empty()) return part.content;
  return std::string();
}

// ---- the room's documents: its whiteboard and one document of three pages ----

constexpr int kDemoPageWidth = 800, kDemoPageHeight = 600;

// The profile's document list.
std::string DemoDocInfo() {
  Json::Value list(Json::arrayValue);
  Json::Value board(Json::objectValue);
  board["docid"] = kDemoBoardId;
  board["docname"] = "doclist_whitebroad.jpg";
  board["is_write_broad"] = "1";
  board["pagesum"] = "1";
  list.append(board);
  Json::Value doc(Json::objectValue);
  doc["docid"] = kDemoDocId;
  doc["docname"] = "演示文档.pdf";
  doc["uptime"] = "2026-01-05 09:30:00";
  doc["pagesum"] = std::to_string(kDemoPages);
  list.append(doc);
  return Compact(list);
}

// The colour of a page's title band: page 0 is the whiteboard's white.
void DemoPageColour(int page, uint8_t rgb[3]) {
  static const uint8_t kBands[][3] = {{255, 255, 255}, {46, 98, 170}, {40, 150, 90}, {200, 90, 40}};
  for (int i = 0; i < 3; ++i) rgb[i] = kBands[page % 4][i];
}

// A page picture as a 24-bit BMP: a coloured title band with a white title
// bar, grey lines of text, and as many dark squares as its page number.
std::string DemoPagePicture(int page) {
  const int w = kDemoPageWidth, h = kDemoPageHeight, stride = w * 3;
  std::string px(size_t(stride) * h, char(0xFF));
  auto fill = [&](int l, int t, int r, int b, const uint8_t rgb[3]) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) {
        char* p = &px[size_t(h - 1 - y) * stride + x * 3];  // bottom-up, BGR
        p[0] = char(rgb[2]), p[1] = char(rgb[1]), p[2] = char(rgb[0]);
      }
  };
  uint8_t band[3];
  DemoPageColour(page, band);
  const uint8_t white[3] = {236, 240, 248}, grey[3] = {196, 200, 206}, dark[3] = {60, 64, 70};
  if (page > 0) {
    fill(0, 0, w, 110, band);
    fill(60, 38, 420, 70, white);
    for (int row = 170; row < h - 60; row += 40)
      fill(60, row, w - 60 - (row % 3) * 90, row + 14, grey);
    for (int i = 0; i < page; ++i) fill(w - 90 - i * 50, h - 70, w - 60 - i * 50, h - 40, dark);
  } else {
    for (int x = 40; x < w; x += 40) fill(x, 0, x + 1, h, grey);
    for (int y = 40; y < h; y += 40) fill(0, y, w, y + 1, grey);
  }
  std::string bmp(54, '\0');
  auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, uint32_t(54 + px.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel
  put32(34, uint32_t(px.size()));
  return bmp + px;
}

// The page details of both documents, and their page pictures; returns the
// page objects.
Json::Value AddDemoDocuments(testsupport::FakeService& svc, const std::string& host) {
  Json::Value pages(Json::arrayValue);
  auto add = [&](const char* docid, int page, const std::string& path) {
    Json::Value p(Json::objectValue);
    p["docid"] = docid;
    p["page"] = std::to_string(page);
    p["pageurl"] = "https://" + host + path;
    p["width"] = std::to_string(kDemoPageWidth);
    p["height"] = std::to_string(kDemoPageHeight);
    pages.append(p);
  };
  add(kDemoBoardId, 1, "/demo/pages/board.bmp");
  svc.reply("/demo/pages/board.bmp", {.body = DemoPagePicture(0), .contentType = "image/bmp"});
  for (int page = 1; page <= kDemoPages; ++page) {
    const std::string path = "/demo/pages/" + std::to_string(page) + ".bmp";
    add(kDemoDocId, page, path);
    svc.reply(path, {.body = DemoPagePicture(page), .contentType = "image/bmp"});
  }
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["result"] = pages;
  svc.reply(testsupport::LbPath("file/details/get"), Reply(root));
  return pages;
}

// ---- documents the presenter uploads ----
// Each upload is taken at once and "converted" into one page, the demo
// document's first; the details of an uploaded document are that page, any
// other details request gets the room's own documents. A document (not a
// picture, which needs no conversion) has its conversion pushed: half done
// after a second, finished after three, as the service's conversion would.

constexpr int kConversionProgressMs = 1000, kConversionFinishMs = 3000;

bool IsPicture(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp";
}

struct Uploads {
  std::mutex mutex;
  int next = 0;
  std::map<std::string, std::string> names;  // docid -> the upload name
  // When each document's conversion is done: its details have no pages before.
  std::map<std::string, std::chrono::steady_clock::time_point> converted;
};

void AddDemoUploads(testsupport::FakeService& svc, const DemoAccount& account,
                    const Json::Value& demoPages, PushSchedule* pushes) {
  auto uploads = std::make_shared<Uploads>();
  const std::string session = account.session;
  svc.handle(testsupport::LbPath("file/upload"),
             [uploads, session, pushes](const RecordedRequest& r) {
               const testsupport::RecordedPart* ss = r.part("ss");
               const testsupport::RecordedPart* file = r.part("file");
               const testsupport::RecordedPart* name = r.part("fname");
               if (!ss || ss->content != session) return Refused(kBadSession, "unknown session");
               if (!file || file->content.empty() || !name || name->content.empty())
                 return Refused(1, "no file");
               Json::Value root(Json::objectValue);
               std::lock_guard<std::mutex> lk(uploads->mutex);
               const std::string docid = "demo-upload-" + std::to_string(++uploads->next);
               uploads->names[docid] = name->content;
               uploads->converted[docid] =
                   std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(IsPicture(name->content) ? 0 : kConversionFinishMs);
               if (pushes && !IsPicture(name->content)) {
                 pushes->After(kConversionProgressMs, Envelope(DocConversionProgress(docid, 50)));
                 pushes->After(kConversionFinishMs, Envelope(DocConversionFinish(docid, true)));
               }
               root["errcode"] = 0;
               root["result"]["docid"] = docid;
               return Reply(root);
             });
  const std::string pageUrl = "https://" + account.host + "/demo/pages/1.bmp";
  svc.handle(testsupport::LbPath("file/details/get"),
             [uploads, demoPages, pageUrl](const RecordedRequest& r) {
               Json::Value root(Json::objectValue);
               root["errcode"] = 0;
               const std::string docid = Param(r, "docid");
               std::lock_guard<std::mutex> lk(uploads->mutex);
               if (!Param(r, "all").empty() || !uploads->names.count(docid)) {
                 root["result"] = demoPages;
                 return Reply(root);
               }
               // A document still converting has no pages yet.
               root["result"] = Json::Value(Json::arrayValue);
               if (std::chrono::steady_clock::now() < uploads->converted[docid]) return Reply(root);
               Json::Value page(Json::objectValue);
               page["docid"] = docid;
               page["page"] = "1";
               page["pagecount"] = "1";
               page["pageurl"] = pageUrl;
               page["width"] = std::to_string(kDemoPageWidth);
               page["height"] = std::to_string(kDemoPageHeight);
               root["result"].append(page);
               return Reply(root);
             });
}

// ---- the room's answer sheets ----

// A published sheet gets an id and one id per option; its statistics say
// that the room's one viewer chose the first option. A sheet without a
// question of two to five options is refused.
void AddDemoAnswerSheets(testsupport::FakeService& svc) {
  struct Sheets {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<std::string>>> published;
  };
  auto sheets = std::make_shared<Sheets>();
  svc.handle(testsupport::LbPath("vote/create"), [sheets](const RecordedRequest& r) {
    Json::Value sheet;
    std::istringstream text(Param(r, "creatorString"));
    if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &sheet, nullptr) ||
        !sheet.isObject() || !sheet["questions"].isArray() || sheet["questions"].size() != 1)
      return Refused(1, "not a sheet");
    const Json::Value& selects = sheet["questions"][0]["selects"];
    if (!selects.isArray() || selects.size() < 2 || selects.size() > 5)
      return Refused(1, "not a sheet");
    std::lock_guard<std::mutex> lk(sheets->mutex);
    const std::string id = "demo-vote-" + std::to_string(sheets->published.size() + 1);
    std::vector<std::string> options;
    Json::Value result(Json::objectValue);
    result["naireid"] = id;
    result["optids"] = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < selects.size(); ++i) {
      options.push_back(id + "-" + std::to_string(i + 1));
      result["optids"].append(options.back());
    }
    sheets->published.emplace_back(id, options);
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"] = result;
    return Reply(root);
  });
  svc.handle(testsupport::LbPath("vote/analysis"), [sheets](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lk(sheets->mutex);
    for (const auto& [id, options] : sheets->published) {
      if (id != Param(r, "voteid")) continue;
      Json::Value result(Json::objectValue);
      result["partNum"] = "1";
      for (size_t i = 0; i < options.size(); ++i) result[options[i]] = i == 0 ? "1" : "0";
      Json::Value root(Json::objectValue);
      root["errcode"] = 0;
      root["result"] = result;
      return Reply(root);
    }
    return Refused(1, "no such sheet");
  });
}

// ---- marks drawn on the room's pages ----

// The marks of the room's session, kept per page as the service keeps them:
// an added mark is stored (the reply says which stroke of the run it was,
// where it was drawn, its kind and colour, so that a run can tell what
// reached the service), a deleted one goes, a cleared page is emptied. A
// turn to a page that holds marks says so, and the page's marks are served
// as its stored marks.
struct PageMarks {
  std::mutex mutex;
  int taken = 0;
  size_t stored = 0;
  std::map<std::pair<std::string, int>, std::vector<std::pair<std::string, Json::Value>>> pages;
};

// The room's marks together are bounded: a session draws far fewer.
constexpr size_t kMaxStoredMarks = 100000;
// What a test may put on a page at once.
constexpr size_t kMaxControlMarksBytes = 16 * 1024 * 1024;

void AddDemoMarks(testsupport::FakeService& svc, const DemoAccount& account) {
  auto marks = std::make_shared<PageMarks>();
  const std::string session = account.session;
  svc.handle(testsupport::LbPath("wb/stroke"), [marks, session](const RecordedRequest& r) {
    if (Param(r, "ss") != session) return Refused(kBadSession, "unknown session");
    const std::string docid = Param(r, "docid"), sktype = Param(r, "sktype"),
                      skid = Param(r, "skid");
    const int page = std::atoi(Param(r, "pagenum").c_str());
    if (docid.empty() || page < 1) return Refused(1, "not a page");
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    std::lock_guard<std::mutex> lk(marks->mutex);
    auto& stored = marks->pages[{docid, page}];
    const std::string where = docid + " page " + std::to_string(page);
    if (sktype == "3") {
      // Erasing one mark names it; nothing else of the page goes.
      if (skid.empty()) return Refused(1, "not a mark");
      const size_t before = stored.size();
      std::erase_if(stored, [&](const auto& m) { return m.first == skid; });
      marks->stored -= before - stored.size();
      root["result"] = "mark " + skid + " erased: " + where;
      return Reply(root);
    }
    if (sktype == "0") {
      marks->stored -= stored.size();
      stored.clear();
      root["result"] = "page cleared: " + where;
      return Reply(root);
    }
    Json::Value mark;
    std::istringstream text(Param(r, "skdata"));
    if (sktype != "1" || skid.empty() ||
        !Json::parseFromStream(Json::CharReaderBuilder(), text, &mark, nullptr) ||
        !mark.isObject() || !mark["type"].isString() || !mark["stroke"].isString())
      return Refused(1, "not a mark");
    // A mark sent again (its first answer lost on the way) is taken once.
    for (const auto& m : stored)
      if (m.first == skid) {
        root["result"] = "mark " + skid + " taken already: " + where;
        return Reply(root);
      }
    if (marks->stored >= kMaxStoredMarks) return Refused(1, "too many marks");
    stored.emplace_back(skid, mark);
    Taken().Add(TakenLog::kMarks, skid);
    ++marks->stored;
    root["result"] = "stroke " + std::to_string(++marks->taken) + " taken: " + where + ", " +
                     mark["type"].asString() + " in " + mark["stroke"].asString();
    return Reply(root);
  });
  // Marks a test puts on a page, as an earlier session left them there.
  svc.handle(kControlMarksPath, [marks](const RecordedRequest& r) {
    auto answer = [](int status, const char* why) {
      Json::Value root(Json::objectValue);
      root["ok"] = status == 200;
      if (why) root["error"] = why;
      return FakeReply{.status = status, .body = Compact(root)};
    };
    if (r.method != "POST") return answer(405, "POST the marks");
    Json::Value request;
    std::istringstream text(r.body);
    if (r.body.size() > kMaxControlMarksBytes ||
        !Json::parseFromStream(Json::CharReaderBuilder(), text, &request, nullptr) ||
        !request.isObject() || !request["docid"].isString() || !request["page"].isInt() ||
        !request["marks"].isArray())
      return answer(400, "name a \"docid\", its \"page\" and the \"marks\"");
    const std::string docid = request["docid"].asString();
    const int page = request["page"].asInt();
    if (docid.empty() || page < 1) return answer(400, "not a page");
    for (const Json::Value& mark : request["marks"])
      if (!mark.isObject() || !mark["type"].isString() || !mark["stroke"].isString() ||
          !mark["id"].isString())
        return answer(400, "each mark has a \"type\", a \"stroke\" and an \"id\"");
    std::lock_guard<std::mutex> lk(marks->mutex);
    if (marks->stored + request["marks"].size() > kMaxStoredMarks)
      return answer(400, "too many marks");
    auto& stored = marks->pages[{docid, page}];
    for (const Json::Value& mark : request["marks"])
      stored.emplace_back(mark["id"].asString(), mark);
    marks->stored += request["marks"].size();
    return answer(200, nullptr);
  });
  auto pageOf = [marks](const RecordedRequest& r) {
    return std::make_pair(Param(r, "docid"), std::atoi(Param(r, "pagenum").c_str()));
  };
  svc.handle(testsupport::LbPath("file/turn"), [marks, pageOf](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lk(marks->mutex);
    auto it = marks->pages.find(pageOf(r));
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"]["hasstroke"] = it != marks->pages.end() && !it->second.empty() ? "1" : "0";
    return Reply(root);
  });
  svc.handle(testsupport::LbPath("wb/snapshot"), [marks, pageOf](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lk(marks->mutex);
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"]["data"] = Json::Value(Json::arrayValue);
    auto it = marks->pages.find(pageOf(r));
    if (it != marks->pages.end())
      for (const auto& [id, mark] : it->second) root["result"]["data"].append(mark);
    return Reply(root);
  });
}

// ---- the room's chat history ----

// Two pages of earlier lines, newest first as the service lists them: the
// first page (no cursor) ends with the cursor of the second, which says that
// no more follow. Another cursor, or another room, has none.
constexpr const char* kSecondHistoryPage = "demo-history-2";

Json::Value HistoryLine(int n, const char* uid, const char* name, int role, const char* text) {
  Json::Value ext(Json::objectValue);
  ext["na"] = name;
  ext["uid"] = uid;
  ext["role"] = std::to_string(role);
  ext["headimgurl"] = "";
  Json::Value line(Json::objectValue);
  line["id"] = "demo-history-line-" + std::to_string(n);
  // An hour ago and a minute apart, in the order they were written.
  line["time"] = std::to_string(static_cast<long long>(std::time(nullptr)) - 3600 + n * 60);
  line["mime"] = "text";
  line["text"] = text;
  line["src"] = uid;
  line["ext"] = testsupport::Compact(ext);
  return line;
}

void AddDemoChatHistory(testsupport::FakeService& svc, const DemoAccount& account) {
  const std::string session = account.session, roomId = account.roomId;
  svc.handle(
      testsupport::LbPath("message/getHisMessage"), [session, roomId](const RecordedRequest& r) {
        if (Param(r, "ss") != session) return Refused(kBadSession, "unknown session");
        struct Line {
          const char* uid;
          const char* name;
          int role;
          const char* text;
        };
        static const Line kEarlier[] = {
            {kDemoViewerUid, kDemoViewerName, kDemoViewerRole, "老师，上节课的作业交到哪里？"},
            {kDemoAssistantUid, kDemoAssistantName, kDemoAssistantRole, "作业请在课后统一提交。"},
            {"demo-viewer-2", "李华", kDemoViewerRole, "收到，谢谢！"}};
        static const Line kLater[] = {
            {"demo-viewer-3", "张同学", kDemoViewerRole, "今天讲函数的图像吗？"},
            {kDemoAssistantUid, kDemoAssistantName, kDemoAssistantRole, "是的，课件已经上传。"},
            {"demo-viewer-4", "陈一二三四五六七", kDemoViewerRole, "老师好，我到了。"}};
        const std::string cursor = Param(r, "sl");
        const bool first = cursor.empty(), second = cursor == kSecondHistoryPage;
        const int limit = std::atoi(Param(r, "limit").c_str());
        Json::Value root(Json::objectValue);
        root["errcode"] = 0;
        Json::Value& page = root["result"];
        page["msg"] = Json::Value(Json::arrayValue);
        // A number, as the service gives it: the program reads no text there.
        page["hasmsg"] = first ? 1 : 0;
        if (Param(r, "dst") != roomId || !(first || second)) {
          page["hasmsg"] = 0;
          return Reply(root);
        }
        // What the room said in this run is the newest, ahead of the demo's.
        if (first)
          for (const Json::Value& line : RoomChat().Newest(limit > 0 ? size_t(limit) : 0))
            page["msg"].append(line);
        // Newest first; each page's numbers continue the earlier page's.
        const Line* lines = first ? kLater : kEarlier;
        const int base = first ? 3 : 0;
        for (int i = 2; i >= 0 && (limit <= 0 || int(page["msg"].size()) < limit); --i)
          page["msg"].append(
              HistoryLine(base + i + 1, lines[i].uid, lines[i].name, lines[i].role, lines[i].text));
        for (Json::Value& line : page["msg"]) line["sl"] = first ? kSecondHistoryPage : "";
        return Reply(root);
      });
}

// Title and introduction change with the room updates; the rest is fixed.
struct Room {
  DemoAccount account;
  std::mutex mutex;

  Json::Value Data() {
    std::lock_guard<std::mutex> lk(mutex);
    Json::Value d(Json::objectValue);
    d["roomId"] = account.roomId;
    d["anchorPwd"] = account.anchorPwd;
    d["nickName"] = account.realName;
    d["invitationCode"] = "DEMO01";
    d["watchUrl"] = "https://" + account.host + "/watch/" + account.roomId;
    d["title"] = account.title;
    d["introduce"] = account.introduce;
    d["liveId"] = account.liveId;
    return d;
  }

  FakeReply DataReply() {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["data"] = Data();
    return Reply(root);
  }

  // The room as the service's room join describes it: not live (running time
  // 0), chat open.
  testsupport::ServiceAccount ServiceView() {
    std::lock_guard<std::mutex> lk(mutex);
    testsupport::ServiceAccount s;
    s.roomId = account.roomId;
    s.password = account.anchorPwd;
    s.userName = account.realName;
    s.uid = account.uid;
    s.session = account.session;
    s.profilePassword = account.profilePassword;
    s.lps = account.broker;
    if (!account.pushUrlBase.empty()) s.pushUrlBase = account.pushUrlBase;
    s.docInfo = DemoDocInfo();
    s.topic = account.title;
    s.countTime = "0";
    s.chatStatus = "1";
    return s;
  }

  // A live-room request is the demo's when every id it names is the demo's,
  // and it names at least one.
  bool Names(const RecordedRequest& r) {
    const std::pair<const char*, const std::string*> ids[] = {{"uid", &account.uid},
                                                              {"puid", &account.uid},
                                                              {"userId", &account.uid},
                                                              {"roomId", &account.roomId},
                                                              {"liveId", &account.liveId}};
    int named = 0;
    for (const auto& [name, value] : ids) {
      std::string given = Param(r, name);
      if (given.empty()) continue;
      if (given != *value) return false;
      ++named;
    }
    return named > 0;
  }
};

// ---- the room's participants and past broadcasts ----

// The participant list: the presenter, one assistant, four viewers and one
// virtual viewer (counted, not listed); two past broadcasts; and the watch
// page of a room.
void AddDemoParticipantsAndRecords(testsupport::FakeService& svc, const DemoAccount& account) {
  auto person = [](const std::string& uid, const std::string& name, const char* isvirt = "0") {
    Json::Value p(Json::objectValue);
    p["uid"] = uid;
    p["name"] = name;
    p["isvirt"] = isvirt;
    return p;
  };
  Json::Value members(Json::arrayValue), ass(Json::arrayValue);
  members.append(person(account.uid, account.realName));
  members.append(person(kDemoViewerUid, kDemoViewerName));
  members.append(person("demo-viewer-2", "李华"));
  members.append(person("demo-viewer-3", "张同学"));
  members.append(person("demo-viewer-4", "陈一二三四五六七"));
  members.append(person("demo-virtual-1", "游客", "1"));
  ass.append(person(kDemoAssistantUid, kDemoAssistantName));
  Json::Value actors(Json::objectValue);
  actors["errcode"] = 0;
  actors["result"]["memnum"] = int(members.size());
  actors["result"]["members"] = members;
  actors["result"]["ass"] = ass;
  svc.reply(testsupport::LbPath("room/get"), Reply(actors));

  Json::Value records(Json::arrayValue);
  auto record = [&records](const char* topic, const char* start, const char* room) {
    Json::Value r(Json::objectValue);
    r["topic"] = topic;
    r["starttime"] = start;
    r["roomid"] = room;
    records.append(r);
  };
  record("第一课：函数与图像", "2026-01-05 09:30:00.0", "demo_record_1");
  record("第二课：三角函数的性质与应用", "2026-01-12 09:30:00.0", "demo_record_2");
  Json::Value playback(Json::objectValue);
  playback["errcode"] = 0;
  playback["result"] = records;
  svc.reply(testsupport::LbPath("room/getplayback"), Reply(playback));

  const std::string host = account.host;
  svc.handle("/live/getOneWh", [host](const RecordedRequest& r) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["data"]["watchUrl"] = "https://" + host + "/watch/" + Param(r, "subroomId");
    return Reply(root);
  });
}

// ---- the demonstration's viewers ----

// Chat is shown only while the room broadcasts: each start of the broadcast
// has the room's members write a few lines over the next minutes, the first
// within a minute; a stop drops the lines not yet written.
constexpr const char* kDemoChatTag = "demo-chat";

struct DemoChat {
  std::mutex mutex;
  // Each line's id is new to the program's chat store, run after run.
  std::string run = RandomToken(6);
  int written = 0;

  void Start(PushSchedule& pushes, const std::string& roomId) {
    struct Line {
      int atSeconds;
      const char* uid;
      const char* name;
      int role;
      const char* text;
    };
    static const Line kLines[] = {
        {20, kDemoViewerUid, kDemoViewerName, kDemoViewerRole, "老师好！"},
        {60, "demo-viewer-2", "李华", kDemoViewerRole, "声音和画面都很清楚。"},
        {150, kDemoAssistantUid, kDemoAssistantName, kDemoAssistantRole,
         "同学们有问题可以在聊天区提问。"},
        {240, "demo-viewer-3", "张同学", kDemoViewerRole, "这一页能再讲一遍吗？"},
        {360, "demo-viewer-4", "陈一二三四五六七", kDemoViewerRole, "明白了，谢谢老师！"},
        {540, kDemoViewerUid, kDemoViewerName, kDemoViewerRole, "老师，课件在哪里下载？"}};
    pushes.Cancel(kDemoChatTag);
    std::lock_guard<std::mutex> lk(mutex);
    for (const Line& line : kLines) {
      const std::string id = "demo-chat-" + run + "-" + std::to_string(++written);
      pushes.After(line.atSeconds * 1000,
                   Envelope(ChatLine({line.uid, line.name, line.role}, roomId, id, line.text)),
                   kDemoChatTag);
    }
  }
};

}  // namespace

std::string RandomToken(size_t bytes) {
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned b = random() & 0xff;
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void AddDemoRoutes(testsupport::FakeService& svc, const DemoAccount& account,
                   PushSchedule* pushes) {
  auto room = std::make_shared<Room>();
  room->account = account;
  testsupport::AddServiceRoutes(svc, room->ServiceView());

  Json::Value settings(Json::objectValue);
  settings["errcode"] = 0;
  settings["data"]["safe"] = "0";
  settings["data"]["low"] = "0";
  svc.reply(testsupport::LbPath("login/setting/get"), Reply(settings));

  Json::Value version(Json::objectValue);
  version["errcode"] = 0;
  version["result"]["version"] = account.version;
  version["result"]["assistant_url"] = "";
  svc.reply(testsupport::LbPath("assistant/get"), Reply(version));

  // Account login: a refusal is a reply of the login service, not an error.
  svc.handle("/api/login", [room](const RecordedRequest& r) {
    const DemoAccount& a = room->account;
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    if (Param(r, "name") != a.name || Param(r, "pwd") != a.password) {
      root["result"] = "0";
      root["errorMsg"] = "账号或密码错误！";
      return Reply(root);
    }
    root["result"] = "1";
    root["uid"] = a.uid;
    root["realname"] = a.realName;
    root["isCertify"] = "1";
    return Reply(root);
  });

  // The QR code is never scanned here: the poll always answers "not yet".
  Json::Value qr(Json::objectValue);
  std::string qrId = RandomToken(8);
  qr["errcode"] = 0;
  qr["status"] = "1";
  qr["content"] = "https://" + account.host + "/qrlogin/" + qrId;
  qr["qrid"] = qrId;
  qr["qrenc"] = RandomToken(8);
  svc.reply("/api/qrlogincontent", Reply(qr));
  svc.reply("/api/qrloginmonitor", {.body = "{\"status\":\"0\"}", .contentType = "text/plain"});

  for (const char* path :
       {"/live/get/LiveForPexora", "/live/crtLiveForPexora", "/live/pexora/new/create"}) {
    svc.handle(path, [room](const RecordedRequest& r) {
      return room->Names(r) ? room->DataReply() : Refused(1, "unknown user");
    });
  }
  for (const char* path :
       {"/live/updateLiveForPexora", "/live/pexora/new/update", "/live/pexora/new/start"}) {
    svc.handle(path, [room](const RecordedRequest& r) {
      if (!room->Names(r)) return Refused(1, "unknown live room");
      {
        std::lock_guard<std::mutex> lk(room->mutex);
        if (!Param(r, "title").empty()) room->account.title = Param(r, "title");
        if (!Param(r, "introduce").empty()) room->account.introduce = Param(r, "introduce");
      }
      return room->DataReply();
    });
  }

  svc.handle(testsupport::LbPath("room/anchorjoin"), [room](const RecordedRequest& r) {
    testsupport::ServiceAccount s = room->ServiceView();
    if (Param(r, "room") != s.roomId || Param(r, "pwd") != s.password)
      return Refused(4001, "wrong room or password");
    return FakeReply{.body = testsupport::RoomJoinReply(s)};
  });
  svc.handle(testsupport::LbPath("message/getProfile"), [room](const RecordedRequest& r) {
    testsupport::ServiceAccount s = room->ServiceView();
    if (Param(r, "ss") != s.session) return Refused(kBadSession, "unknown session");
    return FakeReply{.body = testsupport::ProfileReply(s)};
  });
  auto chat = std::make_shared<DemoChat>();
  for (const char* endpoint : {"room/start", "room/stop"}) {
    svc.handle(testsupport::LbPath(endpoint),
               [room, endpoint, pushes, chat](const RecordedRequest& r) {
                 if (Param(r, "ss") != room->account.session)
                   return Refused(kBadSession, "unknown session");
                 if (pushes && room->account.demo) {
                   if (std::string(endpoint) == "room/start")
                     chat->Start(*pushes, room->account.roomId);
                   else
                     pushes->Cancel(kDemoChatTag);
                 }
                 Json::Value root(Json::objectValue);
                 root["errcode"] = 0;
                 root["result"] = endpoint;
                 return Reply(root);
               });
  }
  AddDemoUploads(svc, account, AddDemoDocuments(svc, account.host), pushes);
  AddDemoParticipantsAndRecords(svc, account);
  // The room's chat: the presenter's lines and the chat's open state are
  // taken as the service takes them.
  svc.reply(testsupport::LbPath("message/state"), {.body = "{\"errcode\":0}"});
  // A line is taken once by its id: one sent again because its answer was
  // lost on the way is answered as taken and not taken twice.
  svc.handle(testsupport::LbPath("message/send"), [](const RecordedRequest& r) {
    const std::string id = Field(r, "id");
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"] =
        id.empty() || Taken().Add(TakenLog::kLines, id) ? "line taken" : "line taken already";
    return Reply(root);
  });
  AddDemoAnswerSheets(svc);
  AddDemoMarks(svc, account);
  AddDemoChatHistory(svc, account);
}

TakenLog& Taken() {
  static TakenLog* log = new TakenLog;
  return *log;
}

bool TakenLog::Add(Kind kind, const std::string& id) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (!ids_[kind].insert(id).second) return false;
  if (order_[kind].size() >= kMaxKept) order_[kind].erase(order_[kind].begin());
  order_[kind].push_back(id);
  return true;
}

Json::Value TakenLog::List() const {
  Json::Value root(Json::objectValue);
  std::lock_guard<std::mutex> lk(mutex_);
  for (int kind : {kLines, kMarks}) {
    Json::Value list(Json::arrayValue);
    for (const std::string& id : order_[kind]) list.append(id);
    root[kind == kLines ? "lines" : "marks"] = list;
  }
  return root;
}

}  // namespace localservice
