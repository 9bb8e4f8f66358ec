#include "rtmp_publisher.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace vorlatic::av {
namespace {

using rtmp::AmfValue;

// The longest a wait goes without looking at the interrupt.
constexpr int kSliceMs = 50;
// The muxer's buffer in front of the tag splitter.
constexpr int kOutputBytes = 32 * 1024;

// Chunk streams: protocol control, commands, and the stream's own.
constexpr int kControlCsid = 2;
constexpr int kCommandCsid = 3;
constexpr int kDataCsid = 5;
constexpr int kAudioCsid = 6;
constexpr int kVideoCsid = 7;
constexpr int kPublishCsid = 8;

// How a server that refused a command is told.
const int kRefused = AVERROR(EACCES);
// How a server that broke the protocol or a bound is told.
const int kProtocolFault = AVERROR_INVALIDDATA;

std::string Be32(uint32_t value) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
  return s;
}

uint32_t ReadBe32(const std::string& body, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(body[at + i]);
  return value;
}

std::string Text(const AmfValue* v) {
  return v && v->kind == AmfValue::Kind::String ? v->text : std::string();
}

std::string ErrorText(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

// A refusal's status code for the log, when it looks like one (its
// description may repeat the stream key; the code is the protocol's own).
std::string StatusCode(const AmfValue* info) {
  const std::string code = info ? Text(info->Find("code")) : std::string();
  if (code.empty() || code.size() > 64) return std::string();
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      return std::string();
  return " (" + code + ")";
}

}  // namespace

uint32_t RtmpPublisher::WindowFor(int64_t bitsPerSecond) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(bitsPerSecond / 8 / 64, kMinWindowBytes, int64_t{1} << 30));
}

RtmpPublisher::RtmpPublisher(rtmp::RtmpTarget target, const AVIOInterruptCB* interrupt)
    : target_(std::move(target)), interrupt_(interrupt) {}

RtmpPublisher::~RtmpPublisher() {
  if (avio_) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
  if (fd_ >= 0) ::close(fd_);
}

bool RtmpPublisher::Interrupted() const {
  return interrupt_ && interrupt_->callback && interrupt_->callback(interrupt_->opaque) != 0;
}

int RtmpPublisher::Wait(bool write, int* ready) {
  for (;;) {
    if (Interrupted()) return AVERROR_EXIT;
    pollfd p{fd_, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    const int rc = ::poll(&p, 1, kSliceMs);
    if (rc > 0) {
      *ready = p.revents;
      return 0;
    }
    if (rc < 0 && errno != EINTR) return AVERROR(errno);
  }
}

int RtmpPublisher::OpenSocket(int sendBufferBytes) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The name lookup is the one wait no interrupt reaches (as in FFmpeg's
  // own client); the push's stop leaves such a writer to finish alone.
  const std::string port = std::to_string(target_.port);
  if (getaddrinfo(target_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    return Fail(AVERROR(EHOSTUNREACH), "the receiver's name was not found");
  int rc = AVERROR(ECONNREFUSED);
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      rc = AVERROR(errno);
      continue;
    }
    // Beyond a small send buffer the stream waits in the push's queue,
    // where its delay is seen and bounded.
    if (sendBufferBytes > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
      rc = 0;
      break;
    }
    rc = AVERROR(errno);
    if (errno == EINPROGRESS) {
      int ready = 0;
      rc = Wait(true, &ready);
      if (rc == 0) {
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        rc = error ? AVERROR(error) : 0;
      }
      if (rc == 0 || rc == AVERROR_EXIT) {
        if (rc == 0) break;
        ::close(fd_);
        fd_ = -1;
        break;  // interrupted: no other address is tried
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
  freeaddrinfo(found);
  return rc < 0 && rc != AVERROR_EXIT ? Fail(rc, "could not connect: " + ErrorText(rc)) : rc;
}

int RtmpPublisher::Handshake() {
  // C0: version 3; C1: a time of 0, four zero bytes, then random bytes.
  std::string c1(rtmp::kHandshakeBytes, '\0');
  std::mt19937 random(std::random_device{}());
  for (size_t i = 8; i < c1.size(); ++i) c1[i] = static_cast<char>(random() & 0xFF);
  out_.push_back(3);
  out_ += c1;
  int rc = Flush(true);
  if (rc < 0) return rc;
  // S0, S1 and S2; C2 echoes S1 as soon as it is here.
  const size_t total = 1 + 2 * rtmp::kHandshakeBytes;
  std::string in;
  bool echoed = false;
  char buf[4096];
  while (in.size() < total) {
    int ready = 0;
    rc = Wait(false, &ready);
    if (rc < 0) return rc;
    const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, total - in.size()), 0);
    if (n == 0) return Fail(AVERROR_EOF, "the receiver closed the connection in the handshake");
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      const int error = AVERROR(errno);
      return Fail(error, "the connection failed: " + ErrorText(error));
    }
    in.append(buf, static_cast<size_t>(n));
    if (!echoed && in.size() >= 1 + rtmp::kHandshakeBytes) {
      if (static_cast<uint8_t>(in[0]) < 3)
        return Fail(kProtocolFault, "the receiver's handshake is not RTMP");
      out_ += in.substr(1, rtmp::kHandshakeBytes);
      echoed = true;
      rc = Flush(true);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

void RtmpPublisher::Queue(int csid, uint8_t type, uint32_t streamId, uint32_t timestamp,
                          std::string body) {
  rtmp::Message m;
  m.type = type;
  m.streamId = streamId;
  m.timestamp = timestamp;
  m.body = std::move(body);
  // Past 24 bits a length cannot be told.
  if (m.body.size() > 0xFFFFFF || Pending() + m.body.size() > kMaxPendingBytes) {
    failure_ = Fail(kProtocolFault, "more to send than the protocol's bounds");
    return;
  }
  rtmp::PutChunks(&out_, csid, m, kChunkSize);
}

bool RtmpPublisher::QueueControl() {
  if (pongDue_) {
    pongDue_ = false;
    std::string pong;
    pong.push_back(0);
    pong.push_back(static_cast<char>(rtmp::kPingResponse));
    pong += pong_;
    Queue(kControlCsid, rtmp::kUserControl, 0, 0, std::move(pong));
    return true;
  }
  if (ackDue_) {
    ackDue_ = false;
    Queue(kControlCsid, rtmp::kAcknowledgement, 0, 0,
          Be32(static_cast<uint32_t>(received_ & 0xFFFFFFFFu)));
    return true;
  }
  return false;
}

int RtmpPublisher::Fail(int rc, std::string why) {
  if (failure_) return failure_;
  failureText_ = std::move(why);
  return rc;
}

void RtmpPublisher::QueueCommand(int csid, uint32_t streamId, const std::string& body) {
  Queue(csid, rtmp::kCommandAmf0, streamId, 0, body);
}

int RtmpPublisher::Flush(bool wait) {
  for (;;) {
    if (failure_) return failure_;
    if (outAt_ >= out_.size()) {
      out_.clear();
      outAt_ = 0;
      // A ping response and our acknowledgement go out once what was queued
      // before them has: only the latest of each waits meanwhile.
      if (!QueueControl()) return 0;
      continue;
    }
    const ssize_t n = ::send(fd_, out_.data() + outAt_, out_.size() - outAt_, MSG_NOSIGNAL);
    if (n > 0) {
      outAt_ += static_cast<size_t>(n);
      sent_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int error = AVERROR(errno);
      return Fail(error, "the connection failed: " + ErrorText(error));
    }
    if (!wait) return 0;
    // The peer's messages are read while the socket is full: what it says
    // may be needed for it to read on (a ping), and its acknowledgements
    // are the push's measure.
    int ready = 0;
    const int rc = Wait(true, &ready);
    if (rc < 0) return rc;
    if (ready & POLLIN) {
      const int read = ReadSome();
      if (read < 0) return read;
    }
  }
}

int RtmpPublisher::ReadSome() {
  if (failure_) return failure_;
  char buf[16384];
  // A bounded amount at a time: a peer that sends without end never holds
  // the caller past its next look at the interrupt.
  for (size_t taken = 0; taken < kReadBytes;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) return Fail(AVERROR_EOF, "the receiver closed the connection");
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      const int error = AVERROR(errno);
      return Fail(error, "the connection failed: " + ErrorText(error));
    }
    taken += static_cast<size_t>(n);
    received_ += static_cast<uint64_t>(n);
    incoming_.clear();
    if (!reader_.Feed(std::string_view(buf, static_cast<size_t>(n)), &incoming_))
      return Fail(kProtocolFault, "the receiver broke the protocol: " + reader_.error());
    for (const rtmp::Message& m : incoming_) HandleMessage(m);
    // A refusal is final: what follows it (a close) does not change it.
    if (failure_) return failure_;
  }
  // Our own acknowledgements, where the peer asked for them.
  if (peerWindow_ > 0 && received_ - receivedAcked_ >= peerWindow_) {
    ackDue_ = true;
    receivedAcked_ = received_;
  }
  return failure_;
}

int RtmpPublisher::HandleMessage(const rtmp::Message& m) {
  switch (m.type) {
    case rtmp::kAcknowledgement: {
      if (m.body.size() < 4) return 0;
      // The sequence counts every byte the peer read, modulo 2^32: the
      // count it stands for is the highest one up to what was sent. One that
      // goes back counts as none; one past what was sent is as far back.
      const uint32_t sequence = ReadBe32(m.body, 0);
      const uint32_t behind = static_cast<uint32_t>(sent_) - sequence;
      if (behind > sent_) return 0;
      const auto count = static_cast<int64_t>(sent_ - behind);
      if (count > acked_.load()) acked_ = count;
      return 0;
    }
    case rtmp::kWindowAckSize:
      if (m.body.size() >= 4) peerWindow_ = ReadBe32(m.body, 0);
      return 0;
    case rtmp::kUserControl:
      // Only the latest ping is answered: a peer that pings faster than it
      // reads costs one response.
      if (m.body.size() >= 6 && static_cast<uint8_t>(m.body[0]) == 0 &&
          static_cast<uint8_t>(m.body[1]) == rtmp::kPingRequest) {
        pong_.assign(m.body, 2, 4);
        pongDue_ = true;
      }
      return 0;
    case rtmp::kCommandAmf0:
      break;
    default:
      // Set Chunk Size is taken by the reader; Set Peer Bandwidth limits
      // what a peer may send unacknowledged, which this client's stream
      // never nears between the peer's acknowledgements.
      return 0;
  }
  const std::optional<std::vector<AmfValue>> values = rtmp::ReadValues(m.body);
  if (!values || values->size() < 2 || (*values)[0].kind != AmfValue::Kind::String) return 0;
  const std::string& name = (*values)[0].text;
  const double transaction = (*values)[1].number;
  if (name == "_result") {
    if (transaction == connectTxn_) connected_ = true;
    if (transaction == createTxn_ && streamId_ < 0 && values->size() >= 4 &&
        (*values)[3].kind == AmfValue::Kind::Number) {
      // The id goes on the wire in 32 bits.
      const double id = (*values)[3].number;
      if (id >= 0 && id <= 4294967295.0 && id == std::floor(id))
        streamId_ = id;
      else
        failure_ = Fail(kProtocolFault, "the receiver gave a stream id out of range");
    }
  } else if (name == "_error") {
    // releaseStream and FCPublish are courtesies some servers do not know;
    // a refused connect, createStream or publish ends the connection.
    if (transaction < firstCourtesyTxn_ || transaction > lastCourtesyTxn_)
      failure_ = Fail(kRefused, "the receiver refused the publish: _error" +
                                    StatusCode(values->size() >= 4 ? &(*values)[3] : nullptr));
  } else if (name == "onStatus" && values->size() >= 4) {
    const AmfValue& info = (*values)[3];
    if (Text(info.Find("level")) == "error")
      failure_ = Fail(kRefused, "the receiver refused the publish" + StatusCode(&info));
    if (Text(info.Find("code")) == "NetStream.Publish.Start") publishing_ = true;
  }
  return 0;
}

template <typename Done>
int RtmpPublisher::ReadUntil(Done done) {
  while (!done()) {
    if (failure_) return failure_;
    int ready = 0;
    int rc = Wait(false, &ready);
    if (rc == 0) rc = ReadSome();
    if (rc == 0) rc = Flush(true);
    if (rc < 0) return rc;
  }
  return failure_;
}

int RtmpPublisher::Connect(int sendBufferBytes, uint32_t windowBytes) {
  window_ = windowBytes;
  int rc = OpenSocket(sendBufferBytes);
  if (rc == 0) rc = Handshake();
  if (rc < 0) return rc;
  Queue(kControlCsid, rtmp::kSetChunkSize, 0, 0, Be32(kChunkSize));
  Queue(kControlCsid, rtmp::kWindowAckSize, 0, 0, Be32(windowBytes));
  std::string body;
  rtmp::PutString(&body, "connect");
  connectTxn_ = nextTransaction_++;
  rtmp::PutNumber(&body, connectTxn_);
  rtmp::PutObjectStart(&body);
  rtmp::PutKey(&body, "app");
  rtmp::PutString(&body, target_.app);
  rtmp::PutKey(&body, "type");
  rtmp::PutString(&body, "nonprivate");
  rtmp::PutKey(&body, "flashVer");
  rtmp::PutString(&body, "FMLE/3.0 (compatible; FMSc/1.0)");
  rtmp::PutKey(&body, "tcUrl");
  rtmp::PutString(&body, target_.tcUrl);
  rtmp::PutObjectEnd(&body);
  QueueCommand(kCommandCsid, 0, body);
  rc = Flush(true);
  if (rc == 0) rc = ReadUntil([&] { return connected_; });
  if (rc < 0) return rc;

  firstCourtesyTxn_ = nextTransaction_;
  for (const char* name : {"releaseStream", "FCPublish"}) {
    body.clear();
    rtmp::PutString(&body, name);
    lastCourtesyTxn_ = nextTransaction_++;
    rtmp::PutNumber(&body, lastCourtesyTxn_);
    rtmp::PutNull(&body);
    rtmp::PutString(&body, target_.key);
    QueueCommand(kCommandCsid, 0, body);
  }
  body.clear();
  rtmp::PutString(&body, "createStream");
  createTxn_ = nextTransaction_++;
  rtmp::PutNumber(&body, createTxn_);
  rtmp::PutNull(&body);
  QueueCommand(kCommandCsid, 0, body);
  rc = Flush(true);
  if (rc == 0) rc = ReadUntil([&] { return streamId_ >= 0; });
  if (rc < 0) return rc;

  body.clear();
  rtmp::PutString(&body, "publish");
  rtmp::PutNumber(&body, nextTransaction_++);
  rtmp::PutNull(&body);
  rtmp::PutString(&body, target_.key);
  rtmp::PutString(&body, "live");
  QueueCommand(kPublishCsid, static_cast<uint32_t>(streamId_), body);
  rc = Flush(true);
  if (rc == 0) rc = ReadUntil([&] { return publishing_; });
  return rc;
}

AVIOContext* RtmpPublisher::Output() {
  if (avio_ || !publishing_) return avio_;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBytes));
  if (!buffer) return nullptr;
  avio_ = avio_alloc_context(buffer, kOutputBytes, 1, this, nullptr, &RtmpPublisher::WriteOutput,
                             nullptr);
  if (!avio_) av_free(buffer);
  return avio_;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int RtmpPublisher::WriteOutput(void* opaque, const uint8_t* buf, int size) {
#else
int RtmpPublisher::WriteOutput(void* opaque, uint8_t* buf, int size) {
#endif
  auto* self = static_cast<RtmpPublisher*>(opaque);
  std::vector<rtmp::FlvTag> tags;
  if (!self->splitter_.Feed(
          std::string_view(reinterpret_cast<const char*>(buf), static_cast<size_t>(size)), &tags))
    return AVERROR_INVALIDDATA;
  for (const rtmp::FlvTag& tag : tags) {
    const int rc = self->SendTag(tag);
    if (rc < 0) return rc;
  }
  return size;
}

int RtmpPublisher::SendTag(const rtmp::FlvTag& tag) {
  const uint32_t stream = static_cast<uint32_t>(streamId_);
  switch (tag.type) {
    case rtmp::kAudio:
      Queue(kAudioCsid, rtmp::kAudio, stream, tag.timestamp, tag.body);
      break;
    case rtmp::kVideo:
      Queue(kVideoCsid, rtmp::kVideo, stream, tag.timestamp, tag.body);
      break;
    case rtmp::kDataAmf0: {
      // The stream's metadata, for the server to keep and hand to players.
      std::string body;
      rtmp::PutString(&body, "@setDataFrame");
      body += tag.body;
      Queue(kDataCsid, rtmp::kDataAmf0, stream, tag.timestamp, std::move(body));
      break;
    }
    default:
      return 0;
  }
  return Flush(true);
}

int RtmpPublisher::Service() {
  if (fd_ < 0) return AVERROR(ENOTCONN);
  const int rc = ReadSome();
  return rc < 0 ? rc : Flush(false);
}

void RtmpPublisher::Close(bool orderly) {
  if (fd_ < 0) return;
  if (orderly && publishing_) {
    std::string body;
    rtmp::PutString(&body, "FCUnpublish");
    rtmp::PutNumber(&body, nextTransaction_++);
    rtmp::PutNull(&body);
    rtmp::PutString(&body, target_.key);
    QueueCommand(kCommandCsid, 0, body);
    body.clear();
    rtmp::PutString(&body, "deleteStream");
    rtmp::PutNumber(&body, nextTransaction_++);
    rtmp::PutNull(&body);
    rtmp::PutNumber(&body, streamId_);
    QueueCommand(kCommandCsid, 0, body);
    Flush(true);  // bounded by the stop's grace
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vorlatic::av
