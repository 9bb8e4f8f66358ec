#include "push_session.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace vorlatic::av {
namespace {
// The rate cap and its buffer of a mode at the set rate.
void SetRateLimits(AVCodecContext* v, int bitrate, const EncoderQuality& quality) {
  const int64_t cap = static_cast<int64_t>(std::max(bitrate, 0) * quality.rateFactor);
  v->bit_rate = cap;
  v->rc_max_rate = cap;
  v->rc_buffer_size = static_cast<int>(cap * quality.bufferSeconds);
}

// The H.264 encoder of a push at a picture size: the mode's preset and rate,
// a key frame every two seconds, no B-frames, and its sequence header apart
// from the pictures (the muxer sends it as a tag of its own).
CodecPtr OpenVideoEncoder(const PushConfig& config, int width, int height, int controlMode) {
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) return nullptr;
  CodecPtr video(avcodec_alloc_context3(h264));
  if (!video) return nullptr;
  int fps = config.fps > 0 ? config.fps : 15;
  AVCodecContext* v = video.get();
  v->width = width & ~1;
  v->height = height & ~1;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->time_base = AVRational{1, fps};
  v->framerate = AVRational{fps, 1};
  const EncoderQuality quality = QualityFor(controlMode);
  SetRateLimits(v, config.videoBitrate, quality);
  v->gop_size = 2 * fps;  // a key frame every two seconds
  v->max_b_frames = 0;
  v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* vopts = nullptr;
  av_dict_set(&vopts, "preset", quality.preset, 0);
  if (quality.crf > 0) av_dict_set_int(&vopts, "crf", quality.crf, 0);
  av_dict_set(&vopts, "tune", "zerolatency", 0);
  av_dict_set(&vopts, "forced-idr", "1", 0);
  int rc = avcodec_open2(v, h264, &vopts);
  av_dict_free(&vopts);
  if (rc < 0) return nullptr;
  return video;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The interrupt ends a wait for a stop (nothing is told then), for the
// queue's loss (told as such) or for a deadline: what is told is a time-out.
int Told(int rc) { return rc == AVERROR_EXIT ? AVERROR(ETIMEDOUT) : rc; }

// The log's words for a failure: our own client's reason where it has one.
std::string Why(int rc, const RtmpPublisher* publisher) {
  if (publisher && !publisher->failure().empty()) return publisher->failure();
  if (rc == AVERROR(ETIMEDOUT)) return "timed out";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}
}  // namespace

EncoderQuality QualityFor(int controlMode) {
  switch (controlMode) {
    case LiveMediaControl_Smooth:
      return {"superfast", 28, 0.6, 0.5};
    case LiveMediaControl_HighQuality:
      return {"faster", 18, 1.5, 1.0};
    default:
      return {"veryfast", 0, 1.0, 1.0};
  }
}

PushSession::PushSession(PushConfig config, uint64_t session, NoticeSink* sink)
    : config_(std::move(config)), session_(session), sink_(sink) {
  int64_t rates = static_cast<int64_t>(std::max(config_.videoBitrate, 0)) + kAudioBitrate;
  maxQueueBytes_ = std::max<int64_t>(kMinQueueBytes, rates / 8 * kLostQueueDelayMs / 1000 * 2);
  if (config_.stats) config_.stats->maxBytes = maxQueueBytes_;
}

PushSession::~PushSession() {
  if (writer_.joinable()) Stop();
  if (fifo_) av_audio_fifo_free(fifo_);
}

bool PushSession::Start() {
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return false;
  video_ = OpenVideoEncoder(config_, config_.width, config_.height, config_.controlMode);
  audio_.reset(avcodec_alloc_context3(aac));
  if (!video_ || !audio_) return false;
  AVCodecContext* v = video_.get();
  appliedMode_ = config_.controlMode;

  AVCodecContext* a = audio_.get();
  a->sample_rate = kAudioRate;
  av_channel_layout_default(&a->ch_layout, kAudioChannels);
  a->sample_fmt = AV_SAMPLE_FMT_FLTP;
  a->bit_rate = kAudioBitrate;
  a->time_base = AVRational{1, kAudioRate};
  a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(a, aac, nullptr) < 0) return false;
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, a->frame_size * 4);
  audioFrame_.reset(av_frame_alloc());
  if (!fifo_ || !audioFrame_) return false;
  audioFrame_->format = AV_SAMPLE_FMT_FLTP;
  audioFrame_->nb_samples = a->frame_size;
  audioFrame_->sample_rate = kAudioRate;
  av_channel_layout_copy(&audioFrame_->ch_layout, &a->ch_layout);
  if (av_frame_get_buffer(audioFrame_.get(), 0) < 0) return false;

  if (avformat_alloc_output_context2(&out_, nullptr, "flv", nullptr) < 0 || !out_) return false;
  for (AVCodecContext* enc : {v, a}) {
    AVStream* st = avformat_new_stream(out_, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc) < 0) {
      avformat_free_context(out_);
      out_ = nullptr;
      return false;
    }
    st->time_base = enc->time_base;
  }
  out_->interrupt_callback.callback = &PushSession::Interrupt;
  out_->interrupt_callback.opaque = this;
  abortAt_ = NowMs() + config_.connectTimeoutMs;
  auto self = shared_from_this();
  writer_ = std::thread([self] { self->WriterMain(); });
  return true;
}

int PushSession::Interrupt(void* opaque) {
  auto* self = static_cast<PushSession*>(opaque);
  int64_t now = NowMs();
  if (now >= self->abortAt_.load()) return 1;
  int64_t since = self->writeSince_.load();
  return since != 0 && now - since > self->config_.stallTimeoutMs ? 1 : 0;
}

void PushSession::ReportLocked(Notice::Kind kind, int code, std::string text) {
  if (!sink_ || stopping_ || lost_) return;
  Notice n;
  n.kind = kind;
  n.session = session_;
  n.code = code;
  n.text = std::move(text);
  sink_->Notify(std::move(n));
}

int PushSession::Open(std::unique_ptr<RtmpPublisher>* publisher,
                      std::optional<PeerSocket>* socket) {
  // What the system holds for the link stays small: beyond it the stream
  // waits in the queue, where its delay is seen and bounded.
  if (std::optional<rtmp::RtmpTarget> target = rtmp::TargetOfUrl(config_.url)) {
    *publisher = std::make_unique<RtmpPublisher>(std::move(*target), &out_->interrupt_callback);
    const int64_t rates = static_cast<int64_t>(std::max(config_.videoBitrate, 0)) + kAudioBitrate;
    int rc = (*publisher)->Connect(kSendBufferBytes, RtmpPublisher::WindowFor(rates));
    if (rc < 0) return rc;
    out_->pb = (*publisher)->Output();
    if (!out_->pb) return AVERROR(ENOMEM);
    out_->flags |= AVFMT_FLAG_CUSTOM_IO;
    *socket = PeerSocket::Of((*publisher)->fd());
    return 0;
  }
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "send_buffer_size", kSendBufferBytes, 0);
  // The connection's socket is the one opened meanwhile towards the URL's peer.
  const std::optional<UrlPeer> peer = PeerOfUrl(config_.url);
  const OpenFiles before = peer ? OpenFiles::Now() : OpenFiles();
  int rc = avio_open2(&out_->pb, config_.url.c_str(), AVIO_FLAG_WRITE, &out_->interrupt_callback,
                      &options);
  av_dict_free(&options);
  if (rc >= 0 && peer) *socket = PeerSocket::Find(before, *peer);
  return rc;
}

void PushSession::WriterMain() {
  std::unique_ptr<RtmpPublisher> publisher;
  std::optional<PeerSocket> socket;
  int rc = Open(&publisher, &socket);
  bool orderly = false;
  if (rc >= 0) rc = avformat_write_header(out_, nullptr);
  if (rc >= 0) {
    avio_flush(out_->pb);
    if (out_->pb->error < 0) rc = out_->pb->error;
  }
  if (rc < 0) {
    rc = Told(rc);
    std::lock_guard<std::mutex> lk(mu_);
    ReportLocked(Notice::Kind::Log, 0,
                 "vorlatic: push connect failed: " + Why(rc, publisher.get()));
    ReportLocked(Notice::Kind::ConnectFailed, rc);
  } else {
    videoTb_ = out_->streams[0]->time_base;
    audioTb_ = out_->streams[1]->time_base;
    {
      // A session stopped while it connected keeps the stop's deadline and
      // tells nothing: it only closes.
      std::lock_guard<std::mutex> lk(mu_);
      if (!stopping_) {
        abortAt_ = INT64_MAX;
        socket_ = socket;
        publisher_ = publisher.get();
        measure_ = !socket_                ? Measure::Written
                   : socket_->Acked() >= 0 ? Measure::Acked
                                           : Measure::WrittenLessQueued;
        bandBytes_ = TakenLocked();
        bandAcked_ = -1;
        bandAt_ = NowMs();
        connected_ = true;
        ReportLocked(Notice::Kind::Connected, 0);
      }
    }
    // A peer that acknowledges what its program reads and then stops doing
    // so while the stream goes on has hung (its system's buffers may take
    // the stream for minutes): past the stall time the link counts as lost,
    // as a write that makes no progress does, and the engine connects anew.
    int64_t ackSeen = -1, ackSeenAt = NowMs(), writtenAtAck = 0;
    for (;;) {
      Queued item;
      {
        std::unique_lock<std::mutex> lk(mu_);
        auto ready = [&] { return stopping_ || lost_ || (!held_ && !queue_.empty()); };
        // Our own client reads the peer now and then while there is nothing
        // to write, for its acknowledgements.
        if (publisher)
          cv_.wait_for(lk, std::chrono::milliseconds(kServiceMs), ready);
        else
          cv_.wait(lk, ready);
        if (stopping_ || lost_) {
          orderly = !lost_;
          break;
        }
        if (!held_ && !queue_.empty()) {
          item = std::move(queue_.front());
          queue_.pop_front();
          queuedBytes_ -= item.packet->size;
        }
      }
      if (publisher) {
        writeSince_ = NowMs();  // reading the peer is bounded as a write is
        rc = publisher->Service();
        writeSince_ = 0;
      }
      if (rc >= 0 && publisher && publisher->Acked() >= 0) {
        const int64_t now = NowMs();
        if (publisher->Acked() > ackSeen) {
          ackSeen = publisher->Acked();
          ackSeenAt = now;
          writtenAtAck = written_.load();
        } else if (now - ackSeenAt > config_.stallTimeoutMs &&
                   written_.load() - writtenAtAck > 2 * int64_t(publisher->window())) {
          rc = AVERROR(ETIMEDOUT);
        }
      }
      if (rc >= 0 && item.packet) {
        const int size = item.packet->size;  // the write takes the packet
        writeSince_ = NowMs();
        rc = av_interleaved_write_frame(out_, item.packet.get());
        if (rc >= 0) {
          avio_flush(out_->pb);
          if (out_->pb->error < 0) rc = out_->pb->error;
        }
        writeSince_ = 0;
        if (rc >= 0) written_ += size;
      }
      if (rc < 0) {
        rc = Told(rc);
        std::lock_guard<std::mutex> lk(mu_);
        ReportLocked(Notice::Kind::Log, 0,
                     "vorlatic: push link failed: " + Why(rc, publisher.get()));
        ReportLocked(Notice::Kind::Closed, rc);
        break;
      }
    }
    connected_ = false;
    // An orderly end within the stop's grace time.
    if (orderly) av_write_trailer(out_);
  }
  {
    // Its descriptor may name anything once closed.
    std::lock_guard<std::mutex> lk(mu_);
    socket_.reset();
    publisher_ = nullptr;
  }
  if (publisher) {
    publisher->Close(orderly);
    out_->pb = nullptr;  // the client's own, freed with it
  } else if (out_->pb) {
    avio_closep(&out_->pb);
  }
  avformat_free_context(out_);
  out_ = nullptr;
  publisher.reset();
  {
    std::lock_guard<std::mutex> lk(mu_);
    writerDone_ = true;
    queue_.clear();
    queuedBytes_ = 0;
  }
  cv_.notify_all();
}

void PushSession::Stop() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopping_ = true;
  }
  int64_t grace = NowMs() + kCloseGraceMs;
  if (abortAt_.load() > grace) abortAt_ = grace;
  cv_.notify_all();
  bool done;
  {
    std::unique_lock<std::mutex> lk(mu_);
    done = cv_.wait_for(lk, std::chrono::milliseconds(kStopWaitMs), [&] { return writerDone_; });
  }
  // A writer stuck where no interrupt reaches (a name lookup) finishes alone;
  // it holds its own reference to the session and reports nothing more.
  if (done)
    writer_.join();
  else
    writer_.detach();
}

int64_t PushSession::QueueDelayLocked(int64_t now) const {
  return queue_.empty() ? 0 : now - queue_.front().atMs;
}

void PushSession::Queue(PacketPtr packet, int streamIndex, AVRational from) {
  packet->stream_index = streamIndex;
  av_packet_rescale_ts(packet.get(), from, streamIndex == 0 ? videoTb_ : audioTb_);
  int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (stopping_ || writerDone_ || lost_) return;
    if (streamIndex == 0) {
      bool key = packet->flags & AV_PKT_FLAG_KEY;
      // A stalled network loses video, never sound and never a key frame;
      // after a lost frame the picture waits for the next key frame.
      if (key) {
        dropping_ = false;
      } else if (dropping_ || QueueDelayLocked(now) > kMaxQueueDelayMs) {
        dropping_ = true;
        wantKey_ = true;
        return;
      }
    }
    // Past either bound the link cannot carry the stream: the session ends
    // and the engine connects anew.
    if (QueueDelayLocked(now) > kLostQueueDelayMs || queuedBytes_ + packet->size > maxQueueBytes_) {
      ReportLocked(Notice::Kind::Lost, AVERROR(ENOBUFS));
      lost_ = true;
      queue_.clear();
      queuedBytes_ = 0;
      abortAt_ = now;  // a write under way gives up
      if (config_.stats) ++config_.stats->lost;
    } else {
      queuedBytes_ += packet->size;
      queue_.push_back(Queued{std::move(packet), now});
      NotePeaksLocked(now);
    }
  }
  cv_.notify_all();
}

void PushSession::NotePeaksLocked(int64_t now) {
  if (!config_.stats) return;
  auto raise = [](std::atomic<int64_t>& peak, int64_t value) {
    int64_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
  };
  raise(config_.stats->peakBytes, queuedBytes_);
  raise(config_.stats->peakDelayMs, QueueDelayLocked(now));
}

void PushSession::Drain(AVCodecContext* encoder, int streamIndex) {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet || avcodec_receive_packet(encoder, packet.get()) < 0) return;
    if (streamIndex == 0 && newVideoHeader_) {
      // A resized encoder's first picture (a key frame) carries its sequence
      // header: the muxer sends it just before, and players take the new
      // size from there on.
      newVideoHeader_ = false;
      uint8_t* side =
          av_packet_new_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, encoder->extradata_size);
      if (side) std::memcpy(side, encoder->extradata, encoder->extradata_size);
    }
    Queue(std::move(packet), streamIndex, encoder->time_base);
  }
}

void PushSession::Resize(int width, int height) {
  width &= ~1;
  height &= ~1;
  AVCodecContext* old = video_.get();
  if (!old || width <= 0 || height <= 0 || (width == old->width && height == old->height)) return;
  // A new encoder at the new size on the same stream; the pictures go on
  // at the old size when none can be made.
  CodecPtr resized = OpenVideoEncoder(config_, width, height, appliedMode_);
  if (!resized || resized->extradata_size <= 0) return;
  // What the old one still holds goes out first.
  if (avcodec_send_frame(old, nullptr) >= 0) Drain(old, 0);
  video_ = std::move(resized);
  scaled_.reset();
  newVideoHeader_ = true;
}

void PushSession::SendVideo(const AVFrame* frame, int64_t captureMs) {
  if (!connected_ || !frame) return;
  AVCodecContext* v = video_.get();
  if (videoT0_ < 0) videoT0_ = captureMs;
  int64_t pts = av_rescale(captureMs - videoT0_, v->time_base.den, 1000LL * v->time_base.num);
  if (pts <= lastVideoPts_) return;  // two frames within one frame time: keep the first
  const AVFrame* src = frame;
  if (frame->width != v->width || frame->height != v->height || frame->format != v->pix_fmt) {
    if (!scaled_) scaled_ = NewVideoFrame(v->width, v->height);
    scaler_.reset(sws_getCachedContext(
        scaler_.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        v->width, v->height, v->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaled_ || !scaler_ || av_frame_make_writable(scaled_.get()) < 0) return;
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled_->data,
              scaled_->linesize);
    src = scaled_.get();
  }
  const int mode = wantedMode_.exchange(-1);
  if (mode >= 0 && mode != appliedMode_) ApplyRateControl(mode);
  FramePtr f(av_frame_clone(src));
  if (!f) return;
  f->pts = pts;
  f->pict_type = AV_PICTURE_TYPE_NONE;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (wantKey_ && QueueDelayLocked(NowMs()) <= kMaxQueueDelayMs / 2) {
      wantKey_ = false;
      f->pict_type = AV_PICTURE_TYPE_I;
    }
  }
  lastVideoPts_ = pts;
  if (avcodec_send_frame(v, f.get()) < 0) return;
  Drain(v, 0);
}

void PushSession::SendAudio(const float* const* planes, int samples) {
  if (!connected_ || samples <= 0) return;
  void* data[kAudioChannels];
  for (int c = 0; c < kAudioChannels; ++c) data[c] = const_cast<float*>(planes[c]);
  if (av_audio_fifo_write(fifo_, data, samples) < samples) return;
  AVCodecContext* a = audio_.get();
  while (av_audio_fifo_size(fifo_) >= a->frame_size) {
    if (av_frame_make_writable(audioFrame_.get()) < 0) return;
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(audioFrame_->data), a->frame_size);
    audioFrame_->pts = audioPts_;
    audioPts_ += a->frame_size;
    if (avcodec_send_frame(a, audioFrame_.get()) < 0) return;
    Drain(a, 1);
  }
}

void PushSession::SetControlMode(int controlMode) { wantedMode_ = controlMode; }

void PushSession::ApplyRateControl(int controlMode) {
  // x264 takes a changed CRF and rate cap at its next frame; the preset
  // stays as the encoder was opened.
  AVCodecContext* v = video_.get();
  const EncoderQuality quality = QualityFor(controlMode);
  SetRateLimits(v, config_.videoBitrate, quality);
  if (quality.crf > 0) av_opt_set_double(v->priv_data, "crf", quality.crf, 0);
  appliedMode_ = controlMode;
}

void PushSession::Hold(bool held) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    held_ = held;
  }
  cv_.notify_all();
}

int64_t PushSession::TakenLocked() const {
  if (measure_ == Measure::Written) return written_.load();
  // A closed connection takes nothing more.
  if (!socket_ || !socket_->Same()) return bandBytes_;
  if (measure_ == Measure::Acked) {
    const int64_t acked = socket_->Acked();
    return acked >= 0 ? acked : bandBytes_;
  }
  const int64_t queued = socket_->Unacked();
  return queued >= 0 ? std::max(bandBytes_, written_.load() - queued) : bandBytes_;
}

void PushSession::Band(int* bitsPerSecond, int* delayMs) {
  int64_t now = NowMs();
  std::lock_guard<std::mutex> lk(mu_);
  int64_t bytes = TakenLocked();
  // The peer's program's count once it has acknowledged twice (a span of
  // its own), else its system's.
  const int64_t acked = publisher_ ? publisher_->Acked() : -1;
  const int64_t taken =
      std::max<int64_t>(0, acked >= 0 && bandAcked_ >= 0 ? acked - bandAcked_ : bytes - bandBytes_);
  int64_t span = now - bandAt_;
  // In a double: no count of bytes overflows it, and the rate told fits.
  const double bits = span > 0 ? static_cast<double>(taken) * 8 * 1000 / span : 0;
  *bitsPerSecond = static_cast<int>(std::min<double>(bits, INT_MAX));
  bandBytes_ = bytes;
  bandAcked_ = acked;
  bandAt_ = now;
  *delayMs = static_cast<int>(QueueDelayLocked(now));
}

}  // namespace vorlatic::av
