// The picture downloader over the real HTTP stack against services on
// loopback: schemes it refuses without a request, status codes, the body
// copied into a file, and the bounds on redirects, size and time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fake_service.h"
#include "richedit/ImageDownloader.h"
#include "winbase/codepage.h"

namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

std::wstring W(const std::string& s) { return winbase::Utf8ToWide(s); }

// A picture reply, changed by `tweak`.
template <class F = void (*)(FakeReply&)>
FakeReply Picture(
    std::string body, F tweak = [](FakeReply&) {}) {
  FakeReply r;
  r.body = std::move(body);
  r.contentType = "image/png";
  tweak(r);
  return r;
}

// Whether the process holds `file` open.
bool HeldOpen(const std::filesystem::path& file) {
  // A read_symlink that fails returns an empty path, which matches nothing, so a descriptor that
  // closes during the scan is passed over. If the directory cannot be opened the loop does not run
  // and the answer is false.
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(e.path(), ec) == file) return true;
  return false;
}

std::string ReadAll(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A server that announces a long body, sends the start of it and then
// sends nothing more until it is stopped.
class StallingServer {
 public:
  // The port is left at zero so the system picks a free one, which getsockname reads back for
  // url(). The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns. If bind or listen fails, no thread is started.
  StallingServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 1) != 0)
      return;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StallingServer() {
    // The flag must be set before the join, or Serve would go on waiting. The listening socket is
    // closed only after the join because the thread still uses it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stall.png"; }

 private:
  // Polls in slices of 20 ms so that a stop is noticed soon. True means the descriptor has data, a
  // connection or an error to collect; false means the server is stopping.
  bool Wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (poll(&p, 1, 20) > 0) return true;
    return false;
  }
  void Serve() {
    if (!Wait(listen_)) return;
    int c = accept(listen_, nullptr, nullptr);
    std::string request;
    char buf[1024];
    // The request may arrive in pieces, so it is gathered until the blank line that ends its
    // headers.
    while (request.find("\r\n\r\n") == std::string::npos && Wait(c)) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    // 100000 bytes are announced and 1000 sent, so the client is left waiting for 99000.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x');
    // With MSG_NOSIGNAL a client that has already gone gives an error here instead of a SIGPIPE
    // that would end the test process.
    send(c, head.data(), head.size(), MSG_NOSIGNAL);
    // The connection has to stay open: closing it would give the client a broken body, not a
    // stalled one.
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && recv(c, buf, sizeof buf, 0) <= 0) break;  // the client left
    }
    close(c);
  }
  int listen_ = -1;
  int port_ = 0;
  // Set by the test's thread and read by the server's, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ImageDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the counter keeps tests within one process
    // apart. The counter is static because each test gets a new fixture object.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("downloader_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::wstring File(const std::string& name) const { return W((dir_ / name).string()); }

  FakeService svc_;
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

TEST_F(ImageDownloaderTest, OnlyWebAddressesAreOpened) {
  struct Case {
    std::string url;
    int result;
  } cases[] = {{"file:///C:/a.png", -1},
               {"FILE:///tmp/a.png", -1},
               {svc_.url("/a.png").replace(0, 4, "ftp"), -1},
               {"gopher://127.0.0.1/a", -1},
               {"C:\\pictures\\a.png", -1},
               {"http://", -2},
               {"not an address", -2},
               {"", -2}};
  for (const Case& c : cases) {
    ImageDownloader d;
    EXPECT_EQ(d.OpenUrl(W(c.url).c_str(), 1, 1), c.result) << c.url;
    int code = 0;
    EXPECT_FALSE(d.GetStatusCode(code)) << c.url;
    // Without an open address, saving fails with -2 and must not create the file either.
    EXPECT_EQ(d.SaveToFile(File("never.png").c_str()), -2) << c.url;
  }
  EXPECT_TRUE(svc_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.png"));
  ImageDownloader d;
  EXPECT_EQ(d.OpenUrl(nullptr), -2);
}

TEST_F(ImageDownloaderTest, BodyIsCopiedIntoTheFile) {
  std::string body;
  for (int i = 0; i < 30000; ++i) body.push_back(char('a' + i % 26));
  svc_.reply("/pic.png", Picture(body));
  svc_.reply("/chunked.png", Picture(body, [](FakeReply& r) { r.chunked = true; }));
  svc_.reply("/empty.png", Picture(""));
  struct Case {
    std::string path, expect;
  } cases[] = {{"/pic.png", body}, {"/chunked.png", body}, {"/empty.png", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ImageDownloader d;
    ASSERT_EQ(d.OpenUrl(W(svc_.url(c.path)).c_str(), 1, 1, L"X-Probe: 7\r\nX-Other: b", DWORD(-1)),
              0);
    int code = 0;
    ASSERT_TRUE(d.GetStatusCode(code));
    EXPECT_EQ(code, 200);
    // An existing file is replaced.
    std::ofstream(dir_ / "out.png") << std::string(50000, 'z');
    // The file already holds 50000 bytes, more than the longest body of 30000, so a save that did
    // not truncate it would leave a tail of z.
    EXPECT_EQ(d.SaveToFile(File("out.png").c_str()), 0);
    EXPECT_EQ(ReadAll(dir_ / "out.png"), c.expect);
    d.Close();
    EXPECT_FALSE(d.GetStatusCode(code));
  }
  // The last request is the one for /empty.png; both headers of the string given to OpenUrl must
  // have arrived separately.
  EXPECT_EQ(svc_.last().header("X-Probe"), "7");
  EXPECT_EQ(svc_.last().header("X-Other"), "b");
}

TEST_F(ImageDownloaderTest, ErrorStatusOpensAndReportsItsCode) {
  ImageDownloader d;
  // An error status still counts as a successful open, so a caller has to ask for the code to tell
  // a picture from a 404.
  ASSERT_EQ(d.OpenUrl(W(svc_.url("/missing.png")).c_str(), 1, 1), 0);
  int code = 0;
  ASSERT_TRUE(d.GetStatusCode(code));
  EXPECT_EQ(code, 404);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // A file that cannot be made gives -1.
  EXPECT_EQ(d.SaveToFile(File("no/such/folder/x.png").c_str()), -1);
  // Nothing listens: the open fails.
  EXPECT_EQ(d.OpenUrl(L"http://127.0.0.1:1/x.png"), -2);
}

TEST_F(ImageDownloaderTest, RedirectsAreFollowedOnlyToTheWebAndOnlyThreeTimes) {
  svc_.reply("/final.png", Picture("picture"));
  auto hop = [&](const std::string& from, const std::string& to) {
    // Capturing the address by reference is enough because Picture runs the lambda before it
    // returns.
    svc_.reply(from, Picture("", [&to](FakeReply& r) {
                 r.status = 302;
                 r.location = to;
               }));
  };
  // From /r1 the chain is /r2, /r3, /final.png: three redirects, which is allowed. Starting at /r0
  // makes it four, and the open fails.
  hop("/r3", svc_.url("/final.png"));
  hop("/r2", svc_.url("/r3"));
  hop("/r1", svc_.url("/r2"));
  hop("/r0", svc_.url("/r1"));
  hop("/to-ftp", svc_.url("/final.png").replace(0, 4, "ftp"));
  hop("/to-file", "file:///etc/passwd");
  struct Case {
    const char* path;
    int open;
  } cases[] = {{"/r1", 0}, {"/r0", -2}, {"/to-ftp", -2}, {"/to-file", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ImageDownloader d;
    ASSERT_EQ(d.OpenUrl(W(svc_.url(c.path)).c_str()), c.open);
    if (c.open != 0) continue;
    EXPECT_EQ(d.SaveToFile(File("r.png").c_str()), 0);
    EXPECT_EQ(ReadAll(dir_ / "r.png"), "picture");
  }
}

TEST_F(ImageDownloaderTest, BrokenLongAndStalledBodiesFailAndCloseTheFile) {
  std::string body(20000, 'q');
  svc_.reply("/dropped.png", Picture(body, [](FakeReply& r) { r.dropAfter = 5000; }));
  svc_.reply("/huge.png", Picture(body));
  svc_.reply("/huge-chunked.png", Picture(body, [](FakeReply& r) { r.chunked = true; }));
  StallingServer stalling;
  // The reply for /silent.png waits on this promise, so not even its headers come and the open
  // itself has to time out.
  std::promise<void> never;
  std::shared_future<void> held = never.get_future().share();
  svc_.reply("/silent.png", Picture("x", [&held](FakeReply& r) { r.holdUntil = held; }));
  ImageDownloader::Limits tight;
  // Both limits are small enough to be hit quickly: the 20000-byte bodies pass 8192, and the
  // stalled ones outlast 400 ms.
  tight.maxBodyBytes = 8192;
  tight.transferTimeoutMs = 400;
  struct Case {
    std::string url;
    int open, save;
    size_t atMost;  // bytes the file may hold afterwards
  } cases[] = {{svc_.url("/dropped.png"), 0, -2, 5000},
               {svc_.url("/huge.png"), 0, -2, 8192},
               {svc_.url("/huge-chunked.png"), 0, -2, 8192},
               {stalling.url(), 0, -2, 1000},
               {svc_.url("/silent.png"), -2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ImageDownloader d(tight);
    ASSERT_EQ(d.OpenUrl(W(c.url).c_str()), c.open);
    if (c.open == 0) {
      EXPECT_EQ(d.SaveToFile(File("partial.png").c_str()), c.save);
      // A failed save leaves the partial file in place, holding no more than what was sent or the
      // size limit allows.
      EXPECT_LE(std::filesystem::file_size(dir_ / "partial.png"), c.atMost);
      // The downloader is still alive here, so SaveToFile itself must have closed the file, not
      // the destructor.
      EXPECT_FALSE(HeldOpen(dir_ / "partial.png"));
    }
  }
  // Releases the reply still being held, so the service is not left waiting when the fixture is
  // destroyed.
  never.set_value();
}

}  // namespace
