// A push against receivers that accept the publish and then misbehave: each
// one ends the session within its bounds, told as what it was (a refusal, a
// protocol fault, a time-out), the stop returns at once and no thread of the
// session is left; a receiver that acknowledges wrongly moves the rate told
// only within what was sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "ffmpeg/av_util.h"
#include "ffmpeg/push_session.h"
#include "ffmpeg/rtmp_publisher.h"
#include "hostile_rtmp.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testsupport::HostileRtmp;
using Script = testsupport::HostileRtmp::Script;
using vorlatic::Notice;
using vorlatic::av::PushConfig;
using vorlatic::av::PushSession;
using vorlatic::av::RtmpPublisher;

namespace {

constexpr int kConnectTimeoutMs = 1500;
constexpr int kStallTimeoutMs = 1000;
// Generous: only a hang passes it.
constexpr auto kOutcomeWait = std::chrono::seconds(12);
constexpr auto kHangBound = milliseconds(3000);
// A receive buffer that a receiver that reads nothing fills at once.
constexpr int kSmallReceiveBuffer = 4096;

struct Notices : vorlatic::NoticeSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Notice> seen;
  void Notify(Notice n) override {
    {
      std::lock_guard<std::mutex> lk(m);
      seen.push_back(std::move(n));
    }
    cv.notify_all();
  }
  // The first notice that ends the push (or says it is up, when `up`).
  std::optional<Notice> Outcome(bool up, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lk(m);
    std::optional<Notice> found;
    cv.wait_for(lk, wait, [&] {
      for (const Notice& n : seen)
        if ((up && n.kind == Notice::Kind::Connected) || n.kind == Notice::Kind::ConnectFailed ||
            n.kind == Notice::Kind::Closed || n.kind == Notice::Kind::Lost) {
          found = n;
          return true;
        }
      return false;
    });
    return found;
  }
  std::string Log() {
    std::lock_guard<std::mutex> lk(m);
    std::string text;
    for (const Notice& n : seen)
      if (n.kind == Notice::Kind::Log) text += n.text + "\n";
    return text;
  }
};

// Pictures of noise (the encoder spends its whole rate on them) and silence,
// at 25 a second, while the session takes them.
class Feeder {
 public:
  explicit Feeder(PushSession* session)
      : thread_([this, session] {
          vorlatic::av::FramePtr frame = vorlatic::av::NewVideoFrame(320, 240);
          std::vector<float> silence(1764, 0.0f);
          const float* planes[2] = {silence.data(), silence.data()};
          std::mt19937 random(7);
          const auto start = steady_clock::now();
          for (int64_t ms = 0; !stop_; ms += 40) {
            for (int p = 0; p < 3; ++p)
              for (int y = 0; y < (p ? 120 : 240); ++y)
                for (int x = 0; x < frame->linesize[p]; ++x)
                  frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(random());
            session->SendVideo(frame.get(), ms);
            session->SendAudio(planes, 1764);
            std::this_thread::sleep_until(start + milliseconds(ms + 40));
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::shared_ptr<PushSession> NewSession(const std::string& url, Notices* notices) {
  PushConfig config;
  config.url = url;
  config.width = 320;
  config.height = 240;
  config.fps = 25;
  config.videoBitrate = 2000000;
  config.connectTimeoutMs = kConnectTimeoutMs;
  config.stallTimeoutMs = kStallTimeoutMs;
  return std::make_shared<PushSession>(config, 1, notices);
}

// The threads the session left have ended (they end as it lets them go).
bool ThreadsBackTo(int before) {
  const auto until = steady_clock::now() + kHangBound;
  while (testsupport::ThreadCount() > before && steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(20));
  return testsupport::ThreadCount() <= before;
}

TEST(HostileReceiverTest, EachMisbehaviourEndsThePushAsWhatItIs) {
  struct Case {
    Script script;
    // What is told: the push did not come up, or the link that was up ended;
    // Connected: it stays up.
    Notice::Kind told;
    int code;
    const char* logged;  // in the log line that goes with it
  };
  const Case cases[] = {
      {Script::FloodEmpty, Notice::Kind::Closed, AVERROR(ETIMEDOUT), "timed out"},
      {Script::HugeVideo, Notice::Kind::Closed, AVERROR_INVALIDDATA, "an audio or video message"},
      {Script::FloodPings, Notice::Kind::Closed, AVERROR(ETIMEDOUT), "timed out"},
      {Script::HugeCommand, Notice::Kind::Closed, AVERROR_INVALIDDATA, "longer than the bound"},
      {Script::ManyStreams, Notice::Kind::Closed, AVERROR_INVALIDDATA, "more chunk streams"},
      {Script::HugeStreamId, Notice::Kind::ConnectFailed, AVERROR_INVALIDDATA, "stream id"},
      {Script::BadNameThenClose, Notice::Kind::ConnectFailed, AVERROR(EACCES),
       "refused the publish (NetStream.Publish.BadName)"},
      {Script::ErrorThenClose, Notice::Kind::ConnectFailed, AVERROR(EACCES),
       "refused the publish: _error (NetConnection.Call.Failed)"},
      {Script::SilentAfterHandshake, Notice::Kind::ConnectFailed, AVERROR(ETIMEDOUT), "timed out"},
      {Script::WrongAcks, Notice::Kind::Connected, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HostileRtmp::Name(c.script));
    HostileRtmp receiver(c.script, kSmallReceiveBuffer);
    const int threadsBefore = testsupport::ThreadCount();
    Notices notices;
    auto session = NewSession(receiver.Url(), &notices);
    ASSERT_TRUE(session->Start());
    {
      Feeder feeder(session.get());
      const bool up = c.told == Notice::Kind::Connected;
      std::optional<Notice> outcome = notices.Outcome(up, kOutcomeWait);
      ASSERT_TRUE(outcome) << notices.Log();
      EXPECT_EQ(outcome->kind, c.told) << notices.Log();
      EXPECT_EQ(outcome->code, c.code) << notices.Log();
      EXPECT_NE(notices.Log().find(c.logged), std::string::npos) << notices.Log();
      if (up) {
        // The rate told never leaves what was sent: at most the receiver's
        // whole count (and what the sockets hold) in any report, however
        // its acknowledgements jump.
        for (int i = 0; i < 8; ++i) {
          std::this_thread::sleep_for(milliseconds(300));
          int bits = 0, delay = 0;
          session->Band(&bits, &delay);
          EXPECT_GE(bits, 0) << "report " << i;
          EXPECT_LE(int64_t{bits}, (receiver.received() + 256 * 1024) * 8 * 1000 / 250)
              << "report " << i;
        }
        // The honest acknowledgements between the wrong ones still count:
        // the stall watchdog sees the receiver take the stream.
        EXPECT_FALSE(notices.Outcome(false, milliseconds(10))) << notices.Log();
      }
    }
    const auto before = steady_clock::now();
    session->Stop();
    EXPECT_LT(steady_clock::now() - before, kHangBound);
    session.reset();
    EXPECT_TRUE(ThreadsBackTo(threadsBefore))
        << testsupport::ThreadCount() << " threads, " << threadsBefore << " before";
  }
}

// A receiver that pings without end and reads nothing: the client keeps one
// response to the latest ping, whatever it has read.
TEST(HostileReceiverTest, APingFloodQueuesOneResponse) {
  HostileRtmp receiver(Script::FloodPings, kSmallReceiveBuffer);
  std::atomic<int64_t> deadline{0};
  AVIOInterruptCB interrupt{
      [](void* at) {
        const auto now = steady_clock::now().time_since_epoch();
        return static_cast<int>(std::chrono::duration_cast<milliseconds>(now).count() >
                                static_cast<std::atomic<int64_t>*>(at)->load());
      },
      &deadline};
  auto inTime = [&](int ms) {
    deadline =
        std::chrono::duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() +
        ms;
  };
  std::optional<vorlatic::av::rtmp::RtmpTarget> target =
      vorlatic::av::rtmp::TargetOfUrl(receiver.Url());
  ASSERT_TRUE(target);
  RtmpPublisher publisher(*target, &interrupt);
  inTime(kConnectTimeoutMs);
  ASSERT_EQ(publisher.Connect(64 * 1024, RtmpPublisher::kMinWindowBytes), 0) << publisher.failure();
  // The stream's first tag (metadata of one byte), as the muxer writes it:
  // the receiver's flood starts on it.
  AVIOContext* output = publisher.Output();
  ASSERT_TRUE(output);
  const std::string flv(
      "FLV\x01\x05\0\0\0\x09\0\0\0\0"
      "\x12\0\0\x01\0\0\0\0\0\0\0\x05\0\0\0\x0c",
      13 + 11 + 1 + 4);
  avio_write(output, reinterpret_cast<const unsigned char*>(flv.data()),
             static_cast<int>(flv.size()));
  avio_flush(output);
  ASSERT_GE(output->error, 0) << publisher.failure();
  size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_GE(publisher.Service(), 0) << publisher.failure();
    most = std::max(most, publisher.Pending());
    std::this_thread::sleep_for(milliseconds(5));
  }
  // One ping response and one acknowledgement, with their headers; and the
  // flood did come.
  EXPECT_LE(most, 64u);
  EXPECT_GT(receiver.sent(), 256 * 1024);
  publisher.Close(false);
}

}  // namespace
