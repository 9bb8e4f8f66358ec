// The automation endpoint's socket. It can click, type and read the clipboard
// of the running program, so it is off unless asked for, lives only in the
// user's own runtime folder, answers only the same user, and bounds what a
// client may send and how long it may hold the endpoint: no client's socket
// is ever waited on, so one that stops reading or sits idle cannot stall the
// others or keep them out.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "automation.h"
#include "display_internal.h"

namespace winui::display {
namespace {

constexpr size_t kMaxClients = 4;
constexpr size_t kMaxLine = 64 * 1024;
// Requests held behind a pending wait or an unsent reply.
constexpr size_t kMaxQueued = 64;
// How often pending waits are asked again.
constexpr int kWaitPollMs = 10;

// Milliseconds from `since` to `now`; none when `since` is later (stamped
// after `now` was read).
uint64_t Elapsed(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

struct Client {
  int fd = -1;
  std::string in;
  std::optional<PendingWait> wait;
  std::vector<std::string> queued;  // requests behind a pending wait or an unsent reply
  std::string out;                  // replies not yet taken by the client
  uint64_t lastSentMs = 0;          // when the client last took bytes (or was given some)
  uint64_t lastActiveMs = 0;        // its last request byte or finished reply

  bool Idle() const { return in.empty() && queued.empty() && !wait && out.empty(); }
};

bool SafeName(const std::string& n) {
  if (n.empty() || n.size() > 64 || n == "." || n == "..") return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

// The socket's path from TALVENOR_AUTOMATION, or empty with the reason logged.
std::string SocketPath(const std::string& name) {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (!rt || rt[0] != '/') {
    Log("automation endpoint off: XDG_RUNTIME_DIR is not set");
    return {};
  }
  std::string folder(rt);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Log("automation endpoint off: the runtime folder is not a folder");
    return {};
  }
  if (st.st_uid != getuid() || (st.st_mode & 0777) != 0700) {
    Log("automation endpoint off: the runtime folder must be the user's own, mode 0700");
    return {};
  }
  std::string path;
  if (name[0] == '/') {
    size_t slash = name.rfind('/');
    if (name.substr(0, slash) != folder || !SafeName(name.substr(slash + 1))) {
      Log("automation endpoint off: the socket must be a plain name in the runtime folder");
      return {};
    }
    path = name;
  } else if (SafeName(name)) {
    path = folder + "/" + name;
  } else {
    Log("automation endpoint off: the socket name is not a plain file name");
    return {};
  }
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    Log("automation endpoint off: the socket path is too long");
    return {};
  }
  return path;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// A socket of ours that nobody listens on is left from an earlier run and
// goes; anything else at the path is not ours to remove.
bool ClearStale(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a = AddressOf(path);
  bool live = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return !live && unlink(path.c_str()) == 0;
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

class Endpoint {
 public:
  bool Start(const std::string& name, bool testMode, const EndpointLimits& limits) {
    limits_ = limits;
    path_ = SocketPath(name);
    if (path_.empty()) return false;
    if (!ClearStale(path_)) {
      Log("automation endpoint off: %s is in use or not ours", path_.c_str());
      return false;
    }
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = AddressOf(path_);
    mode_t old = umask(0177);
    int rc = listen_ < 0 ? -1 : bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    umask(old);
    if (rc != 0 || listen(listen_, 4) != 0) {
      Log("automation endpoint off: cannot listen on %s: %s", path_.c_str(), std::strerror(errno));
      if (listen_ >= 0) close(listen_);
      listen_ = -1;
      return false;
    }
    struct stat st;
    if (stat(path_.c_str(), &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    automation_ = std::make_unique<Automation>(testMode);
    thread_ = std::thread([this] { Loop(); });
    Log("automation endpoint on %s", path_.c_str());
    return true;
  }

  void Stop() {
    stop_ = true;
    uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    for (auto& c : clients_)
      if (c.fd >= 0) close(c.fd);
    clients_.clear();
    automation_.reset();
    if (listen_ >= 0) close(listen_);
    if (wake_ >= 0) close(wake_);
    // Only our own socket goes: the path may have been taken over since.
    struct stat st;
    if (!path_.empty() && stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      unlink(path_.c_str());
  }

 private:
  void Loop() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
      for (auto& c : clients_)
        fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      if (poll(fds.data(), fds.size(), PollTimeout()) < 0 && errno != EINTR) break;
      if (stop_) break;
      // Clients accepted now were not polled: only the first ones are.
      size_t polled = clients_.size();
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 0; i < polled; ++i) {
        Client& c = clients_[i];
        short ev = fds[i + 2].revents;
        if (c.fd >= 0 && (ev & POLLOUT)) Flush(c);
        if (c.fd >= 0 && (ev & (POLLIN | POLLHUP | POLLERR))) Read(c);
      }
      uint64_t now = SteadyMs();
      for (auto& c : clients_) {
        Advance(c);
        Expire(c, now);
      }
      std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
    }
  }

  // Until the nearest moment something is due: a wait to ask again, a
  // client's send or idle time-out.
  int PollTimeout() const {
    uint64_t now = SteadyMs();
    uint64_t due = UINT64_MAX;
    for (const auto& c : clients_) {
      if (Ready(c)) return 0;
      if (c.wait) due = std::min(due, now + kWaitPollMs);
      if (!c.out.empty()) due = std::min(due, c.lastSentMs + limits_.sendTimeoutMs);
      if (c.Idle()) due = std::min(due, c.lastActiveMs + limits_.idleTimeoutMs);
    }
    if (due == UINT64_MAX) return -1;
    return static_cast<int>(std::min<uint64_t>(due > now ? due - now : 0, 60000));
  }

  void Accept() {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!SameUser(fd)) {
      close(fd);
      return;
    }
    uint64_t now = SteadyMs();
    if (std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd >= 0; }) >=
        static_cast<std::ptrdiff_t>(kMaxClients)) {
      // Full: the client idle longest gives its place once it has been idle
      // a while; a newcomer finds no place only beside busy clients.
      Client* longest = nullptr;
      for (auto& c : clients_)
        if (c.fd >= 0 && c.Idle() && (!longest || c.lastActiveMs < longest->lastActiveMs))
          longest = &c;
      if (!longest || Elapsed(now, longest->lastActiveMs) < limits_.yieldIdleMs) {
        close(fd);
        return;
      }
      Drop(*longest);  // leaves the list with the loop's sweep
    }
    Client c;
    c.fd = fd;
    c.lastSentMs = c.lastActiveMs = now;
    clients_.push_back(std::move(c));
  }

  void Drop(Client& c) {
    close(c.fd);
    c.fd = -1;
  }

  void Read(Client& c) {
    char buf[8192];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return Drop(c);
    }
    c.lastActiveMs = SteadyMs();
    c.in.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = c.in.find('\n')) != std::string::npos) {
      if (nl > kMaxLine) return Drop(c);
      if (c.queued.size() >= kMaxQueued) return Drop(c);
      c.queued.push_back(c.in.substr(0, nl));
      c.in.erase(0, nl + 1);
    }
    if (c.in.size() > kMaxLine) Drop(c);
  }

  // Hands the client what it will take now; a failed send drops it.
  void Flush(Client& c) {
    while (c.fd >= 0 && !c.out.empty()) {
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return Drop(c);
      c.out.erase(0, static_cast<size_t>(n));
      c.lastSentMs = SteadyMs();
      if (c.out.empty()) c.lastActiveMs = c.lastSentMs;
    }
  }

  void Reply(Client& c, const std::string& reply) {
    if (c.out.empty()) c.lastSentMs = SteadyMs();
    c.out += reply;
    Flush(c);
  }

  // Answers a client's requests in order, one a pass of the loop: clients
  // take turns, so one with a long queue holds no other up. A pending wait
  // holds the requests behind it, and so does a reply not taken yet.
  void Advance(Client& c) {
    while (c.fd >= 0 && c.out.empty()) {
      if (c.wait) {
        std::string reply = automation_->Poll(*c.wait, SteadyMs());
        if (reply.empty()) return;
        c.wait.reset();
        return Reply(c, reply);
      }
      if (c.queued.empty()) return;
      std::string line = std::move(c.queued.front());
      c.queued.erase(c.queued.begin());
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;  // costs nothing: not a turn
      std::string reply = automation_->Handle(line, &c.wait);
      if (!reply.empty()) Reply(c, reply);
      return;
    }
  }

  // A request the client may be answered now: the loop comes round again at once.
  static bool Ready(const Client& c) {
    return c.fd >= 0 && c.out.empty() && !c.wait && !c.queued.empty();
  }

  // A client that has not taken its replies for the send time-out, or has
  // been idle for the idle time-out, is dropped.
  void Expire(Client& c, uint64_t now) {
    if (c.fd < 0) return;
    if (!c.out.empty() && Elapsed(now, c.lastSentMs) >= limits_.sendTimeoutMs) return Drop(c);
    if (c.Idle() && Elapsed(now, c.lastActiveMs) >= limits_.idleTimeoutMs) Drop(c);
  }

  EndpointLimits limits_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int listen_ = -1;
  int wake_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Client> clients_;
  std::unique_ptr<Automation> automation_;
};

std::mutex g_endpointMutex;
Endpoint* g_endpoint = nullptr;

}  // namespace

bool StartEndpoint(const std::string& name, bool testMode, const EndpointLimits& limits) {
  std::lock_guard<std::mutex> lk(g_endpointMutex);
  if (g_endpoint) return true;
  auto* e = new Endpoint();
  if (!e->Start(name, testMode, limits)) {
    delete e;
    return false;
  }
  g_endpoint = e;
  return true;
}

bool StartEndpoint(const std::string& name, bool testMode) {
  return StartEndpoint(name, testMode, EndpointLimits{});
}

void StopEndpoint() {
  std::lock_guard<std::mutex> lk(g_endpointMutex);
  if (!g_endpoint) return;
  g_endpoint->Stop();
  delete g_endpoint;
  g_endpoint = nullptr;
}

}  // namespace winui::display
