#pragma once
// The participants page of the side panel: the number of viewers online and
// the list of the room's presenter, assistants and viewers, refreshed from
// the service every 13 seconds. From the list the presenter mutes, unmutes
// or removes a viewer after a confirmation. Every participant seen keeps an
// entry (name, id, muted) for the view's life.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "SkinListCtrl.h"
#include "afxwin.h"

constexpr UINT IDC_ACTOR_LIST = 100001;
constexpr UINT IDC_ACTOR_ICON = 100002;
constexpr UINT IDC_ACTOR_COUNT = 100003;
constexpr UINT IDB_ACTOR_ONLINE = 487;

class CQNActorView : public CWnd {
 public:
  CQNActorView();
  ~CQNActorView() override;

  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  // Asks for the list now and every 13 seconds.
  void StartActorsListRefresh();
  // Stops asking, empties the list and shows the count 0.
  void StopActorsListRefresh();
  // Rebuilds the list from a participant reply; takes the text (freed here).
  void CallBackGetActorsList(char* text);
  // A press on the mute (1) or kick (2) cell of a viewer: asks, and on OK
  // has the shell act. True when the operation was confirmed.
  bool OprateActor(const char* uid, int column);
  void UpdateActorMuteState(const std::wstring& uid, bool muted);
  // A viewer removed from the room by the service or an assistant: the row
  // goes now and stays out of the list's refreshes until AllowKickedActor.
  // Nothing when the list shows no such viewer.
  void RemoveKickedActor(const std::wstring& uid);
  // The viewer may come back: the next reply that names them shows them.
  void AllowKickedActor(const std::wstring& uid);
  void SetOnlineCount(int count);

  // What the entry of `uid` says; false for an unknown id.
  bool IsActorMuted(const std::wstring& uid) const;
  CSkinListCtrl& GetListCtrl() { return m_listCtrl; }
  CString GetCountText() const;

  static constexpr UINT_PTR kRefreshTimer = 1;
  static constexpr UINT kRefreshMs = 13000;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT OnActorsListResult(WPARAM text, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  struct Actor {
    std::wstring name;
    std::wstring uid;
    bool muted = false;
  };
  // Adds the id once; a known id keeps its entry as it is.
  void Register(const std::wstring& name, const std::wstring& uid);
  const Actor* Find(const std::wstring& uid) const;
  void SetUpList();

  std::vector<Actor> m_actors;
  std::unordered_map<std::wstring, size_t> m_index;  // uid -> entry
  // Viewers kicked by a pushed action, left out of every refresh; only ids
  // whose row was shown come in, so it holds no more than the list did.
  std::unordered_set<std::string> m_kicked;
  CSkinListCtrl m_listCtrl;
  CStatic m_staticIcon;
  CStatic m_staticCount;
  HBITMAP m_hIcon;
  CFont m_font;
  CBrush m_brushBack;
};
