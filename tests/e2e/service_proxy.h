#pragma once
// A TCP relay on a loopback port of its own between the program and a
// service, switched while the program runs: to the stand-in, to another
// loopback service (one whose certificate the program does not trust, one
// that answers only with errors), or to nothing at all, when a connection
// is refused as by a host where nothing listens. A switch drops the
// connections open at the time, so the next request meets the new target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

class ServiceProxy {
 public:
  ServiceProxy() = default;
  ~ServiceProxy() { Stop(); }
  ServiceProxy(const ServiceProxy&) = delete;
  ServiceProxy& operator=(const ServiceProxy&) = delete;

  // Listens and relays to 127.0.0.1:`target`; false when no port was had.
  bool Start(int target) {
    target_ = target;
    if (!Listen()) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseAll();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // 0: connections are refused.
  void RelayTo(int target) {
    std::lock_guard<std::mutex> lk(mutex_);
    target_ = target;
    ++generation_;
  }

 private:
  bool Listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      ::close(listener_);
      listener_ = -1;
      return false;
    }
    port_ = ntohs(a.sin_port);
    return true;
  }
  static int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  static bool SendAll(int fd, const char* data, ssize_t n) {
    while (n > 0) {
      const ssize_t sent = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      n -= sent;
    }
    return true;
  }
  void CloseAll() {
    for (auto& [a, b] : pairs_) ::close(a), ::close(b);
    pairs_.clear();
  }
  void Loop() {
    unsigned seen = 0;
    int target = 0;
    while (!stop_) {
      {
        std::lock_guard<std::mutex> lk(mutex_);
        if (generation_ != seen) {
          seen = generation_;
          CloseAll();
        }
        target = target_;
      }
      // Refusing: nothing listens on the port; listening again on the
      // same port once there is a target.
      if (target == 0 && listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
      } else if (target != 0 && listener_ < 0 && !Listen()) {
        ::usleep(50000);
        continue;
      }
      std::vector<pollfd> fds;
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      for (auto& [a, b] : pairs_) fds.push_back({a, POLLIN, 0}), fds.push_back({b, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      size_t i = 0;
      if (listener_ >= 0 && fds[i++].revents) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          int server = Connect(target);
          if (server < 0)
            ::close(client);
          else
            pairs_.emplace_back(client, server);
        }
      }
      std::vector<size_t> closed;
      for (size_t p = 0; i < fds.size() && p < fds.size(); ++p, i += 2) {
        if (p >= pairs_.size()) break;
        for (int side = 0; side < 2; ++side) {
          if (!fds[i + side].revents) continue;
          const int from = side == 0 ? pairs_[p].first : pairs_[p].second;
          const int to = side == 0 ? pairs_[p].second : pairs_[p].first;
          char buf[16384];
          const ssize_t n = ::recv(from, buf, sizeof buf, 0);
          if (n <= 0 || !SendAll(to, buf, n)) {
            closed.push_back(p);
            break;
          }
        }
      }
      for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
        ::close(pairs_[*it].first);
        ::close(pairs_[*it].second);
        pairs_.erase(pairs_.begin() + long(*it));
      }
    }
  }

  std::mutex mutex_;
  int target_ = 0;
  unsigned generation_ = 0;
  std::atomic<bool> stop_{false};
  int listener_ = -1;
  int port_ = 0;
  std::vector<std::pair<int, int>> pairs_;
  std::thread thread_;
};

}  // namespace e2e
