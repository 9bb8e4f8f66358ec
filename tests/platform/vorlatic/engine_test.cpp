#include "engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vorlatic.h"
#include "event_recorder.h"
#include "machine_holds.h"
#include "scripted_backend.h"
#include "temp_home.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace ctl = vorlatic::control;
using namespace vorlatic_test;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A movie header box of the given time scale and duration inside a moov box.
std::string Mp4(uint32_t timescale, uint32_t duration) {
  std::string mvhd = std::string(4, '\0') + Be32(0) + Be32(0) + Be32(timescale) + Be32(duration);
  mvhd = Be32(8 + mvhd.size()) + "mvhd" + mvhd;
  std::string ftyp = Be32(16) + "ftypisom" + Be32(0);
  return ftyp + Be32(8 + mvhd.size()) + "moov" + mvhd;
}

std::string Wav(uint32_t byteRate, uint32_t dataBytes) {
  auto le = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::string fmt = "fmt " + le(16) + std::string("\x01\x00\x02\x00", 4) + le(44100) +
                    le(byteRate) + std::string("\x04\x00\x10\x00", 4);
  return "RIFF" + le(36 + dataBytes) + "WAVE" + fmt + "data" + le(dataBytes) +
         std::string(dataBytes, '\0');
}

_liveMediaSrc_info Source(int type, int id, char* path) {
  _liveMediaSrc_info s{};
  s.srcType = type;
  s.srcId = id;
  s.filePath = path;
  return s;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl::Reset();
    ctl::SetSynchronousEvents(true);
    winbase::Clock::UseVirtual(true);
    ClearEvents();
  }
  void TearDown() override {
    ctl::Reset();
    winbase::Clock::UseVirtual(false);
  }
  testsupport::TempHome home_;
};

TEST_F(EngineTest, DurationFromTheHeaderElseTheScript) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;  // null: unknown
  };
  const Case cases[] = {
      {"a.mp4", Mp4(1000, 125500), "125"},
      {"b.mov", Mp4(600, 600 * 61), "61"},
      {"c.wav", Wav(1000, 3000), "3"},
      {"d.mp4", Mp4(0, 100), nullptr},  // a zero time scale tells nothing
      {"e.bin", "not a movie at all", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = home_.path() + "/" + c.name;
    WriteFile(path, c.bytes);
    char out[40];
    std::memset(out, '#', sizeof(out));
    int rc = zvlive_get_playing_file_duration(out, path.data());
    if (c.expected) {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(out, c.expected);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(out[0], '#');
      ctl::SetMediaDuration(path, 42);
      EXPECT_EQ(zvlive_get_playing_file_duration(out, path.data()), 0);
      EXPECT_STREQ(out, "42");
    }
    // Nothing beyond the 30 bytes the caller gives.
    for (size_t i = 30; i < sizeof(out); ++i) EXPECT_EQ(out[i], '#');
  }
}

TEST_F(EngineTest, MediaFileEndsOnTheClockAndPauseHoldsIt) {
  std::string path = home_.path() + "/clip.mp4";
  WriteFile(path, Mp4(1000, 5000));
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  zvlive_init();
  zvlive_event_callback(Record);
  ASSERT_EQ(zvlive_start_media(Source(2, 0, buf.data())), 0);
  buf[1] = 'X';  // the engine copied the path
  winbase::Clock::Advance(3000);
  ASSERT_EQ(zvlive_media_file_play_pause(), 0);  // pause at 3 s
  winbase::Clock::Advance(10000);
  ctl::Settle();
  EXPECT_TRUE(Events().empty());
  ASSERT_EQ(zvlive_media_file_play_pause(), 0);
  winbase::Clock::Advance(2000);
  ctl::Settle();
  ASSERT_EQ(Events(), std::vector<int>{6});
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    EXPECT_EQ(g_seen.back().text, path);
  }
  // Seeking back plays the rest again.
  ASSERT_EQ(zvlive_media_file_seek(80), 0);
  EXPECT_NE(zvlive_media_file_seek(101), 0);
  winbase::Clock::Advance(1000);
  ctl::Settle();
  EXPECT_EQ(Events(), (std::vector<int>{6, 6}));
}

TEST_F(EngineTest, SilentAndMissingSourcesAreReported) {
  ctl::SetCameras({{3, "Quiet cam", true}});
  zvlive_init();
  zvlive_event_callback(Record);
  ASSERT_EQ(zvlive_start_media(Source(1, 3, nullptr)), 0);
  winbase::Clock::Advance(ctl::kNoDataWaitMs - 1);
  ctl::Settle();
  EXPECT_TRUE(Events().empty());
  winbase::Clock::Advance(1);
  ctl::Settle();
  EXPECT_EQ(Events(), std::vector<int>{10});
  // Taken at once; what the machine finds comes as events.
  EXPECT_EQ(zvlive_switch_media_src(Source(1, 99, nullptr)), 0);  // no such camera
  char missing[] = "/nowhere/pic.png";
  EXPECT_EQ(zvlive_switch_media_src(Source(3, 0, missing)), 0);
  EXPECT_EQ(Events(), (std::vector<int>{10, 8, 10}));
}

TEST_F(EngineTest, PushOutcomesBandAndStop) {
  zvlive_init();
  zvlive_event_callback(Record);
  char url[] = "rtmp://h/app/KEY";
  EXPECT_NE(zvlive_start(url), 0);  // no pipeline: refused with event 10
  ASSERT_EQ(zvlive_start_media(Source(0, 0, nullptr)), 0);
  ctl::QueuePushOutcome(-5, 2000);
  ASSERT_EQ(zvlive_start(url), 0);
  winbase::Clock::Advance(2000);
  ctl::Settle();
  ctl::SetNetBand(300000, 20);
  ASSERT_EQ(zvlive_start(url), 0);
  winbase::Clock::Advance(3000);
  ctl::Settle();
  ctl::LosePush(-9);
  winbase::Clock::Advance(1000);  // no band while reconnecting
  ctl::RestorePush();
  EXPECT_EQ(zvlive_stop(), 0);
  winbase::Clock::Advance(3000);
  ctl::Settle();
  EXPECT_EQ(Events(), (std::vector<int>{10, 1, 0, 7, 7, 7, 3, 0, 2}));
  std::lock_guard<std::mutex> lk(g_mutex);
  for (const auto& s : g_seen) {
    if (s.event == 1) {
      EXPECT_EQ(s.values[0], -5);
    } else if (s.event == 3) {
      EXPECT_EQ(s.values[0], -9);
    } else if (s.event == 7) {
      EXPECT_EQ(s.values[0], 300000);
      EXPECT_EQ(s.values[1], 20);
    } else if (s.event == 5) {
      EXPECT_EQ(s.text.find("KEY"), std::string::npos) << s.text;
    }
  }
}

TEST_F(EngineTest, ClearingTheCallbackWaitsForTheCallInFlight) {
  ctl::SetSynchronousEvents(false);
  static std::atomic<bool> entered{false}, release{false}, finished{false};
  entered = release = finished = false;
  zvlive_init();
  zvlive_event_callback([](int, void*) {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
    return 0;
  });
  ctl::EmitEvent(4, nullptr);
  while (!entered) std::this_thread::yield();
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    zvlive_event_callback(nullptr);
    // The callback had finished before the clear returned.
    EXPECT_TRUE(finished.load());
    cleared = true;
  });
  // The clear has taken the callback away and waits for the call in flight.
  while (ctl::CallbackInstalled()) std::this_thread::yield();
  EXPECT_FALSE(cleared.load());
  release = true;
  clearer.join();
  ctl::EmitEvent(4, nullptr);
  ctl::Settle();
  zvlive_uninit();
}

TEST_F(EngineTest, UninitFromInsideACallbackEndsDelivery) {
  ctl::SetSynchronousEvents(false);
  static std::atomic<int> calls{0};
  static std::atomic<bool> returned{false};
  calls = 0;
  returned = false;
  zvlive_init();
  zvlive_event_callback([](int, void*) {
    if (++calls == 1) {
      zvlive_uninit();
      returned = true;
    }
    return 0;
  });
  ASSERT_EQ(zvlive_start_media(Source(0, 0, nullptr)), 0);  // queues a log line
  while (!returned) std::this_thread::yield();
  EXPECT_EQ(zvlive_stop_media(), VORLATIC_E_NOT_INITIALISED);
  ctl::EmitEvent(4, nullptr);
  ctl::Settle();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(EngineTest, CallersReturnWhileTheMachineOpensAndDisconnects) {
  ctl::SetSynchronousEvents(false);
  zvlive_init();
  zvlive_event_callback(Record);
  char url[] = "rtmp://h/app/KEY";
  constexpr auto kBound = std::chrono::seconds(10);

  // A source that takes its time to open holds nobody but the engine thread.
  ctl::Hold(ctl::Step::Open, true);
  ASSERT_TRUE(ReturnsWhileHeld(ctl::Step::Open,
                               [] { EXPECT_EQ(zvlive_start_media(Source(1, 0, nullptr)), 0); }));
  ASSERT_TRUE(ctl::WaitUntilHeld(ctl::Step::Open, kBound));
  ASSERT_TRUE(ReturnsWhileHeld(ctl::Step::Open, [&] {
    EXPECT_TRUE(ctl::IsMediaRunning());
    EXPECT_EQ(zvlive_switch_media_src(Source(1, 99, nullptr)), 0);  // no such camera: event 8
    EXPECT_EQ(zvlive_start(url), 0);
  }));
  EXPECT_TRUE(Events().empty());
  ctl::Hold(ctl::Step::Open, false);
  ctl::Settle();
  EXPECT_EQ(Events(), (std::vector<int>{8, 0}));

  // A re-push does not wait for the old session to end.
  ctl::Hold(ctl::Step::Disconnect, true);
  ASSERT_TRUE(ReturnsWhileHeld(ctl::Step::Disconnect, [&] { EXPECT_EQ(zvlive_start(url), 0); }));
  ASSERT_TRUE(ctl::WaitUntilHeld(ctl::Step::Disconnect, kBound));
  ctl::Hold(ctl::Step::Disconnect, false);
  ctl::Settle();
  EXPECT_EQ(Events(), (std::vector<int>{8, 0, 0}));
  // Nor does the end of the pipeline wait for the link to close.
  ctl::Hold(ctl::Step::Disconnect, true);
  ASSERT_TRUE(ReturnsWhileHeld(ctl::Step::Disconnect, [] { EXPECT_EQ(zvlive_stop_media(), 0); }));
  EXPECT_FALSE(ctl::IsPushing());
  EXPECT_FALSE(ctl::IsMediaRunning());
  ctl::Hold(ctl::Step::Disconnect, false);
  ctl::Settle();
  EXPECT_EQ(Events(), (std::vector<int>{8, 0, 0}));
}

TEST(EngineLifetime, AnEngineGoneLeavesItsMachineNoWayBack) {
  struct Machine : vorlatic::ScriptedBackend {
    vorlatic::NoticeSink* sink = nullptr;
    void SetNoticeSink(vorlatic::NoticeSink* s) override { sink = s; }
  } machine;
  {
    vorlatic::Engine engine(&machine);
    ASSERT_NE(machine.sink, nullptr);
    engine.Init();
  }
  EXPECT_EQ(machine.sink, nullptr);
}

// The engine thread sleeps until something is due; a notice of the machine
// is something due. Each notice is sent only once the one before has been
// delivered, so every one of them meets the engine thread going to sleep:
// a notice lost in that moment would wait for the engine's hour-long idle
// wait and the test would time out.
TEST(EngineNotices, EachNoticeWakesTheSleepingEngine) {
  struct Machine : vorlatic::ScriptedBackend {
    vorlatic::NoticeSink* sink = nullptr;
    void SetNoticeSink(vorlatic::NoticeSink* s) override { sink = s; }
    bool SendsNotices() const override { return true; }
  } machine;
  static std::mutex mu;
  static std::condition_variable cv;
  static int delivered;
  delivered = 0;
  vorlatic::Engine engine(&machine);
  engine.SetCallback([](int event, void*) {
    if (event == 5) {
      std::lock_guard<std::mutex> lk(mu);
      ++delivered;
      cv.notify_all();
    }
    return 0;
  });
  engine.Init();
  constexpr int kNotices = 2000;
  std::thread sender([&] {
    for (int i = 0; i < kNotices; ++i) {
      machine.sink->Notify(vorlatic::Notice{vorlatic::Notice::Kind::Log, 0, 0, "line"});
      std::unique_lock<std::mutex> lk(mu);
      cv.wait(lk, [&] { return delivered > i; });
    }
  });
  sender.join();
  EXPECT_EQ(delivered, kNotices);
  engine.Uninit();
}

TEST_F(EngineTest, CallsBeforeInitAreStoredOrRefused) {
  int marker = 0;
  HWND view = reinterpret_cast<HWND>(&marker);
  EXPECT_EQ(zvlive_set_display(view, true), 0);
  EXPECT_EQ(zvlive_set_preview_hwnd(view, LiveMediaSrc_Camera, true), 0);
  EXPECT_EQ(zvlive_control_preview_mode(false, LiveMediaSrc_Picture), 0);
  EXPECT_EQ(zvlive_set_mute_pic_path(nullptr), 0);
  EXPECT_EQ(zvlive_mute_media(true, LiveMedia_Audio), 0);
  EXPECT_EQ(zvlive_set_audio_capture_mode(LiveAudioCapture_MicrophoneAndSystemSound), 0);
  EXPECT_NE(zvlive_set_audio_capture_mode(_liveAudioCaptureMode(3)), 0);
  EXPECT_NE(zvlive_set_preview_hwnd(view, _liveMediaSrc_type(9), true), 0);
  EXPECT_NE(zvlive_adjusting_audio_output(1.5f), 0);
  EXPECT_EQ(zvlive_start_media(Source(1, 0, nullptr)), VORLATIC_E_NOT_INITIALISED);
  EXPECT_EQ(zvlive_start(nullptr), VORLATIC_E_NOT_INITIALISED);
  EXPECT_EQ(zvlive_media_file_play_pause(), VORLATIC_E_NOT_INITIALISED);
  EXPECT_EQ(ctl::Journal().size(), 12u);
  std::string longPath(5000, 'p');
  EXPECT_NE(zvlive_set_mute_pic_path(longPath.c_str()), 0);
}

TEST_F(EngineTest, DeviceNamesAreCutAndTerminated) {
  ctl::SetMicrophones({{1, std::string(400, 'm')}});
  std::vector<_ZV_Device_Info> mics;
  ASSERT_EQ(zvlive_get_audio_capture_dev(mics), 0);
  ASSERT_EQ(mics.size(), 1u);
  EXPECT_EQ(std::strlen(mics[0].name), 255u);
  ctl::SetResult("zvlive_get_camera", 6);
  std::vector<_Video_Camera_Info> cams;
  EXPECT_EQ(zvlive_get_camera(cams), 6);
  EXPECT_TRUE(cams.empty());
}

TEST_F(EngineTest, JpegCheckDecodesTheFile) {
  unsigned char pixels[8 * 8 * 3];
  for (size_t i = 0; i < sizeof(pixels); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  std::string good = home_.path() + "/good.jpg";
  ASSERT_TRUE(stbi_write_jpg(good.c_str(), 8, 8, 3, pixels, 90));
  std::string png = home_.path() + "/pic.png";
  ASSERT_TRUE(stbi_write_png(png.c_str(), 8, 8, 3, pixels, 8 * 3));
  std::string truncated = home_.path() + "/cut.jpg";
  {
    FILE* f = std::fopen(good.c_str(), "rb");
    std::string bytes(64, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    WriteFile(truncated, bytes);
  }
  EXPECT_TRUE(zvlive_check_jpeg_supported(good.c_str()));
  EXPECT_FALSE(zvlive_check_jpeg_supported(png.c_str()));
  EXPECT_FALSE(zvlive_check_jpeg_supported(truncated.c_str()));
  EXPECT_FALSE(zvlive_check_jpeg_supported((home_.path() + "/none.jpg").c_str()));
  EXPECT_FALSE(zvlive_check_jpeg_supported(nullptr));
  // The picture source takes what decodes and refuses the rest with event 10.
  zvlive_init();
  zvlive_event_callback(Record);
  EXPECT_EQ(zvlive_start_media(Source(3, 0, png.data())), 0);
  EXPECT_EQ(zvlive_switch_media_src(Source(3, 0, truncated.data())), 0);
  EXPECT_EQ(Events(), std::vector<int>{10});
}

}  // namespace
