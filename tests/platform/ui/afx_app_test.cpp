// The application's life: start-up calls that only leave a record, and the
// pump that ends when the main window goes.
#include "afxwin.h"
#include "commctrl.h"
#include "shobjidl.h"
#include "ui_fixture.h"

namespace {

class CStartApp : public CWinApp {
 public:
  int exits = 0;
  BOOL InitInstance() override {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    AfxEnableControlContainer();
    SetRegistryKey(L"Company");
    auto* shell = new CShellManager;
    winui::DialogTemplate t;
    t.id = 9301;
    t.style = WS_POPUP;
    t.cx = 40;
    t.cy = 20;
    winui::RegisterDialogTemplate(t);
    CDialog dlg(9301);
    m_pMainWnd = &dlg;
    test::WhenIdle([&dlg] { dlg.EndDialog(IDOK); });
    dlg.DoModal();
    delete shell;
    return TRUE;
  }
  int ExitInstance() override {
    ++exits;
    AfxOleTerm(FALSE);
    return 7;
  }
};

TEST(AfxAppTest, MainWindowGoingEndsThePumpAfterInitInstance) {
  test::Init();
  winui::ClearStartupCalls();
  EXPECT_EQ(SetCurrentProcessExplicitAppUserModelID(L"Talvenor.AppID.NoVersion"), S_OK);
  int code;
  CStartApp app;
  code = AfxWinMain();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(app.exits, 1);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  const std::vector<std::string> expected = {
      "SetCurrentProcessExplicitAppUserModelID Talvenor.AppID.NoVersion",
      "InitCommonControlsEx 0xFF",
      "AfxEnableControlContainer",
      "SetRegistryKey Company",
      "CShellManager",
      "~CShellManager",
      "AfxOleTerm"};
  EXPECT_EQ(winui::StartupCalls(), expected);
  // Nothing of the quit is left for whoever pumps next.
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
