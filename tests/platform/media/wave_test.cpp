// The wave audio calls over synthetic devices: buffers fill and play at the
// format's rate on the virtual clock, notifications reach the caller's
// thread, and what Win32 refuses (closing or unpreparing queued buffers) is
// refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mmsystem.h"
#include "winbase/clock.h"
#include "winbase/process.h"
#include "winmedia/wave_testing.h"
#include "winuser.h"

namespace {

using winmedia_testing::WaveInputSpec;
using winmedia_testing::WaveSignal;

// Queues buffers on synthetic wave devices, moves the virtual clock and checks which buffers came
// back. The fixture switches the clock to virtual and records the thread id that the opens pass
// for notifications; Next then takes those messages from the thread's queue. A buffer is prepared,
// queued, completed by time or by a reset, and unprepared, and the device is closed after that. At
// the format's 88,200 bytes a second this many bytes last about 185.8 ms.
constexpr DWORD kBytes = 16384;

// The derived fields must agree with the others: one channel of 16 bits makes a 2-byte block, and
// 44,100 blocks a second make 88,200 bytes.
WAVEFORMATEX Mono16() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = 88200;
  return f;
}

// The header points into the vector of the same object, so a Buffer must stay alive while a device
// has it queued.
struct Buffer {
  WAVEHDR header{};
  std::vector<char> data = std::vector<char>(kBytes);
  Buffer() {
    header.lpData = data.data();
    header.dwBufferLength = kBytes;
  }
};

class Wave : public ::testing::Test {
 protected:
  void SetUp() override {
    winbase::Clock::UseVirtual(true);
    // Win32 gives a thread its message queue when it first calls a message function; a thread
    // message posted before that would fail.
    MSG m;
    ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
    self_ = ::GetCurrentThreadId();
  }
  void TearDown() override {
    EXPECT_EQ(winmedia_testing::OpenWaveHandles(), 0);
    winmedia_testing::ResetWaveDevices();
    winbase::Clock::UseVirtual(false);
  }
  // The next thread message of that kind (others are dropped); false when
  // none comes within five seconds of real time.
  static bool Next(UINT kind, MSG* out) {
    // The deadline uses the real steady clock, so the wait runs out even while the virtual clock
    // stands still.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      while (::PeekMessageW(out, nullptr, 0, 0, PM_REMOVE))
        if (out->message == kind) return true;
      std::this_thread::yield();
    }
    return false;
  }
  DWORD self_ = 0;
};

TEST_F(Wave, InputsAreListedWithTheirNamesCutToTheField) {
  const std::wstring longName(40, L'麦');
  winmedia_testing::SetWaveInputs({{L"USB Mic"}, {longName}, {L"Dead", WaveSignal::CannotOpen}});
  ASSERT_EQ(waveInGetNumDevs(), 3u);
  WAVEINCAPSW caps{};
  ASSERT_EQ(waveInGetDevCapsW(1, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  // The name field holds 32 characters with its terminator, so 31 of the 40 remain.
  EXPECT_EQ(std::wstring(caps.szPname), longName.substr(0, 31));
  EXPECT_EQ(waveInGetDevCapsW(3, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);

  const WAVEFORMATEX f = Mono16();
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 2, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInOpen(&in, 3, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  WAVEFORMATEX eight = f;
  eight.wBitsPerSample = 8;
  EXPECT_EQ(waveInOpen(&in, 0, &eight, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(in, nullptr);
}

TEST_F(Wave, RecordingFillsBuffersAtTheRateAndResetReturnsTheRest) {
  // -32768 differs from the zeros a Buffer starts with, so samples that were not written would
  // show.
  winmedia_testing::SetWaveInputs({{L"Mic", WaveSignal::Constant, -32768}});
  const WAVEFORMATEX f = Mono16();
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &f, self_, 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
  Buffer a, b;
  // The refused buffer is not queued, so the loop below can prepare and add it as usual.
  EXPECT_EQ(waveInAddBuffer(in, &a.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveInPrepareHeader(in, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(x->header.dwFlags & WHDR_PREPARED);
    ASSERT_EQ(waveInAddBuffer(in, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  // 16,384 bytes of 16-bit mono at 44.1 kHz take 186 ms.
  winbase::Clock::Advance(186);
  MSG m;
  ASSERT_TRUE(Next(MM_WIM_DATA, &m));
  EXPECT_EQ(m.wParam, WPARAM(in));
  ASSERT_EQ(m.lParam, LPARAM(&a.header));
  EXPECT_EQ(a.header.dwBytesRecorded, kBytes);
  // The mask leaves out WHDR_PREPARED, which is not under test here: the buffer must be done and
  // no longer queued.
  EXPECT_EQ(a.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  int16_t first = 0, last = 0;
  std::memcpy(&first, a.data.data(), 2);
  // The last sample starts at byte 16,382; checking both ends shows that the whole buffer was
  // filled.
  std::memcpy(&last, a.data.data() + kBytes - 2, 2);
  EXPECT_EQ(first, -32768);
  EXPECT_EQ(last, -32768);

  // The second buffer is still queued: it can be neither unprepared nor
  // closed over.
  EXPECT_EQ(waveInUnprepareHeader(in, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
  // The reset hands back the unfinished buffer as done, with its own message, which is what lets
  // the unprepare and close below succeed.
  ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(Next(MM_WIM_DATA, &m));
  EXPECT_EQ(m.lParam, LPARAM(&b.header));
  EXPECT_EQ(b.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  for (Buffer* x : {&a, &b})
    EXPECT_EQ(waveInUnprepareHeader(in, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_INVALHANDLE);
}

TEST_F(Wave, TheDefaultOutputKeepsWhatIsWrittenAndCompletesAtTheRate) {
  winmedia_testing::SetWaveInputs({});
  const WAVEFORMATEX f = Mono16();
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, self_, 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
  Buffer a, b;
  std::memset(a.data.data(), 7, kBytes);
  std::memset(b.data.data(), 9, kBytes);
  // With 100 bytes the second buffer ends at 16,484 / 88,200 s, about 186.9 ms, so it is still
  // playing when the clock stands at 186.
  b.header.dwBufferLength = 100;
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveOutPrepareHeader(out, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(waveOutWrite(out, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // The clock has not moved yet, so bytes are kept as they are written, not as they finish
  // playing. The refused second write of a adds nothing.
  EXPECT_EQ(winmedia_testing::PlayedByteCount(), kBytes + 100);
  std::vector<char> played = winmedia_testing::PlayedBytes();
  EXPECT_EQ(played.front(), 7);
  EXPECT_EQ(played.back(), 9);

  winbase::Clock::Advance(186);
  MSG m;
  ASSERT_TRUE(Next(MM_WOM_DONE, &m));
  EXPECT_EQ(m.lParam, LPARAM(&a.header));
  EXPECT_EQ(waveOutUnprepareHeader(out, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_TRUE(b.header.dwFlags & WHDR_DONE);
  for (Buffer* x : {&a, &b})
    EXPECT_EQ(waveOutUnprepareHeader(out, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
