/*
 * Builds the login dialog's template, with its fields, buttons and clickable texts, and registers
 * it on the first call only.
 */
#include "LoginDialogTemplate.h"

#include "winui/resources.h"

void RegisterLoginDialogTemplate() {
  static const bool done = [] {
    constexpr DWORD kOwnerDrawn = WS_TABSTOP | BS_OWNERDRAW;
    // A static control reports clicks to its parent only with SS_NOTIFY; without it the link texts
    // would not react.
    constexpr DWORD kLink = SS_LEFT | SS_NOTIFY;
    winui::DialogTemplate t;
    t.id = IDD_LOGIN_DLG;
    t.caption = L"维墨直播客户端";
    t.style = WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN;
    t.exStyle = WS_EX_APPWINDOW;
    // 490 x 306 pixels.
    t.cx = 327;
    // At a base of 6 by 13 pixels, 327 * 6 / 4 = 490.5 and 188 * 13 / 8 = 305.5.
    t.cy = 188;
    // The caption buttons sit flush with the right edge: 291 + 18 = 309, and 309 + 18 = 327, the
    // dialog's width. Changing the width means moving both.
    t.items = {
        // In the order Tab takes them: the phone, the password, 登录, then
        // the caption's buttons.
        {L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, 80, 80, 180, 14, IDC_LOGIN_NAME},
        {L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 80, 100, 180, 14,
         IDC_LOGIN_PASSWORD},
        {L"BUTTON", L"", kOwnerDrawn, 63, 120, 200, 23, IDC_LOGIN_BUTTON},
        {L"BUTTON", L"", kOwnerDrawn, 291, 0, 18, 16, IDC_LOGIN_MINIMIZE},
        {L"BUTTON", L"", kOwnerDrawn, 309, 0, 18, 16, IDC_LOGIN_CLOSE},
        {L"STATIC", L"v", SS_LEFT, 13, 25, 100, 11, IDC_LOGIN_VERSION},
        {L"STATIC", L"登录中...", SS_CENTER, 130, 98, 100, 31, IDC_LOGIN_BUSY, 0, true},
        {L"STATIC", L"安全模式直播 （不支持回放）", SS_LEFT, 100, 58, 160, 15, IDC_LOGIN_NOTICE, 0,
         true},
        {L"STATIC", L"安全登录", kLink, 7, 150, 60, 15, IDC_LOGIN_SAFE_LINK, 0, true},
        {L"STATIC", L"应急登录", kLink, 7, 170, 60, 15, IDC_LOGIN_EMERGENCY_LINK, 0, true},
        {L"STATIC", L"（账号登录）", kLink, 217, 167, 70, 11, IDC_LOGIN_ACCOUNT_LINK},
    };
    winui::RegisterDialogTemplate(t);
    return true;
  }();
  (void)done;
}
