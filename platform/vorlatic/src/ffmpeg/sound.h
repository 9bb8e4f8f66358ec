#pragma once
// Decoded sound of any format, resampled to what the push carries (planar
// float, 44.1 kHz, stereo) and buffered until the pump takes it.
#include "av_util.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/audio_fifo.h>
}

namespace vorlatic::av {

// The sound a live device may have waiting beyond what one take needs: its
// clock runs apart from ours, and a backlog that grew with it would become
// sound behind the picture; the oldest is dropped instead.
constexpr int kLiveBacklogMs = 200;

class SoundConverter {
 public:
  SoundConverter() = default;
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  // For the decoder's output; false when its format cannot be converted.
  // `backlogMs`: what may stay buffered after a take (0: up to ten seconds,
  // for a reader that fills ahead).
  bool Init(const AVCodecContext* decoder, int backlogMs = 0);
  void Put(const AVFrame* frame);
  int Buffered() const;
  // Up to `samples` per channel into `planes`, the rest silence, each sample
  // scaled by `gain`. Returns how many came from the buffer.
  int Take(float* const* planes, int samples, float gain = 1.0f);
  // Forgets what is buffered (a seek).
  void Reset();

 private:
  SwrPtr resampler_;
  AVAudioFifo* fifo_ = nullptr;
  int backlog_ = 0;  // samples; 0: no bound but the ten seconds
};

// FFmpeg's noise reduction (afftdn) over sound as the push takes it: what
// stays below -40 dB, a room's hiss, is lowered by 24 dB. The
// filter works in blocks: its first output comes some tens of milliseconds
// late, and that much silence leads the sound while it is on.
class NoiseFilter {
 public:
  NoiseFilter() = default;
  ~NoiseFilter();
  NoiseFilter(const NoiseFilter&) = delete;
  NoiseFilter& operator=(const NoiseFilter&) = delete;

  bool Init();
  // Filters `samples` per channel in place.
  void Process(float* const* planes, int samples);

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVAudioFifo* out_ = nullptr;
  FramePtr in_;
  int64_t pts_ = 0;
  bool primed_ = false;
};

}  // namespace vorlatic::av
