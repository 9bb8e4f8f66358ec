#pragma once
// The sound server's capture sources (PulseAudio, or PipeWire through its
// PulseAudio interface), listed with libpulse. A monitor of an output is not
// a microphone and is left out.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <cstdint>

struct pa_mainloop;
struct pa_context;
struct pa_operation;
struct pa_source_info;

namespace vorlatic::pulse {

struct SourceInfo {
  std::string name;         // what the capture opens
  std::string description;  // what the presenter reads
  uint32_t volume = 0;      // its loudest channel; 0x10000 is full volume
  bool muted = false;
};

// What a source request gathers: the microphones among the sources it
// reports, and whether its last report has come.
struct SourceListing {
  std::vector<SourceInfo> sources;
  bool done = false;
};
// The request's callback (`listing` is a SourceListing).
void GatherMicrophones(pa_context*, const pa_source_info* info, int eol, void* listing);

// Nothing when no sound server answers within a second; empty when it has no
// source.
std::optional<std::vector<SourceInfo>> Sources();

// A short exchange with the sound server on a main loop of its own: it
// connects (never starting a server) and then runs requests one at a time,
// all within one deadline counted from the connection.
class Client {
 public:
  explicit Client(const char* name, int deadlineMs = 1000);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The server answered and is ready for requests.
  bool ready() const { return ready_; }
  pa_context* context() const { return context_; }
  // Runs the loop until `done` holds; false when the server went away or
  // the deadline passed first.
  bool RunUntil(const std::function<bool()>& done);
  // Runs a request made on context() to its end and drops it; false when it
  // was not made, did not end in time, or the server went away.
  bool Finish(pa_operation* op);

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  long long deadline_ = 0;  // steady clock, milliseconds
};

}  // namespace vorlatic::pulse
