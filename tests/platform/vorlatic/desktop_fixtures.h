#pragma once
// A desktop for the capture tests: drawing on a virtual X screen, and a
// user-mode sound server (PulseAudio, a child process stopped by its own pid)
// whose null output's sound comes back as a microphone.
#include <sys/types.h>

#include <string>

namespace vorlatic_test {

// A client of an X server that draws on it: while it is connected the server
// keeps what it drew.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  // Fills the whole screen with one colour (0xRRGGBB).
  bool Paint(unsigned rgb);
  // Shows a named top-level window of one colour; its X id, 0 on failure.
  unsigned long ShowWindow(const std::string& name, int x, int y, int w, int h, unsigned rgb);

 private:
  void* display_ = nullptr;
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
  // Plays a lavfi source ("sine=frequency=440", "anoisesrc") into the output
  // for `seconds`, in the background (the ffmpeg tool); returns its pid.
  pid_t Play(const std::string& source, int seconds);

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
