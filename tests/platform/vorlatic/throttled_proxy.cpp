#include "throttled_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vorlatic_test {
namespace {

constexpr int kSmallBuffer = 4096;
// The pace is kept in steps of this much time.
constexpr int kTickMs = 10;

int ConnectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Link {
  int sender;
  int receiver;
  double allowance;  // bytes the sender may pass now
};

}  // namespace

ThrottledProxy::ThrottledProxy(int receiverPort, int bytesPerSecond)
    : receiverPort_(receiverPort), bytesPerSecond_(bytesPerSecond) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Accepted connections take the small buffer from the listener.
  int small = kSmallBuffer;
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::listen(listener_, 4);
  socklen_t len = sizeof(a);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

ThrottledProxy::~ThrottledProxy() {
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void ThrottledProxy::Run() {
  std::vector<Link> links;
  std::vector<char> buf(64 * 1024);
  auto last = std::chrono::steady_clock::now();
  const double burst = std::max(bytesPerSecond_ / 10, 1);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    for (Link& l : links) l.allowance = std::min(burst, l.allowance + seconds * bytesPerSecond_);
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Link& l : links) {
      // The sender is read only as far as its allowance goes.
      fds.push_back({l.sender, static_cast<short>(l.allowance >= 1 ? POLLIN : 0), 0});
      fds.push_back({l.receiver, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), kTickMs) < 0) continue;
    if (fds[0].revents) break;
    std::vector<Link> kept;
    for (size_t i = 0; i < links.size(); ++i) {
      Link& l = links[i];
      const pollfd& s = fds[2 + 2 * i];
      const pollfd& r = fds[3 + 2 * i];
      bool open = true;
      if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
        size_t want = std::min(buf.size(), static_cast<size_t>(std::max(l.allowance, 1.0)));
        ssize_t n = ::recv(l.sender, buf.data(), want, 0);
        open = n > 0 && WriteAll(l.receiver, buf.data(), static_cast<size_t>(n));
        if (n > 0) l.allowance -= static_cast<double>(n);
      }
      if (open && (r.revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(l.receiver, buf.data(), buf.size(), 0);
        open = n > 0 && WriteAll(l.sender, buf.data(), static_cast<size_t>(n));
      }
      if (open) {
        kept.push_back(l);
      } else {
        ::close(l.sender);
        ::close(l.receiver);
      }
    }
    links.swap(kept);
    if (fds[1].revents & POLLIN) {
      int sender = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      int receiver = sender >= 0 ? ConnectTo(receiverPort_) : -1;
      if (receiver >= 0) {
        for (const Link& l : links) {
          ::close(l.sender);
          ::close(l.receiver);
        }
        links = {{sender, receiver, 0}};
      } else if (sender >= 0)
        ::close(sender);
    }
  }
  for (const Link& l : links) {
    ::close(l.sender);
    ::close(l.receiver);
  }
}

}  // namespace vorlatic_test
