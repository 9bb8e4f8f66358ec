/*
 * Runs a device drop-down and moves a live view to the camera chosen. TrackDeviceMenu blocks while
 * the menu is up and lends its address through `open`, which the owner's message handler passes to
 * ForwardMenuDraw. SwitchToChosenCamera works from the camera globals, so they must be set before
 * it is called.
 */
#include "DeviceMenu.h"

#include "QNVideoView.h"
#include "device_selection.h"

UINT TrackDeviceMenu(const std::map<int, std::wstring>& names, CWnd* under, CWnd* owner,
                     CTextMenu** open) {
  CRect r;
  under->GetWindowRect(&r);
  CTextMenu menu;
  menu.CreatePopupMenu();
  menu.SetItemWidth(r.Width());
  int position = 0;
  for (const auto& [key, text] : names) {
    if (!menu.AppendItem(UINT(key))) break;
    menu.SetItemText(position++, text.c_str());
  }
  *open = &menu;
  // TPM_RETURNCMD makes the call return the row's key, so a key of 0 could not be told from a menu
  // closed without a choice.
  const UINT chosen = UINT(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD,
                                               r.left - 5, r.bottom + 7, owner));
  *open = nullptr;
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  menu.DestroyMenu();
  return chosen;
}

bool ForwardMenuDraw(CTextMenu* open, UINT msg, LPARAM lp, LRESULT* result) {
  if (!open) return false;
  if (msg == WM_MEASUREITEM) {
    auto* mi = reinterpret_cast<LPMEASUREITEMSTRUCT>(lp);
    // Owner-drawn controls send the same messages with another CtlType; those are left to the
    // caller.
    if (!mi || mi->CtlType != ODT_MENU) return false;
    open->MeasureItem(mi);
  } else if (msg == WM_DRAWITEM) {
    auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
    if (!di || di->CtlType != ODT_MENU) return false;
    open->DrawItem(di);
  } else {
    return false;
  }
  *result = TRUE;
  return true;
}

void SwitchToChosenCamera(CQNVideoView* view) {
  _live_captureSrc_info info{};
  info.srcType = 1;
  info.srcId = g_nCameraIndex;
  info.videoWidth = g_nVideoWidth;
  info.videoHeight = g_nVideoHeight;
  info.frameRate = g_nVideoFrameRate;
  _live_captureSrc_info p = view->SwitchVideo(info, false);
  view->SetLiveSrcInfo(p.srcType, p.srcId, p.srcFlag, p.x, p.y, p.w, p.h, p.videoWidth,
                       p.videoHeight, p.frameRate, p.filePath);
}
