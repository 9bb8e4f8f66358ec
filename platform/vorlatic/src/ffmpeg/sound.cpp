#include "sound.h"

#include <algorithm>
#include <vector>

#include "push_session.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vorlatic::av {

SoundConverter::~SoundConverter() {
  if (fifo_) av_audio_fifo_free(fifo_);
}

bool SoundConverter::Init(const AVCodecContext* decoder) {
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, kAudioChannels);
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kAudioRate,
                          const_cast<AVChannelLayout*>(&decoder->ch_layout), decoder->sample_fmt,
                          decoder->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  resampler_.reset(swr);
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, kAudioRate);
  return fifo_ != nullptr;
}

void SoundConverter::Put(const AVFrame* frame) {
  int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (room <= 0) return;
  std::vector<float> left(room), right(room);
  uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()),
                     reinterpret_cast<uint8_t*>(right.data())};
  int n = swr_convert(resampler_.get(), out, room,
                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // A reader that falls behind by more than ten seconds loses the oldest sound.
  if (n > 0 && av_audio_fifo_size(fifo_) + n > 10 * kAudioRate)
    av_audio_fifo_drain(fifo_, av_audio_fifo_size(fifo_) + n - 10 * kAudioRate);
  if (n > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), n);
}

int SoundConverter::Buffered() const { return fifo_ ? av_audio_fifo_size(fifo_) : 0; }

int SoundConverter::Take(float* const* planes, int samples, float gain) {
  int n = fifo_ ? std::min(samples, av_audio_fifo_size(fifo_)) : 0;
  if (n > 0) av_audio_fifo_read(fifo_, reinterpret_cast<void**>(const_cast<float**>(planes)), n);
  n = std::max(n, 0);
  for (int c = 0; c < kAudioChannels; ++c) {
    if (gain != 1.0f)
      std::transform(planes[c], planes[c] + n, planes[c], [&](float s) { return s * gain; });
    std::fill(planes[c] + n, planes[c] + samples, 0.0f);
  }
  return n;
}

void SoundConverter::Reset() {
  if (fifo_) av_audio_fifo_reset(fifo_);
}

}  // namespace vorlatic::av
