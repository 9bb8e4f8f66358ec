// The wave audio calls. An input records from a sound-server source (or a
// plain ALSA device) through the engine's capture helper; the default output
// plays on the server's default sink. Under the test control both are
// synthetic: inputs generate their signal, the output keeps the bytes. Either
// way buffers complete at the format's rate on the platform clock, and
// CALLBACK_THREAD notifications go to the caller's thread queue.
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "device_capture.h"
#include "microphones.h"
#include "mmsystem.h"
#include "wave_devices.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winuser.h"

using winmedia_testing::WaveInputSpec;
using winmedia_testing::WaveSignal;

namespace winmedia::wave {

State& Shared() {
  static State* state = new State();  // lives to the end, past every static
  return *state;
}

// One open input or output with its worker thread. `m` guards the queue, the flags, the pace and
// the queued headers' fields; the table of streams has its own mutex in State, and the two are
// never held together here, so there is no lock order to keep.
struct Stream {
  bool input = true;
  uintptr_t handle = 0;
  DWORD thread = 0;  // CALLBACK_THREAD receiver, 0 for none
  WAVEFORMATEX format{};

  std::mutex m;
  std::condition_variable_any cv;
  // The headers belong to the caller and are only borrowed from Queue until Complete. The front
  // one is being filled or played.
  std::deque<WAVEHDR*> queue;
  bool started = false;  // inputs record only between start and stop/reset
  bool closing = false;
  uint64_t startMs = 0;  // the pace: `bytes` completed since `startMs`
  uint64_t bytes = 0;
  int64_t sample = 0;  // the generator's position

  bool synthetic = true;
  WaveInputSpec spec;
  std::unique_ptr<vorlatic::av::DeviceCapture> capture;
  pa_simple* sink = nullptr;
  std::thread worker;

  // When a buffer of `length` bytes, coming after all completed ones, is over, rounded up to a
  // millisecond. Counting from the start keeps rounding from adding up: at 88200 bytes a second,
  // two buffers of 1000 bytes are due 12 and 23 ms after the start, not 12 and 24.
  uint64_t DueMs(DWORD length) const {
    const uint64_t rate = std::max<DWORD>(format.nAvgBytesPerSec, 1);
    return startMs + ((bytes + length) * 1000 + rate - 1) / rate;
  }
  // Marks the header done and tells the caller's thread.
  void Complete(WAVEHDR* h) {
    // WHDR_PREPARED stays set, so the caller can queue the header again without preparing it anew.
    h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
    if (thread)
      ::PostThreadMessageW(thread, input ? MM_WIM_DATA : MM_WOM_DONE, WPARAM(handle), LPARAM(h));
  }
  void Notify(UINT msg) {
    if (thread) ::PostThreadMessageW(thread, msg, WPARAM(handle), 0);
  }
};

namespace {

using Lock = std::unique_lock<std::mutex>;

// The sound server's (or ALSA's) microphones, as the engine lists them, read
// again by each count of the devices.
std::vector<vorlatic::mic::Microphone>& RealInputs() {
  // Read and replaced under the shared state's mutex. Device ids are indexes into this list, so
  // until waveInGetNumDevs has filled it every real id is out of range.
  static std::vector<vorlatic::mic::Microphone> inputs;
  return inputs;
}

// The returned pointer keeps the stream alive even if another thread closes it meanwhile. A handle
// of the other direction is treated as unknown.
std::shared_ptr<Stream> Find(uintptr_t handle, bool input) {
  State& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.streams.find(handle);
  if (it == s.streams.end() || it->second->input != input) return nullptr;
  return it->second;
}

// The derived fields must agree with the basic ones: stereo at 44100 Hz needs a block of 4 and
// 176400 bytes a second. Fill and TakeReal divide by the block size, so a zero there must not get
// through.
bool FormatOk(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
         (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec >= 8000 &&
         f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * 2 &&
         f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

int16_t Generate(const WaveInputSpec& spec, int64_t index, DWORD rate) {
  switch (spec.signal) {
    case WaveSignal::Tone: {
      // 441 Hz puts a crest on a whole sample at 44.1 kHz.
      const double v = spec.amplitude * std::sin(2 * M_PI * 441.0 * double(index) / rate);
      // At 44.1 kHz a cycle is 100 samples, so sample 25 is exactly the amplitude. An amplitude
      // beyond 16 bits is clipped instead of wrapping round.
      return int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    case WaveSignal::Constant:
      return int16_t(std::clamp(spec.amplitude, -32768, 32767));
    default:
      return 0;
  }
}

void Fill(Stream& st, WAVEHDR* h) {
  const int channels = st.format.nChannels;
  const DWORD frames = h->dwBufferLength / st.format.nBlockAlign;
  for (DWORD i = 0; i < frames; ++i) {
    // The position runs on across buffers and is not set back by a stop or start, so the tone has
    // no jump at a buffer's edge.
    const int16_t v = Generate(st.spec, st.sample++, st.format.nSamplesPerSec);
    for (int c = 0; c < channels; ++c)
      std::memcpy(h->lpData + (size_t(i) * channels + c) * 2, &v, 2);
  }
  // Only whole frames count: a mono buffer of 1001 bytes reports 1000.
  h->dwBytesRecorded = frames * st.format.nBlockAlign;
}

// Real input: what the capture has, converted to 16-bit samples, into the
// front header until it is full.
bool TakeReal(Stream& st, WAVEHDR* h) {
  const int channels = st.format.nChannels;
  const DWORD frames = h->dwBufferLength / st.format.nBlockAlign;
  // Filling resumes where the last call left off, with dwBytesRecorded as the only record of it.
  // With room for 4410 frames and 1000 present, 3410 are asked for; if 882 come, the header holds
  // 1882 and waits for the next call.
  DWORD have = h->dwBytesRecorded / st.format.nBlockAlign;
  std::vector<float> left(frames), right(frames);
  float* planes[2] = {left.data(), right.data()};
  const int got = st.capture->TakeSound(planes, int(frames - have));
  for (int i = 0; i < got; ++i, ++have) {
    // Mono is the mean of both sides: 0.5 and 0.25 give 0.375, stored as 12288. The clamp below
    // catches samples beyond full scale.
    const float mixed = channels == 1 ? (left[i] + right[i]) / 2 : left[i];
    const int16_t l = int16_t(std::clamp(std::lround(mixed * 32767.0f), -32768L, 32767L));
    const int16_t r = int16_t(std::clamp(std::lround(right[i] * 32767.0f), -32768L, 32767L));
    std::memcpy(h->lpData + size_t(have) * channels * 2, &l, 2);
    if (channels == 2) std::memcpy(h->lpData + size_t(have) * 4 + 2, &r, 2);
  }
  h->dwBytesRecorded = have * st.format.nBlockAlign;
  return have == frames;
}

// Runs with `m` held except while waiting. Each wait lets Reset, stop or close change the queue,
// so the front header is looked up again on every round.
void InputMain(Stream* st) {
  Lock lk(st->m);
  while (!st->closing) {
    st->cv.wait(lk, [st] { return st->closing || (st->started && !st->queue.empty()); });
    if (st->closing) break;
    WAVEHDR* h = st->queue.front();
    if (!st->synthetic) {
      if (TakeReal(*st, h)) {
        st->queue.pop_front();
        st->Complete(h);
        // Goes straight on to the next header, since the capture may already hold more sound.
        continue;
      }
      // The capture does not signal the condition variable, so a header that is not full yet is
      // tried again after 20 ms.
      const uint64_t until = winbase::Clock::NowMs() + 20;
      winbase::Clock::WaitUntil(st->cv, lk, until, [st] { return st->closing || !st->started; });
      continue;
    }
    const uint64_t due = st->DueMs(h->dwBufferLength);
    winbase::Clock::WaitUntil(st->cv, lk, due, [st, h] {
      return st->closing || !st->started || st->queue.empty() || st->queue.front() != h;
    });
    // A Reset during the wait has already given `h` back to the caller, who may have freed it. It
    // is therefore compared as a pointer before anything is read through it.
    if (st->closing || !st->started || st->queue.empty() || st->queue.front() != h) continue;
    if (winbase::Clock::NowMs() < due) continue;
    st->queue.pop_front();
    Fill(*st, h);
    // The pace advances by the buffer's full length, the same length DueMs was asked about, so the
    // next buffer follows on without a gap.
    st->bytes += h->dwBufferLength;
    st->Complete(h);
  }
}

void OutputMain(Stream* st) {
  Lock lk(st->m);
  while (!st->closing) {
    st->cv.wait(lk, [st] { return st->closing || !st->queue.empty(); });
    if (st->closing) break;
    WAVEHDR* h = st->queue.front();
    if (st->sink) {
      // Copied because the lock is dropped for the write: a Reset in that time returns the header,
      // and the caller may then reuse its memory.
      std::vector<char> data(h->lpData, h->lpData + h->dwBufferLength);
      // pa_simple_write blocks until the server has taken the data. Holding `m` through it would
      // stall Queue and Reset.
      lk.unlock();
      int error = 0;
      pa_simple_write(st->sink, data.data(), data.size(), &error);
      lk.lock();
      // If a Reset emptied the queue during the write, the header has been completed there and
      // must not be reported a second time.
      if (!st->queue.empty() && st->queue.front() == h) {
        st->queue.pop_front();
        st->Complete(h);
      }
      continue;
    }
    // With no sink nothing blocks, so the clock alone sets the pace.
    const uint64_t due = st->DueMs(h->dwBufferLength);
    winbase::Clock::WaitUntil(st->cv, lk, due, [st, h] {
      return st->closing || st->queue.empty() || st->queue.front() != h;
    });
    if (st->closing || st->queue.empty() || st->queue.front() != h) continue;
    if (winbase::Clock::NowMs() < due) continue;
    st->queue.pop_front();
    st->bytes += h->dwBufferLength;
    st->Complete(h);
    st->cv.notify_all();  // for a wait on what has played
  }
}

// A synthetic output is behind while its front buffer's time has come.
bool OutputBehind(const Stream& st) {
  // Call with the stream's `m` held. An output with a sink is never behind, as the server sets its
  // pace.
  return !st.input && !st.sink && !st.closing && !st.queue.empty() &&
         st.DueMs(st.queue.front()->dwBufferLength) <= winbase::Clock::NowMs();
}

template <class Handle>
MMRESULT Register(std::shared_ptr<Stream> st, Handle* out) {
  State& s = Shared();
  {
    std::lock_guard<std::mutex> lk(s.m);
    // Handles are counted up rather than made from addresses, so a closed stream's handle finds
    // nothing instead of a newer stream.
    st->handle = s.nextHandle++;
    s.streams[st->handle] = st;
  }
  *out = reinterpret_cast<Handle>(st->handle);
  // The worker gets a plain pointer and does not keep the stream alive. Close must join it before
  // the table lets go of the stream.
  Stream* raw = st.get();
  // A lambda keeps the thread's state type private to this file.
  st->worker = std::thread([raw] { raw->input ? InputMain(raw) : OutputMain(raw); });
  st->Notify(st->input ? MM_WIM_OPEN : MM_WOM_OPEN);
  return MMSYSERR_NOERROR;
}

// Accepts no callback or a thread's id; other kinds, and a zero id, are refused. With
// CALLBACK_NULL `*thread` is left as it was, and the 0 it starts with turns notifications off.
MMRESULT CheckCallback(DWORD_PTR callback, DWORD flags, DWORD* thread) {
  const DWORD kind = flags & 0x00070000u;
  if (kind == CALLBACK_NULL) return MMSYSERR_NOERROR;
  if (kind != CALLBACK_THREAD || !callback) return MMSYSERR_INVALFLAG;
  *thread = DWORD(callback);
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(uintptr_t handle, bool input, WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR) || !h->lpData) return MMSYSERR_INVALPARAM;
  auto st = Find(handle, input);
  if (!st) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lk(st->m);
  // A queued header is in the worker's hands, so its flags are not touched.
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// Takes a header whose data pointer is already null, which Prepare does not. One that is still
// queued is refused, because the worker may be using its memory.
MMRESULT Unprepare(uintptr_t handle, bool input, WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  auto st = Find(handle, input);
  if (!st) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lk(st->m);
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Queue(uintptr_t handle, bool input, WAVEHDR* h, UINT size) {
  if (!h || size < sizeof(WAVEHDR) || !h->lpData) return MMSYSERR_INVALPARAM;
  auto st = Find(handle, input);
  if (!st) return MMSYSERR_INVALHANDLE;
  Lock lk(st->m);
  if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Clearing WHDR_DONE lets a caller that polls the flag tell this round's completion from the
  // last one's.
  h->dwFlags = (h->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  // TakeReal continues from this count; an old value would leave the start of a reused buffer with
  // its former sound.
  if (input) h->dwBytesRecorded = 0;
  // An output that ran dry starts its pace again now.
  if (!input && st->queue.empty() && winbase::Clock::NowMs() >= st->DueMs(0)) {
    // Without this, an output started at 0 and left idle until 5000 ms would have its next 100 ms
    // buffer due at 100, and it would complete at once.
    st->startMs = winbase::Clock::NowMs();
    st->bytes = 0;
  }
  st->queue.push_back(h);
  st->cv.notify_all();
  const bool keep = !input && !st->sink;
  std::vector<char> written;
  // Taken before the unlock: after it the worker may complete the header and the caller may free
  // the data.
  if (keep) written.assign(h->lpData, h->lpData + h->dwBufferLength);
  lk.unlock();
  if (keep) {
    // What the synthetic output is given is kept for the tests.
    State& s = Shared();
    std::lock_guard<std::mutex> slk(s.m);
    // A real output that found no server has no sink either, so the shared flag decides whether
    // the bytes are kept.
    if (s.synthetic) s.played.insert(s.played.end(), written.begin(), written.end());
  }
  return MMSYSERR_NOERROR;
}

// Every queued header comes back done; an input stops recording.
MMRESULT Reset(uintptr_t handle, bool input) {
  auto st = Find(handle, input);
  if (!st) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lk(st->m);
  if (input) st->started = false;
  // Headers return in the order they were queued. A partly filled input keeps its dwBytesRecorded,
  // so the caller can use what was recorded.
  while (!st->queue.empty()) {
    WAVEHDR* h = st->queue.front();
    st->queue.pop_front();
    st->Complete(h);
  }
  // Drops the sound the server has taken but not yet played.
  if (st->sink) pa_simple_flush(st->sink, nullptr);
  st->cv.notify_all();
  return MMSYSERR_NOERROR;
}

// Refused while buffers are queued, as Win32 does.
MMRESULT Close(uintptr_t handle, bool input) {
  auto st = Find(handle, input);
  if (!st) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lk(st->m);
    if (!st->queue.empty()) return WAVERR_STILLPLAYING;
    st->closing = true;
    st->cv.notify_all();
  }
  // Joined without `m`, which the worker needs to wake and see `closing`. The capture and the sink
  // are released only afterwards, because the worker uses them without further checks.
  if (st->worker.joinable()) st->worker.join();
  if (st->capture) st->capture->Stop();
  if (st->sink) {
    // Headers are done once the server has taken their data, before it is heard. Draining lets
    // that rest play out, so closing can block for as long as it lasts.
    pa_simple_drain(st->sink, nullptr);
    pa_simple_free(st->sink);
    st->sink = nullptr;
  }
  {
    State& s = Shared();
    std::lock_guard<std::mutex> lk(s.m);
    // The local `st` still holds the stream, so the notification below can use it after the erase.
    s.streams.erase(handle);
  }
  st->Notify(input ? MM_WIM_CLOSE : MM_WOM_CLOSE);
  return MMSYSERR_NOERROR;
}

}  // namespace

// Lets a test that has moved the clock on wait until the synthetic outputs have caught up. With
// two 100 ms buffers queued at 0 and the clock moved to 250, it returns after the second
// completes. All streams share the one time limit, and false means that one was still behind when
// it ran out.
bool WaitForDueOutputs(int boundMs) {
  std::vector<std::shared_ptr<Stream>> streams;
  {
    State& s = Shared();
    std::lock_guard<std::mutex> lk(s.m);
    // The pointers are copied so that the table's mutex is free during the waits, and a stream
    // closed meanwhile stays valid.
    for (const auto& [handle, st] : s.streams) streams.push_back(st);
  }
  // Real time: the platform clock may be virtual and stands still meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (const auto& st : streams) {
    Lock lk(st->m);
    if (!st->cv.wait_until(lk, end, [&] { return !OutputBehind(*st); })) return false;
  }
  return true;
}

}  // namespace winmedia::wave

using namespace winmedia::wave;

UINT waveInGetNumDevs() {
  State& s = Shared();
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (s.synthetic) return UINT(s.inputs.size());
  }
  // Listed before the lock is taken, so other threads can go on finding their streams meanwhile.
  auto listed = vorlatic::mic::List();
  std::lock_guard<std::mutex> lk(s.m);
  RealInputs() = std::move(listed);
  return UINT(RealInputs().size());
}

MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT size) {
  if (!caps || size < sizeof(WAVEINCAPSW)) return MMSYSERR_INVALPARAM;
  State& s = Shared();
  std::wstring name;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (s.synthetic) {
      if (deviceId >= s.inputs.size()) return MMSYSERR_BADDEVICEID;
      name = s.inputs[deviceId].name;
    } else {
      if (deviceId >= RealInputs().size()) return MMSYSERR_BADDEVICEID;
      name = winbase::Utf8ToWide(RealInputs()[deviceId].description);
    }
  }
  *caps = WAVEINCAPSW{};
  // The name is cut to the field, as Win32 does.
  name = name.substr(0, MAXPNAMELEN - 1);
  // The struct was cleared and the name is at least one character shorter than the field, so a
  // zero always ends it.
  std::copy(name.begin(), name.end(), caps->szPname);
  caps->wChannels = 2;
  caps->dwFormats = 0x00000FFFu;
  return MMSYSERR_NOERROR;
}

// Every check and the opening of the device come before Register, so a refused open leaves no
// handle and no thread behind, and `*in` stays null.
MMRESULT waveInOpen(HWAVEIN* in, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR /*instance*/, DWORD flags) {
  if (!in) return MMSYSERR_INVALPARAM;
  *in = nullptr;
  auto st = std::make_shared<Stream>();
  if (MMRESULT rc = CheckCallback(callback, flags, &st->thread)) return rc;
  if (!FormatOk(format)) return WAVERR_BADFORMAT;
  st->format = *format;
  State& s = Shared();
  vorlatic::mic::Microphone real;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (s.synthetic) {
      if (deviceId >= s.inputs.size()) return MMSYSERR_BADDEVICEID;
      st->spec = s.inputs[deviceId];
      if (st->spec.signal == WaveSignal::CannotOpen) return MMSYSERR_ALLOCATED;
    } else {
      if (deviceId >= RealInputs().size()) return MMSYSERR_BADDEVICEID;
      // Copied out so that the device is opened without holding the shared mutex.
      real = RealInputs()[deviceId];
      st->synthetic = false;
    }
  }
  if (!st->synthetic) {
    st->capture = std::make_unique<vorlatic::av::DeviceCapture>();
    AVDictionary* options = nullptr;
    // The device is asked for the caller's own rate and channel count, since TakeReal converts
    // samples but does not change the rate.
    av_dict_set_int(&options, "sample_rate", format->nSamplesPerSec, 0);
    av_dict_set_int(&options, "channels", format->nChannels, 0);
    if (!st->capture->Open(real.format.c_str(), real.device, &options)) return MMSYSERR_ALLOCATED;
    st->capture->Start();
  }
  return Register(st, in);
}

MMRESULT waveInPrepareHeader(HWAVEIN in, WAVEHDR* h, UINT size) {
  // The flag names the direction: an output's handle passed to an input call is answered with
  // MMSYSERR_INVALHANDLE.
  return Prepare(uintptr_t(in), true, h, size);
}
MMRESULT waveInUnprepareHeader(HWAVEIN in, WAVEHDR* h, UINT size) {
  return Unprepare(uintptr_t(in), true, h, size);
}
MMRESULT waveInAddBuffer(HWAVEIN in, WAVEHDR* h, UINT size) {
  return Queue(uintptr_t(in), true, h, size);
}

MMRESULT waveInStart(HWAVEIN in) {
  auto st = Find(uintptr_t(in), true);
  if (!st) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lk(st->m);
  // A second start while recording must not move the pace, or the buffer now being timed would be
  // put off.
  if (!st->started) {
    st->started = true;
    st->startMs = winbase::Clock::NowMs();
    st->bytes = 0;
  }
  st->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN in) {
  auto st = Find(uintptr_t(in), true);
  if (!st) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lk(st->m);
  // Queued headers stay queued, and a partly filled one is continued after the next start. Only
  // waveInReset hands them back.
  st->started = false;
  st->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN in) { return Reset(uintptr_t(in), true); }
MMRESULT waveInClose(HWAVEIN in) { return Close(uintptr_t(in), true); }

MMRESULT waveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR /*instance*/, DWORD flags) {
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  auto st = std::make_shared<Stream>();
  st->input = false;
  if (MMRESULT rc = CheckCallback(callback, flags, &st->thread)) return rc;
  // One output: the default one.
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (!FormatOk(format)) return WAVERR_BADFORMAT;
  st->format = *format;
  bool synthetic;
  {
    State& s = Shared();
    std::lock_guard<std::mutex> lk(s.m);
    // Read once at opening; the stream keeps its kind even if the test control changes later.
    synthetic = s.synthetic;
  }
  if (!synthetic) {
    // Without a sound server the output plays nowhere, at the same pace.
    pa_sample_spec spec{PA_SAMPLE_S16LE, format->nSamplesPerSec, uint8_t(format->nChannels)};
    // A null result is not an error here: OutputMain and Queue take a missing sink as the sign to
    // pace by the clock.
    st->sink = pa_simple_new(nullptr, "Talvenor", PA_STREAM_PLAYBACK, nullptr, "Microphone test",
                             &spec, nullptr, nullptr, nullptr);
  }
  // Must be set before Register starts the worker. The first write normally finds this time passed
  // and starts the pace afresh, so a delay between opening and writing costs nothing.
  st->startMs = winbase::Clock::NowMs();
  return Register(st, out);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT out, WAVEHDR* h, UINT size) {
  return Prepare(uintptr_t(out), false, h, size);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT out, WAVEHDR* h, UINT size) {
  return Unprepare(uintptr_t(out), false, h, size);
}
MMRESULT waveOutWrite(HWAVEOUT out, WAVEHDR* h, UINT size) {
  return Queue(uintptr_t(out), false, h, size);
}
MMRESULT waveOutReset(HWAVEOUT out) { return Reset(uintptr_t(out), false); }
MMRESULT waveOutClose(HWAVEOUT out) { return Close(uintptr_t(out), false); }
