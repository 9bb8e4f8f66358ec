#pragma once
// A user-mode sound server of the test's own: the system's PulseAudio,
// started as the current user with its home, runtime and configuration in a
// temporary folder, no daemon, never idling out, no sound card — one null
// output whose sound comes back as the only microphone (null_microphone.pa).
// While it runs, PULSE_SERVER points this process at it; it is stopped by its
// own pid. A tone or a hiss played into the output (pacat) is what the
// microphone hears, so a test can look for it in what the engine pushed.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // PulseAudio and its client tools are installed.
  static bool Installed();
  // Starts the server and returns once it answers with every module loaded
  // (false when it did not come up: its own messages are in log()); then
  // sets PULSE_SERVER for this process.
  bool Start();
  // Ends the players, then the server, and gives PULSE_SERVER back its old value.
  void Stop();
  bool running() const { return pid_ > 0; }
  // Holds the server's process where it is (it takes connections and answers
  // none, as a server too busy to answer does) and lets it go on again.
  void Freeze();
  void Thaw();
  // "unix:<socket>", as PULSE_SERVER takes it.
  std::string address() const;
  std::string log() const;

  // Plays mono 44.1 kHz sound into the output in the background, at its own
  // pace; the player ends by itself at the end or with Stop.
  bool PlayTone(double frequency, double seconds, double amplitude = 0.5);
  // White noise, each sample even in [-amplitude, amplitude].
  bool PlayNoise(double seconds, double amplitude);

  // The loudness (RMS, 0 to 32767) of `seconds` of what the output plays,
  // recorded from its monitor as mono 44.1 kHz; `whileRecording` is called
  // every 20 ms meanwhile (a test moves its clock there). -1: no recording.
  double OutputLoudness(double seconds, const std::function<void()>& whileRecording = {}) const;

  // The description the microphone is listed under.
  static constexpr const char* kMicrophoneName = "Talvenor null microphone";

 private:
  bool Play(const std::vector<int16_t>& samples);

  pid_t pid_ = -1;
  std::vector<pid_t> players_;
  std::string dir_;
  bool hadServer_ = false;
  std::string oldServer_;
  int sounds_ = 0;
};

}  // namespace testsupport
