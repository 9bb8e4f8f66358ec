/*
 * Tests the CSaldenna library from both sides: the host that calls it and the engine beneath it,
 * which ctl controls. Calls that get through show up in ctl::Journal(), while events and log lines
 * come back through HostCallback into g_events, log lines as event 5. The library, the engine and
 * the callback are process-wide state, so the fixture resets them around each of its tests. Tests
 * set engine results or emit events, call ctl::Settle() where delivery may lag, and then compare
 * the journal and the recorded events.
 */
#include "Saldenna.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu_usage.h"
#include "saldo_internal.h"
#include "temp_home.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"
#include "winbase/debug.h"
#include "winbase/testing.h"
#include "winbase/verinfo.h"

namespace ctl = vorlatic::control;

namespace {

// The payload address is kept for identity checks only. What it points to is copied into text and
// values during the callback, because the memory may be gone by the time a test looks.
struct HostEvent {
  int event;
  const void* payload;
  std::string text;  // events 5 and 6
  int values[2];     // events 1, 3 (first) and 7
};

std::mutex g_mutex;
std::vector<HostEvent> g_events;

void HostCallback(_live_webcast_event_type event, void* payload) {
  HostEvent e{event, payload, "", {0, 0}};
  // The event number decides how the untyped payload is read: text for 5 and 6, one int for 1 and
  // 3, two ints for 7. Whoever emits an event must pass memory of that shape; other payloads are
  // not read.
  if ((event == 5 || event == 6) && payload) e.text = static_cast<char*>(payload);
  if ((event == 1 || event == 3) && payload) e.values[0] = *static_cast<int*>(payload);
  if (event == 7 && payload) {
    e.values[0] = static_cast<int*>(payload)[0];
    e.values[1] = static_cast<int*>(payload)[1];
  }
  // The payload is copied before the lock is taken, so the mutex guards only the shared list,
  // which the engine's thread may append to while a test reads.
  std::lock_guard<std::mutex> lk(g_mutex);
  g_events.push_back(e);
}

std::vector<HostEvent> Events() {
  // Returns a copy, so callers can loop over it without the lock while more events arrive.
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_events;
}

std::vector<HostEvent> NonLogEvents() {
  std::vector<HostEvent> out;
  for (const auto& e : Events())
    if (e.event != 5) out.push_back(e);
  return out;
}

bool LogContains(const std::string& needle) {
  for (const auto& e : Events())
    if (e.event == 5 && e.text.find(needle) != std::string::npos) return true;
  return false;
}

// A made-up handle, good only for comparing the pointer value that reaches the engine.
HWND FakeWindow(uintptr_t v) { return reinterpret_cast<HWND>(v); }

// The fields are type, id, flag, four rectangle values, width, height, frame rate and path, in the
// order the engine's journal prints them. This one is type 1 at 640x480 and 25 frames, with no
// path.
_live_captureSrc_info Camera() { return {1, 0, false, 0, 0, 0, 0, 640, 480, 25, nullptr}; }

class SaldennaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the callback goes first so that the clean-up cannot report into this
    // test, the list is emptied next, and HostCallback is installed last. UnInit gives -1 when
    // there is no instance, which is fine here.
    CSaldenna::SetLiveWebcastCallBack(nullptr);
    CSaldenna::UnInit();
    ctl::Reset();
    ctl::SetSynchronousEvents(true);
    {
      std::lock_guard<std::mutex> lk(g_mutex);
      g_events.clear();
    }
    CSaldenna::SetLiveWebcastCallBack(HostCallback);
  }
  void TearDown() override {
    CSaldenna::UnInit();
    CSaldenna::SetLiveWebcastCallBack(nullptr);
    ctl::Reset();
    // Virtual time is process-wide too, so it is switched off even though only one test turns it
    // on.
    winbase::Clock::UseVirtual(false);
  }
};

TEST_F(SaldennaTest, GuardedFunctionsBeforeInitLogAndStayAwayFromTheEngine) {
  char text[32] = "unchanged";
  char path[] = "/nonexistent.png";
  std::vector<CaptureSrc_Info> list;
  struct Case {
    std::function<double()> call;
    double failure;
    const char* line;
  };
  // Each row holds a call, the value it must give without an instance, and its exact log text. The
  // results are doubles because GetCPUUsage returns one and the integer codes convert without
  // loss.
  const Case cases[] = {
      {[] { return CSaldenna::UnInit(); }, -1, "SALDENNA-SDK:unInit saldoInstance is NUll return"},
      {[&] {
         CSaldenna::EnumerationLiveCaptureSrc(list, LiveCaptureSrc_ScreenAndWindow);
         return double(list.size());
       },
       0, "SALDENNA-SDK:EnumerationLiveCaptureSrc  saldoInstance is NUll return"},
      {[] { return CSaldenna::StartLiveMediaStream(Camera()); }, -1,
       "SALDENNA-SDK:StartLiveMediaStream  saldoInstance is NUll return"},
      {[] { return CSaldenna::StopLiveMediaStream(); }, -1,
       "SALDENNA-SDK:StopLiveMediaStream saldoInstance is NUll return"},
      {[] {
         char url[] = "rtmp://h/app/key";
         return CSaldenna::StartLiveWebcast(url);
       },
       -1, "SALDENNA-SDK:StartLiveWebcast  saldoInstance is NUll return"},
      {[] { return CSaldenna::StopLiveWebcast(); }, -1,
       "SALDENNA-SDK:StopLiveWebcast saldoInstance is NUll return"},
      {[] {
         return CSaldenna::SetScreenCaptureArea({0, 0, 10, 10});
       },
       -1, "SALDENNA-SDK: SetScreenCaptureArea saldoInstance is NUll return"},
      {[] { return CSaldenna::SetAudioCaptureDevice(0); }, -1,
       "SALDENNA-SDK: SetAudioCaptureDevice saldoInstance is NUll return"},
      {[] { return CSaldenna::SwitchLiveWebcastCaptureSrc(Camera()); }, -1,
       "SALDENNA-SDK: SwitchLiveWebcastCaptureSrc saldoInstance is NUll return"},
      {[] { return CSaldenna::GetCPUUsage(); }, 0.0,
       "SALDENNA-SDK: GetCPUUsage saldoInstance is NUll return"},
      {[&] { return double(CSaldenna::CheckImageFormatAndIntegrity(path, LiveWebcastImage_Png)); },
       0, "SALDENNA-SDK: CheckImageFormatAndIntegrity saldoInstance is NUll return"},
      {[] { return CSaldenna::ShowVideoCaptureDeviceSettingDialog(0, nullptr, 0, 0); }, -1,
       "SALDENNA-SDK: ShowVideoCaptureDeviceSettingDialog saldoInstance is NUll return"},
      {[&] { return CSaldenna::GetPlayingFileDuration(text, path); }, -1,
       "SALDENNA-SDK: GetPlayingFileDuration saldoInstance is NUll return"},
      {[] { return CSaldenna::AdjustingAudioOutPut(0.5f); }, -1,
       "SALDENNA-SDK: AdjustingAudioOutPut saldoInstance is NUll return"},
      {[] { return CSaldenna::MediaFileSeek(10); }, -1,
       "SALDENNA-SDK: MediaFileSeek saldoInstance is NUll return"},
      {[] { return CSaldenna::MediaFilePlayOrPause(); }, -1,
       "SALDENNA-SDK: MediaFilePlayOrPause saldoInstance is NUll return"},
      {[] { return CSaldenna::EnableAudioNS(true); }, -1,
       "SALDENNA-SDK: EnableAudioNS saldoInstance is NUll return"},
      {[] { return CSaldenna::SetMediaControlMode(LiveMediaCtlMode_High); }, -1,
       "SALDENNA-SDK: SetMediaControlMode saldoInstance is NUll return"},
      {[] { return CSaldenna::SetMediaBitrate(1000); }, -1,
       "SALDENNA-SDK: SetMediaBitrate saldoInstance is NUll return"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.call(), c.failure);
    auto events = Events();
    // The host callback works without an instance, so the guard's line has to be the newest event.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, 5);
    // The line is "<time> Saldenna[pid:tid] <guard line>\n".
    const std::string& t = events.back().text;
    EXPECT_NE(t.find(" Saldenna["), std::string::npos);
    // The tail is the guard text plus three characters: "] " before it and a newline after it. For
    // a guard text of 40 characters the comparison starts 43 from the end.
    EXPECT_EQ(t.substr(t.size() - std::strlen(c.line) - 3), std::string("] ") + c.line + "\n");
  }
  EXPECT_STREQ(text, "unchanged");
  // An empty journal proves that the guards returned before any engine call.
  EXPECT_TRUE(ctl::Journal().empty());
}

TEST_F(SaldennaTest, UnguardedCallsReachTheEngineBeforeInit) {
  EXPECT_EQ(CSaldenna::SetLiveWebcastDisplay(FakeWindow(0x10), true), 0);
  EXPECT_EQ(CSaldenna::SetLiveWebcastDisplay(nullptr, true), -1);
  EXPECT_TRUE(LogContains("SALDENNA-SDK:SetLiveWebcastDisplay displayView is NUll Return"));
  char pic[] = "/pics/default.jpg";
  EXPECT_EQ(CSaldenna::SetDefaultVideoJpegPath(pic), 0);
  pic[1] = 'X';  // the engine keeps its own copy
  auto journal = ctl::Journal();
  // Three calls but two entries: the null window was turned away before the engine.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].function, "zvlive_set_display");
  EXPECT_EQ(journal[0].pointer, FakeWindow(0x10));
  EXPECT_EQ(journal[1].function, "zvlive_set_mute_pic_path");
  EXPECT_EQ(journal[1].args, "/pics/default.jpg");
}

TEST_F(SaldennaTest, InitTwiceKeepsOneInstanceAndUnInitSilencesTheHost) {
  // The program hands the modules' versions over at start-up; here the test does.
  const winbase::ModuleVersion versions[] = {{"Saldenna.dll", {1, 0, 0, 1}}};
  winbase::SetFileVersions("Talvenor.exe", versions);
  ASSERT_EQ(CSaldenna::Init(), 0);
  auto* first = saldenna::saldoInstance.load();
  ASSERT_EQ(CSaldenna::Init(), 0);
  EXPECT_EQ(saldenna::saldoInstance.load(), first);
  EXPECT_TRUE(LogContains("SALDENNA-SDK: init(), Saldenna.dll Version: 1."));
  EXPECT_TRUE(LogContains("Vorlatic.dll Version: Vorlatic"));
  // A running stream gives engine events a listener, so the silence checked below comes from
  // UnInit and not from an idle stream.
  EXPECT_EQ(CSaldenna::StartLiveMediaStream(Camera()), 0);
  // Leaves only what UnInit itself does in the journal.
  ctl::ClearJournal();

  ASSERT_EQ(CSaldenna::UnInit(), 0);
  auto journal = ctl::Journal();
  // The engine is shut down first and its callback cleared second; the test pins this order.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].function, "zvlive_uninit");
  EXPECT_EQ(journal[1].function, "zvlive_event_callback");
  EXPECT_EQ(journal[1].args, "null");
  // This line still reaches the host, so the callback has to be dropped after it is logged and not
  // at the start of UnInit.
  EXPECT_TRUE(LogContains("ZEPHAL - LiveWebcast - SDK: DeleteSaldoInstance()"));
  size_t seen = Events().size();
  // Neither a log line of a later Init nor an engine event reaches the old host callback.
  ctl::EmitEvent(0, nullptr);
  ctl::Settle();
  CSaldenna::Init();
  EXPECT_EQ(Events().size(), seen);
  // The Init above made a new instance, so the first call succeeds and the second finds nothing to
  // delete.
  EXPECT_EQ(CSaldenna::UnInit(), 0);
  EXPECT_EQ(CSaldenna::UnInit(), -1);
}

TEST_F(SaldennaTest, EngineEventsReachTheHostUntilTheStreamStops) {
  CSaldenna::Init();
  CSaldenna::StartLiveMediaStream(Camera());
  // HostCallback reads event 6 as text, so the marker needs a zero byte among its own bytes. The
  // value 42 has one and reads as a very short string.
  int marker = 42;
  // Event 7 is left out here because its payload is read as two ints and the marker is only one.
  for (int ev : {0, 1, 2, 3, 4, 6, 8, 9, 10}) ctl::EmitEvent(ev, &marker);
  int pair[2] = {256000, 120};
  ctl::EmitEvent(7, pair);
  ctl::EmitEvent(12, &marker);
  ctl::Settle();
  auto events = NonLogEvents();
  // Eleven events were emitted and ten arrive: 12 is not passed on to the host.
  ASSERT_EQ(events.size(), 10u);
  const int passed[] = {0, 1, 2, 3, 4, 6, 8, 9, 10};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(events[i].event, passed[i]);
    // These payloads are handed through as the same pointer, without a copy.
    EXPECT_EQ(events[i].payload, &marker);
  }
  EXPECT_EQ(events[9].event, 7);
  // Event 7 is the exception: the host gets the library's own pair with the same values, not the
  // engine's pointer.
  EXPECT_NE(events[9].payload, static_cast<void*>(pair));
  EXPECT_EQ(events[9].values[0], 256000);
  EXPECT_EQ(events[9].values[1], 120);

  EXPECT_EQ(CSaldenna::StopLiveMediaStream(), 0);
  ctl::EmitEvent(0, &marker);
  ctl::Settle();
  // The count stays at ten although the event was emitted and settled, so stopping the stream cuts
  // off the host's engine events.
  EXPECT_EQ(NonLogEvents().size(), 10u);
}

TEST_F(SaldennaTest, EnumerationAppendsScreensThenWindows) {
  CSaldenna::Init();
  // Compared whole below, so a name buffer that cut off even one of the 255 characters would fail.
  std::string longName(255, 'n');
  ctl::SetScreens({{1, "Screen A"}, {2, "Screen B"}});
  ctl::SetWindows({{11, "W1"}, {12, longName}, {13, "W3"}});
  ctl::SetCameras({{5, "Cam"}});
  ctl::SetMicrophones({{7, "Mic"}, {8, "Mic 2"}});
  std::vector<CaptureSrc_Info> list;
  CSaldenna::EnumerationLiveCaptureSrc(list, LiveCaptureSrc_ScreenAndWindow);
  ASSERT_EQ(list.size(), 5u);
  const int ids[] = {1, 2, 11, 12, 13};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].isDesktop, i < 2);
  }
  EXPECT_EQ(std::string(list[3].name), longName);
  // The list is added to, not replaced: five entries become ten. A caller that wants a fresh list
  // has to clear it.
  CSaldenna::EnumerationLiveCaptureSrc(list, LiveCaptureSrc_ScreenAndWindow);
  EXPECT_EQ(list.size(), 10u);
  // These kinds add nothing and leave the existing ten entries alone.
  for (int kind : {2, 3, 5})
    CSaldenna::EnumerationLiveCaptureSrc(list, _live_capturesrc_type(kind));
  EXPECT_EQ(list.size(), 10u);

  std::vector<CaptureSrc_Info> devices;
  CSaldenna::EnumerationLiveCaptureSrc(devices, LiveCaptureSrc_Camera);
  CSaldenna::EnumerationLiveCaptureSrc(devices, LiveCaptureSrc_Microphone);
  // One camera and two microphones, in the order of the calls, so index 2 is the second microphone
  // with id 8.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_STREQ(devices[0].name, "Cam");
  EXPECT_EQ(devices[2].id, 8);
  EXPECT_FALSE(devices[1].isDesktop);

  // Screens are fetched before windows, so a failure in the window step leaves the two screens in
  // the list. The caller gets a partial list, and the log tells why.
  ctl::SetResult("zvlive_get_window", 9);
  std::vector<CaptureSrc_Info> partial;
  CSaldenna::EnumerationLiveCaptureSrc(partial, LiveCaptureSrc_ScreenAndWindow);
  EXPECT_EQ(partial.size(), 2u);
  EXPECT_TRUE(LogContains("ZEPHAL - LiveWebcast - SDK: zvlive_get_window failure return"));
  EXPECT_TRUE(LogContains("ZEPHAL - LiveWebcast - SDK: InternalGetWindowList failed return"));
}

TEST_F(SaldennaTest, ValueMappingsReachTheEngine) {
  CSaldenna::Init();
  struct Case {
    std::function<int()> call;
    const char* function;
    const char* args;
  };
  // The host's numbers are not the engine's. Audio modes 3, 2, 1 become 4, 1, 0 and control modes
  // 0, 1, 2 become 1, 2, 0. Out-of-range values such as mute target 9 or render mode 7 fall back
  // to 0, and SetLiveWebcastRenderStatus inverts its flag, so true is sent as 0.
  const Case cases[] = {
      {[] { return CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(3)); },
       "zvlive_set_audio_capture_mode", "4"},
      {[] { return CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(2)); },
       "zvlive_set_audio_capture_mode", "1"},
      {[] { return CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(1)); },
       "zvlive_set_audio_capture_mode", "0"},
      {[] { return CSaldenna::SetMediaControlMode(_live_webcast_mediactl_mode(0)); },
       "zvlive_set_media_control_mode", "1"},
      {[] { return CSaldenna::SetMediaControlMode(_live_webcast_mediactl_mode(1)); },
       "zvlive_set_media_control_mode", "2"},
      {[] { return CSaldenna::SetMediaControlMode(_live_webcast_mediactl_mode(2)); },
       "zvlive_set_media_control_mode", "0"},
      {[] { return CSaldenna::MuteMedia(true, 1); }, "zvlive_mute_media", "1,1"},
      {[] { return CSaldenna::MuteMedia(false, 2); }, "zvlive_mute_media", "0,2"},
      {[] { return CSaldenna::MuteMedia(true, 9); }, "zvlive_mute_media", "1,0"},
      {[] { return CSaldenna::SetLiveWebcastRender(FakeWindow(0x20), 7, true); },
       "zvlive_set_preview_hwnd", "0x20,0,1"},
      {[] { return CSaldenna::SetLiveWebcastRender(FakeWindow(0x20), 3, false); },
       "zvlive_set_preview_hwnd", "0x20,3,0"},
      {[] { return CSaldenna::SetLiveWebcastRenderStatus(false, 7); },
       "zvlive_control_preview_mode", "1,0"},
      {[] { return CSaldenna::SetLiveWebcastRenderStatus(true, 0); }, "zvlive_control_preview_mode",
       "0,0"},
      {[] { return CSaldenna::SetLiveWebcastRenderStatus(false, 2); },
       "zvlive_control_preview_mode", "1,2"},
      {[] {
         return CSaldenna::SetScreenCaptureArea({1, 2, 30, 40});
       },
       "zvlive_set_screenCapArea", "1,2,30,40"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a size of one means that this call reached the engine exactly once.
    ctl::ClearJournal();
    SCOPED_TRACE(std::string(c.function) + " " + c.args);
    EXPECT_EQ(c.call(), 0);
    auto journal = ctl::Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].function, c.function);
    EXPECT_EQ(journal[0].args, c.args);
  }
  // Results: 0 or -1 for the device, the engine's own for the others.
  EXPECT_EQ(CSaldenna::SetAudioCaptureDevice(0), 0);
  EXPECT_EQ(CSaldenna::SetAudioCaptureDevice(-1), -1);
  // The engine's 17 comes back unchanged, so callers of this function cannot count on -1 as the
  // only failure.
  ctl::SetResult("zvlive_enable_audio_ns", 17);
  EXPECT_EQ(CSaldenna::EnableAudioNS(true), 17);
}

TEST_F(SaldennaTest, SwitchToAMediaFilePassesThePathPointerThrough) {
  CSaldenna::Init();
  CSaldenna::StartLiveMediaStream(Camera());
  testsupport::TempHome home;
  std::string file = home.path() + "/clip.mp4";
  // Creates an empty file; the switch succeeds without real media in it.
  std::fclose(std::fopen(file.c_str(), "wb"));
  std::vector<char> path(file.begin(), file.end());
  // The interface takes a plain char pointer, and the vector built from the string has no
  // terminator of its own.
  path.push_back('\0');
  _live_captureSrc_info media{2, 0, false, 0, 0, 0, 0, 0, 0, 0, path.data()};
  ctl::ClearJournal();
  EXPECT_EQ(CSaldenna::SwitchLiveWebcastCaptureSrc(media), 0);
  auto journal = ctl::Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].function, "zvlive_switch_media_src");
  // Pointer equality shows that the caller's buffer itself is passed on, not a converted copy.
  EXPECT_EQ(journal[0].pointer, path.data());
  EXPECT_NE(journal[0].args.find("type=2 id=0 flag=0 rect=0,0,0,0 format=0x0@0 name='' path="),
            std::string::npos);
  ctl::SetResult("zvlive_switch_media_src", 3);
  // Here the engine's code 3 is folded into -1, unlike the calls that return the engine's own
  // result.
  EXPECT_EQ(CSaldenna::SwitchLiveWebcastCaptureSrc(media), -1);
}

TEST_F(SaldennaTest, PushUrlNeverReachesALogLine) {
  // Static, so the sink's lambda can use them without capturing anything. The list is cleared
  // below in case the test runs more than once in a process.
  static std::vector<std::string> debugLines;
  static std::mutex debugMutex;
  debugLines.clear();
  winbase::SetDebugOutputSink([](const std::string& s) {
    std::lock_guard<std::mutex> lk(debugMutex);
    debugLines.push_back(s);
  });
  CSaldenna::Init();
  char url[] = "rtmp://push.example/live/stream-SECRETKEY?auth=TOKEN123";
  // Refused: no media pipeline runs yet. The start still reports 0 and the
  // engine's code is logged (its event 10 has no listener before the stream starts).
  EXPECT_EQ(CSaldenna::StartLiveWebcast(url), 0);
  EXPECT_TRUE(LogContains("InternalStartLiveWebcast zvlive_start refused, ret = "));

  CSaldenna::StartLiveMediaStream(Camera());
  // Queues the outcomes of the next two starts: -7 arrives as event 1 with that value, and 0
  // arrives as event 0.
  ctl::QueuePushOutcome(-7, 0);
  EXPECT_EQ(CSaldenna::StartLiveWebcast(url), 0);
  ctl::Settle();
  EXPECT_EQ(NonLogEvents().back().event, 1);
  EXPECT_EQ(NonLogEvents().back().values[0], -7);
  EXPECT_EQ(CSaldenna::StartLiveWebcast(url), 0);
  ctl::Settle();
  EXPECT_EQ(NonLogEvents().back().event, 0);
  EXPECT_EQ(CSaldenna::StopLiveWebcast(), 0);
  char badUrl[] = "http://SECRETKEY";
  // A URL with the wrong scheme also returns 0; the failure shows only as event 1.
  EXPECT_EQ(CSaldenna::StartLiveWebcast(badUrl), 0);
  EXPECT_EQ(NonLogEvents().back().event, 1);
  // The sink is removed before the checks, which read debugLines without its mutex.
  winbase::SetDebugOutputSink(nullptr);

  // The engine got the caller's URL itself; its journal keeps no copy of the text.
  bool started = false;
  for (const auto& call : ctl::Journal()) {
    // Matching by pointer picks the starts made with this URL and skips the one with badUrl.
    if (call.function != "zvlive_start" || call.pointer != url) continue;
    started = true;
    EXPECT_EQ(call.args.find("SECRETKEY"), std::string::npos);
  }
  EXPECT_TRUE(started);
  for (const auto& e : Events()) {
    if (e.event != 5) continue;
    EXPECT_EQ(e.text.find("SECRETKEY"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("TOKEN123"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("push.example"), std::string::npos) << e.text;
  }
  ASSERT_FALSE(debugLines.empty());
  for (const auto& line : debugLines) EXPECT_EQ(line.find("SECRETKEY"), std::string::npos);
}

TEST_F(SaldennaTest, EngineThreadReportsTheBandAndFallsSilentAfterUnInit) {
  // Overrides the fixture's synchronous delivery, so events now come from the engine's own thread,
  // paced by the virtual clock instead of real time.
  ctl::SetSynchronousEvents(false);
  winbase::Clock::UseVirtual(true);
  CSaldenna::Init();
  CSaldenna::StartLiveMediaStream(Camera());
  ctl::SetNetBand(512000, 33);
  char url[] = "rtmp://h/app/k";
  CSaldenna::StartLiveWebcast(url);
  ctl::Settle();
  // Time moves in two steps with a Settle after each, which lets the engine's thread finish one
  // step before the next begins.
  winbase::Clock::Advance(1000);
  ctl::Settle();
  winbase::Clock::Advance(1000);
  ctl::Settle();
  auto events = NonLogEvents();
  // The start gives event 0, and the two steps bring the total to three, with the band report
  // last.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, 0);
  EXPECT_EQ(events[2].event, 7);
  EXPECT_EQ(events[2].values[0], 512000);
  EXPECT_EQ(events[2].values[1], 33);
  CSaldenna::UnInit();
  size_t seen = Events().size();
  // Five times the step used above, so an engine thread that was still reporting would have had
  // time to add events.
  winbase::Clock::Advance(5000);
  ctl::Settle();
  EXPECT_EQ(Events().size(), seen);
}

TEST_F(SaldennaTest, AUndecodablePictureIsRefusedWithEvent10) {
  testsupport::TempHome home;
  std::string file = home.path() + "/broken.jpg";
  FILE* f = std::fopen(file.c_str(), "wb");
  // Four signature bytes and seven letters make the 11. The escape \xE0 ends before the g because
  // g is not a hex digit.
  std::fwrite("\xFF\xD8\xFF\xE0garbage", 1, 11, f);
  std::fclose(f);
  CSaldenna::Init();
  std::vector<char> path(file.begin(), file.end());
  path.push_back('\0');
  // The same file fails as Jpeg, where the engine judges the picture, and passes as Any, where the
  // signature is enough.
  EXPECT_FALSE(CSaldenna::CheckImageFormatAndIntegrity(path.data(), LiveWebcastImage_Jpeg));
  EXPECT_TRUE(CSaldenna::CheckImageFormatAndIntegrity(path.data(), LiveWebcastImage_Any));
  _live_captureSrc_info picture{3, 0, false, 0, 0, 0, 0, 0, 0, 0, path.data()};
  // The start itself returns 0; the refusal arrives only as event 10, so a host has to listen for
  // it.
  EXPECT_EQ(CSaldenna::StartLiveMediaStream(picture), 0);
  ASSERT_FALSE(NonLogEvents().empty());
  EXPECT_EQ(NonLogEvents().back().event, 10);
}

TEST_F(SaldennaTest, ImageSignaturesCrossedWithTypes) {
  testsupport::TempHome home;
  CSaldenna::Init();
  struct Fixture {
    const char* name;
    std::string bytes;
    bool jpeg, any, png;
  };
  // Explicit lengths keep zero bytes that a plain literal would lose: both TIFF marks are four
  // bytes with a zero inside. The three flags are the expected answers for the Jpeg, Any and Png
  // types.
  const Fixture fixtures[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8), false, true, true},
      {"jpeg4", std::string("\xFF\xD8\xFF\xE0", 4), false, true, false},
      {"bmp", "BM\x36\x00\x00\x00", false, true, false},
      {"gif89", "GIF89a", false, true, false},
      {"gif87", "GIF87a", false, true, false},
      {"tiffII", std::string("II*\0", 4), false, true, false},
      {"tiffMM", std::string("MM\0*", 4), false, true, false},
      {"riff", "RIFF\x10\x00\x00\x00WEBP", false, true, false},
      {"form", "FORM\x00\x00", false, true, false},
      {"random", "qwertyuiop", false, false, false},
      {"empty", "", false, false, false},
  };
  for (const auto& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    std::string file = home.path() + "/" + fx.name;
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(fx.bytes.data(), 1, fx.bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(CSaldenna::CheckImageFormatAndIntegrity(file.data(), LiveWebcastImage_Jpeg), fx.jpeg);
    EXPECT_EQ(CSaldenna::CheckImageFormatAndIntegrity(file.data(), LiveWebcastImage_Any), fx.any);
    // Type 3 gives the same answers as Any.
    EXPECT_EQ(CSaldenna::CheckImageFormatAndIntegrity(file.data(), _live_webcast_Image_Type(3)),
              fx.any);
    EXPECT_EQ(CSaldenna::CheckImageFormatAndIntegrity(file.data(), LiveWebcastImage_Png), fx.png);
  }
  std::string missing = home.path() + "/missing.png";
  // A file that cannot be opened is false for each type, even where the signature alone would
  // decide.
  for (int type : {0, 1, 2})
    EXPECT_FALSE(
        CSaldenna::CheckImageFormatAndIntegrity(missing.data(), _live_webcast_Image_Type(type)));
  // The engine's own JPEG check answers for type 0.
  ctl::SetResult("zvlive_check_jpeg_supported", 1);
  // Uses the file that the loop wrote. It was refused as Jpeg there and is accepted now, with only
  // the engine's answer changed.
  std::string jpeg = home.path() + "/jpeg4";
  EXPECT_TRUE(CSaldenna::CheckImageFormatAndIntegrity(jpeg.data(), LiveWebcastImage_Jpeg));
}

TEST(CpuUsage, SamplesAreBoundedAndSurviveAZeroInterval) {
  const uint64_t second = 10000000;  // in 100-nanosecond units
  struct Case {
    uint64_t wall, kernel, user;
    unsigned processors;
    double expected;
  };
  // Usage is kernel plus user time divided by wall time times processors. In the first row, half a
  // second of each makes one busy second out of 1 x 4, which is 25 percent; the third row would be
  // 900 and is held at 100.
  const Case cases[] = {
      {second, second / 2, second / 2, 4, 25.0},  // one of four processors fully used
      {second, 0, second * 2, 2, 100.0},
      {second, second * 9, 0, 1, 100.0},  // more than possible is clamped
      {0, second, second, 4, 0.0},        // no time passed: no division by zero
      {second, 0, 0, 0, 0.0},             // no processor count: treated as one
  };
  for (const auto& c : cases) {
    // The baseline is far from zero, so the result is right only if the sampler works with
    // differences and not with totals.
    saldenna::CpuUsageSampler sampler({1000 * second, 5 * second, 5 * second}, c.processors);
    double got =
        sampler.Sample({1000 * second + c.wall, 5 * second + c.kernel, 5 * second + c.user});
    EXPECT_NEAR(got, c.expected, 1e-9);
  }
  // The wall clock goes back one second here. With unsigned numbers the difference would wrap to a
  // huge interval, so the expected answer is 0.
  saldenna::CpuUsageSampler backwards({1000 * second, 5 * second, 5 * second}, 1);
  EXPECT_EQ(backwards.Sample({999 * second, 6 * second, 6 * second}), 0.0);
}

// The host's sampler thread asks for the CPU usage once a second for the life
// of the process, also while the view's destructor uninitialises the library.
TEST_F(SaldennaTest, CpuSamplerSurvivesUnInitOnAnotherThread) {
  // Without an instance each GetCPUUsage call logs a line, and the sampler's tight loop would
  // flood g_events.
  CSaldenna::SetLiveWebcastCallBack(nullptr);
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    while (!stop) {
      double usage = CSaldenna::GetCPUUsage();
      // Both outcomes fit the bounds: a real sample, or the 0.0 returned when UnInit has just
      // removed the instance.
      EXPECT_GE(usage, 0.0);
      EXPECT_LE(usage, 100.0);
    }
  });
  // Many short lifetimes give the sampler's calls a chance to land in the middle of an Init or
  // UnInit.
  for (int i = 0; i < 200; ++i) {
    CSaldenna::Init();
    CSaldenna::UnInit();
  }
  // The thread uses stop by reference, so it has to be told to end and be joined before this scope
  // is left.
  stop = true;
  sampler.join();
}

TEST_F(SaldennaTest, SdkVersionComesFromTheVersionResource) {
  winbase::OverrideFileVersion("Saldenna.dll", 1, 2, 3, 4);
  char out[32] = "untouched";
  CSaldenna::SdkVersion(out);
  EXPECT_STREQ(out, "1.2.3.4");
  // The longest possible text: four five-digit parts and three dots are 23 characters, 24 with the
  // terminator, which fits the 32-byte buffer.
  winbase::OverrideFileVersion("Saldenna.dll", 65535, 65535, 65535, 65535);
  CSaldenna::SdkVersion(out);
  EXPECT_STREQ(out, "65535.65535.65535.65535");
  // The override would otherwise outlive this test and change the version that later ones see.
  winbase::ClearFileVersionOverrides();
  CSaldenna::Init();
  EXPECT_GE(CSaldenna::GetCPUUsage(), 0.0);
  EXPECT_LE(CSaldenna::GetCPUUsage(), 100.0);
}

}  // namespace
