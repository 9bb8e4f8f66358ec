#pragma once
// The microphone test's recording: the chosen wave input is recorded in two
// alternating buffers, each filled buffer is played back at once on the
// default output (the presenter hears himself) and handed to a callback;
// CSoundMeasure turns each buffer into a level for the settings dialog.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "afxwin.h"
#include "mmsystem.h"

// PCM mono, 44,100 Hz, 16 bits.
constexpr int kSoundInRate = 44100;
constexpr DWORD kSoundInBufferBytes = 16384;

class CSoundIn {
 public:
  using SampleCallback = int (*)(void* owner, const short* samples, int count);

  CSoundIn();
  virtual ~CSoundIn();
  CSoundIn(const CSoundIn&) = delete;
  CSoundIn& operator=(const CSoundIn&) = delete;

  // Records from wave input g_nMicTestIndex; 0 when recording runs, else
  // -1 (no device) or the failing call's result, with nothing left open.
  MMRESULT Start(void* owner, SampleCallback callback);
  // Stops and closes everything; nothing when no recording runs.
  void Stop();
  bool IsRecording() const { return m_hWaveIn != nullptr; }

 private:
  struct Buffer {
    WAVEHDR header{};
    char data[kSoundInBufferBytes];
  };
  void CaptureMain(std::promise<DWORD>* ready);
  void OnBufferFilled(WAVEHDR* header);
  // Ends the capture thread and waits for it.
  void EndThread();
  // Undoes what Start set up; each part only when it is there.
  void CloseAll();

  void* m_pOwner = nullptr;
  SampleCallback m_pCallback = nullptr;
  Buffer m_capture[2];
  Buffer m_playback[2];  // one per capture buffer
  bool m_playbackPrepared[2] = {false, false};
  HWAVEIN m_hWaveIn = nullptr;
  HWAVEOUT m_hWaveOut = nullptr;
  bool m_captureAdded[2] = {false, false};
  bool m_capturePrepared[2] = {false, false};
  // The capture thread gives buffers back only while the flag is clear;
  // the lock keeps a give-back from slipping past a stop.
  std::mutex m_stopLock;
  bool m_bStop = true;
  std::thread m_thread;
  DWORD m_threadId = 0;
};

class CSoundMeasure {
 public:
  CSoundMeasure() = default;
  virtual ~CSoundMeasure();

  // Starts the test when it does not run; the level window is kept either
  // way. Returns whether the test runs.
  bool Start(HWND levelWindow);
  void Stop();
  bool IsRunning() const { return m_bRunning; }

  // The largest sample magnitude of the buffer (0 to 32,768).
  static int PeakLevel(const short* samples, int count);

 private:
  static int OnSamples(void* owner, const short* samples, int count);

  CSoundIn m_soundIn;
  std::atomic<bool> m_bRunning{false};
  std::atomic<HWND> m_hLevelWnd{nullptr};
};
