// The engine on the real machine: pictures encoded to H.264 and AAC and
// pushed over RTMP to a real receiver on loopback, which records what it gets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Vorlatic.h"
#include "event_recorder.h"
#include "ffmpeg/picture.h"
#include "ffmpeg/push_session.h"
#include "media_checks.h"
#include "media_clip.h"
#include "rtmp_server.h"
#include "silent_listener.h"
#include "temp_home.h"
#include "throttled_proxy.h"
#include "vorlatic_control.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace ctl = vorlatic::control;
using namespace vorlatic_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using vorlatic::av::PushConfig;
using vorlatic::av::PushSession;

namespace {

// Generous bounds for things that happen in well under a second; they only
// catch a hang.
constexpr auto kEventWait = std::chrono::seconds(15);
constexpr auto kHangBound = milliseconds(3000);

bool WaitForEvent(int event, size_t count = 1) {
  return vorlatic_test::WaitForEvent(event, count, kEventWait);
}

std::string WritePicture(const std::string& folder, int w, int h) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 128;
    }
  std::string path = folder + "/picture.png";
  stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
  return path;
}

// A test-pattern clip with a tone.
std::string MakeClip(const std::string& path, int seconds) {
  testsupport::MakeClip(path, seconds, "testsrc2=size=320x240:rate=25",
                        "libx264 -preset ultrafast -g 25");
  return path;
}

// An RTMP connect to it waits in the handshake for ever.
using SilentServer = testsupport::SilentListener;

class FfmpegPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl::UseRealMachine(kConnectTimeoutMs);
    ClearEvents();
    picture_ = WritePicture(home_.path(), 320, 240);
    ASSERT_EQ(zvlive_init(), 0);
    zvlive_event_callback(Record);
  }
  void TearDown() override { ctl::Reset(); }

  void StartPicture(int w = 320, int h = 240, int fps = 25) {
    ASSERT_EQ(zvlive_start_media(PictureSource(picture_.data(), w, h, fps)), 0);
  }

  // Every log line the engine gave, checked for the push address's pieces.
  void ExpectNoLogNames(const std::vector<std::string>& secrets) {
    std::lock_guard<std::mutex> lk(g_mutex);
    for (const auto& s : g_seen) {
      if (s.event != 5) continue;
      for (const auto& secret : secrets)
        EXPECT_EQ(s.text.find(secret), std::string::npos) << s.text;
    }
  }

  static constexpr int kConnectTimeoutMs = 2000;
  testsupport::TempHome home_;
  std::string picture_;
};

// Pushes the running source for five seconds to a fresh receiver and checks
// the recording: H.264 at 640x360 stamped at 25 frames a second, AAC at
// 44.1 kHz stereo; the recording stays in the receiver's folder for further checks.
void PushFiveSecondsAndProbe(testsupport::RtmpServer& server) {
  std::string url = server.Url("room-SECRETKEY") + "?auth=TOKEN123";
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  // Five band reports: five seconds pushed.
  ASSERT_TRUE(WaitForEvent(7, 5));
  ASSERT_EQ(zvlive_stop(), 0);
  ctl::Settle();  // the link is closed in order and the close event delivered
  server.Stop();
  std::vector<int> events = Events();
  events.erase(std::remove(events.begin(), events.end(), 6), events.end());
  EXPECT_EQ(events, (std::vector<int>{0, 7, 7, 7, 7, 7, 2}));
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    for (const auto& s : g_seen) {
      if (s.event == 7) {
        EXPECT_GT(s.values[0], 0) << "bits per second";
      }
      if (s.event == 5) {
        for (const char* secret : {"SECRETKEY", "TOKEN123", "room-"})
          EXPECT_EQ(s.text.find(secret), std::string::npos) << s.text;
      }
    }
  }
  Probe probe = ProbeFile(server.RecordingPath("room-SECRETKEY"));
  Probe video = probe.Stream("video");
  Probe audio = probe.Stream("audio");
  EXPECT_EQ(video.Value("STREAM", "codec_name"), "h264") << probe.text;
  EXPECT_EQ(video.Value("STREAM", "width"), "640");
  EXPECT_EQ(video.Value("STREAM", "height"), "360");
  EXPECT_EQ(audio.Value("STREAM", "codec_name"), "aac") << probe.text;
  EXPECT_EQ(audio.Value("STREAM", "sample_rate"), "44100");
  EXPECT_EQ(audio.Value("STREAM", "channels"), "2");
  double duration = std::atof(probe.Value("FORMAT", "duration").c_str());
  EXPECT_GE(duration, 4.0) << probe.text;
  // The pictures at 25 a second by the times they carry (a busy machine
  // sends fewer of them, never at other times), alongside the sound.
  PictureTimes times = TimePictures(server.RecordingPath("room-SECRETKEY"), 25);
  ASSERT_GE(times.pictures.size(), 2u) << probe.text;
  ASSERT_FALSE(times.sound.empty()) << probe.text;
  EXPECT_TRUE(times.offRate.empty()) << times.Text();
  EXPECT_EQ(times.CommonestStep(), 1) << times.Text();
  EXPECT_LE(times.StartGapMs(), 3 * times.frameMs) << times.Text();
  EXPECT_LE(times.EndGapMs(), 3 * times.frameMs) << times.Text();
}

TEST_F(FfmpegPushTest, PicturePushReachesTheReceiverAsH264AndSilentAac) {
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture(640, 360, 25);
  PushFiveSecondsAndProbe(server);
  EXPECT_LT(MaxVolume(server.RecordingPath("room-SECRETKEY")), -80.0);
}

// A source of another size switched in while the push runs: the stream's
// picture takes the new size on the same connection, a new sequence header
// before its first key frame, and every picture of both sizes decodes from
// what the receiver recorded and from what a player of the receiver gets.
TEST_F(FfmpegPushTest, ASwitchedSourceOfAnotherSizeChangesTheRunningStreamsSize) {
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture(320, 240, 25);
  ASSERT_EQ(zvlive_start(server.Url("room").data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  // A player of the receiver, decoding each picture until the stream ends;
  // the switch comes once it shows pictures.
  std::mutex playedMu;
  std::string played;
  std::thread player([&] {
    FILE* p = ::popen(("ffprobe -v error -select_streams v:0 -show_entries frame=width,height "
                       "-of csv=p=0 '" +
                       server.Url("room") + "' 2>/dev/null")
                          .c_str(),
                      "r");
    if (!p) return;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::lock_guard<std::mutex> lk(playedMu);
      played += line;
    }
    ::pclose(p);
  });
  const auto playing = steady_clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(playedMu);
      if (!played.empty()) break;
    }
    ASSERT_LT(steady_clock::now() - playing, kEventWait) << "the player shows nothing";
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_EQ(zvlive_switch_media_src(PictureSource(picture_.data(), 640, 360, 25)), 0);
  // Three seconds more.
  const std::vector<int> sofar = Events();
  ASSERT_TRUE(WaitForEvent(7, std::count(sofar.begin(), sofar.end(), 7) + 3));
  ASSERT_EQ(zvlive_stop(), 0);
  ctl::Settle();
  server.Stop();
  player.join();
  std::vector<int> events = Events();
  // One connection throughout: no close, no reconnect.
  EXPECT_EQ(std::count(events.begin(), events.end(), 0), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), 3), 0);

  // Each picture's size, in order.
  auto sizes = [](const std::string& csv) {
    std::vector<std::pair<int, int>> seen;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
      int w = 0, h = 0;
      if (std::sscanf(line.c_str(), "%d,%d", &w, &h) == 2) seen.emplace_back(w, h);
    }
    return seen;
  };
  const std::pair<int, int> before{320, 240}, after{640, 360};
  auto expectTwoSizes = [&](const std::vector<std::pair<int, int>>& seen, const std::string& what) {
    ASSERT_FALSE(seen.empty()) << what;
    EXPECT_EQ(seen.front(), before) << what;
    EXPECT_EQ(seen.back(), after) << what;
    size_t i = 0;
    while (i < seen.size() && seen[i] == before) ++i;
    size_t larger = 0;
    for (; i < seen.size(); ++i, ++larger) EXPECT_EQ(seen[i], after) << what << " " << i;
    EXPECT_GE(larger, 25u) << what;
  };
  expectTwoSizes(sizes(testsupport::Run("ffprobe -v error -select_streams v:0 -show_entries "
                                        "frame=width,height -of csv=p=0 '" +
                                        server.RecordingPath("room") + "' 2>/dev/null")),
                 "recorded");
  expectTwoSizes(sizes(played), "played");
}

TEST_F(FfmpegPushTest, MediaFilePushCarriesItsPictureAndSound) {
  std::string clip = MakeClip(home_.path() + "/clip.mp4", 8);
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  _liveMediaSrc_info media = PictureSource(clip.data(), 640, 360, 25);
  media.srcType = LiveMediaSrc_MediaFile;
  ASSERT_EQ(zvlive_start_media(media), 0);
  PushFiveSecondsAndProbe(server);
  // The clip's tone reached the stream.
  EXPECT_GT(MaxVolume(server.RecordingPath("room-SECRETKEY")), -30.0);
}

// The upload rates of the band reports after the first `skip` of them.
std::vector<int> BandRates(size_t skip) {
  std::vector<int> rates;
  std::lock_guard<std::mutex> lk(g_mutex);
  for (const auto& s : g_seen)
    if (s.event == 7) rates.push_back(s.values[0]);
  rates.erase(rates.begin(), rates.begin() + std::min(skip, rates.size()));
  return rates;
}

double Mean(const std::vector<int>& v) {
  double sum = 0;
  for (int x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

TEST_F(FfmpegPushTest, TheQualityModeReachesTheRunningAndTheNextEncoder) {
  // A moving picture with detail: its rate follows the encoder's settings
  // rather than the content running out.
  std::string clip = home_.path() + "/busy.mp4";
  testsupport::MakeClip(clip, 30, "testsrc2=size=640x360:rate=25",
                        "libx264 -preset ultrafast -g 25");
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  _liveMediaSrc_info media = PictureSource(clip.data(), 640, 360, 25);
  media.srcType = LiveMediaSrc_MediaFile;
  ASSERT_EQ(zvlive_start_media(media), 0);

  // Set before the push: the encoder it opens starts in high quality.
  ASSERT_EQ(zvlive_set_media_control_mode(LiveMediaControl_HighQuality), 0);
  std::string url = server.Url("quality");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  ASSERT_TRUE(WaitForEvent(7, 4));
  // Changed while it runs: the same encoder turns smooth.
  ASSERT_EQ(zvlive_set_media_control_mode(LiveMediaControl_Smooth), 0);
  ASSERT_TRUE(WaitForEvent(7, 9));
  std::vector<int> rates = BandRates(1);  // the first one carries the stream's start
  ASSERT_GE(rates.size(), 8u);
  const double high = Mean({rates.begin(), rates.begin() + 3});
  const double smooth = Mean({rates.end() - 3, rates.end()});
  EXPECT_GT(high, 1.5 * smooth) << "high " << high << " smooth " << smooth;
  ASSERT_EQ(zvlive_stop(), 0);
  ctl::Settle();

  // The next push opens its encoder in the mode set last.
  ClearEvents();
  url = server.Url("quality2");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  ASSERT_TRUE(WaitForEvent(7, 5));
  const double next = Mean(BandRates(2));
  EXPECT_GT(high, 1.5 * next) << "high " << high << " next push " << next;
  ASSERT_EQ(zvlive_stop(), 0);
}

TEST_F(FfmpegPushTest, AStalledLinkLosesVideoFramesButNoSound) {
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture(320, 240, 25);
  std::string url = server.Url("stall");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(7));
  ctl::HoldPushWriter(true);
  // The band report tells the queue's delay.
  auto delayed = [](const Seen& s) { return s.event == 7 && s.values[1] > 1500; };
  ASSERT_TRUE(WaitForMatches(delayed, 1, kEventWait));
  ctl::HoldPushWriter(false);
  auto caughtUp = [](const Seen& s) { return s.event == 7 && s.values[1] < 500; };
  ASSERT_TRUE(WaitForMatches(caughtUp, 2, kEventWait));
  zvlive_stop();
  ctl::Settle();  // the link is closed in order before the receiver goes
  server.Stop();

  std::string recording = server.RecordingPath("stall");
  Probe probe = ProbeFile(recording);
  double duration = std::atof(probe.Value("FORMAT", "duration").c_str());
  double videoFrames = std::atof(probe.Stream("video").Value("STREAM", "nb_read_frames").c_str());
  double audioFrames = std::atof(probe.Stream("audio").Value("STREAM", "nb_read_frames").c_str());
  ASSERT_GT(duration, 3.0) << probe.text;
  // Every 1024-sample frame of sound is there; pictures are missing.
  EXPECT_NEAR(audioFrames * 1024 / 44100, duration, duration * 0.1) << probe.text;
  EXPECT_LT(videoFrames, duration * 25 * 0.85) << probe.text;
  // What is left decodes cleanly: the picture resumed at a key frame.
  EXPECT_EQ(vorlatic_test::Run("ffmpeg -v error -i '" + recording + "' -f null - 2>&1"), "");
}

// The rate told is what the receiver's program took, not what was handed to
// the socket nor what its system's TCP acknowledged. A hung receiver (SIGSTOP)
// reads nothing while its kernel still takes and acknowledges the stream into
// its buffers: the rate falls to nothing at once, while the push still hands
// bytes over (its writer has not waited: the queue's delay is short, where a
// second without a write would leave it near a second), and comes back when
// the receiver goes on. The first two reports after the stop may still count
// acknowledgements that were on their way; from the third on, each one (a
// report a second) is nothing. Past the stall time the link counts as lost
// and is connected anew once the receiver goes on.
TEST_F(FfmpegPushTest, TheRateToldIsWhatTheReceiverTook) {
  testsupport::RtmpServer server(testsupport::RtmpServerOptions{"live", 0, false});
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture(320, 240, 25);
  std::string url = server.Url("hung");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  auto taking = [](const Seen& s) { return s.event == 7 && s.values[0] > 0; };
  ASSERT_TRUE(WaitForMatches(taking, 3, kEventWait));

  server.Freeze();
  ClearEvents();
  constexpr size_t kReports = 6;
  const bool reported = vorlatic_test::WaitForEvent(7, kReports, std::chrono::seconds(60));
  std::vector<Seen> reports;
  std::string told;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    for (const auto& s : g_seen)
      if (s.event == 7 && reports.size() < kReports) {
        reports.push_back(s);
        told += " " + std::to_string(s.values[0]) + "/" + std::to_string(s.values[1]) + "ms";
      }
  }
  ASSERT_TRUE(reported) << "rate/delay told while the receiver hung:" << told;
  bool stillWriting = false;
  for (size_t i = 2; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].values[0], 0) << "report " << i << " of:" << told;
    stillWriting = stillWriting || reports[i].values[1] < PushSession::kMaxQueueDelayMs / 2;
  }
  EXPECT_TRUE(stillWriting) << "rate/delay told while the receiver hung:" << told;
  // Past the stall time without an acknowledgement the link counts as lost,
  // however much the receiver's system still takes: the outage is told.
  // Told as lost for the silence itself, before the writer ever waited long
  // enough for the queue's bound to end the session.
  EXPECT_TRUE(vorlatic_test::WaitForEvent(3, 1, std::chrono::seconds(60))) << told;
  EXPECT_EQ(ctl::PushQueue().lost, 0);

  server.Thaw();
  ClearEvents();
  EXPECT_TRUE(WaitForMatches(taking, 1, std::chrono::seconds(60))) << server.log();
  zvlive_stop();
}

TEST_F(FfmpegPushTest, ALinkThatCannotKeepUpIsConnectedAnew) {
  testsupport::RtmpServer server;
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture(320, 240, 25);
  std::string url = server.Url("held");
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  // Nothing leaves: sound and key frames, never dropped, pile up until the
  // queue's delay bound ends the session.
  ctl::HoldPushWriter(true);
  ASSERT_TRUE(WaitForEvent(3));
  ASSERT_TRUE(WaitForEvent(0, 2)) << server.log();
  EXPECT_TRUE(ctl::IsPushing());
  ctl::PushQueueMarks queue = ctl::PushQueue();
  EXPECT_EQ(queue.lost, 1);
  EXPECT_GT(queue.peakDelayMs, PushSession::kMaxQueueDelayMs);
  EXPECT_LE(queue.peakBytes, queue.maxBytes);
  zvlive_stop();
  ctl::Settle();
  std::vector<int> events = Events();
  events.erase(std::remove(events.begin(), events.end(), 7), events.end());
  EXPECT_EQ(events, (std::vector<int>{0, 3, 0, 2}));
  std::lock_guard<std::mutex> lk(g_mutex);
  for (const auto& s : g_seen) {
    if (s.event == 3) {
      EXPECT_NE(s.values[0], 0);
    }
  }
}

// Sixty seconds through an uplink slower than the sound alone: the queue
// never holds more than its bounds, and each time it would the push starts
// over on a fresh connection.
TEST_F(FfmpegPushTest, ASlowUplinkKeepsTheQueueWithinItsBounds) {
  testsupport::RtmpServer server(testsupport::RtmpServerOptions{"live", 0, false});
  ASSERT_TRUE(server.Start()) << server.log();
  ThrottledProxy uplink(server.port(), 6000);
  StartPicture(320, 240, 15);
  std::string url = "rtmp://127.0.0.1:" + std::to_string(uplink.port()) + "/live/slow";
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_TRUE(WaitForEvent(0)) << server.log();
  // A band report comes each second the push is up.
  ASSERT_TRUE(vorlatic_test::WaitForEvent(7, 60, std::chrono::seconds(100))) << server.log();
  EXPECT_TRUE(ctl::IsPushing());
  EXPECT_EQ(CountEvents(1) + CountEvents(2), 0u) << server.log();
  EXPECT_GE(CountEvents(3), 1u);
  ctl::PushQueueMarks queue = ctl::PushQueue();
  EXPECT_GE(queue.lost, 1);
  EXPECT_LE(queue.peakBytes, queue.maxBytes);
  // The delay the reports told stayed near the bound (it is checked with
  // each packet queued), where a queue without one would be far past it.
  int worst = 0;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    for (const auto& s : g_seen)
      if (s.event == 7) worst = std::max(worst, s.values[1]);
  }
  EXPECT_GT(worst, PushSession::kMaxQueueDelayMs);
  EXPECT_LT(worst, 2 * ctl::PushLostDelayMs());
  zvlive_stop();
}

// A writer stuck where no interrupt reaches (here: opening a pipe nobody
// reads yet) is left to finish alone by the stop; when its connect completes
// after all, it tells nothing and only closes.
TEST_F(FfmpegPushTest, ASessionStoppedWhileItConnectsTellsNothingLater) {
  struct Notices : vorlatic::NoticeSink {
    std::mutex m;
    std::vector<vorlatic::Notice::Kind> kinds;
    void Notify(vorlatic::Notice n) override {
      std::lock_guard<std::mutex> lk(m);
      kinds.push_back(n.kind);
    }
  } notices;
  std::string pipe = home_.path() + "/link";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  PushConfig config;
  config.url = pipe;
  config.width = 320;
  config.height = 240;
  auto session = std::make_shared<PushSession>(config, 1, &notices);
  ASSERT_TRUE(session->Start());
  session->Stop();
  int far = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(far, 0);
  char buf[4096];
  while (::read(far, buf, sizeof(buf)) > 0) {
  }
  ::close(far);  // the writer has closed its end: it is done
  std::lock_guard<std::mutex> lk(notices.m);
  EXPECT_TRUE(notices.kinds.empty());
}

TEST_F(FfmpegPushTest, RefusedConnectsAreEventOne) {
  testsupport::RtmpServer server("live");
  ASSERT_TRUE(server.Start()) << server.log();
  StartPicture();
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"closed port",
       "rtmp://127.0.0.1:" + std::to_string(testsupport::RtmpServer().port()) + "/live/KEYA"},
      {"unknown application", "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/other/KEYB"},
  };
  size_t failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = c.url;
    ASSERT_EQ(zvlive_start(url.data()), 0);
    ASSERT_TRUE(WaitForEvent(1, ++failures));
    std::lock_guard<std::mutex> lk(g_mutex);
    EXPECT_NE(g_seen.back().values[0], 0);
  }
  EXPECT_EQ(Events(), (std::vector<int>{1, 1}));
  ExpectNoLogNames({"KEYA", "KEYB"});
}

// The receiver goes away mid-broadcast, in order or at once: the machine
// tells it as a reconnect (event 3) and connects anew, which the absent
// receiver refuses (event 1); the caller's re-push reaches it once it is back.
TEST_F(FfmpegPushTest, ReceiverGoneIsAReconnectAndARepushReachesItsReturn) {
  StartPicture();
  for (bool orderly : {true, false}) {
    SCOPED_TRACE(orderly ? "stopped" : "killed");
    ClearEvents();
    testsupport::RtmpServer server;
    ASSERT_TRUE(server.Start()) << server.log();
    std::string url = server.Url("k");
    ASSERT_EQ(zvlive_start(url.data()), 0);
    ASSERT_TRUE(WaitForEvent(0));
    ASSERT_TRUE(WaitForEvent(7));
    if (orderly)
      server.Stop();
    else
      server.Kill();
    ASSERT_TRUE(WaitForEvent(3));
    ASSERT_TRUE(WaitForEvent(1));
    EXPECT_FALSE(ctl::IsPushing());
    // The caller's re-push: stop, then start again once the receiver is back.
    ASSERT_TRUE(server.Start()) << server.log();
    zvlive_stop();
    ASSERT_EQ(zvlive_start(url.data()), 0);
    ASSERT_TRUE(WaitForEvent(0, 2)) << server.log();
    EXPECT_TRUE(ctl::IsPushing());
    zvlive_stop();
    ctl::Settle();
    std::vector<int> events = Events();
    events.erase(std::remove_if(events.begin(), events.end(), [](int e) { return e >= 5; }),
                 events.end());
    EXPECT_EQ(events, (std::vector<int>{0, 3, 1, 0, 2}));
    std::lock_guard<std::mutex> lk(g_mutex);
    for (const auto& s : g_seen) {
      if (s.event == 3) {
        EXPECT_LT(s.values[0], 0) << "the link's error code";
      }
    }
  }
}

TEST_F(FfmpegPushTest, StopOrUninitDuringAConnectReturnsAtOnce) {
  StartPicture();
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"stop", [] { zvlive_stop(); }},
      {"uninit", [] { zvlive_uninit(); }},
  };
  for (const auto& [name, end] : cases) {
    SCOPED_TRACE(name);
    SilentServer silent;
    std::string url = "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/k";
    ASSERT_EQ(zvlive_start(url.data()), 0);
    ASSERT_GE(silent.Accept(), 0);  // the connect waits in the handshake now
    auto before = steady_clock::now();
    end();
    auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - before);
    EXPECT_LT(took, kHangBound) << took.count() << " ms";
  }
  // A stopped connect reports nothing.
  EXPECT_TRUE(Events().empty());
}

TEST_F(FfmpegPushTest, FfmpegLinesReachTheLogWithoutThePushAddress) {
  StartPicture();
  SilentServer silent;
  std::string url =
      "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/stream-KEYC?auth=TOKC";
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_GE(silent.Accept(), 0);
  // Lines as FFmpeg's own parts write them, with and without the address's pieces.
  av_log(nullptr, AV_LOG_ERROR, "Opening '%s' for writing\n", url.c_str());
  av_log(nullptr, AV_LOG_ERROR, "Publishing stream stream-KEYC failed\n");
  av_log(nullptr, AV_LOG_WARNING, "token auth=TOKC refused\n");
  av_log(nullptr, AV_LOG_INFO, "chatter below the warning level\n");
  av_log(nullptr, AV_LOG_ERROR, "a plain failure\n");
  auto plain = [](const Seen& s) {
    return s.event == 5 && s.text.find("a plain failure") != std::string::npos;
  };
  ASSERT_TRUE(WaitForMatches(plain, 1, kEventWait));
  zvlive_stop();
  ExpectNoLogNames({"KEYC", "TOKC", "chatter", "rtmp://"});
}

TEST_F(FfmpegPushTest, AConnectThatNeverAnswersTimesOutAsEventOne) {
  StartPicture();
  SilentServer silent;
  std::string url = "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/k";
  ASSERT_EQ(zvlive_start(url.data()), 0);
  ASSERT_GE(silent.Accept(), 0);
  ASSERT_TRUE(WaitForEvent(1));
  EXPECT_EQ(Events(), std::vector<int>{1});
  EXPECT_FALSE(ctl::IsPushing());
}

TEST_F(FfmpegPushTest, FilesThatDoNotDecodeAreEventTen) {
  std::string broken = home_.path() + "/broken.png";
  {
    FILE* f = std::fopen(broken.c_str(), "wb");
    std::fputs("\x89PNG\r\n\x1a\nnot really", f);
    std::fclose(f);
  }
  std::string huge = home_.path() + "/huge.png";
  {
    // Wider than the bound on pictures from outside.
    std::vector<unsigned char> row(9000 * 2 * 3, 200);
    ASSERT_TRUE(stbi_write_png(huge.c_str(), 9000, 2, 3, row.data(), 9000 * 3));
  }
  std::string missing = home_.path() + "/missing.png";
  struct Case {
    int type;
    std::string path;
  };
  const Case cases[] = {
      {LiveMediaSrc_Picture, broken},    {LiveMediaSrc_Picture, missing},
      {LiveMediaSrc_Picture, huge},      {LiveMediaSrc_MediaFile, broken},
      {LiveMediaSrc_MediaFile, missing}, {LiveMediaSrc_MediaFile, huge},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.path);
    _liveMediaSrc_info source = PictureSource(c.path.data(), 320, 240, 25);
    source.srcType = c.type;
    EXPECT_EQ(zvlive_start_media(source), 0);  // taken; the open's outcome is an event
  }
  ASSERT_TRUE(WaitForEvent(10, std::size(cases)));
  EXPECT_EQ(Events(), std::vector<int>(std::size(cases), 10));
}

// The program names its own pictures with "\\" between the folders.
TEST_F(FfmpegPushTest, PicturesOpenWithEitherSeparator) {
  std::string windows = picture_;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  for (const std::string& path : {picture_, windows, home_.path() + "\\picture.png"}) {
    vorlatic::av::FramePtr frame = vorlatic::av::LoadPicture(path, 64, 48);
    ASSERT_TRUE(frame) << path;
    EXPECT_EQ(frame->width, 64);
  }
}

TEST_F(FfmpegPushTest, MediaFilePausesSeeksAndEndsWithItsPath) {
  std::string clip = MakeClip(home_.path() + "/short.mp4", 1);
  char duration[30] = {};
  ASSERT_EQ(zvlive_get_playing_file_duration(duration, clip.data()), 0);
  EXPECT_STREQ(duration, "1");
  _liveMediaSrc_info media = PictureSource(clip.data(), 320, 240, 25);
  media.srcType = LiveMediaSrc_MediaFile;
  ASSERT_EQ(zvlive_start_media(media), 0);
  ASSERT_EQ(zvlive_media_file_play_pause(), 0);
  // Paused for longer than the clip lasts: it does not end.
  EXPECT_FALSE(vorlatic_test::WaitForEvent(6, 1, std::chrono::milliseconds(1500)));
  ASSERT_EQ(zvlive_media_file_play_pause(), 0);
  ASSERT_TRUE(WaitForEvent(6));
  ASSERT_EQ(zvlive_media_file_seek(50), 0);
  ASSERT_TRUE(WaitForEvent(6, 2));
  std::lock_guard<std::mutex> lk(g_mutex);
  for (const auto& s : g_seen) {
    if (s.event == 6) {
      EXPECT_EQ(s.text, clip);
    }
  }
}

}  // namespace
