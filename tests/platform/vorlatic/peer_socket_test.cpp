// Finding a push's TCP socket from outside FFmpeg: the peer a URL names, and
// the one socket opened meanwhile towards it.
#include "ffmpeg/peer_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

using vorlatic::av::OpenFiles;
using vorlatic::av::PeerOfUrl;
using vorlatic::av::PeerSocket;
using vorlatic::av::UrlPeer;

namespace {

TEST(PeerOfUrlTest, HostAndPortOfEachForm) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: no peer
    int port;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:19350/live/room?auth=x", "127.0.0.1", 19350},
      {"rtmp://push.example/live/room", "push.example", 1935},
      {"rtmp://push.example?x=1", "push.example", 1935},
      {"rtmps://push.example/live", "push.example", 443},
      {"rtmpt://push.example/live", "push.example", 80},
      {"rtmp://user:secret@10.0.0.2:2000/live", "10.0.0.2", 2000},
      {"rtmp://[::1]:1940/live", "::1", 1940},
      {"rtmp://[::1]/live", "::1", 1935},
      {"http://push.example/live", nullptr, 0},
      {"rtmp:///live", nullptr, 0},
      {"rtmp://host:/live", nullptr, 0},
      {"rtmp://host:70000/live", nullptr, 0},
      {"rtmp://host:12x/live", nullptr, 0},
      {"rtmp://[::1/live", nullptr, 0},
      {"/tmp/a-pipe", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<UrlPeer> peer = PeerOfUrl(c.url);
    ASSERT_EQ(peer.has_value(), c.host != nullptr);
    if (!peer) continue;
    EXPECT_EQ(peer->host, c.host);
    EXPECT_EQ(peer->port, c.port);
  }
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A listener on a free loopback port.
int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
    return -1;
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(PeerSocketTest, TheOneNewSocketTowardsThePeerIsFoundAndNoOtherIsTakenForIt) {
  int port = 0, otherPort = 0;
  Fd receiver(Listen(&port)), other(Listen(&otherPort));
  ASSERT_GE(receiver.get(), 0);
  ASSERT_GE(other.get(), 0);
  const UrlPeer peer{"127.0.0.1", port};
  // One open before the push's connect is not the push's.
  Fd older(Connect(port));
  const OpenFiles before = OpenFiles::Now();
  EXPECT_FALSE(PeerSocket::Find(before, peer)) << "only the older socket goes there";

  // Opened meanwhile: one towards another port and the push's own.
  Fd elsewhere(Connect(otherPort));
  Fd push(Connect(port));
  ASSERT_GE(push.get(), 0);
  std::optional<PeerSocket> found = PeerSocket::Find(before, peer);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->fd(), push.get());
  EXPECT_TRUE(found->Same());
  EXPECT_GE(found->Acked(), 0);
  EXPECT_EQ(found->Unacked(), 0);
  // By name the port alone tells; by another address nothing matches.
  std::optional<PeerSocket> byName = PeerSocket::Find(before, UrlPeer{"localhost", port});
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->fd(), push.get());
  EXPECT_FALSE(PeerSocket::Find(before, UrlPeer{"127.0.0.2", port}));
  EXPECT_FALSE(PeerSocket::Find(before, UrlPeer{"::1", port}));

  // Its number given to another socket (closed and taken again at once) is
  // not the socket found.
  Fd replacement(Connect(otherPort));
  ASSERT_EQ(dup2(replacement.get(), push.get()), push.get());
  EXPECT_FALSE(found->Same());

  // Two new sockets towards the peer: neither is trusted.
  Fd first(Connect(port)), second(Connect(port));
  EXPECT_FALSE(PeerSocket::Find(before, peer));
}

}  // namespace
