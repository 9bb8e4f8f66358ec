/*
 * Registers one template without controls, on the first call only.
 */
#include "SourceDialogTemplates.h"

#include "afxwin.h"
#include "winui/resources.h"

void RegisterSourceDialogTemplates() {
  static const bool done = [] {
    winui::DialogTemplate source;
    source.id = IDD_VIDEO_SOURCE_DLG;
    source.caption = L"";
    // WS_CLIPCHILDREN keeps the dialog's own painting off the child controls it creates.
    source.style = WS_POPUP | WS_CLIPCHILDREN;
    source.exStyle = WS_EX_TOOLWINDOW;
    source.cx = 334;  // 502 pixels; the dialogs set their own size
    source.cy = 310;
    winui::RegisterDialogTemplate(source);
    return true;
  }();
  (void)done;
}
