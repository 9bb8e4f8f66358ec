/*
 * Describes the live-room dialog as a template and registers it under its id, once per process.
 */
#include "CreateWebCastTemplate.h"

#include "richedit.h"
#include "winui/resources.h"

void RegisterCreateWebCastTemplate() {
  static const bool done = [] {
    winui::DialogTemplate t;
    t.id = IDD_CREATE_WEBCAST_DLG;
    t.caption = L"创建直播间";
    t.style = WS_POPUP | WS_SYSMENU;
    t.exStyle = WS_EX_APPWINDOW;
    // Dialog units turn into pixels at a base of 6 by 13: 313 * 6 / 4 = 469.5 and 175 * 13 / 8 =
    // 284.4.
    t.cx = 313;  // 470 x 284 pixels
    t.cy = 175;
    // The counter ends where the edits do, 241 + 40 = 84 + 197 = 281. The busy text shares the
    // start button's row and overlaps it.
    t.items = {
        {L"STATIC", L"直播标题：", SS_RIGHT, 27, 31, 46, 20, IDC_CREATE_TITLE_LABEL},
        {L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, 84, 31, 197, 20, IDC_CREATE_TITLE_EDIT},
        {L"STATIC", L"直播介绍：", SS_RIGHT, 27, 63, 46, 12, IDC_CREATE_INTRO_LABEL},
        {RICHEDIT_CLASSW, L"", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN, 84, 66, 197,
         62, IDC_CREATE_INTRO_EDIT},
        {L"STATIC", L"0/255", SS_RIGHT, 241, 130, 40, 12, IDC_CREATE_COUNTER},
        {L"BUTTON", L"", WS_TABSTOP | BS_OWNERDRAW, 120, 143, 73, 20, IDC_CREATE_START},
        {L"STATIC", L"直播开始中", SS_LEFT, 133, 143, 73, 20, IDC_CREATE_BUSY_TEXT, 0, true},
    };
    winui::RegisterDialogTemplate(t);
    return true;
  }();
  (void)done;
}
