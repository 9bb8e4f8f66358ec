// The toolkit's hooks into the program, handed over as the process starts,
// before any window exists: its log lines go to the program's log, its boxes
// centre on and register with the main frame, and its sliders reach the
// engine, the audio devices and the media preview.
#include <string>

#include "MainFrame.h"
#include "Ostrel.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "SliderProgress.h"
#include "ToolsFunction.h"
#include "UiHost.h"
#include "VideoDocDlg.h"

namespace {

void LogToProgram(UiLogLevel level, const char* tag, const char* line) {
  // In the order of UiLogLevel.
  static constexpr ZephalLogLevel kLevels[] = {ZEPHAL_LOG_DEBUG, ZEPHAL_LOG_INFO,
                                               ZEPHAL_LOG_WARNING, ZEPHAL_LOG_ERROR};
  ZephalDebugLog(kLevels[int(level)], tag, "%s", line);
}

// The main frame as the pane registry has it.
class MainFrameWindow final : public IUiMainWindow {
 public:
  CWnd* GetMainWindow() override { return Frame(); }
  void SetPopupDialog(CDialog* box) override {
    if (CMainFrame* frame = Frame()) frame->SetPopupDialog(box);
  }
  void ClearPopupDialog(CDialog* box) override {
    if (CMainFrame* frame = Frame()) frame->ClearPopupDialog(box);
  }

 private:
  static CMainFrame* Frame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }
};

MainFrameWindow g_mainWindow;

std::string SetSpeakerVolumeStep(unsigned percent) {
  try {
    SetSpeakerVolume(percent);
    return std::string();
  } catch (const AudioVolumeError& e) {
    return e.step();
  }
}

// The media playlist's dialog, while its window is up.
CVideoDocDlg* MediaDialog() {
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  CVideoDocDlg* docDlg = view ? view->GetVideoDocDlg() : nullptr;
  return docDlg && docDlg->m_hWnd ? docDlg : nullptr;
}

// The media playlist's preview, while its window is up, plays the file the
// position bar belongs to.
bool SeekVideoPreview(int percent) {
  CVideoDocDlg* docDlg = MediaDialog();
  return docDlg && docDlg->SeekPreview(percent);
}

// The position bar's volume popup sets the level of the file's sound both in
// the broadcast and in the dialog's local preview.
int SetMediaFileVolume(float level) {
  if (CVideoDocDlg* docDlg = MediaDialog()) docDlg->SetPreviewVolume(level);
  return CSaldenna::AdjustingAudioOutPut(level);
}

struct ConnectAtStart {
  ConnectAtStart() {
    SetUiLogSink(&LogToProgram);
    SetUiMainWindow(&g_mainWindow);
    GetSliderCalls() = {&SetMediaFileVolume, &SetMicrophoneVolume,
                        &SetSpeakerVolumeStep, &SeekVideoPreview, &CSaldenna::MediaFileSeek};
  }
} g_connectAtStart;

}  // namespace
