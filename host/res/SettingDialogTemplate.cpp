/*
 * Registers one dialog template on the first call, through a static's initialiser.
 */
#include "SettingDialogTemplate.h"

#include "afxwin.h"
#include "winui/resources.h"

void RegisterSettingDialogTemplate() {
  static const bool done = [] {
    winui::DialogTemplate t;
    t.id = IDD_VIDEO_SETTING_DLG;
    t.caption = L"";
    t.style = WS_POPUP | WS_CLIPCHILDREN;
    t.exStyle = WS_EX_TOOLWINDOW;
    // Dialog units convert here at 6/4 across and 13/8 down: 335 * 6 / 4 = 502, 240 * 13 / 8 =
    // 390.
    t.cx = 335;  // 502 x 390 pixels
    t.cy = 240;
    winui::DialogItem denoise{L"BUTTON", L"降噪", BS_AUTOCHECKBOX | WS_TABSTOP, 264, 56, 48, 20,
                              int(IDC_SETTING_DENOISE)};
    denoise.hidden = true;  // the dialog shows it once it paints it itself
    t.items.push_back(denoise);
    winui::RegisterDialogTemplate(t);
    return true;
  }();
  (void)done;
}
