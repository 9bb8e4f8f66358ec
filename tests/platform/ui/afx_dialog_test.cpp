// Dialogs, message boxes and menus as nested loops the idle hook answers.
#include "afx_fixture.h"

namespace {

// Runs dialogs, message boxes and menus whose calls do not return until answered, so the answers
// are queued with WhenIdle beforehand and run from inside the nested loop. RegisterNameDialog must
// come before a CNameDlg is created, since the class finds its template by this id. Other tests
// end a dialog from a worker thread, build one from raw template bytes, and run a message box on a
// worker while the GUI thread pumps.
constexpr UINT IDD_NAME = 9001;
constexpr int IDC_NAME = 100;
constexpr int IDC_HIDDEN = 101;

void RegisterNameDialog() {
  winui::DialogTemplate t;
  t.id = IDD_NAME;
  t.caption = L"Name";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 200, t.cy = 80;
  // Positions and sizes are in dialog units, not pixels. The final true on the STATIC item is what
  // hides it.
  t.items = {{L"EDIT", L"", WS_TABSTOP | WS_BORDER, 10, 10, 120, 14, IDC_NAME},
             {L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 40, 50, 50, 14, IDOK},
             {L"BUTTON", L"Cancel", WS_TABSTOP, 100, 50, 50, 14, IDCANCEL},
             {L"STATIC", L"later", 0, 140, 10, 50, 14, IDC_HIDDEN, 0, true}};
  winui::RegisterDialogTemplate(t);
}

class CNameDlg : public CDialog {
 public:
  explicit CNameDlg(CWnd* parent = nullptr) : CDialog(IDD_NAME, parent) {}
  CString name;
  int inits = 0;

 protected:
  // The same line serves both directions: name goes into the edit when the dialog starts, and the
  // text comes back on OK. Cancel skips the second transfer, so name stays empty there.
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NAME, name); }
  // The base call makes the first data exchange, and its TRUE result lets the dialog put the focus
  // on its first tab stop, the edit that receives the typing.
  BOOL OnInitDialog() override {
    ++inits;
    return CDialog::OnInitDialog();
  }
};

TEST_F(AfxTest, ModalDialogIsAnsweredFromTheIdleHook) {
  RegisterNameDialog();
  CBoard main;
  ASSERT_TRUE(main.Make());
  test::RunUntilIdle();
  // Taken once the main window has settled, so its own objects are part of the baseline and not
  // mistaken for a leak.
  size_t objects = test::GdiObjectCount();
  struct Case {
    UINT key;
    INT_PTR result;
    const wchar_t* name;
  };
  for (Case c : {Case{VK_RETURN, IDOK, L"Ann"}, Case{VK_ESCAPE, IDCANCEL, L""}}) {
    CNameDlg dlg(&main);
    bool ownerDisabled = false;
    CRect editRect;
    // The hooks run in the order queued: this one looks at the open dialog and types, the next
    // presses the key that ends it. The owner's state has to be sampled here because it is enabled
    // again when DoModal returns.
    test::WhenIdle([&] {
      ownerDisabled = !main.IsWindowEnabled();
      HWND e = GetDlgItem(dlg.m_hWnd, IDC_NAME);
      GetWindowRect(e, &editRect);
      dlg.ScreenToClient(&editRect);
      test::Type(L"Ann");
    });
    test::WhenIdle([&] { test::Key(c.key); });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.name, c.name);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // Dialog units at the fixed base: 10 across is 15 pixels, 10 down 16.
    CRect expect(10, 10, 130, 24);
    CDialog::MapDialogRect(&expect);
    EXPECT_EQ(editRect, expect);
    EXPECT_EQ(expect, CRect(15, 16, 195, 39));
  }
  EXPECT_EQ(test::GdiObjectCount(), objects);  // painting the dialog kept nothing
}

TEST_F(AfxTest, DialogEndedFromWorkerAndModelessDialogsHide) {
  RegisterNameDialog();
  CNameDlg dlg;
  std::thread worker;
  // The thread starts from the hook, so the modal loop is already running when EndDialog arrives
  // from outside it.
  test::WhenIdle([&] { worker = std::thread([&] { dlg.EndDialog(IDRETRY); }); });
  EXPECT_EQ(dlg.DoModal(), IDRETRY);
  worker.join();

  CNameDlg modeless;
  ASSERT_TRUE(modeless.Create(IDD_NAME));
  modeless.ShowWindow(SW_SHOW);
  // With no modal loop to end, EndDialog just hides the window; it exists until DestroyWindow
  // below.
  modeless.EndDialog(IDOK);
  EXPECT_TRUE(IsWindow(modeless.m_hWnd));
  EXPECT_FALSE(modeless.IsWindowVisible());
  // Items are shown unless the template hides them.
  modeless.ShowWindow(SW_SHOW);
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(modeless.m_hWnd, IDOK)));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(modeless.m_hWnd, IDC_HIDDEN)));
  // WM_CLOSE is Cancel.
  modeless.SendMessage(WM_CLOSE);
  EXPECT_FALSE(modeless.IsWindowVisible());
  modeless.DestroyWindow();
}

TEST_F(AfxTest, DialogFromMemoryTemplateIsAChildWithoutControls) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  // Follows the DLGTEMPLATE layout: style at byte 0, extended style at 4, item count at 8, and
  // four 16-bit position and size values from 10. The zeros left elsewhere mean no items, menu,
  // class or title.
  alignas(4) uint8_t mem[256] = {};
  DWORD style = WS_CHILD | WS_VISIBLE;
  std::memcpy(mem, &style, 4);
  int16_t size[4] = {0, 0, 100, 40};
  std::memcpy(mem + 10, size, sizeof size);
  CDialog board;
  ASSERT_TRUE(board.CreateIndirect(mem, &main));
  EXPECT_EQ(::GetParent(board.m_hWnd), main.m_hWnd);
  EXPECT_TRUE(board.IsWindowVisible());
  EXPECT_EQ(GetWindow(board.m_hWnd, GW_CHILD), nullptr);
  CRect r;
  board.GetWindowRect(&r);
  // 100 units across are 150 pixels and 40 down are 40 x 13 / 8 = 65.
  EXPECT_EQ(r, CRect(0, 0, 150, 65));
}

TEST_F(AfxTest, MessageBoxesAndMenusAreModalLoopsTheHookAnswers) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  AfxGetApp();  // no application object: the active window owns the box
  test::WhenIdle([] { test::Key(VK_RIGHT); });  // nothing: focus stays on Yes
  test::WhenIdle([] { test::Key(VK_TAB); });
  test::WhenIdle([] { test::Key(VK_RETURN); });
  EXPECT_EQ(main.MessageBox(L"Save the board?", L"Board", MB_YESNO | MB_ICONQUESTION), IDNO);
  test::WhenIdle([] { test::Key(VK_ESCAPE); });
  EXPECT_EQ(AfxMessageBox(L"Lost connection", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(main.IsWindowEnabled());

  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 11, L"Pen");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 12, L"Eraser");
  menu.AppendMenu(MF_STRING, 13, L"Clear");
  test::WhenIdle([] { test::Key(VK_DOWN); });
  test::WhenIdle([] { test::Key(VK_DOWN); });  // over the separator and the grey item
  test::WhenIdle([] { test::Key(VK_RETURN); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 13);
  // Without TPM_RETURNCMD the choice arrives as a command; a click away is none.
  test::WhenIdle([] { test::Click(POINT{110, 110}); });
  EXPECT_TRUE(menu.TrackPopupMenu(0, 100, 100, &main));
  // The spy is set after the menu has closed and still sees the command, so the choice is posted
  // and not sent during the call.
  test::Spy spy(main.m_hWnd, {WM_COMMAND});
  test::RunUntilIdle();
  ASSERT_EQ(spy.Count(WM_COMMAND), 1u);
  EXPECT_EQ(LOWORD(spy.Messages()[0].wParam), 11);
  test::WhenIdle([] { test::Click(POINT{900, 900}); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 0);
}

TEST_F(AfxTest, MessageBoxOnAWorkerWhileTheGuiThreadPumps) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  // Written by the worker and read by this thread, hence atomic. Zero is no button's id, so a
  // nonzero value means the box was answered.
  std::atomic<int> answer{0};
  std::atomic<HWND> box{nullptr};
  std::thread worker(
      [&] { answer = MessageBoxW(nullptr, L"Upload failed", L"Board", MB_RETRYCANCEL); });
  // The box belongs to the worker; the GUI thread keeps handling its own.
  ASSERT_TRUE(test::PumpUntil([&] {
    box = FindWindowW(WINUI_MESSAGEBOX_CLASS, L"Board");
    return box.load() && IsWindowVisible(box);
  }));
  EXPECT_EQ(main.SendMessage(WM_RELAY, 1, 1), 2);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), 0);
  // Pumping while waiting: the box's activation sends to this thread's window.
  EXPECT_TRUE(test::PumpUntil([&] { return answer != 0; }));
  // Joined only once the answer is in: blocking here earlier would stop the pump while the worker
  // may be sending to this thread's window, and both would wait forever.
  worker.join();
  EXPECT_EQ(answer, IDRETRY);
  EXPECT_FALSE(IsWindow(box));
}

}  // namespace
