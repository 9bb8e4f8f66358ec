/*
 * Plays the receiving end of RTMP over loopback TCP and lets a test choose how it goes wrong. An
 * accept thread gives each connection a thread of its own, where a Link turns the socket's bytes
 * into whole messages and sends the answers back. That thread works in a fixed order: handshake,
 * command answers until a publish starts, then one script. The threads share an atomic stop flag
 * and atomic counters, and a mutex guards the list of connection threads. Socket waits are cut
 * into short polls, so raising the flag ends the threads soon.
 */
#include "hostile_rtmp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace testsupport {
namespace {

// The longest a poll sleeps before the stop flag is looked at again, and so roughly how long the
// destructor may wait for a thread.
constexpr int kSliceMs = 50;
constexpr uint32_t kChunk = 128;  // this receiver never changes its chunk size
constexpr size_t kHandshake = 1536;

// Appends the low `bytes` bytes of the value, highest first: 0x1234 in 3 bytes goes out as 00 12
// 34. Higher bytes are dropped, which the 32-bit wrap of acknowledgement numbers relies on.
void Be(std::string* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must have checked that at + bytes lies inside the view, as indexing does not. The
// cast to uint8_t stops bytes from 0x80 up from being sign-extended into the result.
uint32_t ReadBe(std::string_view s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// AMF0, as much as the answers need.
void Str(std::string* out, std::string_view s) {
  out->push_back(0x02);
  // The length field has two bytes, so a string here must stay below 65,536 bytes.
  Be(out, s.size(), 2);
  out->append(s);
}
void Num(std::string* out, double d) {
  uint64_t bits = 0;
  // Copies the bit pattern rather than converting the number; 1.0 goes out as 3F F0 followed by
  // six zero bytes.
  std::memcpy(&bits, &d, sizeof bits);
  out->push_back(0x00);
  Be(out, bits, 8);
}
// An object of string properties.
void Obj(std::string* out, std::initializer_list<std::pair<const char*, const char*>> props) {
  out->push_back(0x03);
  for (const auto& [key, value] : props) {
    Be(out, std::strlen(key), 2);
    out->append(key);
    Str(out, value);
  }
  // An empty key and then the byte 09 mark the end of the object; without them a reader would look
  // for another property.
  Be(out, 0, 2);
  out->push_back(0x09);
}

// The header of a message's first chunk (format 0) on a chunk stream of any
// number.
void Header(std::string* out, int csid, uint32_t length, uint8_t type, uint32_t streamId) {
  // Numbers below 64 sit in the first byte; 0 and 1 there announce one or two more bytes, which
  // hold the number less 64, low byte first. Stream 1000 gives 936, or 0x3A8, and so 01 A8 03.
  if (csid < 64) {
    out->push_back(static_cast<char>(csid));
  } else if (csid < 320) {
    out->push_back(0);
    out->push_back(static_cast<char>(csid - 64));
  } else {
    out->push_back(1);
    out->push_back(static_cast<char>((csid - 64) & 0xFF));
    out->push_back(static_cast<char>((csid - 64) >> 8));
  }
  Be(out, 0, 3);  // time stamp
  Be(out, length, 3);
  out->push_back(static_cast<char>(type));
  // The message stream id is the one field of the header in little-endian order: 1 becomes 01 00
  // 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((streamId >> (8 * i)) & 0xFF));
}

// A whole message at the default chunk size (csid < 64).
std::string Message(int csid, uint8_t type, uint32_t streamId, std::string_view body) {
  std::string out;
  Header(&out, csid, static_cast<uint32_t>(body.size()), type, streamId);
  // The end is tested after the append, so an empty body passes once and yields the bare 12-byte
  // header. A body of 300 bytes goes out as 128, 128 and 44, with a one-byte header before the
  // second and third parts.
  for (size_t at = 0;;) {
    const size_t take = std::min<size_t>(kChunk, body.size() - at);
    out.append(body.substr(at, take));
    at += take;
    if (at >= body.size()) break;
    out.push_back(static_cast<char>(0xC0 | csid));
  }
  return out;
}

// Takes values that are already encoded and joins them into a type 20 message on message stream 0,
// where connect and createStream are answered.
std::string Command(std::initializer_list<std::string> values) {
  std::string body;
  for (const auto& v : values) body += v;
  return Message(3, 20, 0, body);
}

std::string StrOf(std::string_view s) {
  std::string out;
  Str(&out, s);
  return out;
}
std::string NumOf(double d) {
  std::string out;
  Num(&out, d);
  return out;
}
std::string NullOf() { return std::string(1, '\x05'); }
std::string Status(const char* level, const char* code) {
  std::string out;
  Obj(&out, {{"level", level}, {"code", code}, {"description", "-"}});
  return out;
}

// One publisher's connection.
class Link {
 public:
  // Holds references to the server's flag and counters, so it must not outlive the server. The
  // descriptor stays the caller's to close.
  Link(int fd, const std::atomic<bool>& stop, std::atomic<int64_t>& received,
       std::atomic<int64_t>& sent)
      : fd_(fd), stop_(stop), received_(received), sent_(sent) {}

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stop_) return false;
      // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would by
      // default end the whole test process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        sent_ += n;
        continue;
      }
      // A full socket buffer is no failure: the loop waits for room and tries the rest again. This
      // is where a flood rests while the publisher does not read.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, kSliceMs);
      if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
  }

  // Appends up to `max` bytes once some are there: false at a close, an
  // error or the stop.
  bool ReadSome(std::string* into, size_t max) {
    char buf[65536];
    for (;;) {
      if (stop_) return false;
      // Taking no more than `max` lets Read stop exactly at the end of what it needs.
      const ssize_t n = ::recv(fd_, buf, std::min(max, sizeof buf), 0);
      if (n > 0) {
        received_ += n;
        total_ += static_cast<uint64_t>(n);
        into->append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, kSliceMs);
    }
  }

  bool Read(std::string* into, size_t n) {
    // Asks just for the missing bytes, so pending_ is empty again after each success.
    // ReadAndAcknowledge depends on that, as it goes to the socket directly. With n at 0 this
    // succeeds without touching the socket, which chunks without header fields need.
    while (pending_.size() < n)
      if (!ReadSome(&pending_, n - pending_.size())) return false;
    into->append(pending_, 0, n);
    pending_.erase(0, n);
    return true;
  }

  // The next whole message from the publisher.
  bool Next(uint8_t* type, std::string* body) {
    // Each turn takes one chunk. Parts are gathered per chunk stream, because chunks of different
    // messages may be interleaved, and the method returns when one of the messages is complete.
    for (;;) {
      std::string h;
      if (!Read(&h, 1)) return false;
      const int format = static_cast<uint8_t>(h[0]) >> 6;
      int csid = h[0] & 0x3F;
      if (csid == 0 || csid == 1) {
        std::string more;
        if (!Read(&more, csid == 0 ? 1 : 2)) return false;
        // The right side still sees the old csid of 0 or 1. The bytes 01 A8 03 give 64 + 168 + 768
        // = 1000.
        csid = 64 + static_cast<uint8_t>(more[0]) +
               (csid == 1 ? 256 * static_cast<uint8_t>(more[1]) : 0);
      }
      // Header bytes after the stream number, by format: 0 has all fields, 1 leaves out the
      // message stream id, 2 has the time alone and 3 has nothing.
      static constexpr size_t kBytes[4] = {11, 7, 3, 0};
      std::string fields;
      if (!Read(&fields, kBytes[format])) return false;
      Stream& s = streams_[csid];
      // A time field of FFFFFF says that a four-byte time follows. The flag stays with the stream
      // because format 3 chunks then carry those bytes too; they are read only to keep in step.
      if (format <= 2) s.extended = ReadBe(fields, 0, 3) == 0xFFFFFF;
      if (format <= 1) {
        s.length = ReadBe(fields, 3, 3);
        s.type = static_cast<uint8_t>(fields[6]);
      }
      // A header with fields starts a message afresh. Format 3 keeps the body: it continues an
      // unfinished message, or starts another of the same length and type after a finished one.
      if (format <= 2) s.body.clear();
      if (s.extended) {
        std::string ext;
        if (!Read(&ext, 4)) return false;
      }
      std::string part;
      if (!Read(&part, std::min<size_t>(chunkSize_, s.length - s.body.size()))) return false;
      s.body += part;
      if (s.body.size() < s.length) continue;
      *type = s.type;
      // The swap leaves the caller's old text in the stream, so it is cleared before the stream's
      // next message.
      body->swap(s.body);
      s.body.clear();
      // The new chunk size holds from the next chunk on, for all streams; missing it would put the
      // reader out of step. Both control messages are also handed to the caller.
      if (*type == 1 && body->size() >= 4) chunkSize_ = ReadBe(*body, 0, 4) & 0x7FFFFFFF;
      if (*type == 5 && body->size() >= 4) window_ = ReadBe(*body, 0, 4);
      return true;
    }
  }

  // Waits, reading nothing, until the publisher closes or the stop.
  void Hold() {
    while (!stop_) {
      // POLLIN is not asked for, so unread data does not wake the poll; POLLRDHUP reports the
      // peer's close even with data still waiting.
      pollfd p{fd_, POLLRDHUP, 0};
      if (::poll(&p, 1, kSliceMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
  }

  // Reads the stream, acknowledging each window of it; `lie` turns the
  // sequence number of the n-th acknowledgement into another.
  template <typename Lie>
  void ReadAndAcknowledge(Lie lie) {
    // Uses the publisher's announced window if it sent one, else the same 2,500,000 that Serve
    // announces.
    const uint64_t window = window_ > 0 ? window_ : 2500000;
    // total_ already includes the handshake and the commands, so the first acknowledgement is due
    // one window after this point, while its number counts from the connection's first byte.
    uint64_t ackedAt = total_;
    int count = 0;
    std::string sink;
    while (ReadSome(&sink, 65536)) {
      sink.clear();
      if (total_ - ackedAt < window) continue;
      ackedAt = total_;
      std::string seq;
      Be(&seq, static_cast<uint32_t>(lie(count++, total_)), 4);
      if (!Send(Message(2, 3, 0, seq))) return;
    }
  }

 private:
  struct Stream {
    uint32_t length = 0;
    uint8_t type = 0;
    bool extended = false;
    std::string body;
  };
  int fd_;
  const std::atomic<bool>& stop_;
  std::atomic<int64_t>& received_;
  std::atomic<int64_t>& sent_;
  uint64_t total_ = 0;
  std::string pending_;
  std::map<int, Stream> streams_;
  uint32_t chunkSize_ = kChunk;
  uint32_t window_ = 0;
};

// A command's name and transaction number.
bool CommandOf(const std::string& body, std::string* name, double* txn) {
  // The 3 bytes are the string marker and its length, the 9 a number marker and its double. For
  // "connect" the number's marker is at offset 10, its bits at 11 to 18, and the body needs at
  // least 19 bytes. On false the outputs are untouched.
  if (body.size() < 3 || body[0] != 0x02) return false;
  const size_t length = ReadBe(body, 1, 2);
  if (body.size() < 3 + length + 9 || body[3 + length] != 0x00) return false;
  *name = body.substr(3, length);
  const uint64_t bits =
      (static_cast<uint64_t>(ReadBe(body, 4 + length, 4)) << 32) | ReadBe(body, 8 + length, 4);
  std::memcpy(txn, &bits, sizeof bits);
  return true;
}

// Sends `piece` again and again until the publisher is gone or the stop.
void Flood(Link& link, const std::string& piece) {
  // Batches whole pieces, so each batch starts at a message boundary: an empty message takes 12
  // bytes, which makes 21,846 to a batch. The piece must not be empty, or the batch would never
  // fill.
  std::string batch;
  while (batch.size() < 256 * 1024) batch += piece;
  while (link.Send(batch)) {
  }
}

}  // namespace

// Counts the entries Linux keeps for each thread, the calling one included; 0 means the folder
// could not be opened.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// A new script needs a case here, or it is reported as "?".
const char* HostileRtmp::Name(Script script) {
  switch (script) {
    case Script::Honest:
      return "honest";
    case Script::FloodEmpty:
      return "empty-message flood";
    case Script::HugeVideo:
      return "16 MB video message";
    case Script::FloodPings:
      return "ping flood";
    case Script::HugeCommand:
      return "16 MB command";
    case Script::ManyStreams:
      return "65,000 chunk streams";
    case Script::HugeStreamId:
      return "stream id 1e300";
    case Script::WrongAcks:
      return "acknowledgements back and ahead";
    case Script::BadNameThenClose:
      return "BadName, then close";
    case Script::ErrorThenClose:
      return "_error, then close";
    case Script::SilentAfterHandshake:
      return "connect never answered";
  }
  return "?";
}

HostileRtmp::HostileRtmp(Script script, int receiveBufferBytes) : script_(script) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, because accepted sockets take their buffer size from the listening one.
  if (receiveBufferBytes > 0)
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  // The port stays 0, so the system picks a free one, and getsockname reads it back for Url.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 8);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, as the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { AcceptMain(); });
}

// The order matters: once the acceptor is joined no connection can be added, so the list taken
// next is complete. The listening socket is closed last because the acceptor polls it.
HostileRtmp::~HostileRtmp() {
  stop_ = true;
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lk(mu_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  ::close(listenFd_);
}

std::string HostileRtmp::Url(const std::string& key) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + key;
}

void HostileRtmp::AcceptMain() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    // Link needs a non-blocking socket: a blocking send or recv could sleep past the stop flag.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard<std::mutex> lk(mu_);
    // The thread owns the descriptor and closes it however Serve returns. Finished threads stay in
    // the list until the destructor joins them.
    connections_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

void HostileRtmp::Serve(int fd) {
  Link link(fd, stop_, received_, sent_);
  std::string c0c1;
  if (!link.Read(&c0c1, 1 + kHandshake)) return;
  // The reply is 3,073 bytes: the version, 1,536 zeros of our own, and the publisher's 1,536 bytes
  // echoed without their version byte.
  std::string s0s1s2(1, '\x03');
  s0s1s2.append(kHandshake, '\0');
  s0s1s2.append(c0c1, 1, kHandshake);
  std::string c2;
  // C2 is read only to bring the stream to the first chunk header.
  if (!link.Send(s0s1s2) || !link.Read(&c2, kHandshake)) return;
  if (script_ == Script::SilentAfterHandshake) return link.Hold();

  uint8_t type = 0;
  std::string body;
  bool started = false;
  while (link.Next(&type, &body)) {
    std::string name;
    double txn = 0;
    // Other messages, and commands not named below, get no answer.
    if (type != 20 || !CommandOf(body, &name, &txn)) continue;
    if (name == "connect") {
      std::string window;
      Be(&window, 2500000, 4);
      std::string props;
      Obj(&props, {{"fmsVer", "FMS/3,0,1,123"}});
      if (!link.Send(Message(2, 5, 0, window)) ||
          !link.Send(Command({StrOf("_result"), NumOf(txn), props,
                              Status("status", "NetConnection.Connect.Success")})))
        return;
    } else if (name == "createStream") {
      if (script_ == Script::ErrorThenClose) {
        link.Send(Command(
            {StrOf("_error"), NumOf(txn), NullOf(), Status("error", "NetConnection.Call.Failed")}));
        return;
      }
      // 1e300 is a valid double but far outside what an integer stream id can hold.
      const double id = script_ == Script::HugeStreamId ? 1e300 : 1;
      if (!link.Send(Command({StrOf("_result"), NumOf(txn), NullOf(), NumOf(id)}))) return;
    } else if (name == "publish") {
      if (script_ == Script::BadNameThenClose) {
        link.Send(Message(5, 20, 1,
                          StrOf("onStatus") + NumOf(0) + NullOf() +
                              Status("error", "NetStream.Publish.BadName")));
        return;
      }
      if (!link.Send(Message(5, 20, 1,
                             StrOf("onStatus") + NumOf(0) + NullOf() +
                                 Status("status", "NetStream.Publish.Start"))))
        return;
      // Counted only after the whole answer was handed to the socket.
      ++published_;
      started = true;
      break;
    }
  }
  if (!started) return;
  // The publisher takes its link as up once the publish started; its first
  // tag follows. Misbehaving from there on, the receiver meets a link that
  // was up, whatever the timing.
  if (script_ != Script::Honest && script_ != Script::WrongAcks) {
    // `type` is still 20 from the publish, so at least one more message is read; the loop ends at
    // audio (8), video (9) or data (18).
    while (type != 8 && type != 9 && type != 18)
      if (!link.Next(&type, &body)) return;
  }

  switch (script_) {
    case Script::Honest:
      return link.ReadAndAcknowledge([](int, uint64_t total) { return total; });
    case Script::WrongAcks:
      return link.ReadAndAcknowledge([](int n, uint64_t total) -> uint64_t {
        // The first acknowledgement is honest, the second a million low, the third 2^31 high, and
        // so on in turn. The min stops the subtraction from wrapping when fewer bytes have come.
        if (n % 3 == 1) return total - std::min<uint64_t>(total, 1000000);
        if (n % 3 == 2) return total + (uint64_t{1} << 31);
        return total;
      });
    case Script::FloodEmpty:
      return Flood(link, Message(4, 18, 1, ""));
    case Script::FloodPings:
      // The length is given because the text holds zero bytes, at the first of which a plain C
      // string would end.
      return Flood(link, Message(2, 4, 0, std::string("\x00\x06\x00\x00\x00\x01", 6)));
    case Script::HugeVideo:
    case Script::HugeCommand: {
      // The protocol's longest message, its chunks sent a piece at a time.
      constexpr uint32_t kLength = 0xFFFFFF;
      const bool video = script_ == Script::HugeVideo;
      // Made as it goes: the receiver holds a piece of it at a time.
      auto byteAt = [&](size_t i) -> char {
        if (video) return '\x17';
        if (i == 0) return '\x0A';  // a strict array of nulls, one per byte
        // The element count, 16,777,210, goes out as 00 FF FF FA; with the five bytes before the
        // elements it fills the message exactly.
        if (i < 5) return static_cast<char>(((kLength - 5) >> (8 * (4 - i))) & 0xFF);
        return '\x05';
      };
      const int csid = video ? 6 : 3;
      std::string piece;
      Header(&piece, csid, kLength, video ? 9 : 20, video ? 1 : 0);
      // Makes 131,072 chunks, the last of 127 bytes, and sends them about 64 KB at a time.
      for (size_t at = 0; at < kLength;) {
        const size_t take = std::min<size_t>(kChunk, kLength - at);
        if (at > 0) piece.push_back(static_cast<char>(0xC0 | csid));
        for (size_t i = at; i < at + take; ++i) piece.push_back(byteAt(i));
        at += take;
        if (piece.size() >= 64 * 1024 || at >= kLength) {
          if (!link.Send(piece)) return;
          piece.clear();
        }
      }
      return link.Hold();
    }
    case Script::ManyStreams: {
      const std::string part(kChunk, 'm');
      std::string piece;
      // The highest number, 65,063, still fits the three-byte form. Each stream gets 128 of its
      // 4,096 bytes, so about 9 MB on the wire announce some 266 MB of messages.
      for (int csid = 64; csid < 64 + 65000; ++csid) {
        Header(&piece, csid, 4096, 18, 1);
        piece += part;
        if (piece.size() >= 64 * 1024) {
          if (!link.Send(piece)) return;
          piece.clear();
        }
      }
      if (!link.Send(piece)) return;
      return link.Hold();
    }
    // HugeStreamId ends here, its odd answer already given; the refusing and silent scripts
    // returned earlier.
    default:
      return link.Hold();
  }
}

}  // namespace testsupport
