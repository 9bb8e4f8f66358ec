/*
 * Describes the two boxes' dialogs in code and registers them under their ids. Both dialog
 * constructors call the registration while working out the id for their base class, so a template
 * is known before its dialog can be run. Both boxes share the ids of their two push buttons, which
 * are not IDOK and IDCANCEL, so each box maps the clicks itself.
 */
#include "TipDialogTemplates.h"

#include "winui/resources.h"

namespace {

constexpr DWORD kOwnerDrawnButton = WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kBoxStyle = WS_POPUP | WS_SYSMENU;

winui::DialogTemplate Box(UINT id, DWORD extraStyle) {
  winui::DialogTemplate t;
  t.id = id;
  t.caption = L"";
  t.style = kBoxStyle | extraStyle;
  t.exStyle = WS_EX_APPWINDOW;
  t.cx = 178;
  t.cy = 111;
  return t;
}

}  // namespace

void RegisterTipDialogTemplates() {
  // The initialiser of a function's static runs once, even with several threads calling, so the
  // templates are registered a single time.
  static const bool done = [] {
    winui::DialogTemplate info = Box(IDD_TIPINFO_DLG, WS_VISIBLE);
    // WS_GROUP on the first radio button and on the text after the second makes the two radios one
    // group, in which checking one clears the other.
    info.items = {
        {L"BUTTON", L"确定", kOwnerDrawnButton, 30, 70, 52, 18, IDC_TIP_OK},
        {L"BUTTON", L"取消", kOwnerDrawnButton, 96, 70, 52, 18, IDC_TIP_CANCEL},
        {L"BUTTON", L"允许回看", WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 30, 50, 60, 10,
         IDC_TIP_REPLAY_ALLOW, 0, true},
        {L"BUTTON", L"不允许回看", WS_TABSTOP | BS_AUTORADIOBUTTON, 96, 50, 70, 10,
         IDC_TIP_REPLAY_DENY, 0, true},
        {L"STATIC", L"提示信息", WS_GROUP | SS_CENTER, 0, 36, 178, 10, IDC_TIP_TEXT},
        {L"BUTTON", L"确定结束直播？", WS_TABSTOP | BS_AUTOCHECKBOX, 46, 50, 100, 10,
         IDC_TIP_END_LIVE, 0, true},
        {L"STATIC", L"人", WS_GROUP | SS_LEFT, 150, 36, 12, 10, IDC_TIP_UNIT, 0, true},
    };
    winui::RegisterDialogTemplate(info);

    winui::DialogTemplate create = Box(IDD_TIPCREATE_DLG, 0);
    create.items = {
        {L"BUTTON", L"确定", kOwnerDrawnButton, 30, 70, 66, 18, IDC_TIP_OK},
        {L"STATIC", L"您当前有直播正在进行，是否继续直播", WS_GROUP | SS_CENTER, 0, 36, 178, 10,
         IDC_TIPCREATE_TEXT},
        {L"BUTTON", L"取消", kOwnerDrawnButton, 110, 70, 58, 18, IDC_TIP_CANCEL},
    };
    winui::RegisterDialogTemplate(create);
    return true;
  }();
  (void)done;
}
