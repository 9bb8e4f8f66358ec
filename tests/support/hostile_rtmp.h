#pragma once
// An RTMP receiver on a loopback port that misbehaves on purpose. Each
// connection is served as a server would up to a point (the handshake, and
// answers to connect, createStream and publish) and then follows the
// receiver's script: a flood, a huge message, a refusal, a silence (what
// follows the publish starts once the stream's first tag came, when the
// publisher has taken its link as up). It is
// written from the protocol's description alone, apart from the code under
// test, and only understands what a publisher sends (chunk formats 0 and 3,
// AMF0 strings and numbers at the start of a command).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HostileRtmp {
 public:
  enum class Script {
    // Serves the publish and then reads the stream, acknowledging it.
    Honest,
    // After the publish starts: zero-length messages without end; reads nothing.
    FloodEmpty,
    // After the publish starts: one video message of the protocol's longest
    // (16 MB), sent at the default chunk size; reads nothing.
    HugeVideo,
    // After the publish starts: ping requests without end; reads nothing.
    FloodPings,
    // After the publish starts: a command whose 16 MB body is one strict
    // array of nulls, one byte per element.
    HugeCommand,
    // After the publish starts: 65,000 chunk streams, each starting a 4 KB
    // message it never finishes.
    ManyStreams,
    // createStream's answer gives 1e300 as the stream id.
    HugeStreamId,
    // Reads the stream and acknowledges it wrongly: sequence numbers that go
    // back by a megabyte and jump ahead by 2 GB between honest ones.
    WrongAcks,
    // publish is answered NetStream.Publish.BadName, then the link closes.
    BadNameThenClose,
    // createStream is answered _error, then the link closes.
    ErrorThenClose,
    // The handshake is answered, connect never is.
    SilentAfterHandshake,
  };
  static const char* Name(Script script);

  // `receiveBufferBytes` > 0: the socket's receive buffer is that small, so
  // that a receiver that reads nothing is soon full.
  explicit HostileRtmp(Script script, int receiveBufferBytes = 0);
  ~HostileRtmp();
  HostileRtmp(const HostileRtmp&) = delete;
  HostileRtmp& operator=(const HostileRtmp&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& key = "key") const;
  // Connections taken so far.
  int accepted() const { return accepted_.load(); }
  // Bytes read from publishers so far, the handshake's too.
  int64_t received() const { return received_.load(); }
  // Bytes sent to publishers so far.
  int64_t sent() const { return sent_.load(); }
  // Publishes that were answered as started.
  int published() const { return published_.load(); }

 private:
  void AcceptMain();
  void Serve(int fd);

  Script script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> sent_{0};
  std::atomic<int> published_{0};
  std::mutex mu_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// The threads of this process now: a session against the receiver must
// leave none behind.
int ThreadCount();

}  // namespace testsupport
