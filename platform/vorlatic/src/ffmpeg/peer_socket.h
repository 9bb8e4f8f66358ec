#pragma once
// The TCP socket under a push's connection: our own client's, or, under
// FFmpeg's, found from outside: the sockets the process opened while the
// connection was made, of which the one whose peer is the URL's host and
// port. It is only looked at, never duplicated or closed (the client owns
// it), and each look first checks that
// the descriptor still names the socket found (its inode), as a closed
// descriptor's number may be taken again by anything.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vorlatic::av {

// The descriptors open in the process, each with its inode.
class OpenFiles {
 public:
  static OpenFiles Now();
  bool Has(int fd, dev_t device, ino_t inode) const;
  const std::set<int>& fds() const { return fds_; }

 private:
  std::set<int> fds_;
  std::set<std::pair<int, std::pair<dev_t, ino_t>>> files_;
};

// Host and port of an RTMP URL (rtmp://[user@]host[:port]/...), with the
// scheme's usual port when none is given; nothing for another form.
struct UrlPeer {
  std::string host;
  int port = 0;
};
std::optional<UrlPeer> PeerOfUrl(const std::string& url);

class PeerSocket {
 public:
  // The one stream socket opened since `before` whose peer is `peer`;
  // nothing when there is none or more than one could be it.
  static std::optional<PeerSocket> Find(const OpenFiles& before, const UrlPeer& peer);
  // The socket `fd` names now; nothing when it is not a socket.
  static std::optional<PeerSocket> Of(int fd);

  // The descriptor still names the socket found.
  bool Same() const;
  // Bytes the peer acknowledged (TCP_INFO), or -1 where the system does not tell.
  int64_t Acked() const;
  // Bytes handed to the socket the peer has not acknowledged yet (SIOCOUTQ), or -1.
  int64_t Unacked() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace vorlatic::av
