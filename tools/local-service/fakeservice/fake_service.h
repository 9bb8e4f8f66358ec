#pragma once
// An in-process HTTP service: listens on 127.0.0.1 (on a free port unless one
// is given), records every request and answers with scripted replies. Unknown
// paths get 404. Stops when the object goes. The tests script it; the local
// stand-in service runs it with the demo account's routes.
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedPart {
  std::string name;
  std::string filename;  // empty for a plain field
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;                                // raw, without the "?"
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::map<std::string, std::string> params;        // decoded query and form fields
  std::vector<RecordedPart> parts;                  // multipart form parts
  std::string body;                                 // raw body (empty for multipart)

  // First value of a header (name in any case), empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  const RecordedPart* part(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body{};
  std::string contentType = "application/json";
  // Waited before answering (cut short when the service stops).
  int delayMs = 0;
  // When >= 0: the whole length is announced, only this many bytes are sent,
  // then the connection is closed.
  long dropAfter = -1;
  // Sent in chunks without a length, so the size is unknown until the end.
  bool chunked = false;
  // Serve `body` as a file: "Range: bytes=N-" gets 206 with the rest.
  bool ranged = false;
  // Sent as the Location header when not empty (a redirect with a 3xx status).
  std::string location{};
  // When set: the request is recorded, then the reply waits until this is
  // ready (or the service stops). Keeps a request in flight for exactly as
  // long as a test needs, however busy the machine.
  std::shared_future<void> holdUntil{};
};

class FakeService;

struct FakeServiceOptions {
  // Without keep-alive every reply closes its connection, so stopping never
  // waits for an idle client connection to time out (which takes seconds).
  bool keepAlive = false;
  // HTTPS with a certificate for 127.0.0.1 made at build time (or the files
  // named below); clients trust it through CaFile().
  bool tls = false;
  std::string certFile;  // PEM; empty for the build's
  std::string keyFile;
  // 0 for a free port.
  int port = 0;
  // A long-running service keeps no record of what it was asked.
  bool record = true;
  // Shown each request (recorded or not) once its reply is chosen, on the
  // serving thread; a long-running service keeps what it needs of them
  // itself.
  std::function<void(const RecordedRequest&)> observer;
  // Called once the port is bound and before the first request is served
  // (connections made meanwhile wait): a service whose routes are set here
  // never answers a request before they are in place.
  std::function<void(FakeService&)> beforeServing;
};

class FakeService {
 public:
  explicit FakeService(bool keepAlive = false, bool tls = false);
  explicit FakeService(const FakeServiceOptions& options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // 0 when the port could not be bound.
  int port() const;
  // "127.0.0.1:<port>" and "http(s)://127.0.0.1:<port><path>".
  std::string host() const;
  std::string url(const std::string& path) const;

  // The standing reply of a path (any method). A path has one standing reply
  // or one handler: the one set last answers.
  void reply(const std::string& path, FakeReply r);
  // The reply of every path that has no reply or handler of its own (else
  // 404).
  void replyOtherwise(FakeReply r);
  // A reply used once, before the standing one; several queue in order.
  void replyOnce(const std::string& path, FakeReply r);
  // A reply computed from the request.
  void handle(const std::string& path, std::function<FakeReply(const RecordedRequest&)> fn);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // The latest request (empty when none came).
  RecordedRequest last() const;
  // Waits until `count` requests have been recorded; false after `timeoutMs`.
  bool waitForRequests(size_t count, int timeoutMs = 10000) const;
  // Waits until a request to `path` has been recorded (whatever else the
  // program asked meanwhile); false after `timeoutMs`.
  bool waitForRequestTo(const std::string& path, int timeoutMs = 10000) const;
  void clearRequests();

  // The build's certificate (PEM) for the TLS mode, to be trusted as a CA.
  static std::string CaFile();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool tls_ = false;
};

}  // namespace testsupport
