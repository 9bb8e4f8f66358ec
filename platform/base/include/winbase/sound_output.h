#pragma once
// A playback stream on the sound server (PulseAudio, or PipeWire through
// its PulseAudio interface): 16-bit interleaved frames, stereo at 44.1 kHz
// unless asked otherwise. Without a server that answers, Open fails and the
// caller plays nothing.
#include <cstdint>

#include "winbase/export.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace winbase {

class WINBASE_API SoundOutput {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;

  SoundOutput() = default;
  ~SoundOutput() { Close(); }
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Connects to the server (never starting one) and opens the stream;
  // false when no server answers within a second or the format is not one
  // the server takes (rate 1 Hz to 384 kHz, 1 or 2 channels).
  bool Open(const char* name, int rate = kRate, int channels = kChannels);
  bool IsOpen() const { return stream_ != nullptr; }
  // Queues interleaved frames; what the server's buffer cannot take now is
  // dropped. Returns the frames queued.
  int Write(const int16_t* frames, int count);
  // Stops (true) or resumes the sound where it is.
  void Cork(bool cork);
  // Drops what is queued and not yet heard.
  void Flush();
  // Waits until what is queued has been heard.
  void Drain();
  void Close();

 private:
  bool WaitFor(bool (*ready)(SoundOutput*), bool (*failed)(SoundOutput*));

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  int rate_ = kRate;
  int channels_ = kChannels;
};

}  // namespace winbase
