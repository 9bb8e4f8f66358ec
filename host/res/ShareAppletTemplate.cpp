/*
 * Builds a dialog template and a popup menu in code and hands both to winui. The work sits in the
 * initialiser of a function-local static, so it runs on the first call and the language makes
 * concurrent first calls wait for it.
 */
#include "ShareAppletTemplate.h"

#include "winui/resources.h"

void RegisterShareAppletTemplates() {
  static const bool done = [] {
    // 173 x 139 units: the caption text and the stop button on the top row,
    // the preview of the shared screen, and the six tools in a row under it.
    winui::DialogTemplate applet;
    applet.id = 379;
    applet.caption = L"屏幕共享小助手";
    applet.style = WS_POPUP;
    applet.exStyle = WS_EX_TOOLWINDOW;
    applet.cx = 173;
    applet.cy = 139;
    // The tools step by 27 units, 24 wide plus a gap of 3, from 7 to 142; the last ends at 166,
    // level with the preview's right edge.
    const int row = 110, w = 24, h = 18;
    applet.items = {
        {L"STATIC", L"屏幕共享小助手", SS_LEFT, 7, 5, 90, 10, -1},
        {L"BUTTON", L"", BS_OWNERDRAW, 119, 3, 47, 14, 1028},
        {L"STATIC", L"", SS_NOTIFY, 7, 20, 159, 84, 1029},
        {L"BUTTON", L"", BS_OWNERDRAW, 7, row, w, h, 1030},
        {L"BUTTON", L"", BS_OWNERDRAW, 34, row, w, h, 1033},
        {L"BUTTON", L"", BS_OWNERDRAW, 61, row, w, h, 1032},
        {L"BUTTON", L"", BS_OWNERDRAW, 88, row, w, h, 1031},
        {L"BUTTON", L"", BS_OWNERDRAW, 115, row, w, h, 1035},
        {L"BUTTON", L"", BS_OWNERDRAW, 142, row, w, h, 1034},
    };
    winui::RegisterDialogTemplate(applet);

    winui::MenuTemplate colours;
    colours.id = 532;
    // The single top-level entry only holds the submenu; the commands run in the order of the
    // swatches in bitmap strip 532.
    colours.items = {{0,
                      0,
                      L"颜色选择",
                      {{MF_STRING, 32795, L"红色"},
                       {MF_STRING, 32796, L"绿色"},
                       {MF_STRING, 32797, L"蓝色"},
                       {MF_STRING, 32798, L"橙色"},
                       {MF_STRING, 32799, L"黄色"},
                       {MF_STRING, 32800, L"青色"},
                       {MF_STRING, 32801, L"紫色"},
                       {MF_STRING, 32802, L"黑色"}}}};
    winui::RegisterMenuTemplate(colours);
    return true;
  }();
  (void)done;
}
