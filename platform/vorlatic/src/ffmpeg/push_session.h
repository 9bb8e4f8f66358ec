#pragma once
// One push: the H.264 and AAC encoders, the FLV muxer over an RTMP connection
// (our own client for plain rtmp:// addresses, FFmpeg's for the others), and
// the writer thread with its bounded queue. The capture side hands in raw
// frames and never waits for the network; the writer connects, writes and
// reports through notices. A queue that grows past its bounds (a link slower
// than the stream) ends the session with a Lost notice: the engine connects
// anew rather than let the delay and the memory grow for the whole broadcast.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "av_util.h"
#include "backend.h"
#include "peer_socket.h"
#include "rtmp_publisher.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace vorlatic::av {

// The highest marks of a machine's push queues, across its sessions.
struct QueueStats {
  std::atomic<int64_t> peakBytes{0};
  std::atomic<int64_t> peakDelayMs{0};
  std::atomic<int> lost{0};          // sessions ended by an overflowing queue
  std::atomic<int64_t> maxBytes{0};  // the byte bound of the latest session
};

// What a quality mode (`_liveMediaControlMode`) asks of the H.264 encoder.
// Smooth and HighQuality are constant quality under a rate cap (x264's CRF
// with VBV); Standard, the default, keeps the average rate at the set rate as
// the push always did (no CRF), so a still picture goes on filling its share
// of the link. A change of CRF or rate reaches a running encoder at its next
// frame (x264 keeps the rate-control method it opened with); the preset,
// which x264 fixes when it opens, applies from the next push on.
//
//   mode          preset     CRF  cap (x the set rate)  VBV buffer
//   Smooth        superfast  28   0.6                   0.5 s
//   Standard      veryfast   -    1.0                   1 s
//   HighQuality   faster     18   1.5                   1 s
//
// Smooth spends less of the link and of the processor, so the picture keeps
// moving on a weak line or machine; a small buffer keeps the rate even.
// HighQuality lets detail cost up to half as much again as the set rate.
struct EncoderQuality {
  const char* preset;
  int crf;  // 0: none (average rate)
  double rateFactor;
  double bufferSeconds;
};
EncoderQuality QualityFor(int controlMode);

struct PushConfig {
  std::string url;
  int width = 1280;
  int height = 720;
  int fps = 15;
  int videoBitrate = 800000;
  int controlMode = LiveMediaControl_Standard;
  int connectTimeoutMs = 10000;
  // A write that makes no progress for this long ends the link.
  int stallTimeoutMs = 10000;
  // Where the queue's highest marks are kept, when given.
  std::shared_ptr<QueueStats> stats;
};

// The audio every push carries: AAC at 44.1 kHz, stereo, 128 kbit/s.
constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int kAudioBitrate = 128000;

class PushSession : public std::enable_shared_from_this<PushSession> {
 public:
  // Queue delay beyond which video frames other than key frames are dropped.
  static constexpr int64_t kMaxQueueDelayMs = 1000;
  // Queue delay beyond which the link counts as lost: sound and key frames,
  // never dropped, have waited this long.
  static constexpr int64_t kLostQueueDelayMs = 5000;
  // The least byte bound of the queue; a higher bit rate raises it to twice
  // what the delay bound holds at the stream's rates.
  static constexpr int64_t kMinQueueBytes = 4 << 20;
  // The socket's send buffer: about half a second of the usual stream.
  static constexpr int kSendBufferBytes = 64 * 1024;
  // Time a stop gives the connection to close in order.
  static constexpr int64_t kCloseGraceMs = 300;
  // How often an idle writer reads what the peer sent (its acknowledgements).
  static constexpr int64_t kServiceMs = 100;
  // Time a stop waits for the writer before leaving it to finish alone.
  static constexpr int64_t kStopWaitMs = 800;

  PushSession(PushConfig config, uint64_t session, NoticeSink* sink);
  ~PushSession();

  // Makes the encoders and starts connecting; false (and nothing started)
  // when an encoder cannot be made.
  bool Start();
  // Ends the push; returns within about a second whatever the network does.
  void Stop();
  bool connected() const { return connected_.load(); }

  // Capture side, one thread. A frame of any size is scaled to the stream's.
  void SendVideo(const AVFrame* frame, int64_t captureMs);
  // The stream's picture size from the next frame on (capture side): it
  // changes on the running stream, with a new sequence header before the
  // new encoder's first key frame.
  void Resize(int width, int height);
  // Planar float samples at 44.1 kHz, one plane per channel.
  void SendAudio(const float* const* planes, int samples);

  // A new quality mode for the running encoder, from any thread; the capture
  // side applies it before its next picture.
  void SetControlMode(int controlMode);

  // Bits per second the receiver took since the last call, and the queue's
  // delay. What the receiver took is what its program acknowledged reading
  // (RTMP's acknowledgements, under our own client once the peer sent
  // one): a hung receiver takes nothing, however much its system's buffers
  // hold. Otherwise it is what its TCP acknowledged; where the system does
  // not tell that, the bytes written less those still in the socket's
  // queue; where the socket is not found, the bytes written.
  void Band(int* bitsPerSecond, int* delayMs);
  // Holds the writer as a stalled network would (tests only).
  void Hold(bool held);

 private:
  struct Queued {
    PacketPtr packet;
    int64_t atMs;
  };
  static int Interrupt(void* self);
  void WriterMain();
  // Opens the connection and the muxer's output on it: our own client for
  // rtmp://, else FFmpeg's; with the connection's socket where it is found.
  // An AVERROR on failure.
  int Open(std::unique_ptr<RtmpPublisher>* publisher, std::optional<PeerSocket>* socket);
  // Tells the engine, unless the session is stopping or lost: then nothing
  // more is told (its engine may be gone).
  void ReportLocked(Notice::Kind kind, int code, std::string text = {});
  void NotePeaksLocked(int64_t now);
  void Queue(PacketPtr packet, int streamIndex, AVRational from);
  void Drain(AVCodecContext* encoder, int streamIndex);
  int64_t QueueDelayLocked(int64_t now) const;
  // The bytes the receiver took so far, by the session's measure.
  int64_t TakenLocked() const;

  PushConfig config_;
  uint64_t session_;
  NoticeSink* sink_;

  CodecPtr video_;
  CodecPtr audio_;
  AVFormatContext* out_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  SwsPtr scaler_;
  FramePtr scaled_;
  FramePtr audioFrame_;
  AVRational videoTb_{1, 1000};  // the muxer's stream time bases, fixed by its header
  AVRational audioTb_{1, 1000};
  // Sets the video encoder's rate control for a mode (capture side).
  void ApplyRateControl(int controlMode);
  std::atomic<int> wantedMode_{-1};  // a mode not yet applied, -1 for none
  int appliedMode_ = LiveMediaControl_Standard;
  int64_t videoT0_ = -1;
  int64_t lastVideoPts_ = -1;
  int64_t audioPts_ = 0;
  bool dropping_ = false;        // video waits for the next key frame
  bool wantKey_ = false;         // the encoder is asked for one once the queue drains
  bool newVideoHeader_ = false;  // the next video packet carries a new sequence header

  std::atomic<bool> connected_{false};
  std::atomic<int64_t> abortAt_{INT64_MAX};
  std::atomic<int64_t> writeSince_{0};
  std::atomic<int64_t> written_{0};
  int64_t maxQueueBytes_ = kMinQueueBytes;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  int64_t queuedBytes_ = 0;
  // The connection's socket, while it is open.
  std::optional<PeerSocket> socket_;
  // Our own client, while it is open (the writer owns it).
  const RtmpPublisher* publisher_ = nullptr;
  int64_t bandAcked_ = -1;  // its acknowledged bytes at the latest report
  enum class Measure { Written, WrittenLessQueued, Acked };
  Measure measure_ = Measure::Written;
  int64_t bandBytes_ = 0;
  int64_t bandAt_ = 0;
  bool lost_ = false;
  bool stopping_ = false;
  bool held_ = false;
  bool writerDone_ = false;
  std::thread writer_;
};

}  // namespace vorlatic::av
