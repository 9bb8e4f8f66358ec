#pragma once
// The drop-down of a device value: one row per entry of a name map (the
// command being the entry's key), as wide as the value, opened 5 pixels left
// of and 7 pixels below it.
#include <map>
#include <string>

#include "TextMenu.h"

// Tracks the menu for `owner`; the chosen key, 0 when none was chosen.
// `*open` names the menu while it is up, for ForwardMenuDraw.
UINT TrackDeviceMenu(const std::map<int, std::wstring>& names, CWnd* under, CWnd* owner,
                     CTextMenu** open);
// The owner's WM_MEASUREITEM and WM_DRAWITEM of the open menu; true when
// the message was the menu's.
bool ForwardMenuDraw(CTextMenu* open, UINT msg, LPARAM lp, LRESULT* result);

class CQNVideoView;
// Switches the view's source to the chosen camera (g_nCameraIndex at the
// chosen size and rate) and keeps the record the view applied.
void SwitchToChosenCamera(CQNVideoView* view);
