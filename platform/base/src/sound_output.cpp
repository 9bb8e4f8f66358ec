/*
 * Plays interleaved 16-bit sound through a PulseAudio stream. Open starts a threaded main loop,
 * connects a context to the server and then a stream on that context; Write, Cork, Flush and Drain
 * work on the stream, and Close takes everything down in the opposite order. The library's
 * callbacks only signal the loop, while the calling thread sleeps on it and looks at the state
 * again each time it wakes. The loop's lock guards the context and the stream, so calls on them
 * are made with it held.
 */
#include "winbase/sound_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace winbase {
namespace {

void Signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

void OnContext(pa_context*, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }
void OnStream(pa_stream*, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }
void OnDone(pa_stream*, int, void* loop) { Signal(static_cast<pa_threaded_mainloop*>(loop)); }

// Bytes of `ms` milliseconds of sound.
uint32_t Bytes(int rate, int channels, int ms) {
  // The division comes before the channel count, so the result is whole frames. For 44100 Hz
  // stereo and 150 ms: 6615 frames, times 2 channels, times 2 bytes, is 26460.
  return uint32_t(int64_t(rate) * ms / 1000 * channels * int64_t(sizeof(int16_t)));
}

// Waits, with the loop locked, for an operation to end; drops it.
void Finish(pa_threaded_mainloop* loop, pa_operation* op) {
  // A request that could not be made gives no operation, so there is nothing to wait for.
  if (!op) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  pa_operation_unref(op);
}

}  // namespace

// With the loop locked: waits until `ready` or `failed`, at most a second
// (the loop wakes the wait on every state change; a timer bounds it).
bool SoundOutput::WaitFor(bool (*ready)(SoundOutput*), bool (*failed)(SoundOutput*)) {
  // The steady clock keeps the limit right when the wall clock is set. Each call has its own
  // second, so the two waits in Open can add up to about two.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  while (!ready(this)) {
    if (failed(this) || std::chrono::steady_clock::now() >= end) return false;
    // The timer takes wall-clock time. It fires once, 50 ms from now, and only wakes the wait
    // below so that the deadline is tested even if the server says nothing.
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, 50000);
    pa_time_event* tick = api->time_new(
        api, &tv, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
          Signal(static_cast<pa_threaded_mainloop*>(loop));
        },
        loop_);
    // Waiting gives up the loop's lock while asleep; without that the loop thread could run
    // neither the callbacks nor the timer.
    pa_threaded_mainloop_wait(loop_);
    api->time_free(tick);
  }
  return true;
}

bool SoundOutput::Open(const char* name, int rate, int channels) {
  Close();
  // Tested after Close, so a refused call also leaves the object closed.
  if (rate < 1 || rate > 384000 || channels < 1 || channels > 2) return false;
  rate_ = rate;
  channels_ = channels;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
  if (!context_ || pa_threaded_mainloop_start(loop_) < 0) {
    Close();
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  pa_context_set_state_callback(context_, OnContext, loop_);
  // Without autospawn, a missing server makes the connection fail instead of starting one.
  bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            WaitFor([](SoundOutput* s) { return pa_context_get_state(s->context_) == PA_CONTEXT_READY; },
                    [](SoundOutput* s) {
                      return !PA_CONTEXT_IS_GOOD(pa_context_get_state(s->context_));
                    });
  if (ok) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate_), uint8_t(channels_)};
    stream_ = pa_stream_new(context_, "preview", &spec, nullptr);
    ok = stream_ != nullptr;
  }
  if (ok) {
    pa_stream_set_state_callback(stream_, OnStream, loop_);
    // A short buffer: pause and seek are heard at once.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // Playback starts once 40 ms are queued and the server aims to keep 150 ms. The fields set to
    // -1 are left to the server.
    attr.tlength = Bytes(rate_, channels_, 150);
    attr.prebuf = Bytes(rate_, channels_, 40);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    ok = pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                    nullptr) >= 0 &&
         WaitFor([](SoundOutput* s) { return pa_stream_get_state(s->stream_) == PA_STREAM_READY; },
                 [](SoundOutput* s) {
                   return !PA_STREAM_IS_GOOD(pa_stream_get_state(s->stream_));
                 });
  }
  pa_threaded_mainloop_unlock(loop_);
  // Close takes the lock itself and stops the loop thread, so the lock must be released first.
  if (!ok) Close();
  return ok;
}

// Never waits for room: takes as many whole frames as fit now and returns that number, 0 when the
// buffer is full or nothing is open. The caller offers the rest again later.
int SoundOutput::Write(const int16_t* frames, int count) {
  if (!stream_ || count <= 0) return 0;
  pa_threaded_mainloop_lock(loop_);
  const size_t frameBytes = size_t(channels_) * sizeof(int16_t);
  const size_t writable = pa_stream_writable_size(stream_);
  // The library reports an error as size_t(-1), counted here as no room. With stereo frames of 4
  // bytes, 1002 writable bytes take 250 frames.
  const int n = int(std::min<size_t>(size_t(count), writable == size_t(-1) ? 0 : writable / frameBytes));
  // With no free callback the library copies the samples, so the caller may reuse its buffer at
  // once.
  if (n > 0) pa_stream_write(stream_, frames, size_t(n) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
  pa_threaded_mainloop_unlock(loop_);
  return n;
}

void SoundOutput::Cork(bool cork) {
  if (!stream_) return;
  pa_threaded_mainloop_lock(loop_);
  Finish(loop_, pa_stream_cork(stream_, cork ? 1 : 0, OnDone, loop_));
  pa_threaded_mainloop_unlock(loop_);
}

// Drops what is queued but not yet heard, where Drain waits until it has been played.
void SoundOutput::Flush() {
  if (!stream_) return;
  pa_threaded_mainloop_lock(loop_);
  Finish(loop_, pa_stream_flush(stream_, OnDone, loop_));
  pa_threaded_mainloop_unlock(loop_);
}

void SoundOutput::Drain() {
  if (!stream_) return;
  pa_threaded_mainloop_lock(loop_);
  Finish(loop_, pa_stream_drain(stream_, OnDone, loop_));
  pa_threaded_mainloop_unlock(loop_);
}

// Works on a half-opened object and when called twice, as each part is tested and then cleared.
// The callbacks go first, so that disconnecting does not call them.
void SoundOutput::Close() {
  if (loop_) pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_) {
    // The loop thread needs the lock to finish, so stopping it with the lock held would deadlock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

}  // namespace winbase
