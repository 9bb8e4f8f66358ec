/*
 * Registers two control-less popup templates, once per process.
 */
#include "ShellPopupTemplates.h"

#include "winui/resources.h"

namespace {
void RegisterEmpty(UINT id, int cx, int cy) {
  // An earlier template of this id stays, so an empty one never displaces it.
  if (winui::FindDialogTemplate(id)) return;
  winui::DialogTemplate t;
  t.id = id;
  t.caption = L"";
  t.style = WS_POPUP;
  t.cx = cx;
  t.cy = cy;
  winui::RegisterDialogTemplate(t);
}
}  // namespace

void RegisterShellPopupTemplates() {
  static const bool done = [] {
    RegisterEmpty(IDD_EMPTY_POPUP_DLG, 260, 143);
    RegisterEmpty(IDD_QRCODE_DLG, 187, 121);
    return true;
  }();
  (void)done;
}
