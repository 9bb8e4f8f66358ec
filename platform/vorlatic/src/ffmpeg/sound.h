#pragma once
// Decoded sound of any format, resampled to what the push carries (planar
// float, 44.1 kHz, stereo) and buffered until the pump takes it.
#include "av_util.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace vorlatic::av {

class SoundConverter {
 public:
  SoundConverter() = default;
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  // For the decoder's output; false when its format cannot be converted.
  bool Init(const AVCodecContext* decoder);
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
};

}  // namespace vorlatic::av
