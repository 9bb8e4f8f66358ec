/*
 * Records the microphone while playing it back, and reports peaks. Start opens the output, starts
 * a thread and then opens the input, which posts its filled buffers to that thread. The thread
 * copies a buffer to playback, hands it to the callback and gives it back to the input until the
 * stop flag is set. CloseAll undoes this for Stop and for a failed Start. CSoundMeasure sits on
 * top and posts the peaks to a window.
 */
#include "SoundIn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Ostrel.h"
#include "WndMessages.h"
#include "device_selection.h"
#include "winbase/process.h"

namespace {

constexpr const char* kTag = "CSoundIn";

WAVEFORMATEX TestFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = kSoundInRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = kSoundInRate * 2;
  return f;
}

}  // namespace

CSoundIn::CSoundIn() = default;

// Destroying a std::thread that is still joinable ends the program, so a running recording must be
// stopped here.
CSoundIn::~CSoundIn() { Stop(); }

// A second call while recording returns success but keeps the first owner and callback. The
// callback runs on the capture thread, so it must not call Stop, which joins that thread.
MMRESULT CSoundIn::Start(void* owner, SampleCallback callback) {
  if (m_hWaveIn) return MMSYSERR_NOERROR;
  m_pOwner = owner;
  m_pCallback = callback;
  const int device = g_nMicTestIndex;
  if (device < 0) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "No Micro Device! microid = %d", device);
    return MMRESULT(-1);
  }
  const WAVEFORMATEX format = TestFormat();
  MMRESULT rc = waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (rc != MMSYSERR_NOERROR) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Cannot Open Sound Output Device! ret = %u", rc);
    m_hWaveOut = nullptr;
    return rc;
  }
  for (int i = 0; i < 2; ++i) {
    m_playback[i].header = WAVEHDR{};
    m_playback[i].header.lpData = m_playback[i].data;
    m_playback[i].header.dwBufferLength = kSoundInBufferBytes;
    // A failure here is not fatal: the slot stays silent and recording goes on.
    m_playbackPrepared[i] = waveOutPrepareHeader(m_hWaveOut, &m_playback[i].header,
                                                 sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
  }

  // The thread comes first, with its queue, so the input has somewhere to
  // send its buffers from the start.
  {
    std::lock_guard<std::mutex> lk(m_stopLock);
    m_bStop = false;
  }
  std::promise<DWORD> ready;
  std::future<DWORD> readyId = ready.get_future();
  m_thread = std::thread(&CSoundIn::CaptureMain, this, &ready);
  // Blocks until CaptureMain has its queue and has passed its id, which waveInOpen needs as the
  // target of its messages.
  m_threadId = readyId.get();

  rc = waveInOpen(&m_hWaveIn, UINT(device), &format, DWORD_PTR(m_threadId), DWORD_PTR(this),
                  CALLBACK_THREAD);
  if (rc != MMSYSERR_NOERROR) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Cannot Open Sound Input Device!");
    m_hWaveIn = nullptr;
    CloseAll();
    return rc;
  }
  for (int i = 0; i < 2 && rc == MMSYSERR_NOERROR; ++i) {
    Buffer& b = m_capture[i];
    b.header = WAVEHDR{};
    b.header.lpData = b.data;
    b.header.dwBufferLength = kSoundInBufferBytes;
    rc = waveInPrepareHeader(m_hWaveIn, &b.header, sizeof(WAVEHDR));
    m_capturePrepared[i] = rc == MMSYSERR_NOERROR;
    if (rc != MMSYSERR_NOERROR || !(b.header.dwFlags & WHDR_PREPARED)) {
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Cannot Prepare Header !");
      // Success without the prepared flag counts as an error, so that CloseAll runs below.
      if (rc == MMSYSERR_NOERROR) rc = MMSYSERR_ERROR;
      break;
    }
    rc = waveInAddBuffer(m_hWaveIn, &b.header, sizeof(WAVEHDR));
    if (rc != MMSYSERR_NOERROR) ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Cannot Add Buffer !");
  }
  if (rc == MMSYSERR_NOERROR) {
    rc = waveInStart(m_hWaveIn);
    if (rc != MMSYSERR_NOERROR) ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Cannot Start Wave In !");
  }
  if (rc != MMSYSERR_NOERROR) CloseAll();
  return rc;
}

void CSoundIn::CaptureMain(std::promise<DWORD>* ready) {
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes this thread's queue
  ready->set_value(::GetCurrentThreadId());
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    {
      std::lock_guard<std::mutex> lk(m_stopLock);
      if (m_bStop) break;
    }
    if (msg.message == MM_WIM_DATA) OnBufferFilled(reinterpret_cast<WAVEHDR*>(msg.lParam));
  }
}

void CSoundIn::OnBufferFilled(WAVEHDR* header) {
  int slot = header == &m_capture[0].header ? 0 : header == &m_capture[1].header ? 1 : -1;
  if (slot < 0) return;
  // A full buffer is 16,384 bytes, which is 8,192 samples or about 186 ms.
  const DWORD bytes = std::min(header->dwBytesRecorded, kSoundInBufferBytes);
  // The samples are copied to this buffer's own playback buffer, so the
  // capture buffer can go back to the input at once. A playback buffer that
  // still plays is left alone: this piece is not heard.
  WAVEHDR& play = m_playback[slot].header;
  if (bytes > 0 && m_hWaveOut && m_playbackPrepared[slot] && !(play.dwFlags & WHDR_INQUEUE)) {
    std::memcpy(m_playback[slot].data, header->lpData, bytes);
    play.dwBufferLength = bytes;
    waveOutWrite(m_hWaveOut, &play, sizeof(WAVEHDR));
  }
  if (bytes > 0 && m_pOwner && m_pCallback)
    m_pCallback(m_pOwner, reinterpret_cast<const short*>(header->lpData), int(bytes / 2));
  std::lock_guard<std::mutex> lk(m_stopLock);
  // Testing the flag and adding under one lock means no buffer can go in after CloseAll has set
  // the flag, so its waveInReset gets them all back.
  if (!m_bStop) waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
}

void CSoundIn::EndThread() {
  {
    std::lock_guard<std::mutex> lk(m_stopLock);
    m_bStop = true;
  }
  // WM_QUIT makes GetMessageW return 0, which wakes a thread that waits with no buffer coming.
  if (m_thread.joinable()) {
    ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
  }
  m_threadId = 0;
}

// The order matters: the flag first, so returned buffers are not added again; then the reset,
// which makes the input give up its buffers; then the join, so no OnBufferFilled still uses the
// headers; then unpreparing and closing.
void CSoundIn::CloseAll() {
  {
    std::lock_guard<std::mutex> lk(m_stopLock);
    m_bStop = true;
  }
  if (m_hWaveIn) waveInReset(m_hWaveIn);
  EndThread();
  if (m_hWaveIn) {
    for (int i = 0; i < 2; ++i)
      if (m_capturePrepared[i]) waveInUnprepareHeader(m_hWaveIn, &m_capture[i].header, sizeof(WAVEHDR));
    waveInClose(m_hWaveIn);
    m_hWaveIn = nullptr;
  }
  m_capturePrepared[0] = m_capturePrepared[1] = false;
  if (m_hWaveOut) {
    waveOutReset(m_hWaveOut);
    for (int i = 0; i < 2; ++i)
      if (m_playbackPrepared[i])
        waveOutUnprepareHeader(m_hWaveOut, &m_playback[i].header, sizeof(WAVEHDR));
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
  }
  m_playbackPrepared[0] = m_playbackPrepared[1] = false;
}

void CSoundIn::Stop() {
  if (!m_hWaveIn) return;
  CloseAll();
}

// ---------------------------------------------------------------- meter

CSoundMeasure::~CSoundMeasure() { Stop(); }

bool CSoundMeasure::Start(HWND levelWindow) {
  m_hLevelWnd = levelWindow;
  // m_bRunning turns true after the recording has started, so a peak from the moment before is not
  // posted.
  if (!m_bRunning) m_bRunning = m_soundIn.Start(this, &CSoundMeasure::OnSamples) == 0;
  return m_bRunning;
}

void CSoundMeasure::Stop() {
  if (!m_bRunning) return;
  m_bRunning = false;
  m_soundIn.Stop();
}

int CSoundMeasure::PeakLevel(const short* samples, int count) {
  int peak = 0;
  // Widening to int first lets -32768 give 32768, which a short cannot hold.
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  return peak;
}

int CSoundMeasure::OnSamples(void* owner, const short* samples, int count) {
  auto* self = static_cast<CSoundMeasure*>(owner);
  const int peak = PeakLevel(samples, count);
  HWND wnd = self->m_hLevelWnd;
  // Posted, not sent: a Stop on the window's thread waits for this thread, and a sent message
  // would then block both.
  if (wnd && ::IsWindow(wnd) && self->m_bRunning) ::PostMessageW(wnd, WM_MICRO_LEVEL, 0, peak);
  return 0;
}
