/*
 * Registers two captionless popup templates, in one pass on the first call.
 */
#include "LiveDialogTemplates.h"

#include "winui/resources.h"

void RegisterLiveDialogTemplates() {
  // The initializer of a local static runs once, and the language makes concurrent first callers
  // wait until both templates are registered.
  static const bool done = [] {
    winui::DialogTemplate shade;
    shade.id = 445;
    shade.caption = L"";
    shade.style = WS_POPUP;
    shade.exStyle = WS_EX_TOOLWINDOW | WS_EX_LAYERED;
    shade.cx = 320;
    shade.cy = 200;
    shade.items = {{L"STATIC", L"", SS_LEFT, 0, 0, 100, 20, 1055}};
    winui::RegisterDialogTemplate(shade);

    winui::DialogTemplate volume;
    volume.id = 600;
    volume.caption = L"";
    volume.style = WS_POPUP;
    volume.exStyle = WS_EX_TOOLWINDOW;
    volume.cx = 73;
    volume.cy = 13;
    winui::RegisterDialogTemplate(volume);
    return true;
  }();
  (void)done;
}
