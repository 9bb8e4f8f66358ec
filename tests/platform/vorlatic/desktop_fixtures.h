#pragma once
// A desktop for the capture tests, made of real servers started as child
// processes and stopped by their own pid: a virtual X screen (Xvfb) and a
// user-mode sound server (PulseAudio) whose null output's sound comes back
// as a microphone.
#include <sys/types.h>

#include <string>

namespace vorlatic_test {

class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  static bool Available();
  // A free display of the given size, 24 bits deep; false when it did not come up.
  bool Start(int width, int height);
  void Stop();
  // ":<n>"
  const std::string& display() const { return display_; }
  // Fills the whole screen with one colour (0xRRGGBB).
  bool Paint(unsigned rgb);
  // Shows a named top-level window of one colour until Stop; its X id, 0 on failure.
  unsigned long ShowWindow(const std::string& name, int x, int y, int w, int h, unsigned rgb);

 private:
  pid_t pid_ = -1;
  void* client_ = nullptr;  // our connection, which keeps the windows up
  std::string display_;
};

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  static bool Available();
  // Starts the server with an output "talvenor_out" and a microphone
  // "talvenor_mic" that hears what is played there.
  bool Start();
  void Stop();
  // "unix:<socket>", for PULSE_SERVER.
  std::string address() const { return "unix:" + dir_ + "/native"; }
  // Plays a tone of the frequency into the output for `seconds`, in the
  // background (the ffmpeg tool); returns its pid.
  pid_t PlayTone(int hertz, int seconds);

  static constexpr const char* kMicrophoneName = "Talvenor test microphone";

 private:
  pid_t pid_ = -1;
  std::string dir_;
};

// The environment variable set for the life of the object, then restored.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace vorlatic_test
