/*
 * Drives the library's exports against a fake service and checks both what goes over the wire and
 * what comes back to the caller. AllRows holds a table of calls with their expected requests and
 * results; one test runs it in a full session, another in states where the calls must be refused.
 * An observer copies each request as the library built it, while the service records what arrived,
 * so the two ends can be compared. Asynchronous replies come through callbacks, so the tests wait
 * for a report or for the workers before they count. Tests of order, shutdown and time-outs hold
 * replies back with a promise.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "OstrelTestSeam.h"
#include "session_fixture.h"
#include "winbase/worker_pool.h"

using namespace servicetest;
using testsupport::FakeReply;
using testsupport::LbPath;
using Form = std::map<std::string, std::string>;

namespace {

// What the frame built, seen just before each send.
struct Built {
  std::string method;
  int type;
  int index;
  // The attempts a request is allowed, not those it made. In the table it is 1 for all but
  // stopWebCast, which has 3.
  int tries;
  int format;
  bool convert;
};
// Guards g_built, because asynchronous requests are sent from worker threads while the test thread
// reads the list.
std::mutex g_builtMutex;
std::vector<Built> g_built;

void Observe(const ZVHttpRequest& r) {
  std::lock_guard<std::mutex> lk(g_builtMutex);
  g_built.push_back({r.m_method, r.m_requestType, r.m_index, r.m_tryTimes, r.m_resultFormat,
                     r.m_convertResponse});
}

Built LastBuilt() {
  std::lock_guard<std::mutex> lk(g_builtMutex);
  // With nothing recorded the numbers are -99, which no row expects (-1 is a real value there), so
  // a request that was not built fails the comparison instead of passing by chance.
  return g_built.empty() ? Built{"", -99, -99, -99, -99, false} : g_built.back();
}

// Read before and after a call, this shows whether the call built a request, even when the call
// itself returns nothing.
size_t BuiltCount() {
  std::lock_guard<std::mutex> lk(g_builtMutex);
  return g_built.size();
}

char* C(const char* s) { return const_cast<char*>(s); }

class Requests : public Session {
 protected:
  // The list is emptied and the observer set before the login, so a count of zero at the end of a
  // test also says that the login built no request.
  void SetUp() override {
    Session::SetUp();
    {
      std::lock_guard<std::mutex> lk(g_builtMutex);
      g_built.clear();
    }
    ostrel::setRequestObserver(Observe);
    ostrel_testing::LogInForTests({});
  }
  // Observe touches only file-level objects and nothing of the fixture, so it can stay set while
  // the base class tears the session down.
  void TearDown() override {
    Session::TearDown();
    ostrel::setRequestObserver(nullptr);
  }
  // Joins the log files of the temporary home into one text. Its callers switch debug mode off
  // before they read.
  std::string LogText() const {
    std::string dir = home_.logs();
    std::string log;
    for (const std::string& f : testsupport::ListFiles(dir))
      log += testsupport::ReadFile(dir + "/" + f);
    return log;
  }
};

// Tells where a row's outcome is looked for: in a report to the result callback, in the returned
// text, in the returned code, or in a report to the login callback.
enum Mode { kAsync, kText, kCode, kLogin };

struct Row {
  const char* name;
  std::function<std::string()> call;  // the returned text or code; "" for asynchronous rows
  const char* method;
  std::string path;
  // Compared as a whole map, so a field too many fails just as a missing one does.
  Form form;  // decoded query and form fields
  // Type and index are -1 where the export has none to give; the report and the built request must
  // both carry them.
  int type;
  int index;
  int tries;
  Mode mode;
  std::string result;  // returned text, or the reported "result" text
  // GuardsSendNothing looks this letter up in the set of letters allowed to send. Rows that name
  // none need a session but no API host of their own accord.
  char guard = 'S';    // C: a context; S: and a session; H: and an API host
};

// Ok and Data spell the fake service's standard answers, which name the endpoint asked.
// Ok("room/get") is "ok:room/get", so an answer meant for another endpoint would not match.
std::string Ok(const char* endpoint) { return std::string("ok:") + endpoint; }
std::string Data(const std::string& path) { return "data:" + path; }

// Every export of the request catalogue with what it must send and give.
std::vector<Row> AllRows() {
  // The session field that rows with guard S or H must send. Rows with guard C leave it out, since
  // they may be called before there is a session.
  const Form ss{{"ss", "S1"}};
  // Takes its map by value and adds the session field to that copy, so a row lists only the fields
  // of its own. emplace would keep an "ss" already there.
  auto with = [=](Form extra) {
    extra.emplace("ss", "S1");
    return extra;
  };
  auto text = [](char* s) { return Take(s); };
  // An asynchronous row returns nothing.
  auto A = [](std::function<void()> f) -> std::function<std::string()> {
    // f is copied into the returned function, because the parameter is gone by the time the row is
    // called. The empty string merely gives these rows the same signature as the others.
    return [f] {
      f();
      return std::string();
    };
  };
  // The sender's details that groupMsgState must send in "ext". They are compared as text, so the
  // order of the keys and the closing newline count too.
  const std::string ext =
      "{\"headimgurl\":\"\",\"na\":\"teacher1\",\"room\":\"u1_r1\",\"uid\":\"u1\"}\n";
  // One row per export, so the table reads as the catalogue it checks.
  // clang-format off
  return {
      // Room, broadcast and participants.
      {"getActorsList", A([] { COstrel::getActorsList(4); }), "POST", LbPath("room/get"), ss, 1, 4, 1, kAsync, Ok("room/get")},
      {"startWebCast", A([] { COstrel::startWebCast(5); }), "POST", LbPath("room/start"), with({{"playback", "1"}}), 12, 5, 1, kAsync, Ok("room/start")},
      {"stopWebCast", A([] { COstrel::stopWebCast(2, false); }), "POST", LbPath("room/stop"), with({{"canplay", "deny"}}), 13, 2, 3, kAsync, Ok("room/stop")},
      {"stopWebCast allow", A([] { COstrel::stopWebCast(3, true); }), "POST", LbPath("room/stop"), with({{"canplay", "allow"}}), 13, 3, 3, kAsync, Ok("room/stop")},
      {"setPartNum", A([] { COstrel::setPartNum(12); }), "POST", LbPath("room/partnum"), with({{"n", "12"}}), -1, -1, 1, kAsync, Ok("room/partnum")},
      {"kickActor", A([] { COstrel::kickActor(C("v9"), true, 6); }), "POST", LbPath("part/kick"), with({{"uid", "v9"}, {"action", "kick"}}), 19, 6, 1, kAsync, Ok("part/kick"), 'H'},
      {"kickActor empty uid", A([] { COstrel::kickActor(C(""), false, 6); }), "POST", LbPath("part/kick"), with({{"action", "unkick"}}), 19, 6, 1, kAsync, Ok("part/kick"), 'H'},
      {"forbidSay", A([] { COstrel::forbidSay(C("v9"), false, 7); }), "POST", LbPath("part/mute"), with({{"uid", "v9"}, {"action", "unmute"}}), 20, 7, 1, kAsync, Ok("part/mute"), 'H'},
      // Documents, marks and whiteboards.
      {"getShareFileList", A([] { COstrel::getShareFileList(8); }), "POST", LbPath("file/share/get"), ss, 2, 8, 1, kAsync, Ok("file/share/get")},
      {"getUploadFileList", A([] { COstrel::getUploadFileList(9); }), "POST", LbPath("file/upload/get"), ss, 3, 9, 1, kAsync, Ok("file/upload/get")},
      {"getFileListInfo", [=] { return text(COstrel::getFileListInfo()); }, "POST", LbPath("file/list/get"), ss, 4, -1, 1, kText, Ok("file/list/get")},
      {"getShareFileDetails", A([] { COstrel::getShareFileDetails(C("d1"), false, 1); }), "POST", LbPath("file/details/get"), with({{"docid", "d1"}}), 5, 1, 1, kAsync, Ok("file/details/get")},
      {"getShareFileDetails all", A([] { COstrel::getShareFileDetails(C("d1"), true, 1); }), "POST", LbPath("file/details/get"), with({{"docid", "d1"}, {"all", "1"}}), 5, 1, 1, kAsync, Ok("file/details/get")},
      {"startShareFile", A([] { COstrel::startShareFile(C("d1"), 2); }), "POST", LbPath("file/share"), with({{"docid", "d1"}}), 7, 2, 1, kAsync, Ok("file/share")},
      {"turnShareFile", A([] { COstrel::turnShareFile(C("d1"), 4, 3); }), "POST", LbPath("file/turn"), with({{"docid", "d1"}, {"pagenum", "4"}}), 8, 3, 1, kAsync, Ok("file/turn")},
      {"closeShareFile", A([] { COstrel::closeShareFile(C("d1"), 5, C(""), 4); }), "POST", LbPath("file/close"), with({{"docid", "d1"}, {"docnum", "5"}}), 9, 4, 1, kAsync, Ok("file/close")},
      {"deleteShareFile", A([] { COstrel::deleteShareFile(C("d1"), 5); }), "POST", LbPath("file/delete"), with({{"docid", "d1"}}), 10, 5, 1, kAsync, Ok("file/delete")},
      {"markDraw", A([] { COstrel::markDraw(C("d1"), 2, C("k1"), C("{\"a\":\"b&c\"}"), C("add")); }), "POST", LbPath("wb/stroke"), with({{"docid", "d1"}, {"pagenum", "2"}, {"skid", "k1"}, {"skdata", "{\"a\":\"b&c\"}"}, {"sktype", "add"}}), -1, -1, 1, kAsync, Ok("wb/stroke")},
      {"getShareFileMarks", A([] { COstrel::getShareFileMarks(C("d1"), 3); }), "POST", LbPath("wb/snapshot"), with({{"docid", "d1"}, {"pagenum", "3"}}), 6, 3, 1, kAsync, Ok("wb/snapshot")},
      {"createWhiteBroad", [=] { return text(COstrel::createWhiteBroad()); }, "POST", LbPath("wb/create"), ss, -1, -1, 1, kText, Ok("wb/create")},
      // Answer sheets.
      {"createAnswer", [=] { return text(COstrel::createAnswer(C("{\"q\":1}"))); }, "POST", LbPath("vote/create"), with({{"creatorString", "{\"q\":1}"}}), -1, -1, 1, kText, Ok("vote/create")},
      {"getVoteAnswer", A([] { COstrel::getVoteAnswer(C("v1")); }), "POST", LbPath("vote/get"), with({{"voteid", "v1"}}), 25, -1, 1, kAsync, Ok("vote/get")},
      {"getAnswersContent", A([] { COstrel::getAnswersContent(C("v1")); }), "POST", LbPath("vote/analysis"), with({{"voteid", "v1"}, {"neednum", "0"}}), 24, -1, 1, kAsync, Ok("vote/analysis")},
      {"changeAnswers", A([] { COstrel::changeAnswers(C("v1"), C("close")); }), "POST", LbPath("vote/change"), with({{"voteid", "v1"}, {"status", "close"}}), -1, -1, 1, kAsync, Ok("vote/change")},
      // Screen sharing.
      {"startScreenShare(index)", A([] { COstrel::startScreenShare(1); }), "POST", LbPath("screen/share"), ss, 14, 1, 1, kAsync, Ok("screen/share"), 'H'},
      {"stopScreenShare(index)", A([] { COstrel::stopScreenShare(2); }), "POST", LbPath("screen/close"), ss, 15, 2, 1, kAsync, Ok("screen/close"), 'H'},
      {"startScreenShare()", [] { return std::to_string(COstrel::startScreenShare()); }, "POST", LbPath("screen/share"), ss, -1, -1, 1, kCode, "0", 'H'},
      {"stopScreenShare()", [] { return std::to_string(COstrel::stopScreenShare()); }, "POST", LbPath("screen/close"), ss, -1, -1, 1, kCode, "0", 'H'},
      {"screenShareKeeplive", [] { char buf[10240] = "old"; int code = COstrel::screenShareKeeplive(buf); return std::to_string(code) + ":" + buf; }, "POST", LbPath("screen/assistant/keeplive"), ss, -1, -1, 1, kCode, "0:" + Ok("screen/assistant/keeplive"), 'H'},
      // Room, chat, settings and teacher rooms.
      {"getVersionInfo", [=] { return text(COstrel::getVersionInfo()); }, "POST", LbPath("assistant/get"), {{"type", "anchor"}}, -1, -1, 1, kText, Ok("assistant/get"), 'C'},
      {"countOnlineTime", A([] { COstrel::countOnlineTime(C("1"), nullptr, 3); }), "POST", LbPath("time/account"), with({{"is_playback", "1"}}), 17, 3, 1, kAsync, Ok("time/account"), 'H'},
      {"getRoomPlayBack", A([] { COstrel::getRoomPlayBack(C("r9")); }), "POST", LbPath("room/getplayback"), with({{"room", "r9"}}), 26, -1, 1, kAsync, Ok("room/getplayback")},
      {"getChatHisMessage", A([] { COstrel::getChatHisMessage(C("0"), 20, C("1")); }), "POST", LbPath("message/getHisMessage"), with({{"dst", "u1_r1"}, {"sl", "0"}, {"limit", "20"}, {"type", "1"}}), 0, -1, 1, kAsync, Ok("message/getHisMessage"), 'H'},
      {"deleteGroupMsg", A([] { COstrel::deleteGroupMsg(C("m1"), 4); }), "POST", LbPath("message/del"), with({{"id", "m1"}}), 21, 4, 1, kAsync, Ok("message/del"), 'H'},
      {"groupMsgState", A([] { COstrel::groupMsgState(true, 0); }), "POST", LbPath("message/state"), with({{"ext", ext}, {"action", "open"}}), 22, 0, 1, kAsync, Ok("message/state"), 'H'},
      {"getCloudGetLoginSetting", [=] { return text(COstrel::getCloudGetLoginSetting()); }, "GET", LbPath("login/setting/get"), {}, 30, -1, 1, kText, Data(LbPath("login/setting/get")), 'C'},
      {"getCloudGetAnonymousLiveRoom", [=] { return text(COstrel::getCloudGetAnonymousLiveRoom()); }, "GET", LbPath("teacherroom/anonymous/create"), {}, 31, -1, 1, kText, Data(LbPath("teacherroom/anonymous/create")), 'C'},
      {"getCloudLiveRoom", [=] { return text(COstrel::getCloudLiveRoom(C("u&1"), C("数学 room"))); }, "GET", LbPath("teacherroom/create"), {{"uid", "u&1"}, {"name", "数学 room"}}, -1, -1, 1, kText, Data(LbPath("teacherroom/create")), 'C'},
      // The operator's services.
      {"velMoriaLogin", [=] { return text(COstrel::velMoriaLogin(C("s1"), C("ann"), C("p&#+ w"), C("1.2.3.4"))); }, "GET", "/api/login", {{"schoolid", "s1"}, {"name", "ann"}, {"pwd", "p&#+ w"}, {"ip", "1.2.3.4"}}, -1, -1, 1, kText, "{\"realname\":\"Teacher\",\"uid\":\"7\"}\n", 'C'},
      {"qrLoginContent", [=] { return text(COstrel::qrLoginContent(C("c1"), C("扫码 tip"))); }, "GET", "/api/qrlogincontent", {{"clientid", "c1"}, {"mobiletip", "扫码 tip"}}, -1, -1, 1, kText, "{\"content\":\"qr-content\",\"qrenc\":\"QRENC-1\",\"qrid\":\"QRID-1\",\"status\":\"1\"}\n", 'C'},
      {"qrLoginMonitor", A([] { COstrel::qrLoginMonitor(C("c1"), C("QRID-1"), C("QRENC-1")); }), "GET", "/api/qrloginmonitor", {{"qrid", "QRID-1"}, {"enc", "QRENC-1"}, {"clientid", "c1"}}, 27, -1, 1, kLogin, "{\"status\":\"1\",\"uid\":\"7\"}", 'C'},
      {"getVelMoriaLiveRoom", [=] { return text(COstrel::getVelMoriaLiveRoom(C("u7"))); }, "POST", "/live/get/LiveForPexora", {{"uid", "u7"}}, -1, -1, 1, kText, Data("/live/get/LiveForPexora"), 'C'},
      {"createLiveRoom(puid)", [=] { return text(COstrel::createLiveRoom(C("p7"))); }, "POST", "/live/crtLiveForPexora", {{"puid", "p7"}}, -1, -1, 1, kText, Data("/live/crtLiveForPexora"), 'C'},
      {"createLiveRoom(user, live)", [=] { return text(COstrel::createLiveRoom(C("u7"), C("l7"))); }, "POST", "/live/pexora/new/create", {{"userId", "u7"}, {"liveId", "l7"}}, -1, -1, 1, kText, Data("/live/pexora/new/create"), 'C'},
      {"updateLiveRoom(4)", A([] { COstrel::updateLiveRoom(C("T"), C("I"), C("p7"), C("r7")); }), "POST", "/live/updateLiveForPexora", {{"title", "T"}, {"introduce", "I"}, {"puid", "p7"}, {"roomId", "r7"}}, -1, -1, 1, kAsync, "", 'C'},
      {"updateLiveRoom(3)", A([] { COstrel::updateLiveRoom(C("T"), C("I"), C("l7")); }), "POST", "/live/pexora/new/update", {{"title", "T"}, {"introduce", "I"}, {"liveId", "l7"}}, -1, -1, 1, kAsync, "", 'C'},
      {"updateLiveRoom(6)", A([] { COstrel::updateLiveRoom(C("T"), C("I"), C("u7"), C("r7"), C("l7"), C("s7")); }), "POST", "/live/pexora/new/start", {{"title", "T"}, {"introduce", "I"}, {"userId", "u7"}, {"roomId", "r7"}, {"liveId", "l7"}, {"subRoomId", "s7"}}, -1, -1, 1, kAsync, "", 'C'},
      {"getLiveRecord", [=] { return text(COstrel::getLiveRecord(C("w7"), 2, 20)); }, "POST", "/live/getWhPage", {{"id", "w7"}, {"pageNum", "2"}, {"pageSize", "20"}}, -1, -1, 1, kText, Data("/live/getWhPage"), 'C'},
      {"getLiveRoomUrl", [=] { return text(COstrel::getLiveRoomUrl(C("s7"))); }, "POST", "/live/getOneWh", {{"subroomId", "s7"}}, -1, -1, 1, kText, Data("/live/getOneWh"), 'C'},
  };
  // clang-format on
}

}  // namespace

// Runs the rows one after another in the same session. Each is waited for before the next begins,
// so the last recorded request and the last built one belong to the row at hand.
TEST_F(Requests, EveryExportSendsWhatItShould) {
  std::vector<Row> rows = AllRows();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    svc_.clearRequests();
    // Only the service's record is emptied between rows; the reports pile up. The counts taken
    // before the call let waitFor(reports + 1) wait for this row's report and not return on an
    // earlier one.
    size_t reports = results().all().size();
    size_t loginReports = logins().all().size();
    std::string returned = row.call();
    if (row.mode == kAsync) {
      // ASSERT ends the whole test here: a report that came late would be taken for the next row's
      // and make every later comparison misleading.
      ASSERT_TRUE(results().waitFor(reports + 1));
      Report r = results().all().back();
      EXPECT_EQ(r.ret, 0);
      EXPECT_EQ(r.type, row.type);
      EXPECT_EQ(r.index, row.index);
      EXPECT_EQ(r.msg, row.result);
    } else if (row.mode == kLogin) {
      // The QR poll reports to the login callback, so waiting on results() would run into the time
      // limit.
      ASSERT_TRUE(logins().waitFor(loginReports + 1));
      Report r = logins().all().back();
      EXPECT_EQ(r.ret, 0);
      EXPECT_EQ(r.type, row.type);
      EXPECT_EQ(r.msg, row.result);
    } else {
      EXPECT_EQ(returned, row.result);
    }
    // One request exactly, also for stopWebCast: three attempts are allowed, but the first is
    // answered and no other may follow.
    ASSERT_EQ(svc_.requests().size(), 1u);
    testsupport::RecordedRequest sent = svc_.last();
    EXPECT_EQ(sent.method, row.method);
    EXPECT_EQ(sent.path, row.path);
    Form form = sent.params;
    // The id holds the time and a counter and cannot be written into the table. Its shape is
    // checked here, then it is taken out so that the rest can be compared whole.
    if (row.name == std::string("groupMsgState")) {
      // "<uid>-<seconds>-<counter>"
      EXPECT_TRUE(form["id"].rfind("u1-", 0) == 0) << form["id"];
      // From the last dash to the end are four characters, the dash and three digits: in
      // "u1-1700000000-007" the dash is at 13 and the length is 17.
      EXPECT_EQ(form["id"].size() - form["id"].rfind('-'), 4u);
      form.erase("id");
    }
    // The service's record holds decoded values, so a password such as "p&#+ w" passes only if its
    // special characters were escaped on the way out and did not split the query.
    EXPECT_EQ(form, row.form);
    Built built = LastBuilt();
    EXPECT_EQ(built.method, row.method);
    EXPECT_EQ(built.type, row.type);
    EXPECT_EQ(built.index, row.index);
    EXPECT_EQ(built.tries, row.tries);
    // The QR poll alone asks for the reply as plain text, which is why its expected result is the
    // raw JSON without the newline the other operator calls show.
    EXPECT_EQ(built.format, row.mode == kLogin ? ZEPHAL_RESULT_TEXT : ZEPHAL_RESULT_JSON);
    // The chat history is the one export that has the conversion of its response switched off.
    EXPECT_EQ(built.convert, row.name != std::string("getChatHisMessage"));
  }
}

// Which rows may send in a given state, and what the others give instead.
TEST_F(Requests, GuardsSendNothing) {
  // Calls each row whose guard letter is not in allowed and expects a refusal. With "CS" only the
  // H rows are called, with "C" the S and H rows, and with "" all of them, as no letter is found
  // in an empty string.
  auto check = [&](const char* state, const std::string& allowed) {
    SCOPED_TRACE(state);
    for (const Row& row : AllRows()) {
      SCOPED_TRACE(row.name);
      // The rows that may send are the table test's business.
      if (allowed.find(row.guard) != std::string::npos) continue;
      size_t built = BuiltCount();
      std::string returned = row.call();
      // For an asynchronous row this is the only sign of a refusal. A request built later on a
      // worker would slip past it, which is why the workers are waited for below and the total is
      // checked at the end.
      EXPECT_EQ(BuiltCount(), built);
      if (row.mode == kText) {
        // A refused text call returns no text, and Take shows that as "(null)".
        EXPECT_EQ(returned, "(null)");
      } else if (row.mode == kCode) {
        // The keep-alive also leaves the caller's buffer as it was.
        EXPECT_TRUE(returned == "-1" || returned == "-1:old") << returned;
      }
    }
    // Lets anything wrongly started come to its end before the next state is set up, so it cannot
    // be blamed on the wrong one.
    ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  };
  COstrel::setDebugMode(true);
  char empty[] = "";
  // An empty root host takes the API host away while the session stays, which leaves only the H
  // rows without what they need.
  COstrel::setRootHost(empty);
  check("logged in, no API host", "CS");
  std::string host = svc_.host();
  // The host is put back first, so that in the next state the session alone is missing.
  COstrel::setRootHost(host.data());
  ostrel_testing::TestProfile noSession;
  noSession.session.clear();
  ostrel_testing::LogInForTests(noSession);
  check("registered, no session", "C");
  COstrel::unInit();
  // Emptied after unInit, so the checks on reports below speak of the unregistered state alone.
  // The count of built requests and the service's record are not emptied and cover all three
  // states.
  results().clear();
  logins().clear();
  check("not registered", "");
  EXPECT_EQ(BuiltCount(), 0u);
  EXPECT_TRUE(results().all().empty());
  EXPECT_TRUE(logins().all().empty());
  EXPECT_TRUE(svc_.requests().empty());
  COstrel::setDebugMode(false);
  // Each refusal says which export and why.
  std::string log = LogText();
  // One line for each kind of refusal: no API host (H), no session (S) and no registration (C).
  EXPECT_NE(log.find("kickActor(): not sent, there is no API host"), std::string::npos);
  EXPECT_NE(log.find("startWebCast(): not sent, there is no session"), std::string::npos);
  EXPECT_NE(log.find("getLiveRecord(): not sent, the library is not initialised"),
            std::string::npos);
}

// Goes through replies that fail or lack parts and checks what each way of calling makes of them.
// The order matters in places: the counts of reports at the end include the one startWebCast left.
TEST_F(Requests, ReplyCodesReachTheCallers) {
  // Synchronous codes: the service's, the kit's transport code, -1 without a session.
  svc_.replyOnce(LbPath("screen/close"), {.body = R"({"errcode":3,"errmsg":"no"})"});
  EXPECT_EQ(COstrel::stopScreenShare(), 3);
  svc_.replyOnce(LbPath("screen/close"), {.status = 504, .body = ""});
  // An HTTP status of 504 with no body is given to the caller as the time-out code, not as the
  // bare status.
  EXPECT_EQ(COstrel::stopScreenShare(), ZEPHAL_HTTP_TIMEOUT);
  // A keep-alive reply with a code only keeps the caller's buffer.
  char buf[10240] = "before";
  svc_.replyOnce(LbPath("screen/assistant/keeplive"), {.body = R"({"errcode":0})"});
  EXPECT_EQ(COstrel::screenShareKeeplive(buf), 0);
  EXPECT_STREQ(buf, "before");
  svc_.replyOnce(LbPath("screen/assistant/keeplive"), {.body = R"({"errcode":1001,"result":"x"})"});
  EXPECT_EQ(COstrel::screenShareKeeplive(buf), 1001);
  // The code does not decide whether the buffer is written: 1001 comes with a "result", so the
  // text is copied although the call failed.
  EXPECT_STREQ(buf, "x");
  // The keep-alive writes no more than its buffer holds.
  std::string longResult(20000, 'k');
  svc_.replyOnce(LbPath("screen/assistant/keeplive"),
                 {.body = "{\"errcode\":0,\"result\":\"" + longResult + "\"}"});
  char small[16];
  // A buffer of 16 bytes gets the first 15 characters and the terminator, out of 20000.
  EXPECT_EQ(ostrel::screenShareKeepliveInto(small, sizeof(small)), 0);
  EXPECT_EQ(std::string(small), longResult.substr(0, 15));

  // Text calls: non-zero codes are failures, long values are cut.
  svc_.replyOnce(LbPath("wb/create"), {.body = R"({"errcode":5,"result":"{\"docid\":\"w\"}"})"});
  // The reply does carry a "result", but a code other than 0 makes a text call return null. The
  // caller cannot see the 5.
  EXPECT_EQ(COstrel::createWhiteBroad(), nullptr);
  svc_.replyOnce(LbPath("wb/create"),
                 {.body = "{\"errcode\":0,\"result\":\"" + longResult + "\"}"});
  // The text is cut to 10239 characters, which with the terminator makes 10240, the size of the
  // keep-alive buffer used above.
  EXPECT_EQ(Take(COstrel::createWhiteBroad()), longResult.substr(0, 10239));
  svc_.replyOnce("/api/login", {.body = R"({"errcode":1,"realname":"x"})"});
  EXPECT_EQ(COstrel::velMoriaLogin(C(""), C("ann"), C("p"), C("")), nullptr);

  // Asynchronous: without "result" the text is empty and the code arrives.
  svc_.replyOnce(LbPath("room/start"), {.body = R"({"errcode":1002,"errmsg":"busy"})"});
  COstrel::startWebCast(1);
  ASSERT_TRUE(results().waitFor(1));
  EXPECT_EQ(results().all()[0].msg, "");
  EXPECT_EQ(results().all()[0].ret, 1002);
  EXPECT_EQ(results().all()[0].type, REQUEST_START_WEBCAST);

  // The QR poll reports to the login callback only, also for a failed status.
  svc_.replyOnce("/api/qrloginmonitor", {.status = 504, .body = "late"});
  COstrel::qrLoginMonitor(C("c"), C("q"), C("e"));
  ASSERT_TRUE(logins().waitFor(1));
  EXPECT_EQ(logins().all()[0].msg, "");
  EXPECT_EQ(logins().all()[0].ret, ZEPHAL_HTTP_TIMEOUT);
  EXPECT_EQ(logins().all()[0].type, REQUEST_QR_LOGIN_MONITOR);
  // The workers are waited for before counting, so a stray second report of the poll would have
  // arrived. The one report in results() is still that of startWebCast.
  ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  EXPECT_EQ(results().all().size(), 1u);

  // Without a registered receiver nothing is called and nothing leaks.
  COstrel::setGetResultCallBack(nullptr);
  COstrel::getActorsList(0);
  ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  EXPECT_EQ(results().all().size(), 1u);
}

TEST_F(Requests, UploadPostsTheFileAndReportsProgress) {
  // These are static because the progress callback is passed as a plain function pointer: its
  // lambda can capture nothing and reaches only objects of static storage.
  static std::mutex m;
  static std::vector<std::pair<float, int>> progress;
  COstrel::setUploadDownloadProgress([](float p, char*, int type) {
    std::lock_guard<std::mutex> lk(m);
    progress.emplace_back(p, type);
  });
  std::string path = home_.path() + "/slides.pdf";
  std::string content(200000, 'p');
  // The stream is a temporary and closes at the end of this statement, so all 200000 bytes are in
  // the file before the upload opens it.
  std::ofstream(path, std::ios::binary) << content;
  COstrel::uploadShareFile(path.data(), C("课件.pdf"), 7);
  ASSERT_TRUE(results().waitFor(1));
  Report r = results().all()[0];
  EXPECT_EQ(r.type, REQUEST_UPLOAD_SHARE_FILE);
  EXPECT_EQ(r.index, 7);
  EXPECT_EQ(r.ret, 0);
  testsupport::RecordedRequest sent = svc_.last();
  EXPECT_EQ(sent.path, LbPath("file/upload"));
  ASSERT_NE(sent.part("file"), nullptr);
  EXPECT_EQ(sent.part("file")->content, content);
  ASSERT_NE(sent.part("fname"), nullptr);
  EXPECT_EQ(sent.part("fname")->content, "课件.pdf");
  EXPECT_EQ(sent.part("ss")->content, "S1");
  // The callback may run on another thread, so the list is read under the same mutex that guards
  // its writing.
  std::lock_guard<std::mutex> lk(m);
  ASSERT_FALSE(progress.empty());
  // The last value must be 1, the whole file sent; how many steps come before it is left open.
  EXPECT_FLOAT_EQ(progress.back().first, 1.0f);
  EXPECT_EQ(progress.back().second, ZEPHAL_TRANSFER_UPLOAD);

  // A missing file reaches the receiver with the kit's code.
  COstrel::uploadShareFile(C("/no/such/file"), C("x"), 8);
  ASSERT_TRUE(results().waitFor(2));
  EXPECT_EQ(results().all()[1].ret, ZEPHAL_HTTP_FILE_READ);
  EXPECT_EQ(results().all()[1].index, 8);
}

// Makes the calls that handle passwords, QR codes and session ids with debug mode on, then
// searches the log for each secret.
TEST_F(Requests, NoSecretReachesTheLog) {
  COstrel::setDebugMode(true);
  svc_.reply(
      LbPath("teacherroom/create"),
      {.body = R"({"errcode":0,"data":"{\"roomId\":\"r1\",\"anchorPwd\":\"ROOMSECRET\"}"})"});
  // The caller must still get the password in full: masking applies to what is logged, not to what
  // is returned.
  EXPECT_EQ(Take(COstrel::getCloudLiveRoom(C("u1"), C("n"))),
            "{\"roomId\":\"r1\",\"anchorPwd\":\"ROOMSECRET\"}");
  Take(COstrel::velMoriaLogin(C("s"), C("ann"), C("PASSWORD&#+ X"), C("")));
  Take(COstrel::qrLoginContent(C("c1"), C("tip")));
  COstrel::qrLoginMonitor(C("c1"), C("QRID-1"), C("QRENC-1"));
  ASSERT_TRUE(logins().waitFor(1));
  // Starts over from an unregistered library, so that a complete login with a room password is
  // logged too. A new registration needs its host and scheme set again before RunInit.
  COstrel::unInit();
  COstrel::registerSDKWithApp();
  std::string host = svc_.host();
  COstrel::setRootHost(host.data());
  char http[] = "http";
  COstrel::setHttpType(http);
  ASSERT_EQ(RunInit("u1_r1", "ROOMPASSWORD"), 0);
  COstrel::setDebugMode(false);

  std::string log = LogText();
  // Both results must be in the log at all. Without this, an empty log would pass the search for
  // secrets below.
  ASSERT_NE(log.find("GetCloudLiveRoom vInfo = "), std::string::npos);
  ASSERT_NE(log.find("QRLoginContent vInfo = "), std::string::npos);
  // "PASSWORD" is looked for without the "&#+ X" that follows it, so it is found whether or not
  // those characters were escaped. The session id is looked for in its query form and as a quoted
  // JSON value.
  for (const char* secret : {"ROOMSECRET", "PASSWORD", "QRID-1", "QRENC-1", "ROOMPASSWORD",
                             "pw-from-profile", "=S1", "\"S1\""})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// Tears the library down while a reply is held back, then lets the reply come.
TEST_F(Requests, UnInitWithARequestInFlight) {
  std::promise<void> release;
  svc_.reply(LbPath("room/stop"), {.body = R"({"errcode":0,"result":"late"})",
                                   .holdUntil = release.get_future().share()});
  COstrel::stopWebCast(0, true);
  // unInit must wait until the request has reached the service; otherwise it might run before
  // anything was in flight.
  EXPECT_TRUE(svc_.waitForRequests(1));
  COstrel::unInit();
  release.set_value();
  EXPECT_EQ(COstrel::getUserName(), nullptr);
  // The late reply has to be dealt with before the reports are counted, or an empty list would
  // prove nothing.
  ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  // The torn-down session hears nothing more from its request.
  EXPECT_TRUE(results().all().empty());
}

// The threads that delivered asynchronous replies.
std::mutex g_replyThreadsMutex;
// A set, so a thread that delivers several replies is counted once.
std::set<pid_t> g_replyThreads;
void OnResultNotingThread(char* msg, int ret, int type, int index, int interval) {
  {
    std::lock_guard<std::mutex> lk(g_replyThreadsMutex);
    // The thread is noted before OnResult records the report, so a test that has waited for the
    // report finds the thread in the set.
    g_replyThreads.insert(gettid());
  }
  OnResult(msg, ret, type, index, interval);
}

// Asynchronous requests run on the process's long-lived workers: requests
// one after another make no thread each.
TEST_F(Requests, AsynchronousRequestsReuseTheirWorkers) {
  COstrel::setGetResultCallBack(OnResultNotingThread);
  {
    std::lock_guard<std::mutex> lk(g_replyThreadsMutex);
    // The set is file-level and outlives a single test, so it starts empty here.
    g_replyThreads.clear();
  }
  // A worker goes back to waiting just after its request's report.
  auto allIdle = [] {
    // Looks once a millisecond and gives up after 20000 rounds, some twenty seconds, so a worker
    // that stays busy fails the test and does not hang it.
    for (int i = 0; i < 20000; ++i) {
      if (winbase::IdleWorkerCount() == winbase::WorkerCount()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  ASSERT_TRUE(allIdle());
  // The pool may hold workers from earlier tests in this process, so growth is measured against
  // this count and not against zero.
  const int workers = winbase::WorkerCount();
  constexpr int kRequests = 6;
  for (int i = 0; i < kRequests; ++i) {
    svc_.replyOnce(LbPath("room/start"), {.body = R"({"errcode":0,"result":"ok"})"});
    COstrel::startWebCast(1);
    ASSERT_TRUE(results().waitFor(size_t(i) + 1));
    ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
    // Each round starts with every worker idle. Were the last one still finishing, the pool could
    // rightly make another thread and the counts below would not hold.
    ASSERT_TRUE(allIdle());
  }
  // An empty pool may grow to one worker, hence the max with 1; a pool that had workers already
  // may not grow.
  EXPECT_LE(winbase::WorkerCount(), std::max(workers, 1));
  std::lock_guard<std::mutex> lk(g_replyThreadsMutex);
  // Six requests must be delivered by at most five different threads; one thread for each request
  // would give six.
  EXPECT_LT(g_replyThreads.size(), size_t(kRequests));
  // No reply may be delivered on the test's own thread, the one that made the calls.
  EXPECT_EQ(g_replyThreads.count(gettid()), 0u);
}

// Holds the reply to the first switch, so that a second one sent too early would show up at the
// service.
TEST_F(Requests, ChatStateSwitchesReachTheServiceInTheOrderMade) {
  std::promise<void> release;
  svc_.replyOnce(LbPath("message/state"), {.body = R"({"errcode":0})",
                                            .holdUntil = release.get_future().share()});
  // The standing answer serves the second switch; the held one above is used up by the first.
  svc_.reply(LbPath("message/state"), {.body = R"({"errcode":0})"});
  COstrel::groupMsgState(true, 0);
  // The first switch must be at the service before the second is made, so that the held reply
  // surely belongs to "open".
  ASSERT_TRUE(svc_.waitForRequests(1));
  COstrel::groupMsgState(false, 0);
  // A request of another kind made after it goes out at once ...
  COstrel::getActorsList(4);
  ASSERT_TRUE(svc_.waitForRequests(2));
  // ... while the second switch waits for the first one's reply.
  EXPECT_EQ(svc_.requestsTo(LbPath("message/state")).size(), 1u);
  release.set_value();
  // Three in all: the two switches and the list of actors. The second switch goes out only now
  // that the first has its reply.
  ASSERT_TRUE(svc_.waitForRequests(3));
  ASSERT_TRUE(ostrel::waitForRequestWorkers(30000));
  const auto states = svc_.requestsTo(LbPath("message/state"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].params.at("action"), "open");
  EXPECT_EQ(states[1].params.at("action"), "close");
}

// Whoever waits for a synchronous request (a window as often as not) hears of
// a service that hangs within the synchronous bound, as the time-out it is.
TEST_F(Requests, SynchronousRequestsGiveUpAtTheirBound) {
  std::promise<void> endOfTest;
  // A shared future, since four replies wait for the same release.
  const std::shared_future<void> held = endOfTest.get_future().share();
  for (const char* path : {"vote/create", "wb/create", "screen/share", "screen/close"})
    svc_.reply(LbPath(path), {.body = R"({"errcode":0,"result":"late"})", .holdUntil = held});
  ostrel::setSyncRequestBound(1);
  // The calls run on a thread of their own, so the test can stop waiting after 60 seconds if the
  // bound does not work.
  auto calls = std::async(std::launch::async, [] {
    std::vector<int> got;
    // The returned array is the caller's to delete[], which unique_ptr does. Null, the only sign
    // of failure here, is noted as -1.
    std::unique_ptr<char[]> sheet(COstrel::createAnswer(C("{\"q\":1}")));
    got.push_back(sheet ? 0 : -1);
    std::unique_ptr<char[]> board(COstrel::createWhiteBroad());
    got.push_back(board ? 0 : -1);
    got.push_back(COstrel::startScreenShare());
    got.push_back(COstrel::stopScreenShare());
    return got;
  });
  const bool answered = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Released before any ASSERT can leave the test: the destructor of a future from std::async
  // waits for its thread, which might still be held by these replies.
  endOfTest.set_value();
  // Puts the bound back, as it is set for the whole process and would reach into later tests.
  ostrel::setSyncRequestBound(0);
  ASSERT_TRUE(answered);
  // The two text calls can only return null, while the two screen calls tell the time-out by its
  // code.
  EXPECT_EQ(calls.get(), (std::vector<int>{-1, -1, ZEPHAL_HTTP_TIMEOUT, ZEPHAL_HTTP_TIMEOUT}));
  // One request for each call: a request that ran into the bound is not sent again.
  EXPECT_EQ(svc_.requests().size(), 4u);
}

// The version question asked of a host it names goes there alone: the root
// host and the scheme stay as they were, so a request made while it is out
// still goes to the root host. A scheme or host it cannot use sends nothing.
TEST_F(Requests, VersionQuestionToANamedHostLeavesTheRootHostAlone) {
  // A second service with a host of its own, so each request shows by where it arrives which host
  // was used.
  testsupport::FakeService update;
  std::promise<void> release;
  update.reply(LbPath("assistant/get"), {.body = R"({"errcode":0,"result":"v-named"})",
                                         .holdUntil = release.get_future().share()});
  svc_.reply(LbPath("login/setting/get"), {.body = R"({"errcode":0,"data":"root"})"});
  const std::string root = svc_.host(), named = update.host();
  // The call blocks until its reply comes, so it runs on another thread while this one asks for
  // the root host's settings.
  auto asked = std::async(std::launch::async,
                          [&] { return Take(COstrel::getVersionInfo("http", named.c_str())); });
  // From here the question is surely under way, which is what makes the checks that follow
  // meaningful.
  ASSERT_TRUE(update.waitForRequests(1));
  // Meanwhile the library's own host and scheme are unchanged.
  EXPECT_EQ(Text(COstrel::getAPIHost()), root);
  EXPECT_EQ(Text(COstrel::getHttpType()), "http");
  EXPECT_EQ(Take(COstrel::getCloudGetLoginSetting()), "root");
  release.set_value();
  EXPECT_EQ(asked.get(), "v-named");
  EXPECT_EQ(update.requestsTo(LbPath("assistant/get")).size(), 1u);
  // The cross-check: neither service may have received the request meant for the other.
  EXPECT_TRUE(svc_.requestsTo(LbPath("assistant/get")).empty());
  EXPECT_TRUE(update.requestsTo(LbPath("login/setting/get")).empty());

  struct Bad {
    const char* scheme;
    const char* host;
  };
  // Refused are a missing scheme, one that is not known, one in capitals (the match is exact), and
  // a null or empty host.
  for (const Bad& b : {Bad{nullptr, named.c_str()}, Bad{"ftp", named.c_str()},
                       Bad{"HTTP", named.c_str()}, Bad{"http", nullptr}, Bad{"http", ""}}) {
    // The nulls are replaced before they meet std::string, which must not be built from a null
    // pointer.
    SCOPED_TRACE(std::string(b.scheme ? b.scheme : "(null)") + " " + (b.host ? b.host : "(null)"));
    EXPECT_EQ(Take(COstrel::getVersionInfo(b.scheme, b.host)), "(null)");
  }
  // Still the one question asked above: none of the five refused calls reached the named host,
  // nor, by the next line, the root host.
  EXPECT_EQ(update.requests().size(), 1u);
  EXPECT_EQ(svc_.requestsTo(LbPath("assistant/get")).size(), 0u);
}
