// Downloads against the fake service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "fake_service.h"
#include "temp_home.h"
#include "test_helpers.h"
#include "winbase/codepage.h"

namespace fs = std::filesystem;

namespace {

// Downloads files from a fake loopback service into a temporary home and checks the result, the
// file on disk and what the service or the callbacks saw. Most tests register a reply for a route,
// start the download and then look for the finished file, or for neither it nor its ".part"
// companion. An observer passed as the integer user value collects the callbacks' data. A file
// already at the target ends a download early with success, so tests that reuse a path must start
// with it absent.
std::wstring Wide(const std::string& s) { return winbase::Utf8ToWide(s); }

// What the callbacks saw; reached through the user value, as the update
// dialog reaches itself.
struct Observer {
  std::vector<int> percents;
  std::vector<std::string> finished;
  // Taken inside the finished callback, because a look after the download returned could not show
  // which came first.
  bool fileInPlaceWhenFinished = false;
  std::string expectedBody;
};

void OnProgress(int percent, intptr_t user) {
  reinterpret_cast<Observer*>(user)->percents.push_back(percent);
}

void OnFinished(const char* path, intptr_t user) {
  auto* o = reinterpret_cast<Observer*>(user);
  o->finished.push_back(path);
  // True only when the final path already holds the whole body and the part file is gone;
  // expectedBody must therefore be set before the download starts.
  o->fileInPlaceWhenFinished =
      testsupport::ReadFile(path) == o->expectedBody && !fs::exists(std::string(path) + ".part");
}

class Downloads : public ::testing::Test {
 protected:
  std::string Local(const char* name) const { return home_.path() + "/" + name; }
  std::wstring Url(const std::string& path) const { return Wide(svc_.url(path)); }
  // Nothing at the path and no part file beside it.
  bool LeftNothing(const std::string& path) const {
    return !fs::exists(path) && !fs::exists(path + ".part");
  }

  testsupport::TempHome home_;
  testsupport::FakeService svc_;
};

TEST_F(Downloads, ExistingFileIsKeptWithoutARequest) {
  std::string path = Local("have.zip");
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // download looks for the file.
  std::ofstream(path) << "old";
  EXPECT_TRUE(DownloadUrlToFile(Wide(path).c_str(), Url("/pkg.zip").c_str()));
  Observer o;
  EXPECT_EQ(DownloadFile(Wide(path).c_str(), Url("/pkg.zip").c_str(), intptr_t(&o), OnProgress,
                         OnFinished),
            CString(Wide(path).c_str()));
  EXPECT_TRUE(svc_.requests().empty());
  // The path is returned as for a fresh download, yet neither callback runs, so a caller cannot
  // rely on the finished callback alone.
  EXPECT_TRUE(o.percents.empty() && o.finished.empty());
  EXPECT_EQ(testsupport::ReadFile(path), "old");
}

TEST_F(Downloads, CompleteBodyWithProgressAndFinishedAfterThePlaceIsTaken) {
  Observer o;
  o.expectedBody = std::string(300000, 'p');
  svc_.reply("/pkg.zip", {.body = o.expectedBody, .contentType = "application/zip"});
  std::string path = Local("pkg.zip");
  // Blanks around the URL are trimmed.
  std::wstring url = L"  " + Url("/pkg.zip") + L"\t";
  CString got = DownloadFile(Wide(path).c_str(), url.c_str(), intptr_t(&o), OnProgress, OnFinished);
  EXPECT_EQ(got, CString(Wide(path).c_str()));
  EXPECT_EQ(testsupport::ReadFile(path), o.expectedBody);
  EXPECT_FALSE(fs::exists(path + ".part"));
  ASSERT_FALSE(o.percents.empty());
  EXPECT_EQ(o.percents.back(), 100);
  // Equal neighbours are allowed, since several chunks may fall within one percent; only a step
  // backwards is wrong.
  for (size_t i = 1; i < o.percents.size(); ++i) EXPECT_GE(o.percents[i], o.percents[i - 1]);
  EXPECT_EQ(o.finished, std::vector<std::string>{path});
  EXPECT_TRUE(o.fileInPlaceWhenFinished);

  testsupport::RecordedRequest r = svc_.last();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.header("User-Agent"), "RedoZI/1.0");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
}

TEST_F(Downloads, UserValueZeroCallsNothing) {
  Observer o;
  svc_.reply("/a.jpg", {.body = "jpeg", .contentType = "image/jpeg"});
  std::string path = Local("a.jpg");
  // The callbacks would crash on a null observer if they were called.
  EXPECT_EQ(DownloadFile(Wide(path).c_str(), Url("/a.jpg").c_str(), 0, OnProgress, OnFinished),
            CString(Wide(path).c_str()));
  EXPECT_EQ(testsupport::ReadFile(path), "jpeg");
}

TEST_F(Downloads, WithoutALengthACompleteReplyCounts) {
  // A chunked reply carries no Content-Length, so its end is known from the closing chunk and not
  // from a byte count.
  svc_.reply("/chunked", {.body = std::string(50000, 'c'), .chunked = true});
  std::string path = Local("chunked.bin");
  EXPECT_TRUE(DownloadUrlToFile(Wide(path).c_str(), Url("/chunked").c_str()));
  EXPECT_EQ(testsupport::ReadFile(path).size(), 50000u);
  // Progress runs on the default length of 1: total × 100.
  Observer o;
  svc_.reply("/small", {.body = "ab", .chunked = true});
  // Two bytes over the assumed length of 1 give 2 × 100 / 1 = 200, so a progress value may exceed
  // 100. The finished callback is null here although the user value is set, and the download must
  // cope with that.
  DownloadFile(Wide(Local("small")).c_str(), Url("/small").c_str(), intptr_t(&o), OnProgress,
               nullptr);
  EXPECT_EQ(o.percents, std::vector<int>{200});
}

TEST_F(Downloads, FailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    testsupport::FakeReply reply;
  } cases[] = {
      {"404", {.status = 404, .body = "<html>not here</html>"}},
      {"500", {.status = 500, .body = "error page"}},
      {"dropped", {.body = std::string(100000, 'd'), .dropAfter = 40000}},
      {"dropped-chunked", {.body = std::string(100000, 'd'), .dropAfter = 40000, .chunked = true}},
  };
  // The error statuses come with a body that must not be saved as the file. The dropped replies
  // stop after 40000 of 100000 bytes; the chunked one has no length to compare with, so the
  // missing end of the transfer has to give it away.
  for (const Case& c : cases) {
    std::string route = std::string("/") + c.name;
    svc_.reply(route, c.reply);
    std::string path = Local(c.name);
    EXPECT_FALSE(DownloadUrlToFile(Wide(path).c_str(), Url(route).c_str())) << c.name;
    EXPECT_TRUE(LeftNothing(path)) << c.name;
    Observer o;
    // The same route again through the other function, which reports failure as an empty path.
    // Progress is not checked, as a dropped transfer may have reported some before it broke.
    EXPECT_TRUE(
        DownloadFile(Wide(path).c_str(), Url(route).c_str(), intptr_t(&o), OnProgress, OnFinished)
            .IsEmpty())
        << c.name;
    EXPECT_TRUE(o.finished.empty()) << c.name;
    EXPECT_TRUE(LeftNothing(path)) << c.name;
  }
  // Only http and https are fetched; a refused connection fails too.
  std::string path = Local("other");
  EXPECT_FALSE(DownloadUrlToFile(Wide(path).c_str(), L"file:///etc/hostname"));
  EXPECT_FALSE(DownloadUrlToFile(
      Wide(path).c_str(),
      Wide("http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/x").c_str()));
  EXPECT_TRUE(LeftNothing(path));
  // A leftover part file of an earlier run is no file.
  std::ofstream(path + ".part") << "partial";
  svc_.reply("/other", {.body = "whole"});
  // The result is "whole" and not "partialwhole": the old part file is replaced, not continued.
  EXPECT_TRUE(DownloadUrlToFile(Wide(path).c_str(), Url("/other").c_str()));
  EXPECT_EQ(testsupport::ReadFile(path), "whole");
}

TEST_F(Downloads, RedirectsAndTheRulesOfAnUntrustedSource) {
  const std::string body(300000, 'r');
  svc_.reply("/a", {.status = 302, .body = "moved", .location = svc_.url("/b")});
  svc_.reply("/b", {.body = body});
  // This route redirects to itself. The table expects 11 questions for it: the first address and
  // ten redirects, after which the download gives up.
  svc_.reply("/loop", {.status = 302, .location = svc_.url("/loop")});
  std::vector<std::string> asked;
  DownloadRules rules;
  // Each address is recorded before the verdict, so the list also holds the refused one and shows
  // the order of the questions.
  rules.allowUrl = [&](const std::string& url) {
    asked.push_back(url);
    return url.find("/forbidden") == std::string::npos;
  };
  struct Case {
    const char* name;
    const char* route;
    bool ok;
    std::vector<std::string> asked;
  } cases[] = {
      {"followed, each address asked", "/a", true, {svc_.url("/a"), svc_.url("/b")}},
      {"refused before it is sent", "/forbidden", false, {svc_.url("/forbidden")}},
      {"a redirect refused",
       "/a-forbidden",
       false,
       {svc_.url("/a-forbidden"), svc_.url("/forbidden")}},
      {"endless", "/loop", false, std::vector<std::string>(11, svc_.url("/loop"))},
  };
  // Replies are looked up when a request arrives, so registering these after the table is early
  // enough.
  svc_.reply("/a-forbidden", {.status = 302, .location = svc_.url("/forbidden")});
  svc_.reply("/forbidden", {.body = "never"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    svc_.clearRequests();
    std::string path = Local("rules");
    // The first case leaves a finished file at this path. Without the removal the later cases
    // would find it and succeed without asking or sending anything.
    fs::remove(path);
    Observer o;
    o.expectedBody = body;
    CString got = DownloadFile(Wide(path).c_str(), Url(c.route).c_str(), intptr_t(&o), OnProgress,
                               OnFinished, rules);
    EXPECT_EQ(!got.IsEmpty(), c.ok);
    EXPECT_EQ(asked, c.asked);
    // The route does have a reply, so a request sent despite the refusal would be on record,
    // whether the address was given directly or came from a redirect.
    EXPECT_TRUE(svc_.requestsTo("/forbidden").empty());
    if (c.ok) {
      EXPECT_EQ(testsupport::ReadFile(path), body);
      EXPECT_TRUE(o.fileInPlaceWhenFinished);
    } else {
      EXPECT_TRUE(LeftNothing(path));
      EXPECT_TRUE(o.finished.empty());
    }
  }
  // Without rules a redirect is still followed.
  EXPECT_TRUE(DownloadUrlToFile(Wide(Local("plain")).c_str(), Url("/a").c_str()));
  EXPECT_EQ(testsupport::ReadFile(Local("plain")), body);
}

TEST_F(Downloads, TheCapHoldsWhileTheBodyArrives) {
  const long long cap = 100000;
  DownloadRules rules;
  // The limit is inclusive: 100000 bytes pass and 100001 fail.
  rules.maxBytes = cap;
  struct Case {
    const char* name;
    testsupport::FakeReply reply;
    bool ok;
  } cases[] = {
      {"at the cap", {.body = std::string(cap, 'c')}, true},
      {"announced beyond it", {.body = std::string(cap + 1, 'c')}, false},
      {"no length, beyond it", {.body = std::string(10 * cap, 'c'), .chunked = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.reply("/big", c.reply);
    std::string path = Local("big");
    fs::remove(path);
    Observer o;
    // The finished callback is left out, since this test only needs the returned path and the
    // progress values.
    CString got = DownloadFile(Wide(path).c_str(), Url("/big").c_str(), intptr_t(&o), OnProgress,
                               nullptr, rules);
    EXPECT_EQ(!got.IsEmpty(), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(LeftNothing(path));
    }
    if (c.reply.chunked) {
      // Never more than the cap was taken: with no length, progress is the
      // byte count times 100.
      ASSERT_FALSE(o.percents.empty());
      // With a cap of 100000 the largest progress value allowed is 10000000. Taking the whole body
      // of 1000000 bytes would report 100000000, which still fits an int, so an overrun cannot
      // hide behind an overflow. The check for an empty list comes first because max_element would
      // then return the end, which must not be dereferenced.
      EXPECT_LE(*std::max_element(o.percents.begin(), o.percents.end()) / 100, cap);
    }
  }
}

TEST_F(Downloads, ATransferNoLongerWantedEnds) {
  std::promise<void> release;
  svc_.reply("/held", {.body = "late", .holdUntil = release.get_future().share()});
  DownloadRules rules;
  std::atomic<int> asked{0};
  // Answers yes to the first two questions (1 and 2 are below 3) and no from the third on. The
  // reply is held all that time, so the question has to be put while waiting and not just when
  // data arrives.
  rules.wanted = [&] { return ++asked < 3; };
  std::string path = Local("held");
  // Returns while the reply is still held.
  EXPECT_TRUE(
      DownloadFile(Wide(path).c_str(), Url("/held").c_str(), 0, nullptr, nullptr, rules).IsEmpty());
  // At least three, not exactly three, because the transfer may ask again after the first no.
  EXPECT_GE(asked.load(), 3);
  EXPECT_TRUE(LeftNothing(path));
  // Lets the held reply go, so that the service is not still waiting on it when the fixture is
  // destroyed.
  release.set_value();
}

// Certificates are checked: the loopback service's own authority is trusted
// only once the setting names it.
TEST(DownloadsOverTls, TheExtraAuthorityOfTheSetting) {
  testsupport::TempHome home;
  testsupport::FakeService tls(false, true);
  tls.reply("/pkg.zip", {.body = "over tls"});
  std::string path = home.path() + "/tls.zip";
  std::wstring url = Wide(tls.url("/pkg.zip"));
  ::unsetenv("TALVENOR_CA_FILE");
  // The variable is cleared beforehand because the surrounding environment might have set it. The
  // attempt must also leave no file, or the next one would succeed without any connection.
  EXPECT_FALSE(DownloadUrlToFile(Wide(path).c_str(), url.c_str()));
  EXPECT_FALSE(fs::exists(path) || fs::exists(path + ".part"));
  ::setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
  // The same process now succeeds, so the setting is read anew and not fixed by the first
  // download.
  EXPECT_TRUE(DownloadUrlToFile(Wide(path).c_str(), url.c_str()));
  ::unsetenv("TALVENOR_CA_FILE");
  EXPECT_EQ(testsupport::ReadFile(path), "over tls");
}

// A server that keeps sending, a byte at a time, never stalls: the time
// limit of the whole download ends it before its 30 bytes are in (3 s).
TEST_F(Downloads, ATrickleEndsAtTheTimeLimit) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The zeroed port asks the system for a free one; getsockname below writes the chosen port back
  // into this structure for the URL.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n";
    // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising SIGPIPE,
    // which would end the whole test process. That matters here, since the client is expected to
    // hang up first.
    bool open = ::send(peer, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    // Stops at whichever comes first: a failed send, the test's done flag or the last of the 30
    // bytes.
    for (int sent = 0; open && !done && sent < 30; ++sent) {
      open = ::send(peer, "x", 1, MSG_NOSIGNAL) == 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(peer);
  });
  DownloadRules rules;
  // A byte comes about every 0.1 s, so after 1 s only some ten of the 30 have been sent and the
  // file cannot be complete.
  rules.maxSeconds = 1;
  const std::string path = Local("trickle");
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/page";
  EXPECT_TRUE(
      DownloadFile(Wide(path).c_str(), Wide(url).c_str(), 0, nullptr, nullptr, rules).IsEmpty());
  EXPECT_TRUE(LeftNothing(path));
  // The flag ends the loop after at most one more pause. The thread uses locals of this test by
  // reference, and destroying it unjoined would terminate the program, so the join has to come
  // before the end of the scope.
  done = true;
  trickle.join();
  ::close(listener);
}

TEST_F(Downloads, AStalledServerFails) {
  // One second is far below the reply's delay of 20 s, so the failure comes from the stall limit
  // and not from the answer.
  tools_testing::SetDownloadStallSeconds(1);
  svc_.reply("/stall", {.body = "late", .delayMs = 20000});
  std::string path = Local("stall");
  EXPECT_FALSE(DownloadUrlToFile(Wide(path).c_str(), Url("/stall").c_str()));
  EXPECT_TRUE(LeftNothing(path));
  // The limit is not part of the fixture and would carry over into later tests. The checks above
  // are non-fatal, so this line is reached even when one of them fails.
  tools_testing::SetDownloadStallSeconds(0);
}

}  // namespace
