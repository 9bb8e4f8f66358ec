#pragma once
// A publishing RTMP client of our own for plain rtmp:// URLs, under the FLV
// muxer: the muxer writes into an AVIOContext whose bytes are split into FLV
// tags, each sent as one RTMP message. Unlike FFmpeg's client it announces a
// Window Acknowledgement Size, so the receiving program acknowledges what it
// has read every few kilobytes; Acked() is that count. A receiver whose
// program hangs acknowledges nothing more, however much its system's TCP
// buffers take.
//
// One thread (the push's writer) makes every call but Acked(). No call waits
// without a bound: every wait polls the socket in short slices and gives up
// as soon as the interrupt callback says so (a time-out or a stop), and no
// read takes more than a bounded amount of input before it looks again.
// What the peer sends is bounded before it is worked on: no media, no long
// messages, few chunk streams, small command replies; what goes back to it
// holds at most one ping response and one acknowledgement besides the
// stream's own message under way.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rtmp_wire.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavformat/version_major.h>
}

namespace vorlatic::av {

class RtmpPublisher {
 public:
  // The chunk size this client sends with.
  static constexpr uint32_t kChunkSize = 4096;
  // The least acknowledgement window asked of the peer.
  static constexpr uint32_t kMinWindowBytes = 2048;
  // The window for a stream set to `bitsPerSecond`: some sixty
  // acknowledgements a second at its full rate, so that a still picture's
  // stream, far below it, is still acknowledged a few times a second.
  static uint32_t WindowFor(int64_t bitsPerSecond);

  RtmpPublisher(rtmp::RtmpTarget target, const AVIOInterruptCB* interrupt);
  ~RtmpPublisher();
  RtmpPublisher(const RtmpPublisher&) = delete;
  RtmpPublisher& operator=(const RtmpPublisher&) = delete;

  // Connects, shakes hands, and publishes the target's key: 0 once the peer
  // said the publish started, else an AVERROR.
  int Connect(int sendBufferBytes, uint32_t windowBytes);
  // An AVIOContext for the muxer that sends through this client; freed by
  // the client. Nothing until connected.
  AVIOContext* Output();
  // Reads what the peer sent meanwhile (acknowledgements, pings) without
  // waiting for more: 0, or an AVERROR once the connection is of no use.
  int Service();
  // Ends the publish (best effort, bounded by the interrupt) and closes the
  // connection.
  void Close(bool orderly);
  // Why the latest call failed, for the log: the peer's refusal with its
  // status code, a protocol fault, the peer's close, a system error; empty
  // when nothing failed, or when the interrupt ended it (its owner knows
  // why). Never names the target.
  const std::string& failure() const { return failureText_; }
  // Bytes queued towards the peer and not yet sent.
  size_t Pending() const { return out_.size() - outAt_; }

  // The most a single read takes before the interrupt is looked at again.
  static constexpr size_t kReadBytes = 64 * 1024;
  // The most queued towards the peer: two of the protocol's longest messages.
  static constexpr size_t kMaxPendingBytes = 2 * (0xFFFFFF + (0xFFFFFF / kChunkSize + 1) * 5 + 16);

  // Bytes the peer's program acknowledged reading, counted past the 32-bit
  // wrap of the protocol's sequence number; -1 before its first
  // acknowledgement. It never goes back and never passes what was sent.
  // Any thread.
  int64_t Acked() const { return acked_.load(); }
  // The acknowledgement window asked of the peer at Connect.
  uint32_t window() const { return window_; }
  int fd() const { return fd_; }

 private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int WriteOutput(void* opaque, const uint8_t* buf, int size);
#else
  static int WriteOutput(void* opaque, uint8_t* buf, int size);
#endif
  bool Interrupted() const;
  // Waits for the socket to be readable (or writable too, when `write`),
  // a slice at a time: 1 when it is, or an AVERROR.
  int Wait(bool write, int* ready);
  int OpenSocket(int sendBufferBytes);
  int Handshake();
  // Appends a message to what goes out next; past the bound on what is
  // queued the link fails as a protocol fault.
  void Queue(int csid, uint8_t type, uint32_t streamId, uint32_t timestamp, std::string body);
  // Queues the pending ping response and acknowledgement (the latest of
  // each): false when there is none.
  bool QueueControl();
  // `rc` for a failed call, unless an earlier failure (a refusal, a
  // protocol fault) is what it follows from; notes the reason.
  int Fail(int rc, std::string why);
  void QueueCommand(int csid, uint32_t streamId, const std::string& body);
  // Sends what is queued; reads the peer meanwhile. `wait`: until it is all
  // sent; else only what the socket takes at once.
  int Flush(bool wait);
  // Reads what is there: 0, or an AVERROR.
  int ReadSome();
  int HandleMessage(const rtmp::Message& m);
  // Reads and serves the peer until `done` is true; an AVERROR on failure.
  template <typename Done>
  int ReadUntil(Done done);
  int SendTag(const rtmp::FlvTag& tag);

  rtmp::RtmpTarget target_;
  const AVIOInterruptCB* interrupt_;
  int fd_ = -1;
  std::string out_;
  size_t outAt_ = 0;
  rtmp::ChunkReader reader_{rtmp::kPublisherBounds};
  std::vector<rtmp::Message> incoming_;
  rtmp::FlvSplitter splitter_;
  AVIOContext* avio_ = nullptr;

  // The conversation's state.
  double nextTransaction_ = 1;
  bool connected_ = false;   // connect's _result came
  double streamId_ = -1;     // createStream's _result
  bool publishing_ = false;  // NetStream.Publish.Start came
  int failure_ = 0;          // an error status, _error or a protocol fault
  std::string failureText_;
  double connectTxn_ = 0;
  double createTxn_ = 0;
  double firstCourtesyTxn_ = -1;  // releaseStream's and FCPublish's
  double lastCourtesyTxn_ = -1;

  // Acknowledgements: theirs of our bytes, and ours of theirs.
  std::atomic<int64_t> acked_{-1};
  uint64_t sent_ = 0;  // bytes handed to the socket, the handshake's too
  // The latest ping's time stamp to answer, and whether one is due.
  std::string pong_;
  bool pongDue_ = false;
  bool ackDue_ = false;
  uint64_t received_ = 0;
  uint64_t receivedAcked_ = 0;
  uint32_t window_ = 0;
  uint32_t peerWindow_ = 0;  // 0: the peer asked for none
};

}  // namespace vorlatic::av
