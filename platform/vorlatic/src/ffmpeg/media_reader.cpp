/*
 * Reads a local media file and hands out the picture and sound due at a playback position in
 * milliseconds. FillTo reads packets and decodes them until both are ready, queueing pictures in
 * ahead_ and samples in sound_; PictureAt and TakeSound then take from those queues. Seek empties
 * both and sets skipBeforeMs_, which later decoding uses to discard what precedes the target.
 */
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

bool MediaReader::Open(const std::string& path) {
  input_ = OpenLocalInput(path, nullptr);
  if (!input_) return false;
  int v = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Cover art in a sound file is listed as a video stream; skipping it leaves such a file as sound
  // only.
  if (v >= 0 && !(input_->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    video_ = OpenDecoder(input_->streams[v]);
    if (video_) videoIndex_ = v;
  }
  int a = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a >= 0) {
    audio_ = OpenDecoder(input_->streams[a]);
    if (audio_ && sound_.Init(audio_.get())) audioIndex_ = a;
  }
  return videoIndex_ >= 0 || audioIndex_ >= 0;
}

int64_t MediaReader::DurationMs() const {
  if (!input_ || input_->duration == AV_NOPTS_VALUE || input_->duration < 0) return -1;
  return input_->duration / (AV_TIME_BASE / 1000);
}

int64_t MediaReader::FrameMs(int index, const AVFrame* frame) const {
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return -1;
  const AVStream* st = input_->streams[index];
  // Positions count from the stream's own start: with a 1/90000 time base, start 126000 and
  // timestamp 216000 give 1000 ms.
  int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  return av_rescale_q(ts - start, st->time_base, AVRational{1, 1000});
}

void MediaReader::TakeFrame(int index, AVFrame* frame) {
  int64_t ms = FrameMs(index, frame);
  if (index == videoIndex_) {
    // Decoding resumes at a keyframe before the seek target, so each earlier picture replaces the
    // last. One remains to show if the target falls between two pictures.
    if (ms >= 0 && ms < skipBeforeMs_ && !ahead_.empty()) ahead_.clear();
    FramePtr copy(av_frame_clone(frame));
    if (copy) ahead_.push_back(Picture{std::move(copy), ms < 0 ? 0 : ms});
    return;
  }
  // Drops sound that ends by the target; a frame straddling it is kept whole. For target 5000,
  // 1024 samples at 48000 Hz last 21 ms, so a frame at 4979 goes and one at 4980 stays.
  if (ms >= 0 && ms + frame->nb_samples * 1000LL / std::max(frame->sample_rate, 1) <= skipBeforeMs_)
    return;
  sound_.Put(frame);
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
    // True makes FillTo call again, and that call drains the pictures and sound the decoders still
    // hold.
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
    // Only a queued picture later than the position proves that no newer one is due.
    bool pictureKnown = !HasVideo() || (!ahead_.empty() && ahead_.back().ms > positionMs) ||
                        ahead_.size() >= kMaxAhead;
    bool soundKnown = !HasAudio() || sound_.Buffered() >= samples;
    if ((pictureKnown && soundKnown) || !ReadOne()) return;
  }
}

const AVFrame* MediaReader::PictureAt(int64_t positionMs) {
  // Overdue pictures are passed over; with none due, the previous one stays. The reader owns the
  // returned frame.
  while (!ahead_.empty() && ahead_.front().ms <= positionMs) {
    shown_ = std::move(ahead_.front().frame);
    ahead_.pop_front();
  }
  return shown_.get();
}

int MediaReader::TakeSound(float* const* planes, int samples, float gain) {
  return sound_.Take(planes, samples, gain);
}

bool MediaReader::Ended() const { return drained_ && ahead_.empty() && sound_.Buffered() == 0; }

void MediaReader::Seek(int64_t positionMs) {
  int64_t ts = positionMs * (AV_TIME_BASE / 1000);
  if (input_->start_time != AV_NOPTS_VALUE) ts += input_->start_time;
  av_seek_frame(input_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
  // A drained decoder accepts no packets until flushed.
  if (video_) avcodec_flush_buffers(video_.get());
  if (audio_) avcodec_flush_buffers(audio_.get());
  ahead_.clear();
  sound_.Reset();
  skipBeforeMs_ = positionMs;
  readEnd_ = false;
  drained_ = false;
}

}  // namespace vorlatic::av
