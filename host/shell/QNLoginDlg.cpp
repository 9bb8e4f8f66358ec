/*
 * Gives the login dialog a template without size and ends its run through a message to itself:
 * OnInitDialog posts kCloseLogin, and the handler ends the dialog with IDOK. The destructor then
 * releases the window manager, shuts the service core down and deletes the application's SOUI
 * object, in that order.
 */
#include "QNLoginDlg.h"

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "SouiHost.h"
#include "StandIn.h"
#include "TalvenorApp.h"

namespace {
// A message of this dialog alone (the program's list keeps the shared ones).
constexpr UINT kCloseLogin = WM_APP + 310;

// Runs in the constructor's initialiser, ahead of the comma, so the template exists before CDialog
// gets its id. A second dialog finds it registered and adds nothing.
void RegisterTemplate() {
  if (winui::FindDialogTemplate(CQNLoginDlg::IDD)) return;
  winui::DialogTemplate t;
  t.id = CQNLoginDlg::IDD;
  // No size: it is the main window, never seen.
  t.style = WS_POPUP;
  t.cx = 0;
  t.cy = 0;
  winui::RegisterDialogTemplate(t);
}
}  // namespace

BEGIN_MESSAGE_MAP(CQNLoginDlg, CDialog)
ON_MESSAGE(kCloseLogin, OnCloseLogin)
END_MESSAGE_MAP()

CQNLoginDlg::CQNLoginDlg(CWnd* parent) : CDialog((RegisterTemplate(), IDD), parent) {}

CQNLoginDlg::~CQNLoginDlg() {
  standin::Record("CQNLoginDlg::~CQNLoginDlg");
  CQNWndMgr::ReleaseInstance();
  standin::Record("CQNWndMgr::ReleaseInstance");
  COstrel::unInit();
  standin::Record("COstrel::unInit");
  if (CTalvenorApp* app = TheApp()) {
    delete app->m_pSouiApp;
    // The application object is reached through TheApp and not owned here, so its pointer is
    // cleared to keep it from naming a deleted object.
    app->m_pSouiApp = nullptr;
  }
}

BOOL CQNLoginDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  standin::Record("CQNLoginDlg::OnInitDialog");
  // Posted and not called, so that initialisation returns before the dialog is ended.
  PostMessage(kCloseLogin);
  return TRUE;
}

void CQNLoginDlg::CloseLogin() { EndDialog(IDOK); }

LRESULT CQNLoginDlg::OnCloseLogin(WPARAM, LPARAM) {
  CloseLogin();
  return 0;
}
