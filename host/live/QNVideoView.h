#pragma once
// Stand-in for the live video view until the live-video work replaces it
// with the real window: one flat pane that registers itself, keeps the
// broadcasting flag and records what the shell asked of it.
#include "StandIn.h"
#include "VideoDocDlg.h"

class CQNVideoView : public CFlatColorPane {
 public:
  CQNVideoView();

  void InitVideoLive();
  void StartSecondLiveVideo(int elapsedSeconds);
  void StopLiveVideo();
  void StopScreenRecord() {}
  void ResetStopState();
  bool IsStartVideo();
  void StartWebCast();
  void SetNewRoomFlag(bool flag);
  bool GetNewRoomFlag() const { return m_newRoom; }
  CVideoDocDlg* GetVideoDocDlg() { return &m_videoDocDlg; }

 protected:
  void OnPaneCreated() override;
  void OnDestroy();
  LRESULT CallBackStartWebCast(WPARAM, LPARAM);
  LRESULT OnHideVideoShade(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_isStartVideo = false;
  bool m_newRoom = false;
  CVideoDocDlg m_videoDocDlg;
};
