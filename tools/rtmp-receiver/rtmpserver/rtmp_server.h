#pragma once
// A real RTMP receiver on loopback: the system's nginx with its RTMP module,
// started as a child process with a configuration of its own in a temporary
// folder (one free 127.0.0.1 port, one application that records every
// published stream to "<stream>.flv"), run as the current user and stopped by
// its own pid. Nothing in it depends on the test framework: the program
// talvenor-rtmp-receiver starts the same receiver.
#include <sys/types.h>

#include <string>

namespace testsupport {

struct RtmpServerOptions {
  // The one application name the receiver accepts.
  std::string application = "live";
  // 0: a free port.
  int port = 0;
  // Off for a receiver that only relays to players: a long broadcast would
  // otherwise fill the temporary folder.
  bool record = true;
};

class RtmpServer {
 public:
  explicit RtmpServer(std::string application = "live");
  explicit RtmpServer(RtmpServerOptions options);
  ~RtmpServer();
  RtmpServer(const RtmpServer&) = delete;
  RtmpServer& operator=(const RtmpServer&) = delete;

  // Starts the receiver (on the same port after a Stop or Kill); false when it
  // did not come up. nginx's own messages are in log().
  bool Start();
  // Ends the receiver the orderly way: recordings are complete afterwards.
  void Stop();
  // Ends it at once (SIGKILL), as a crash or a pulled cable would for the sender.
  void Kill();
  // Stops nginx where it stands (SIGSTOP) and lets it go on (SIGCONT), as a
  // hung server: its port still takes connections, nothing more is read.
  void Freeze();
  void Thaw();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& folder() const { return dir_; }

  // "rtmp://127.0.0.1:<port>/<application>/<stream>".
  std::string Url(const std::string& stream) const;
  // Where the receiver records `stream`.
  std::string RecordingPath(const std::string& stream) const;
  // How far the recording of `stream` has come while it is being written:
  // the time stamp of its last complete picture in milliseconds, -1 before
  // the first one.
  long long RecordedVideoMs(const std::string& stream) const;
  // nginx's error log (connections, publishes, refusals).
  std::string log() const;

 private:
  std::string app_;
  int port_;
  bool record_;
  pid_t pid_ = -1;
  std::string dir_;
};

}  // namespace testsupport
