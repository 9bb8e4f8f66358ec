/*
 * Builds a captionless WS_POPUP dialog template and registers it; an id already registered keeps
 * its first template.
 */
#include "DocPopupTemplate.h"

void RegisterDocPopupTemplate(UINT id, int cx, int cy, std::vector<winui::DialogItem> items) {
  if (winui::FindDialogTemplate(id)) return;
  winui::DialogTemplate t;
  t.id = id;
  t.caption = L"";
  t.style = WS_POPUP;
  t.cx = cx;
  t.cy = cy;
  t.items = std::move(items);
  winui::RegisterDialogTemplate(t);
}
