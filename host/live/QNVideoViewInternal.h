#pragma once
// What the live video view's source files share: the log tag, the pane's
// colour, the guard of the posted picture switch and small look-ups.
#include <atomic>
#include <vector>

#include "MainFrame.h"
#include "Ostrel.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "TalvenorApp.h"

namespace videoview {

inline constexpr const char* kTag = "CQNVideoView";
inline constexpr COLORREF kPaneFill = RGB(38, 43, 48);

// WM_SWITCH_PICTURE posted and not yet handled: later requests add nothing.
inline std::atomic<bool> g_switchPicturePending{false};

inline int CurrentLoginKind() {
  CTalvenorApp* app = TheApp();
  return app ? app->LoginKind : 0;
}

inline CMainFrame* MainFrame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }

inline bool HasWindow(const CWnd& w) { return w.m_hWnd && ::IsWindow(w.m_hWnd); }

// The source button's bitmap and the audio capture mode of a source type;
// bitmap 0 leaves the button as it is.
struct SourceLook {
  UINT bitmap;
  _live_audio_capture_mode audioMode;
};
inline SourceLook LookOf(int srcType) {
  switch (srcType) {
    case 0:
      return {IDB_SOURCE_SCREEN, LiveAudioCaptureMode_ScreenShare};
    case 1:
      return {IDB_SOURCE_CAMERA, LiveAudioCaptureMode_Default};
    case 2:
      return {IDB_SOURCE_FILE, LiveAudioCaptureMode_ScreenShare};
    case 3:
      return {IDB_SOURCE_PICTURE, LiveAudioCaptureMode_Default};
    default:
      return {0, LiveAudioCaptureMode_Default};
  }
}

inline size_t CountSources(int kind) {
  std::vector<CaptureSrc_Info> list;
  CSaldenna::EnumerationLiveCaptureSrc(list, _live_capturesrc_type(kind));
  return list.size();
}

}  // namespace videoview
