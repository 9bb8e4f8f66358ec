/*
 * Runs a scripted HTTP or HTTPS server on the loopback address and keeps what it was asked. The
 * constructor binds the port, lets the caller set routes, then starts the accept loop on its own
 * thread. Each request goes through Serve, which copies it, has Choose pick the reply, records it,
 * and only then delays, holds or shapes the answer. The public methods use the same tables from
 * other threads, so one mutex guards them, and one condition variable serves both callers waiting
 * for a request and delayed replies waiting for the stop.
 */
#include "fake_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Copies everything out, since the record outlives the library's request. Header names are lowered
// to match the lookups in header() and hasHeader(). A repeated parameter keeps its first value,
// because emplace leaves an existing key alone.
RecordedRequest Record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  size_t q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) r.headers.emplace(Lower(k), v);
  for (const auto& [k, v] : req.params) r.params.emplace(k, v);
  if (req.is_multipart_form_data()) {
    for (const auto& [name, f] : req.files)
      r.parts.push_back({name, f.filename, f.content_type, f.content});
  } else {
    r.body = req.body;
  }
  return r;
}

// "bytes=N-" of a Range header; -1 when absent or of another form.
long long RangeStart(const RecordedRequest& r) {
  // "bytes=100-" has 10 characters, so 3 are taken after the prefix, giving 100. "bytes=0-99"
  // gives -1 for its last character, and "bytes=-" does too, as stoll throws on empty text.
  std::string range = r.header("Range");
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return -1;
  try {
    return std::stoll(range.substr(6, range.size() - 7));
  } catch (...) {
    return -1;
  }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return headers.count(Lower(name)) != 0;
}

// The pointer leads into this request's own parts, so it must not be used after the request is
// gone: keep the copy returned by last() in a variable first.
const RecordedPart* RecordedRequest::part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

struct FakeService::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  int listenFd = -1;
  // Guards stopping, recorded and the four reply tables (standing, otherwise, once, handlers).
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> recorded;
  std::map<std::string, FakeReply> standing;
  // The reply of a path with none of its own; 404 when not set.
  std::optional<FakeReply> otherwise;
  std::map<std::string, std::deque<FakeReply>> once;
  std::map<std::string, std::function<FakeReply(const RecordedRequest&)>> handlers;
  // This and the observer are set before the serving thread starts and not changed later, so Serve
  // reads them without the mutex.
  bool record = true;
  std::function<void(const RecordedRequest&)> observer;

  // Looks in order at the queued replies, the standing reply, the handler, the fallback and last
  // the 404.
  FakeReply Choose(const RecordedRequest& r) {
    std::function<FakeReply(const RecordedRequest&)> fn;
    {
      std::lock_guard<std::mutex> lk(mutex);
      auto q = once.find(r.path);
      // A used-up queue stays in the map, so finding the path is not enough: the queue must also
      // hold something.
      if (q != once.end() && !q->second.empty()) {
        FakeReply reply = q->second.front();
        q->second.pop_front();
        return reply;
      }
      auto s = standing.find(r.path);
      if (s != standing.end()) return s->second;
      auto h = handlers.find(r.path);
      if (h == handlers.end()) {
        if (otherwise) return *otherwise;
        FakeReply missing;
        missing.status = 404;
        missing.body = "not found";
        missing.contentType = "text/plain";
        return missing;
      }
      fn = h->second;
    }
    // Called on a copy and after the lock is released, so a handler may itself call reply() or
    // requests(); the mutex is not recursive and would deadlock otherwise.
    return fn(r);
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r = Record(req);
    FakeReply reply = Choose(r);
    // After the reply was chosen: what the observer sees has had its effect.
    if (observer) observer(r);
    if (record) {
      std::lock_guard<std::mutex> lk(mutex);
      recorded.push_back(r);
    }
    changed.notify_all();
    // The request is already recorded here, so a waiting caller can see it while its reply is
    // still pending. The wait gives up the mutex, and wake-ups from other requests don't shorten
    // it, as only stopping ends it early.
    if (reply.delayMs > 0) {
      std::unique_lock<std::mutex> lk(mutex);
      changed.wait_for(lk, std::chrono::milliseconds(reply.delayMs), [&] { return stopping; });
    }
    // A default future is not valid and skips the loop. Otherwise it polls every 5 ms, because a
    // future can't be woken by the condition variable when the service stops.
    while (reply.holdUntil.valid() &&
           reply.holdUntil.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      std::lock_guard<std::mutex> lk(mutex);
      if (stopping) break;
    }
    std::string body = std::move(reply.body);
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (reply.ranged) {
      // A start of 0 or -1 leaves the plain status and the whole body. For 10 bytes and "bytes=4-"
      // the header says "bytes 4-9/10" and 6 bytes remain; the header is built first because it
      // needs the full size.
      long long start = RangeStart(r);
      if (start > 0 && start <= static_cast<long long>(body.size())) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(body.size() - 1) + "/" +
                                            std::to_string(body.size()));
        body = body.substr(static_cast<size_t>(start));
      }
    }
    if (reply.dropAfter >= 0) {
      // Counted on the body as a range has left it.
      size_t sent = std::min(body.size(), static_cast<size_t>(reply.dropAfter));
      // The provider runs after Serve has returned, so it holds its own copy of the body.
      // Returning false once the sent bytes are out makes the library give up the connection short
      // of the announced length.
      res.set_content_provider(body.size(), reply.contentType,
                               [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < sent) sink.write(body.data() + offset, sent - offset);
                                 return offset >= sent ? false : true;
                               });
      return;
    }
    if (reply.chunked) {
      res.set_chunked_content_provider(reply.contentType, [body](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
      return;
    }
    // Moved, not copied: a page picture is megabytes of fresh memory.
    res.body = std::move(body);
    res.set_header("Content-Type", reply.contentType);
  }
};

namespace {
FakeServiceOptions PlainOptions(bool keepAlive, bool tls) {
  FakeServiceOptions o;
  o.keepAlive = keepAlive;
  o.tls = tls;
  return o;
}
}  // namespace

FakeService::FakeService(bool keepAlive, bool tls) : FakeService(PlainOptions(keepAlive, tls)) {}

FakeService::FakeService(const FakeServiceOptions& o) : impl_(new Impl), tls_(o.tls) {
  // The callbacks below hold this plain pointer; it stays good because the destructor joins the
  // thread before impl_ is freed.
  Impl* impl = impl_.get();
  impl->record = o.record;
  impl->observer = o.observer;
  if (o.tls) {
    std::string cert = o.certFile.empty() ? TALVENOR_LOOPBACK_CERT : o.certFile;
    std::string key = o.keyFile.empty() ? TALVENOR_LOOPBACK_KEY : o.keyFile;
    impl->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  if (!o.keepAlive) impl->server->set_keep_alive_max_count(1);
  // Replies go out in more than one write; without this a reused connection
  // stalls on the client's delayed acknowledgement.
  impl->server->set_tcp_nodelay(true);
  // Ranges are this service's own business (the library would slice replies).
  impl->server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // Only the parsed ranges go; the Range header stays for RangeStart to read. Unhandled lets
    // normal routing continue.
    const_cast<httplib::Request&>(req).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto serve = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res);
  };
  impl->server->Get(".*", serve);
  // Posts read their body here: the library's own form parsing refuses
  // url-encoded bodies over 8 KB (a build-time limit of the shared library),
  // and the service takes far longer forms (a long stroke's path).
  impl->server->Post(".*", [impl](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    // Filled in by hand so that Record finds the same fields as for the other methods.
    auto& r = const_cast<httplib::Request&>(req);
    if (req.is_multipart_form_data()) {
      std::string current;
      reader(
          [&](const httplib::MultipartFormData& part) {
            // The library announces a part, then delivers its content in pieces, so the name is
            // kept to know where the pieces belong.
            current = part.name;
            r.files.emplace(part.name, part);
            return true;
          },
          [&](const char* data, size_t n) {
            auto it = r.files.find(current);
            if (it != r.files.end()) it->second.content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, size_t n) {
        r.body.append(data, n);
        return true;
      });
      // Compares only the start, so a "; charset=" suffix still counts as a form. The raw text
      // stays in body as well.
      if (Lower(req.get_header_value("Content-Type"))
              .rfind("application/x-www-form-urlencoded", 0) == 0)
        httplib::detail::parse_query_text(r.body, r.params);
    }
    impl->Serve(req, res);
  });
  impl->server->Put(".*", serve);
  impl->server->Delete(".*", serve);
  impl->server->set_socket_options([impl](socket_t sock) {
    // Setting this callback replaces the library's default one, so its options are applied here by
    // hand.
    httplib::default_socket_options(sock);
    impl->listenFd = sock;
  });
  // A server without its certificate is not valid and binds nothing.
  if (!impl->server->is_valid()) return;
  // Both branches turn a failed bind into port 0, which port() reports and on which no thread is
  // started.
  if (o.port > 0)
    impl->port = impl->server->bind_to_port("127.0.0.1", o.port) ? o.port : 0;
  else
    impl->port = std::max(0, impl->server->bind_to_any_port("127.0.0.1"));
  if (impl->port == 0) return;
  // The library listens with a backlog of 5: a burst of connections (a
  // hundred page downloads at once) would lose SYNs to the overflow and wait
  // seconds for their retransmits, which no real service costs.
  if (impl->listenFd >= 0) ::listen(impl->listenFd, 256);
  // The port is known by now, so the callback can already use host() and url().
  if (o.beforeServing) o.beforeServing(*this);
  // The socket listens from here on; the accept loop runs on its own thread.
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // A stop that comes before the accept loop has started is lost and the loop
  // would then run for ever: return only once the loop runs.
  for (int i = 0; i < 5000 && !impl->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    // Set under the mutex so that a delayed reply can't check the flag, miss the notification and
    // sleep on. Waiting replies are released before the join, which would otherwise last as long
    // as they do.
    std::lock_guard<std::mutex> lk(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeService::port() const { return impl_->port; }

std::string FakeService::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeService::url(const std::string& path) const {
  return (tls_ ? "https://" : "http://") + host() + path;
}

std::string FakeService::CaFile() { return TALVENOR_LOOPBACK_CERT; }

void FakeService::reply(const std::string& path, FakeReply r) {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  impl_->handlers.erase(path);
  impl_->standing[path] = std::move(r);
}

void FakeService::replyOtherwise(FakeReply r) {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  impl_->otherwise = std::move(r);
}

void FakeService::replyOnce(const std::string& path, FakeReply r) {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  impl_->once[path].push_back(std::move(r));
}

void FakeService::handle(const std::string& path,
                         std::function<FakeReply(const RecordedRequest&)> fn) {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  // Choose looks at standing replies first, so one left behind would hide the new handler. Queued
  // single replies stay and still go first.
  impl_->standing.erase(path);
  impl_->handlers[path] = std::move(fn);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeService::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // requests() takes the lock and returns a copy, so this method must not hold the mutex itself.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

RecordedRequest FakeService::last() const {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  return impl_->recorded.empty() ? RecordedRequest() : impl_->recorded.back();
}

bool FakeService::waitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(impl_->mutex);
  // Counts what is recorded since the last clearRequests(), including requests that came before
  // this call. With recording off the count stays 0, so a positive count runs into the timeout.
  return impl_->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                 [&] { return impl_->recorded.size() >= count; });
}

bool FakeService::waitForRequestTo(const std::string& path, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(impl_->mutex);
  return impl_->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    // An earlier request to the path satisfies this at once; call clearRequests() first to wait
    // for a new one.
    for (const auto& r : impl_->recorded)
      if (r.path == path) return true;
    return false;
  });
}

void FakeService::clearRequests() {
  std::lock_guard<std::mutex> lk(impl_->mutex);
  impl_->recorded.clear();
}

}  // namespace testsupport
