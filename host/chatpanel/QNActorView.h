#pragma once
// Stand-in for the participant list until the chat-panel work replaces it
// with the real window: a flat pane that registers itself, frees the list
// replies it is sent and records what the shell asked of it.
#include <map>
#include <string>

#include "StandIn.h"

class CQNActorView : public CFlatColorPane {
 public:
  CQNActorView();
  void OprateActor(const char* uid, int column);
  void UpdateActorMuteState(const std::wstring& uid, bool muted);
  bool IsActorMuted(const std::wstring& uid) const;
  void StartActorsListRefresh();
  void StopActorsListRefresh();

 protected:
  void OnPaneCreated() override;
  LRESULT CallBackGetActorsList(WPARAM reply, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  std::map<std::wstring, bool> m_muted;
};
