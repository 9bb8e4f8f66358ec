#pragma once
// A live capture device read through libavdevice (X11 screen, V4L2 camera,
// PulseAudio source) on a thread of its own: the latest picture is kept for
// the pump to take, sound is buffered, and a stop interrupts a blocked read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "av_util.h"
#include "sound.h"

namespace vorlatic::av {

class DeviceCapture {
 public:
  ~DeviceCapture();
  // Opens the device; false when it does not open or has no stream we decode.
  // `options` is consumed.
  bool Open(const char* format, const std::string& url, AVDictionary** options);
  void Start();
  void Stop();

  // The latest picture, or null when none came yet.
  FramePtr Picture();
  // Sound as the push takes it; the rest of the planes is silence.
  int TakeSound(float* const* planes, int samples, float gain = 1.0f);
  // Steady-clock milliseconds of the last data read; the opening time before any.
  int64_t LastDataMs() const { return lastData_.load(); }

 private:
  static int Interrupt(void* self);
  void ReadMain();

  InputPtr input_;
  CodecPtr decoder_;
  int stream_ = -1;
  bool sound_ = false;

  std::mutex mu_;
  FramePtr picture_;
  SoundConverter converter_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> lastData_{0};
  std::thread reader_;
};

int64_t SteadyMs();

}  // namespace vorlatic::av
