/*
 * Identifies the TCP socket behind a connection that a library opened, and reads its kernel
 * counters. The caller takes OpenFiles::Now before connecting and parses the URL with PeerOfUrl;
 * afterwards Find takes a second snapshot and looks among the new descriptors for a stream socket
 * with the right peer. A PeerSocket holds only a descriptor number with its device and inode, so
 * copying or destroying one leaves the socket alone. Same compares that identity again before the
 * counters are used.
 */
#include "peer_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vorlatic::av {
namespace {

bool StatFd(int fd, struct stat* st) { return fstat(fd, st) == 0; }

// The peer's address matches the URL's host: a numeric host by its address,
// "localhost" by any loopback address, a name by the port alone (looking it
// up again could wait on the network where no interrupt reaches).
bool HostMatches(const sockaddr_storage& addr, const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  const bool isV4 = inet_pton(AF_INET, host.c_str(), &v4) == 1;
  const bool isV6 = inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  const bool named = !isV4 && !isV6;
  if (addr.ss_family == AF_INET) {
    const in_addr peer = reinterpret_cast<const sockaddr_in&>(addr).sin_addr;
    if (named) return host != "localhost" || (ntohl(peer.s_addr) >> 24) == 127;
    return isV4 && v4.s_addr == peer.s_addr;
  }
  if (addr.ss_family == AF_INET6) {
    const in6_addr& peer = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (named) return host != "localhost" || IN6_IS_ADDR_LOOPBACK(&peer);
    return isV6 && std::memcmp(&v6, &peer, sizeof v6) == 0;
  }
  return false;
}

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  // Matches no UrlPeer from PeerOfUrl, whose ports lie between 1 and 65535.
  return -1;
}

}  // namespace

// Reads the process's descriptor table from /proc. The result is empty when the directory cannot
// be opened.
OpenFiles OpenFiles::Now() {
  OpenFiles files;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return files;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor opendir itself holds, which is
    // gone after closedir.
    if (end == entry->d_name || *end || fd == own) continue;
    struct stat st {};
    if (!StatFd(static_cast<int>(fd), &st)) continue;
    files.fds_.insert(static_cast<int>(fd));
    // Number and inode are kept together, so a number closed and taken again by a new socket does
    // not count as already open.
    files.files_.insert({static_cast<int>(fd), {st.st_dev, st.st_ino}});
  }
  closedir(dir);
  return files;
}

bool OpenFiles::Has(int fd, dev_t device, ino_t inode) const {
  return files_.count({fd, {device, inode}}) != 0;
}

std::optional<UrlPeer> PeerOfUrl(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = url.substr(0, colon);
  int port = 0;
  if (scheme == "rtmp" || scheme == "rtmpe")
    port = 1935;
  else if (scheme == "rtmps" || scheme == "rtmpts")
    port = 443;
  else if (scheme == "rtmpt" || scheme == "rtmpte")
    port = 80;
  else
    return std::nullopt;
  const size_t start = colon + 3;
  // When no delimiter follows, the count is still huge and substr stops at the end of the string.
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  UrlPeer peer;
  std::string rest;
  // An IPv6 host contains colons itself, so the port is looked for only after the closing bracket.
  // The brackets are dropped because inet_pton does not accept them.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    peer.host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    const size_t sep = authority.find(':');
    peer.host = authority.substr(0, sep);
    if (sep != std::string::npos) rest = authority.substr(sep);
  }
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() == 1) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(rest.c_str() + 1, &end, 10);
    // Rejects trailing characters and port 0. A number too long for strtol saturates and fails the
    // upper bound.
    if (*end || value < 1 || value > 65535) return std::nullopt;
    port = static_cast<int>(value);
  }
  if (peer.host.empty()) return std::nullopt;
  peer.port = port;
  return peer;
}

std::optional<PeerSocket> PeerSocket::Find(const OpenFiles& before, const UrlPeer& peer) {
  std::optional<PeerSocket> found;
  const OpenFiles now = OpenFiles::Now();
  for (int fd : now.fds()) {
    struct stat st {};
    if (!StatFd(fd, &st) || !S_ISSOCK(st.st_mode) || before.Has(fd, st.st_dev, st.st_ino))
      continue;
    int type = 0;
    socklen_t typeLen = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM) continue;
    sockaddr_storage addr{};
    socklen_t addrLen = sizeof addr;
    // Fails for a socket that is not connected, such as a listening one, which is then passed
    // over.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0) continue;
    if (PortOf(addr) != peer.port || !HostMatches(addr, peer.host)) continue;
    if (found) return std::nullopt;  // two could be it: neither is trusted
    PeerSocket socket;
    socket.fd_ = fd;
    socket.device_ = st.st_dev;
    socket.inode_ = st.st_ino;
    found = socket;
  }
  return found;
}

std::optional<PeerSocket> PeerSocket::Of(int fd) {
  struct stat st {};
  if (fd < 0 || !StatFd(fd, &st) || !S_ISSOCK(st.st_mode)) return std::nullopt;
  PeerSocket socket;
  socket.fd_ = fd;
  socket.device_ = st.st_dev;
  socket.inode_ = st.st_ino;
  return socket;
}

bool PeerSocket::Same() const {
  struct stat st {};
  return fd_ >= 0 && StatFd(fd_, &st) && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
         st.st_ino == inode_;
}

// The kernel's running total for the connection, not a rate. Neither this nor Unacked checks the
// descriptor's identity, so call Same first, as the session does when it measures the band.
int64_t PeerSocket::Acked() const {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  // An older system fills less of the structure.
  if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return -1;
  return static_cast<int64_t>(info.tcpi_bytes_acked);
}

int64_t PeerSocket::Unacked() const {
  int queued = 0;
  if (ioctl(fd_, SIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

}  // namespace vorlatic::av
