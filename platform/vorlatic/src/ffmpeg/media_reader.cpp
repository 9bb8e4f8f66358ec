#include "media_reader.h"

#include <algorithm>
#include <cstring>

#include "push_session.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vorlatic::av {
namespace {
// Packets read per fill at most: a file of empty or useless packets cannot
// hold the pump.
constexpr int kMaxPacketsPerFill = 256;
// Pictures decoded ahead at most.
constexpr size_t kMaxAhead = 8;
}  // namespace

MediaReader::~MediaReader() {
  if (fifo_) av_audio_fifo_free(fifo_);
}

bool MediaReader::Open(const std::string& path) {
  input_ = OpenLocalInput(path, nullptr);
  if (!input_) return false;
  int v = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0 && !(input_->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    video_ = OpenDecoder(input_->streams[v]);
    if (video_) videoIndex_ = v;
  }
  int a = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0) {
    audio_ = OpenDecoder(input_->streams[a]);
    if (audio_) {
      AVChannelLayout stereo;
      av_channel_layout_default(&stereo, kAudioChannels);
      SwrContext* swr = nullptr;
      if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kAudioRate, &audio_->ch_layout,
                              audio_->sample_fmt, audio_->sample_rate, 0, nullptr) >= 0 &&
          swr_init(swr) >= 0) {
        resampler_.reset(swr);
        audioIndex_ = a;
      } else {
        swr_free(&swr);
      }
    }
  }
  if (videoIndex_ < 0 && audioIndex_ < 0) return false;
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, kAudioRate);
  return fifo_ != nullptr;
}

int64_t MediaReader::DurationMs() const {
  if (!input_ || input_->duration == AV_NOPTS_VALUE || input_->duration < 0) return -1;
  return input_->duration / (AV_TIME_BASE / 1000);
}

int64_t MediaReader::FrameMs(int index, const AVFrame* frame) const {
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return -1;
  const AVStream* st = input_->streams[index];
  int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  return av_rescale_q(ts - start, st->time_base, AVRational{1, 1000});
}

void MediaReader::TakeFrame(int index, AVFrame* frame) {
  int64_t ms = FrameMs(index, frame);
  if (index == videoIndex_) {
    if (ms >= 0 && ms < skipBeforeMs_ && !ahead_.empty()) ahead_.clear();
    FramePtr copy(av_frame_clone(frame));
    if (copy) ahead_.push_back(Picture{std::move(copy), ms < 0 ? 0 : ms});
    return;
  }
  if (ms >= 0 && ms + frame->nb_samples * 1000LL / std::max(frame->sample_rate, 1) <= skipBeforeMs_)
    return;
  int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (room <= 0) return;
  std::vector<float> left(room), right(room);
  uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()),
                     reinterpret_cast<uint8_t*>(right.data())};
  int n = swr_convert(resampler_.get(), out, room,
                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (n > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), n);
}

void MediaReader::Decode(AVCodecContext* decoder, int index, const AVPacket* packet) {
  if (avcodec_send_packet(decoder, packet) < 0 && packet) return;
  FramePtr frame(av_frame_alloc());
  while (frame && avcodec_receive_frame(decoder, frame.get()) >= 0) {
    TakeFrame(index, frame.get());
    av_frame_unref(frame.get());
  }
}

bool MediaReader::ReadOne() {
  if (readEnd_) {
    if (!drained_) {
      if (video_) Decode(video_.get(), videoIndex_, nullptr);
      if (audio_) Decode(audio_.get(), audioIndex_, nullptr);
      drained_ = true;
    }
    return false;
  }
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  if (av_read_frame(input_.get(), packet.get()) < 0) {
    readEnd_ = true;
    return true;
  }
  if (packet->stream_index == videoIndex_)
    Decode(video_.get(), videoIndex_, packet.get());
  else if (packet->stream_index == audioIndex_)
    Decode(audio_.get(), audioIndex_, packet.get());
  return true;
}

void MediaReader::FillTo(int64_t positionMs, int samples) {
  for (int i = 0; i < kMaxPacketsPerFill; ++i) {
    bool pictureKnown = !HasVideo() || (!ahead_.empty() && ahead_.back().ms > positionMs) ||
                        ahead_.size() >= kMaxAhead;
    bool soundKnown = !HasAudio() || av_audio_fifo_size(fifo_) >= samples;
    if ((pictureKnown && soundKnown) || !ReadOne()) return;
  }
}

const AVFrame* MediaReader::PictureAt(int64_t positionMs) {
  while (!ahead_.empty() && ahead_.front().ms <= positionMs) {
    shown_ = std::move(ahead_.front().frame);
    ahead_.pop_front();
  }
  return shown_.get();
}

int MediaReader::TakeSound(float* const* planes, int samples) {
  int n = std::min(samples, av_audio_fifo_size(fifo_));
  if (n > 0) av_audio_fifo_read(fifo_, reinterpret_cast<void**>(const_cast<float**>(planes)), n);
  for (int c = 0; c < kAudioChannels; ++c)
    std::fill(planes[c] + std::max(n, 0), planes[c] + samples, 0.0f);
  return std::max(n, 0);
}

bool MediaReader::Ended() const {
  return drained_ && ahead_.empty() && av_audio_fifo_size(fifo_) == 0;
}

void MediaReader::Seek(int64_t positionMs) {
  int64_t ts = positionMs * (AV_TIME_BASE / 1000);
  if (input_->start_time != AV_NOPTS_VALUE) ts += input_->start_time;
  av_seek_frame(input_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
  if (video_) avcodec_flush_buffers(video_.get());
  if (audio_) avcodec_flush_buffers(audio_.get());
  ahead_.clear();
  av_audio_fifo_reset(fifo_);
  skipBeforeMs_ = positionMs;
  readEnd_ = false;
  drained_ = false;
}

}  // namespace vorlatic::av
