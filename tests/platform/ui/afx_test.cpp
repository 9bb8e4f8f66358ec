// The framework over the window layer: message maps, the pre-translate walk,
// dialogs and message boxes as nested loops, the edit control, menus, the
// rectangle tracker, and the foundation classes.
#include <atomic>
#include <cstring>
#include <thread>

#include "BtnST.h"
#include "PPToolTip.h"
#include "afxcmn.h"
#include "afxdlgs.h"
#include "afxmt.h"
#include "afxwin.h"
#include "ui_fixture.h"

namespace {

// A private message that reaches OnRelay by SendMessage and by PostMessage, so both paths can be
// compared in one log.
constexpr UINT WM_RELAY = WM_USER + 204;

// A window with a map over the handlers the program's windows use.
class CBoard : public CWnd {
  // Gives CBoard a runtime class. CBoardEx declares none of its own and therefore reports this
  // one.
  DECLARE_DYNAMIC(CBoard)

 public:
  // Handlers append to this in the order they run, and tests compare the whole list. Clear it
  // before a step whose messages are to be checked alone.
  std::vector<std::string> log;
  CButton button;
  CEdit edit;
  int swallowed = 0;
  // Shared by all boards and raised by each destructor, so a test has to zero it before it counts.
  static inline int deleted = 0;
  // Set this only on a board made with new: PostNcDestroy then deletes the object. Boards on the
  // stack must leave it false.
  bool selfDeleting = false;
  // Off by default, since colour requests come with painting and would add log entries at points
  // the other tests do not expect.
  bool logColor = false;

  BOOL Make() {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"board",
                    WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0);
  }
  // TRUE ends the handling of the message before it is translated or dispatched, so a swallowed
  // key yields no character either. All other messages get FALSE and go on.
  BOOL PreTranslateMessage(MSG* m) override {
    // 'D' is the board's own key wherever the focus is.
    if (m->message == WM_KEYDOWN && m->wParam == 'D') return ++swallowed, TRUE;
    return FALSE;
  }
  // This is the last call the window makes on its object, which is why deleting here is possible.
  // Nothing may touch a member afterwards.
  void PostNcDestroy() override {
    if (selfDeleting) delete this;
  }
  ~CBoard() override { ++deleted; }

 protected:
  // The controls are made while the board itself is being created, so they exist once Make
  // returns. Their ids 7 and 32771 must match the map entries below. 32771 does not fit a signed
  // 16-bit number, so the edit's entries depend on ids being handled as unsigned.
  int OnCreate(LPCREATESTRUCT cs) {
    log.push_back("create");
    button.Create(L"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 60, 30), this, 7);
    edit.Create(WS_VISIBLE | WS_TABSTOP, CRect(10, 40, 200, 60), this, 32771);
    return CWnd::OnCreate(cs);
  }
  // Default passes the message being handled on to the window's own processing with its first
  // parameters. With the left button down the last number in the entry is 1, as in "down 250,150
  // 1".
  void OnLButtonDown(UINT flags, CPoint pt) {
    log.push_back("down " + std::to_string(pt.x) + "," + std::to_string(pt.y) + " " +
                  std::to_string(flags & MK_LBUTTON));
    Default();
  }
  // Returns the sum so that a sender can check that the result travels back through the map: 3 and
  // 4 give 7.
  LRESULT OnRelay(WPARAM wp, LPARAM lp) {
    log.push_back("relay " + std::to_string(wp));
    return LRESULT(wp + lp);
  }
  void OnGo() { log.push_back("go"); }
  void OnEditChange() { log.push_back("change"); }
  // Control type and id are both tested, so of the board's controls only the edit made in OnCreate
  // is logged. A null result supplies no brush.
  HBRUSH OnCtlColor(CDC* dc, CWnd* ctl, UINT type) {
    if (logColor && type == CTLCOLOR_EDIT && ctl->GetDlgCtrlID() == 32771) {
      dc->SetTextColor(RGB(255, 0, 0));
      log.push_back("ctlcolor");
    }
    return nullptr;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(CBoard, CWnd)

BEGIN_MESSAGE_MAP(CBoard, CWnd)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_RELAY, OnRelay)
ON_BN_CLICKED(7, OnGo)
ON_EN_CHANGE(32771, OnEditChange)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// A derived window adds to its base's map; the base's entries still apply.
class CBoardEx : public CBoard {
 protected:
  LRESULT OnMore(WPARAM, LPARAM) { return log.push_back("more"), 1; }
  DECLARE_MESSAGE_MAP()
};
// The second name links this map to CBoard's, which is searched when no entry here fits. WM_RELAY
// sent to a CBoardEx thus still runs CBoard's OnRelay.
BEGIN_MESSAGE_MAP(CBoardEx, CBoard)
ON_MESSAGE(WM_APP + 1, OnMore)
END_MESSAGE_MAP()

using AfxTest = UiTest;

// Every character 8 px wide and 16 px high, so text positions are known.
void UseFixedFont() {
  // Both tests that use this call it before they make a window, so all their text is measured with
  // the fixed font.
  test::InitOptions o;
  o.fixedFont = {8, 16, 16};
  test::Init(o);
}

// Sent messages run their handler before SendMessage returns, while posted ones and clicks wait
// for the loop. The log therefore lists the two sends first, then the worker's post, then the two
// clicks in the order they were made.
TEST_F(AfxTest, MessageMapsDispatchAndDefaultProcessingFollows) {
  CBoardEx board;
  ASSERT_TRUE(board.Make());
  EXPECT_EQ(board.log, std::vector<std::string>{"create"});
  // The object is a CBoardEx, but that class has no DECLARE_DYNAMIC, so the name comes from its
  // base.
  EXPECT_STREQ(board.GetRuntimeClass()->m_lpszClassName, "CBoard");
  EXPECT_TRUE(board.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_EQ(CWnd::FromHandle(board.m_hWnd), &board);
  EXPECT_EQ(board.SendMessage(WM_RELAY, 3, 4), 7);
  EXPECT_EQ(board.SendMessage(WM_APP + 1), 1);
  // Posted from a worker, handled on the window's thread.
  std::thread([h = board.m_hWnd] { PostMessageW(h, WM_RELAY, 9, 0); }).join();
  // The worker was joined first, so its message is already in the queue when the loop starts to
  // drain it.
  test::RunUntilIdle();
  test::Click(board.button.m_hWnd, {5, 5});
  test::Click(board.m_hWnd, {250, 150});
  test::RunUntilIdle();
  EXPECT_EQ(board.log, (std::vector<std::string>{"create", "relay 3", "more", "relay 9", "go",
                                                 "down 250,150 1"}));
  board.log.clear();
  // The change notification is sent from inside SetWindowText, so the log is complete without
  // running the loop.
  board.edit.SetWindowText(L"x");
  EXPECT_EQ(board.log, std::vector<std::string>{"change"});
  // From here the next repaint asks the board for the edit's colours, and the filtered handler
  // logs that request once.
  board.logColor = true;
  board.edit.Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(board.log, (std::vector<std::string>{"change", "ctlcolor"}));
  // The window of a temporary object knows no map: default processing.
  CWnd* temp = CWnd::FromHandle(GetDlgItem(board.m_hWnd, 7));
  // The handle belongs to a living CButton, so the lookup returns that very object and not a
  // temporary wrapper.
  EXPECT_EQ(temp, &board.button);
  // The first argument is the style to remove, the second the style to add.
  board.ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_TRUE(board.GetExStyle() & WS_EX_TOOLWINDOW);
}

TEST_F(AfxTest, SelfDeletingWindowIsDeletedOnceAndAnObjectTakesItsWindowAlong) {
  CBoard::deleted = 0;
  // It must come from new because the board deletes itself. After DestroyWindow the pointer
  // dangles, so the handle is copied beforehand for the checks.
  auto* b = new CBoard;
  b->selfDeleting = true;
  ASSERT_TRUE(b->Make());
  HWND h = b->m_hWnd;
  DestroyWindow(h);
  EXPECT_EQ(CBoard::deleted, 1);
  // The handle map must drop its entry when the window goes, or a later lookup would return a
  // deleted object.
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
  test::RunUntilIdle();
  // Draining the queue once more shows that no late message deletes the object a second time.
  EXPECT_EQ(CBoard::deleted, 1);
  {
    CBoard kept;  // an object that outlives nothing: its window goes with it
    ASSERT_TRUE(kept.Make());
    h = kept.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(AfxTest, PreTranslateWalkReachesParentAndCanSwallow) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  // Keys go to the focused window. The walk starts at the edit and climbs to the board, whose
  // override then sees the 'D'.
  board.edit.SetFocus();
  test::Type(L"ab");
  test::Key('D');  // swallowed by the board before the edit sees it
  test::Key('E');
  test::RunUntilIdle();
  CString text;
  board.edit.GetWindowText(text);
  // The 'D' was stopped before it could be translated, so no character was made from it. The 'E'
  // key without Shift gives a small letter.
  EXPECT_EQ(text, L"abe");
  EXPECT_EQ(board.swallowed, 1);
}

TEST_F(AfxTest, EditTypingLimitChangesAndClipboard) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit& e = board.edit;
  e.SetLimitText(10);
  e.SetFocus();
  // Drops the "create" entry so that the count below sees typing alone.
  board.log.clear();
  test::Type(L"hello world!");
  test::RunUntilIdle();
  CString text;
  e.GetWindowText(text);
  // Twelve characters are typed against a limit of ten. The two refused ones change nothing and
  // send no notification.
  EXPECT_EQ(text, L"hello worl");
  EXPECT_EQ(std::count(board.log.begin(), board.log.end(), "change"), 10);  // one per change
  // Backspace leaves "hello wor" and Delete at the start leaves "ello wor", eight characters,
  // which is why the selection runs from 0 to 8.
  test::Key(VK_BACK);
  test::Key(VK_HOME);
  test::Key(VK_DELETE);
  test::Key(VK_END, test::kShift);  // selects to the end
  test::RunUntilIdle();
  int s, en;
  e.GetSel(s, en);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(en, 8);
  test::Key('C', test::kCtrl);
  // Drops the selection and puts the caret at its end; otherwise the paste would replace the
  // selected text. Eight of ten characters are used, so only "el" of the copied "ello wor" fits.
  test::Key(VK_RIGHT);
  test::Key('V', test::kCtrl);  // pasting stops at the limit
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"ello worel");
  board.log.clear();
  // 0 to -1 selects the whole text, and cutting it counts as one change, however many characters
  // go.
  e.SetSel(0, -1);
  test::Key('X', test::kCtrl);
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(board.log, std::vector<std::string>{"change"});
  std::wstring clip;
  ASSERT_TRUE(winui::GetClipboardText(&clip));
  EXPECT_EQ(clip, L"ello worel");
}

TEST_F(AfxTest, PasswordEditHidesItsTextAndKeepsItOffTheClipboard) {
  UseFixedFont();
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit pw;
  ASSERT_TRUE(pw.Create(WS_VISIBLE | ES_PASSWORD, CRect(10, 80, 200, 110), &board, 5));
  pw.SetWindowText(L"secret");
  // Puts a known text on the clipboard, so a refused copy shows by leaving it as it was.
  winui::SetClipboardText(L"before");
  pw.SetSel(0, -1);
  pw.Copy();
  std::wstring clip;
  winui::GetClipboardText(&clip);
  EXPECT_EQ(clip, L"before");
  test::RunUntilIdle();
  // Six boxes of the fixed font are drawn: stars, not the letters' widths
  // would tell; what matters is that the snapshot is the same for any text.
  test::Image a = test::Snapshot(pw.m_hWnd);
  // Six letters again but different ones: the two pictures can be equal only if drawing depends on
  // the length and not on the letters.
  pw.SetWindowText(L"zzzzzz");
  test::RunUntilIdle();
  test::Image b = test::Snapshot(pw.m_hWnd);
  EXPECT_EQ(a.rgba, b.rgba);
}

// ---- dialogs ----

constexpr UINT IDD_NAME = 9001;
constexpr int IDC_NAME = 100;

// Must run before a CNameDlg is created, since the dialog finds its template by this id. Positions
// and sizes are in dialog units, not pixels. The style has no WS_VISIBLE, so a modeless dialog
// needs a ShowWindow of its own.
void RegisterNameDialog() {
  winui::DialogTemplate t;
  t.id = IDD_NAME;
  t.caption = L"Name";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 200, t.cy = 80;
  // The edit comes first and so receives the focus when the dialog opens; typed text lands there
  // with no click. Enter is answered by the default button OK, and Escape by Cancel.
  t.items = {{L"EDIT", L"", WS_TABSTOP | WS_BORDER, 10, 10, 120, 14, IDC_NAME},
             {L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 40, 50, 50, 14, IDOK},
             {L"BUTTON", L"Cancel", WS_TABSTOP, 100, 50, 50, 14, IDCANCEL}};
  winui::RegisterDialogTemplate(t);
}

class CNameDlg : public CDialog {
 public:
  explicit CNameDlg(CWnd* parent = nullptr) : CDialog(IDD_NAME, parent) {}
  CString name;
  int inits = 0;

 protected:
  // One line serves both directions: the exchange object says whether the name fills the edit or
  // is read from it. It is read on OK but not on Cancel, so a cancelled dialog keeps its old name.
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_NAME, name); }
  // Counts how often the dialog is set up, which must be once for each DoModal. The base call does
  // the first exchange into the controls.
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
  // Taken after the main window has painted, so whatever that painting keeps is already in the
  // count.
  size_t objects = winui::gdi::ObjectCount();
  struct Case {
    UINT key;
    INT_PTR result;
    const wchar_t* name;
  };
  for (Case c : {Case{VK_RETURN, IDOK, L"Ann"}, Case{VK_ESCAPE, IDCANCEL, L""}}) {
    CNameDlg dlg(&main);
    bool ownerDisabled = false;
    CRect editRect;
    // DoModal does not return until the dialog ends, so its answers are queued beforehand. The
    // callbacks run in order, one each time the nested loop runs dry: the first types the name,
    // the second presses the key.
    test::WhenIdle([&] {
      ownerDisabled = !main.IsWindowEnabled();
      HWND e = GetDlgItem(dlg.m_hWnd, IDC_NAME);
      // The rectangle has to be read while the dialog is up, because its window no longer exists
      // when DoModal returns.
      GetWindowRect(e, &editRect);
      dlg.ScreenToClient(&editRect);
      test::Type(L"Ann");
    });
    test::WhenIdle([&] { test::Key(c.key); });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.name, c.name);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_TRUE(ownerDisabled);
    // The owner must be usable again once the dialog ends, by OK or by Cancel.
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // Dialog units at the fixed base: 10 across is 15 pixels, 10 down 16.
    CRect expect(10, 10, 130, 24);
    // Across, units are multiplied by 6/4, so 130 becomes 195. Down, they are multiplied by 13/8:
    // 10 gives 16.25, kept as 16, and 24 gives 39.
    CDialog::MapDialogRect(&expect);
    EXPECT_EQ(editRect, expect);
    EXPECT_EQ(expect, CRect(15, 16, 195, 39));
  }
  EXPECT_EQ(winui::gdi::ObjectCount(), objects);  // painting the dialog kept nothing
}

TEST_F(AfxTest, DialogEndedFromWorkerAndModelessDialogsHide) {
  RegisterNameDialog();
  CNameDlg dlg;
  std::thread worker;
  // The thread starts only once the modal loop is running. EndDialog from another thread must wake
  // that loop, or DoModal would wait with nothing to handle.
  test::WhenIdle([&] { worker = std::thread([&] { dlg.EndDialog(IDRETRY); }); });
  EXPECT_EQ(dlg.DoModal(), IDRETRY);
  // A std::thread that is still joinable when it is destroyed ends the program, so the join must
  // come before the end of the test.
  worker.join();

  CNameDlg modeless;
  ASSERT_TRUE(modeless.Create(IDD_NAME));
  modeless.ShowWindow(SW_SHOW);
  // Without a modal loop to end, EndDialog merely hides the window. It stays alive for another
  // ShowWindow, and the caller has to destroy it.
  modeless.EndDialog(IDOK);
  EXPECT_TRUE(IsWindow(modeless.m_hWnd));
  EXPECT_FALSE(modeless.IsWindowVisible());
  // WM_CLOSE is Cancel.
  modeless.ShowWindow(SW_SHOW);
  modeless.SendMessage(WM_CLOSE);
  EXPECT_FALSE(modeless.IsWindowVisible());
  modeless.DestroyWindow();
}

TEST_F(AfxTest, DialogFromMemoryTemplateIsAChildWithoutControls) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  // A dialog template must start on a 4-byte boundary. The zeroed bytes also matter: the item
  // count at byte 8 is 0, and the menu, class and title fields after the size are empty.
  alignas(4) uint8_t mem[256] = {};
  DWORD style = WS_CHILD | WS_VISIBLE;
  std::memcpy(mem, &style, 4);
  int16_t size[4] = {0, 0, 100, 40};
  // The style takes bytes 0 to 3, the extended style 4 to 7 and the item count 8 and 9, so x, y,
  // width and height start at byte 10.
  std::memcpy(mem + 10, size, sizeof size);
  CDialog board;
  ASSERT_TRUE(board.CreateIndirect(mem, &main));
  EXPECT_EQ(::GetParent(board.m_hWnd), main.m_hWnd);
  EXPECT_TRUE(board.IsWindowVisible());
  EXPECT_EQ(GetWindow(board.m_hWnd, GW_CHILD), nullptr);
  CRect r;
  board.GetWindowRect(&r);
  // In pixels 100 x 40 dialog units are 100 * 6/4 = 150 and 40 * 13/8 = 65. The parent sits at the
  // screen's origin, so screen and client positions agree.
  EXPECT_EQ(r, CRect(0, 0, 150, 65));
}

TEST_F(AfxTest, MessageBoxesAndMenusAreModalLoopsTheHookAnswers) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  AfxGetApp();  // no application object: the active window owns the box
  test::WhenIdle([] { test::Key(VK_RIGHT); });  // nothing: focus stays on Yes
  // Tab moves the focus from Yes to No, and Enter then presses the focused button, hence IDNO.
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
  // The second Down goes from Pen straight to Clear, because neither the separator nor the greyed
  // Eraser can be chosen.
  test::WhenIdle([] { test::Key(VK_DOWN); });  // over the separator and the grey item
  test::WhenIdle([] { test::Key(VK_RETURN); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 13);
  // Without TPM_RETURNCMD the choice arrives as a command; a click away is none.
  test::WhenIdle([] { test::Click(POINT{110, 110}); });
  // The menu opens at 100,100, so the click at 110,110 falls on its first row, Pen. Here the
  // result reports success and not the chosen id.
  EXPECT_TRUE(menu.TrackPopupMenu(0, 100, 100, &main));
  // The spy is set up after the menu has closed and still catches the command, because the choice
  // is posted and waits for the loop.
  test::Spy spy(main.m_hWnd, {WM_COMMAND});
  test::RunUntilIdle();
  ASSERT_EQ(spy.Count(WM_COMMAND), 1u);
  EXPECT_EQ(LOWORD(spy.Messages()[0].wParam), 11);
  test::WhenIdle([] { test::Click(POINT{900, 900}); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 0);
}

// ---- the rectangle tracker ----

TEST_F(AfxTest, RectTrackerHitTestsTracksAndRubberBands) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  // The handles lie outside the rectangle: with a size of 5 the top left one covers 45 to 50 both
  // ways.
  CRectTracker t(CRect(50, 50, 150, 120), CRectTracker::dottedLine | CRectTracker::resizeOutside);
  t.m_nHandleSize = 5;
  struct Hit {
    CPoint pt;
    int hit;
  };
  // The right edge is exclusive, so 150,80 is no longer inside, and it lies just above the handle
  // in the middle of that side. 44,80 is one pixel beyond the left handles.
  for (Hit c :
       {Hit{{47, 47}, CRectTracker::hitTopLeft}, Hit{{152, 122}, CRectTracker::hitBottomRight},
        Hit{{97, 47}, CRectTracker::hitTop}, Hit{{100, 80}, CRectTracker::hitMiddle},
        Hit{{44, 80}, CRectTracker::hitNothing}, Hit{{150, 80}, CRectTracker::hitNothing}})
    EXPECT_EQ(t.HitTest(c.pt), c.hit) << c.pt.x << "," << c.pt.y;
  CRect truth;
  t.GetTrueRect(&truth);
  // The true rectangle includes the handles, so each side moves out by 5.
  EXPECT_EQ(truth, CRect(45, 45, 155, 125));

  // Move by (30, 20) with the mouse, then the same drag cancelled by Escape.
  test::MoveTo(board.m_hWnd, {100, 80});
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {130, 100}); });
  test::WhenIdle([&] { test::Release(); });
  // Track runs a loop of its own until the button comes up, so the press and the queued move and
  // release must all be in place before it is called.
  test::Press();
  EXPECT_TRUE(t.Track(&board, CPoint(100, 80)));
  EXPECT_EQ(t.m_rect, CRect(80, 70, 180, 140));
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {10, 10}); });
  test::WhenIdle([&] { test::Key(VK_ESCAPE); });
  // A cancelled drag returns FALSE, leaves the rectangle at the place of the last finished move
  // and gives the mouse capture back.
  EXPECT_FALSE(t.Track(&board, CPoint(100, 80)));
  EXPECT_EQ(t.m_rect, CRect(80, 70, 180, 140));
  EXPECT_EQ(GetCapture(), nullptr);

  // A band dragged up and to the left comes back normalised.
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {20, 30}); });
  test::WhenIdle([&] { test::Release(); });
  test::MoveTo(board.m_hWnd, {250, 150});  // clear of the controls, which take the press
  test::Press();
  CRectTracker band;
  // The band starts at the point passed in, 60,70, not where the button was pressed. Dragged to
  // 20,30, it has its start as the bottom right corner.
  EXPECT_TRUE(band.TrackRubberBand(&board, CPoint(60, 70), FALSE));
  EXPECT_EQ(band.m_rect, CRect(20, 30, 60, 70));
}

// ---- foundation ----

TEST(AfxFoundation, MemFileRoundTripAndBounds) {
  // Memory grows in steps of 16 bytes, so the 20 bytes below need a second step.
  CMemFile f(16);
  const char data[] = "0123456789abcdefghij";  // grows past one block
  f.Write(data, 20);
  EXPECT_EQ(f.GetLength(), 20u);
  f.SeekToBegin();
  char back[32] = {};
  // Asking for 32 bytes returns the 20 there are. The buffer was zeroed, so the text is still
  // terminated for the string comparison.
  EXPECT_EQ(f.Read(back, 32), 20u);
  EXPECT_STREQ(back, data);
  // Five back from the end of 20 is 15, where "f" stands; reading two bytes moves the position to
  // 17.
  EXPECT_EQ(f.Seek(-5, CFile::end), 15u);
  EXPECT_EQ(f.Read(back, 2), 2u);
  EXPECT_EQ(std::string(back, 2), "fg");
  // A refused seek leaves the position alone and returns it, so the answer is still 17.
  EXPECT_EQ(f.Seek(-100, CFile::current), 17u);  // before the start: refused
  // Seeking past the end is allowed and adds nothing by itself. The write at 25 makes the length
  // 26 and leaves bytes 20 to 24 as the gap.
  f.Seek(25, CFile::begin);
  f.Write("X", 1);  // the gap reads as zeros
  EXPECT_EQ(f.GetLength(), 26u);
  f.Seek(20, CFile::begin);
  f.Read(back, 6);
  // The length is given on both sides because a plain string would stop at the first zero byte.
  EXPECT_EQ(std::string(back, 6), std::string("\0\0\0\0\0X", 6));
  // Detach hands the memory to the caller, who must release it with free; the file is empty
  // afterwards.
  BYTE* mem = f.Detach();
  EXPECT_EQ(std::memcmp(mem, data, 20), 0);
  free(mem);
  EXPECT_EQ(f.GetLength(), 0u);

  uint8_t fixed[4] = {};
  CMemFile over(fixed, 4);  // caller's memory, no growth
  // Only the first four of the six bytes fit, and the rest are dropped without touching memory
  // past the array.
  over.Write("abcdef", 6);
  EXPECT_EQ(over.GetLength(), 4u);
  EXPECT_EQ(std::memcmp(fixed, "abcd", 4), 0);
}

TEST(AfxFoundation, CriticalSectionIsReentrantForItsOwnerOnly) {
  CCriticalSection cs;
  cs.Lock();
  {
    CSingleLock inner(&cs, TRUE);  // the owner may enter again
    EXPECT_TRUE(inner.IsLocked());
    bool other = true;
    // The attempt needs a thread of its own, as the owner would simply enter again. The join makes
    // the result ready to read.
    std::thread([&] { other = cs.TryLock(); }).join();
    EXPECT_FALSE(other);
  }
  bool stillHeld = true;
  // The inner lock ended with its scope, but the first Lock still counts, so another thread is
  // kept out.
  std::thread([&] { stillHeld = !cs.TryLock(); }).join();
  EXPECT_TRUE(stillHeld);  // one Unlock of two
  cs.Unlock();
  std::atomic<bool> got{false};
  std::thread([&] {
    got = cs.TryLock();
    // A critical section must be left by the thread that entered it, so the helper unlocks before
    // it ends.
    if (got) cs.Unlock();
  }).join();
  EXPECT_TRUE(got);
}

TEST(AfxFoundation, CStringFormatAndEditing) {
  CString s;
  // In this wide format %ls takes a wide string and %s a narrow one, which is read as UTF-8.
  s.Format(L"%ls=%d (%s)", L"pen", 3, "utf8");
  EXPECT_EQ(s, L"pen=3 (utf8)");
  CString big;
  big.Format(L"%0600d", 7);  // longer than the first buffer
  EXPECT_EQ(big.GetLength(), 600);
  CString t(L"  a,b,,c  ");
  t.Trim();
  int pos = 0;
  std::vector<std::wstring> parts;
  // Tokenize skips the empty piece between the two commas. It sets the position below zero when
  // nothing is left, so the loop tests the position before it uses the piece.
  for (CString tok = t.Tokenize(L",", pos); pos >= 0; tok = t.Tokenize(L",", pos))
    parts.push_back(tok.str());
  EXPECT_EQ(parts, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  // The trimmed text is "a,b,,c". Counts past the end are cut to what is there, and a negative
  // start is taken as 0.
  EXPECT_EQ(t.Mid(2, 100), L"b,,c");
  EXPECT_EQ(t.Mid(-3, 1), L"a");
  EXPECT_EQ(t.Right(50), t);
  // Narrow text is decoded from UTF-8, so the length counts two characters and not their six
  // bytes.
  EXPECT_EQ(CString("中文").GetLength(), 2);
  EXPECT_EQ(CString(L"Abc").CompareNoCase(L"aBC"), 0);
  winui::RegisterString(61000, L"Lost connection");
  EXPECT_TRUE(s.LoadString(61000));
  EXPECT_EQ(s, L"Lost connection");
}

}  // namespace

namespace {

// An owner-drawn button that draws itself when its parent leaves WM_DRAWITEM
// alone, and a parent that colours one static.
class CSelfDrawn : public CButton {
 public:
  // One entry for each draw request: ODS_SELECTED while the button is held down, else 0.
  std::vector<UINT> states;
  // The panel has no handler for WM_DRAWITEM, so the message is offered to the button that sent
  // it. TRUE means it was handled and *r is its result. FALSE for anything else lets the click go
  // on to the panel as a command.
  BOOL OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* r) override {
    if (msg != WM_DRAWITEM) return FALSE;
    auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
    states.push_back(di->itemState & ODS_SELECTED);
    CDC::FromHandle(di->hDC)->FillSolidRect(&di->rcItem, RGB(0, 128, 0));
    return *r = TRUE, TRUE;
  }
};

class CPanel : public CWnd {
 public:
  BOOL Make(int w, int h) {
    return CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, w, h),
                    nullptr, 0);
  }
  std::vector<std::pair<UINT, UINT>> commands;  // id, code
  // Records every command first and then hands it to the base, so normal routing still takes
  // place.
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    commands.push_back({LOWORD(wp), HIWORD(wp)});
    return CWnd::OnCommand(wp, lp);
  }
};

TEST_F(AfxTest, DrawItemReflectsToTheChildAndControlsBehave) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CSelfDrawn owner;
  ASSERT_TRUE(owner.Create(L"", WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 40, 20), &panel, 1));
  CButton a, b, c;
  // A starts a radio group and B joins it by having no WS_GROUP. The check box has the style and
  // so ends the group.
  a.Create(L"A", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 30, 80, 50), &panel, 2);
  b.Create(L"B", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 50, 80, 70), &panel, 3);
  c.Create(L"C", WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, CRect(0, 70, 80, 90), &panel, 4);
  CStatic link;
  link.Create(L"link", WS_VISIBLE | SS_NOTIFY, CRect(100, 0, 160, 20), &panel, 5);
  CListBox list;
  list.Create(WS_VISIBLE | LBS_NOTIFY | LBS_SORT, CRect(200, 0, 300, 100), &panel, 6);
  CSliderCtrl slider;
  slider.Create(WS_VISIBLE, CRect(100, 200, 300, 220), &panel, 7);
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(5, 5), 0xFF008000u);  // drawn by the child object

  test::Press();  // the cursor starts at 0,0, over the owner-drawn button
  test::RunUntilIdle();
  test::Release();
  test::RunUntilIdle();  // input is routed when it comes: the capture must go first
  // The clicks go to controls 2, 4, 3 and 5, and the command list below must show that order, not
  // the order of the ids.
  test::Click(a.m_hWnd, {5, 5});
  test::Click(c.m_hWnd, {5, 5});
  test::Click(b.m_hWnd, {5, 5});
  test::Click(link.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(owner.states.back(), 0u);
  EXPECT_NE(std::find(owner.states.begin(), owner.states.end(), UINT(ODS_SELECTED)),
            owner.states.end());           // drawn pressed while held
  EXPECT_EQ(a.GetCheck(), BST_UNCHECKED);  // B took the group
  EXPECT_EQ(b.GetCheck(), BST_CHECKED);
  EXPECT_EQ(c.GetCheck(), BST_CHECKED);  // another group
  using Cmd = std::pair<UINT, UINT>;
  EXPECT_EQ(
      panel.commands,
      (std::vector<Cmd>{
          {1, BN_CLICKED}, {2, BN_CLICKED}, {4, BN_CLICKED}, {3, BN_CLICKED}, {5, STN_CLICKED}}));

  panel.commands.clear();
  // LBS_SORT orders the rows as apple, fig, pear. The click picks fig at index 1 and Down moves on
  // to pear at index 2, each with one LBN_SELCHANGE.
  for (const wchar_t* s : {L"pear", L"apple", L"fig"}) list.AddString(s);
  CString first;
  list.GetText(0, first);
  EXPECT_EQ(first, L"apple");
  test::Click(list.m_hWnd, {5, 1 + 16 + 3});  // the second row
  test::RunUntilIdle();                       // the click gives it the focus
  test::Key(VK_DOWN);
  test::RunUntilIdle();
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(panel.commands, (std::vector<Cmd>{{6, LBN_SELCHANGE}, {6, LBN_SELCHANGE}}));

  slider.SetRange(0, 10);
  test::Spy spy(panel.m_hWnd, {WM_HSCROLL});
  // The slider is 200 pixels wide, so a click at 101 falls in the middle of the range 0 to 10 and
  // gives 5.
  test::Click(slider.m_hWnd, {101, 10});
  test::RunUntilIdle();
  EXPECT_EQ(slider.GetPos(), 5);
  EXPECT_GE(spy.Count(WM_HSCROLL), 2u);
}

TEST_F(AfxTest, ListControlKeepsRowsCellsAndSelection) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CListCtrl lc;
  ASSERT_TRUE(lc.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 300, 200), &panel, 9));
  lc.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
  lc.InsertColumn(1, L"State", LVCFMT_LEFT, 100);
  EXPECT_EQ(lc.InsertItem(0, L"a.mp4"), 0);
  EXPECT_EQ(lc.InsertItem(1, L"b.mp4"), 1);
  // Inserting at 0 pushes the others down: the rows are now c, a, b, so row 2 below is b.mp4 and
  // row 1 is a.mp4.
  EXPECT_EQ(lc.InsertItem(0, L"c.mp4"), 0);
  lc.SetItemText(2, 1, L"playing");
  lc.SetItemData(1, 42);
  EXPECT_EQ(lc.GetItemText(2, 1), L"playing");
  EXPECT_EQ(lc.GetItemText(2, 0), L"b.mp4");
  EXPECT_EQ(lc.GetItemData(1), 42u);
  // The search starts after the given row, so -1 covers the list from its first row; a result of
  // -1 means none was found.
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), -1);
  // 18 pixels of header, two rows of 16 and 4 more reach into row 2.
  test::Click(lc.m_hWnd, {10, 18 + 16 * 2 + 4});
  test::RunUntilIdle();
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 2);
  lc.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 0);  // single selection
  // Row 2 lay after row 0 and was selected before. Finding nothing there proves that selecting row
  // 0 cleared it.
  EXPECT_EQ(lc.GetNextItem(0, LVNI_SELECTED), -1);
  EXPECT_EQ(lc.GetItemCount(), 3);
}

TEST_F(AfxTest, MessageBoxOnAWorkerWhileTheGuiThreadPumps) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  // Written by the worker and read by this thread, hence atomic. A box that was answered returns a
  // button id, which is not 0, so 0 means there is no answer yet.
  std::atomic<int> answer{0};
  std::atomic<HWND> box{nullptr};
  std::thread worker(
      [&] { answer = MessageBoxW(nullptr, L"Upload failed", L"Board", MB_RETRYCANCEL); });
  // The box belongs to the worker; the GUI thread keeps handling its own.
  ASSERT_TRUE(test::PumpUntil([&] {
    box = FindWindowW(WINUI_MESSAGEBOX_CLASS, L"Board");
    return box.load() && IsWindowVisible(box);
  }));
  // The box blocks its own thread alone: this window still answers at once, 1 + 1 = 2.
  EXPECT_EQ(main.SendMessage(WM_RELAY, 1, 1), 2);
  // Posting leaves this thread free to pump while the worker closes the box; the message looks
  // like a click on Retry.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), 0);
  // Pumping while waiting: the box's activation sends to this thread's window.
  EXPECT_TRUE(test::PumpUntil([&] { return answer != 0; }));
  worker.join();
  EXPECT_EQ(answer, IDRETRY);
  EXPECT_FALSE(IsWindow(box));
}

}  // namespace

namespace {

class CBoardView : public CView {
 public:
  // Borrowed from the frame, not owned. It must be set before a command arrives, since OnClear
  // uses it unchecked.
  std::vector<std::string>* log = nullptr;
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(0, 0, 200));
  }

 protected:
  void OnClear() { log->push_back("view clear"); }
  DECLARE_MESSAGE_MAP()
};
// The frame maps 32800 as well. Commands are offered to the view first, so this entry wins and the
// frame's runs only when no view takes it.
BEGIN_MESSAGE_MAP(CBoardView, CView)
ON_COMMAND(32800, OnClear)
END_MESSAGE_MAP()

class CMainFrame : public CFrameWnd {
 public:
  std::vector<std::string> log;

 protected:
  void OnClear() { log.push_back("frame clear"); }
  void OnSave() { log.push_back("frame save"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_COMMAND(32800, OnClear)
ON_COMMAND(32801, OnSave)
END_MESSAGE_MAP()

TEST_F(AfxTest, FrameRoutesCommandsToItsViewFirstAndBothGoWithTheWindow) {
  // Both objects must come from new, and the test must not delete them; destroying the frame at
  // the end does that.
  auto* frame = new CMainFrame;  // frames and views delete themselves
  ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP | WS_VISIBLE, nullptr, L"Talvenor"));
  auto* view = new CBoardView;
  view->log = &frame->log;
  ASSERT_TRUE(view->CreateInFrame(frame));
  EXPECT_EQ(view->GetParentFrame(), frame);
  frame->MoveWindow(0, 0, 200, 100);
  CRect vr;
  view->GetWindowRect(&vr);
  // The view fills the client area, and the popup frame has no border, so it covers the whole 200
  // x 100.
  EXPECT_EQ(vr, CRect(0, 0, 200, 100));
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(100, 50), 0xFF0000C8u);
  frame->SendMessage(WM_COMMAND, 32800);
  // The view has no entry for 32801, so this command falls through to the frame.
  frame->SendMessage(WM_COMMAND, 32801);
  EXPECT_EQ(frame->log, (std::vector<std::string>{"view clear", "frame save"}));
  frame->DestroyWindow();  // ASan checks both objects went exactly once
}

}  // namespace

namespace {

TEST_F(AfxTest, MultiLineEditKeepsLinesAndMovesBetweenThem) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit e;
  ASSERT_TRUE(
      e.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(10, 80, 200, 180), &board, 8));
  e.SetFocus();
  test::RunUntilIdle();
  test::Type(L"abc");
  test::Key(VK_RETURN);
  test::Type(L"de");
  // The X goes in before the c and gives "abXc". Down and End reach the end of "de", and Backspace
  // takes the e.
  test::Key(VK_UP);  // to column 2 of the first line
  test::Type(L"X");
  test::Key(VK_DOWN);
  test::Key(VK_END);
  test::Key(VK_BACK);
  test::RunUntilIdle();
  CString text;
  e.GetWindowText(text);
  // A line break is stored as two characters, a carriage return and a line feed.
  EXPECT_EQ(text, L"abXc\r\nd");
  EXPECT_EQ(e.GetLineCount(), 2);
  e.SetReadOnly();
  test::Type(L"zz");
  test::RunUntilIdle();
  e.GetWindowText(text);
  EXPECT_EQ(text, L"abXc\r\nd");
}

}  // namespace

namespace {

// Content of 400 x 1000: blue, with a red band across at y 300..320.
class CPageView : public CScrollView {
 public:
  int moved = 0;
  // Draws in content coordinates without looking at the scroll position; the view shifts the
  // device context before it calls this.
  void OnDraw(CDC* dc) override {
    dc->FillSolidRect(CRect(0, 0, 400, 1000), RGB(0, 0, 200));
    dc->FillSolidRect(CRect(0, 300, 400, 320), RGB(200, 0, 0));
  }

 protected:
  // Called when the position has changed, so the count also shows which requests had no effect.
  void OnScrollPositionChanged() override { ++moved; }
};

TEST_F(AfxTest, ScrollViewPaintsItsContentAtTheScrollPosition) {
  auto* frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP | WS_VISIBLE, nullptr, L"Page"));
  auto* view = new CPageView;
  ASSERT_TRUE(view->CreateInFrame(frame));
  frame->MoveWindow(0, 0, 200, 100);
  view->SetScrollSizes(MM_TEXT, CSize(400, 1000), CSize(150, 100), CSize(5, 10));
  // The limit is the content less the visible area: 400 - 200 across and 1000 - 100 down.
  EXPECT_EQ(view->GetScrollLimit(), CSize(200, 900));

  struct Step {
    UINT msg, code;
    int thumb;
    CPoint want;
  };
  const Step steps[] = {
      {WM_VSCROLL, SB_PAGEDOWN, 0, {0, 100}},
      {WM_VSCROLL, SB_LINEDOWN, 0, {0, 110}},
      {WM_VSCROLL, SB_LINEUP, 0, {0, 100}},
      {WM_VSCROLL, SB_BOTTOM, 0, {0, 900}},
      {WM_VSCROLL, SB_PAGEDOWN, 0, {0, 900}},
      {WM_VSCROLL, SB_TOP, 0, {0, 0}},
      {WM_VSCROLL, SB_LINEUP, 0, {0, 0}},
      {WM_HSCROLL, SB_THUMBTRACK, 150, {150, 0}},
      {WM_HSCROLL, SB_THUMBPOSITION, 900, {200, 0}},
      {WM_HSCROLL, SB_PAGEUP, 0, {50, 0}},
      {WM_HSCROLL, SB_ENDSCROLL, 0, {50, 0}},
      {WM_VSCROLL, SB_THUMBTRACK, 290, {50, 290}},
  };
  for (const Step& s : steps) {
    // The view's own bar kit names itself by id, not by window.
    view->SendMessage(s.msg, MAKEWPARAM(s.code, s.thumb), 331112);
    EXPECT_EQ(view->GetScrollPosition(), s.want) << s.code << " " << s.thumb;
  }
  // Three of the twelve steps move nothing: the page down at the bottom, the line up at the top
  // and the end of scrolling.
  EXPECT_EQ(view->moved, 9);  // only real moves are told

  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  // The view stands at 290, so screen row 5 shows content row 295 and row 15 shows 305.
  EXPECT_EQ(shot.Pixel(10, 5), 0xFF0000C8u);   // content y 295 is blue
  EXPECT_EQ(shot.Pixel(10, 15), 0xFFC80000u);  // content y 305 is the band
  EXPECT_EQ(shot.Pixel(10, 35), 0xFF0000C8u);

  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // up three lines
  // One wheel notch is three lines of 10: 290 - 30 = 260.
  EXPECT_EQ(view->GetScrollPosition(), CPoint(50, 260));
  frame->MoveWindow(0, 0, 400, 900);  // a larger view pulls the position back
  // With 400 x 900 visible the limits shrink to 0 and 100, and the position 50,260 is brought down
  // to them.
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 100));
  frame->DestroyWindow();
}

}  // namespace

namespace {

// A control that handles its own notifications and colours.
class CSelfish : public CButton {
 public:
  std::vector<std::string> log;
  CBrush brush;
  UINT colorType = 0;  // also asked while the button paints

 protected:
  void OnClicked() { log.push_back("clicked"); }
  // The value put in *r becomes the result of the WM_NOTIFY that was sent to the parent, so the
  // test can recognise the 7.
  void OnClick(NMHDR* nm, LRESULT* r) {
    log.push_back("notify " + std::to_string(nm->idFrom));
    *r = 7;
  }
  HBRUSH CtlColor(CDC*, UINT type) {
    colorType = type;
    return HBRUSH(brush);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSelfish, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// A parent that maps the clicks of control 2 too: the control's own
// reflection entry gets them first and eats them.
class CKeeper : public CWnd {
 public:
  int kept = 0;

 protected:
  void OnTwo() { ++kept; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeeper, CWnd)
ON_BN_CLICKED(2, OnTwo)
END_MESSAGE_MAP()

TEST_F(AfxTest, ControlsTakeTheirNotificationsBeforeTheParentThroughReflection) {
  CKeeper parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                              CRect(0, 0, 200, 100), nullptr, 0));
  CSelfish one, two;
  two.brush.CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(one.Create(L"1", WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 1));
  ASSERT_TRUE(two.Create(L"2", WS_VISIBLE, CRect(0, 30, 50, 50), &parent, 2));
  test::Click(one.m_hWnd, {5, 5});
  test::Click(two.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(parent.kept, 0);
  EXPECT_EQ(two.log, (std::vector<std::string>{"clicked"}));

  // The notification goes to the parent, as a real control would send it. The handle in the header
  // leads it back to the control's own map.
  NMHDR nm{one.m_hWnd, 1, NM_CLICK};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 1, LPARAM(&nm)), 7);
  nm.code = NM_DBLCLK;  // not in the control's map
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 1, LPARAM(&nm)), 0);
  CClientDC dc(&two);
  // Painting has already asked for the colour, so the field is cleared to prove that the message
  // below sets it.
  two.colorType = 0;
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, WPARAM(dc.m_hDC), LPARAM(two.m_hWnd)),
            LRESULT(HBRUSH(two.brush)));
  EXPECT_EQ(two.colorType, UINT(CTLCOLOR_BTN));
  EXPECT_EQ(one.log, (std::vector<std::string>{"clicked", "notify 1"}));
}

TEST_F(AfxTest, ChecksRadioGroupsAndComboIndexExchangeWithTheirControls) {
  CWnd form;
  ASSERT_TRUE(form.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(0, 0, 200, 200), nullptr, 0));
  CButton other, r0, r1, r2, check;
  other.Create(L"o", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 0, 9, 9), &form, 9);
  // WS_GROUP separates these three buttons from the one before them, and the check box's WS_GROUP
  // closes the group. Buttons 10 to 12 therefore exchange as 0, 1 and 2.
  r0.Create(L"0", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 10, 9, 19), &form, 10);
  r1.Create(L"1", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 20, 9, 29), &form, 11);
  r2.Create(L"2", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 30, 9, 39), &form, 12);
  check.Create(L"c", WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, CRect(0, 40, 9, 49), &form, 13);
  CComboBox combo;
  combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(20, 0, 120, 100), &form, 14);
  for (LPCWSTR s : {L"a", L"b", L"c"}) combo.AddString(s);
  other.SetCheck(BST_CHECKED);

  // The values are copies. When saving, the exchange overwrites them from the controls, and the
  // return hands them back; otherwise they go to the controls and come back unchanged.
  auto exchange = [&](bool save, int radio, int checked, int index) {
    CDataExchange dx(&form, save);
    DDX_Radio(&dx, 10, radio);
    DDX_Check(&dx, 13, checked);
    DDX_CBIndex(&dx, 14, index);
    return std::vector<int>{radio, checked, index};
  };
  exchange(false, 2, BST_CHECKED, 1);
  EXPECT_EQ((std::vector<int>{r0.GetCheck(), r1.GetCheck(), r2.GetCheck(), check.GetCheck(),
                              combo.GetCurSel()}),
            (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(other.GetCheck(), BST_CHECKED);  // another group
  test::Click(r1.m_hWnd, {2, 2});
  test::Click(check.m_hWnd, {2, 2});
  combo.SetCurSel(2);
  test::RunUntilIdle();
  // 99 fits none of the controls, so any value that was not filled in would show.
  EXPECT_EQ(exchange(true, 99, 99, 99), (std::vector<int>{1, BST_UNCHECKED, 2}));
  // -1 stands for no choice: it clears the whole radio group and the combo box, and reads back as
  // -1.
  exchange(false, -1, BST_UNCHECKED, -1);
  EXPECT_EQ(exchange(true, 99, 99, 99), (std::vector<int>{-1, BST_UNCHECKED, -1}));
  // A group entered past its first button counts from there.
  r2.SetCheck(BST_CHECKED);
  CDataExchange dx(&form, TRUE);
  int from11 = 99;
  // Counting starts at button 11, so button 12 has index 1 and not 2.
  DDX_Radio(&dx, 11, from11);
  EXPECT_EQ(from11, 1);
}

}  // namespace

namespace {

TEST_F(AfxTest, EditUndoesItsLastChangeAndATypedRunAtOnce) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit& e = board.edit;
  e.SetFocus();
  auto text = [&] {
    CString t;
    e.GetWindowText(t);
    return std::wstring(t.GetString());
  };
  EXPECT_FALSE(e.CanUndo());
  test::Type(L"abc");
  // The three letters were typed in one run and form a single step, so one undo removes them all.
  test::Key('Z', test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"");
  test::Key('Z', test::kCtrl);  // the undo is undone
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"abc");
  test::Key(VK_HOME);
  test::Type(L"X");  // after a caret move: a change of its own
  test::Key(VK_END);
  test::Key(VK_BACK);
  test::RunUntilIdle();
  EXPECT_EQ(text(), L"Xab");
  // The Backspace had taken the c from "Xabc". Undo restores that step alone, and the X typed
  // earlier stays.
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), L"Xabc");
  int s, en;
  e.GetSel(s, en);  // the character brought back is selected
  EXPECT_EQ(s, 3);
  EXPECT_EQ(en, 4);

  e.SetReadOnly();
  // A read-only edit refuses to undo even though there is a change to take back.
  EXPECT_FALSE(e.Undo());
  e.SetReadOnly(FALSE);
  e.SetSel(0, 1);
  // TRUE makes the replacement undoable. Without it, as in the later call, the edit forgets what
  // it could undo.
  e.ReplaceSel(L"Y", TRUE);
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(text(), L"Xabc");
  e.ReplaceSel(L"Z");  // said not undoable
  EXPECT_FALSE(e.CanUndo());
  test::Type(L"q");
  e.SetWindowText(L"fresh");
  // Setting the whole text from the program also leaves nothing to undo.
  EXPECT_FALSE(e.Undo());
  EXPECT_EQ(text(), L"fresh");
}

}  // namespace

namespace {

TEST_F(AfxTest, BalloonTipShowsAtItsPointOnTheScreenAndGoesAway) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(&board));
  EXPECT_FALSE(tip.IsShown());
  // Remembered so that the test can show that the balloon takes no focus when it appears.
  HWND focus = ::GetFocus();
  CPoint at(100, 60);
  tip.ShowHelpTooltip(&at, L"输入内容不能为空！");
  test::RunUntilIdle();
  ASSERT_TRUE(tip.IsShown());
  EXPECT_EQ(::GetFocus(), focus);  // typing goes on where it was
  CRect r;
  tip.GetWindowRect(&r);
  // The balloon starts 12 pixels left of its point and level with it: 100 - 12 = 88.
  EXPECT_EQ(r.TopLeft(), CPoint(88, 60));
  EXPECT_GT(r.Width(), 40);
  EXPECT_EQ(test::SnapshotScreen().Pixel(r.right - 2, r.top + 2), 0xFFFFFFE1u);  // over the board

  // Moves the test's clock, so nothing really waits. The tip lasts 5000 ms: it is still there at
  // 4999 and gone one later.
  test::Advance(4999);
  test::RunUntilIdle();
  EXPECT_TRUE(tip.IsShown());
  test::Advance(1);
  test::RunUntilIdle();
  EXPECT_FALSE(tip.IsShown());

  // Near the screen's corner the tip moves in; shown until hidden.
  tip.SetDelayTime(TTDT_AUTOPOP, 0);
  CPoint corner(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  tip.ShowHelpTooltip(&corner, L"文字长度不应超过255！");
  tip.GetWindowRect(&r);
  // The tip is pushed back until its exclusive right and bottom edges meet the screen's size.
  EXPECT_EQ(r.BottomRight(), CPoint(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
  test::Advance(60000);
  test::RunUntilIdle();
  EXPECT_TRUE(tip.IsShown());
  tip.HideTooltip();
  EXPECT_FALSE(tip.IsShown());
  tip.ShowHelpTooltip(&at, L"x");
  board.DestroyWindow();  // the tip goes with its parent
  // The object outlives its window, so its handle must be cleared when the parent takes the window
  // down.
  EXPECT_EQ(tip.m_hWnd, nullptr);
}

}  // namespace

namespace {

// Keeps each show or hide command, so that repeated calls would be seen as well as missing ones.
struct CQrOwner : CButtonSTHoverOwner {
  std::vector<int> shows;
  void ShowHideQRCodeDlg(int cmd) override { shows.push_back(cmd); }
};

TEST_F(AfxTest, IconButtonPaintsItsHoverColoursAndTellsItsHoverOwner) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CButtonST wechat, plain;
  ASSERT_TRUE(wechat.Create(L"", WS_VISIBLE | BS_PUSHBUTTON, CRect(100, 100, 140, 130), &board, 1));
  ASSERT_TRUE(plain.Create(L"", WS_VISIBLE, CRect(150, 100, 190, 130), &board, 2));
  for (CButtonST* b : {&wechat, &plain}) {
    b->SetColor(CButtonST::BTNST_COLOR_BK_OUT, RGB(0, 0, 200));
    b->SetColor(CButtonST::BTNST_COLOR_BK_IN, RGB(0, 200, 0));
  }
  CQrOwner owner;
  wechat.SetHoverOwner(&owner, true);
  // In a 40 x 30 button the 2 x 2 dot lies around 120,115, while 102,102 near the corner shows the
  // background. The mask colour passed below is not the dot's black, so the dot is drawn.
  HBITMAP dot = CreateBitmap(2, 2, 1, 32, nullptr);  // black, drawn in the middle
  wechat.SetBitmaps(dot, RGB(255, 0, 255), dot, RGB(255, 0, 255));
  // The pointer is where the test put it when a move is handled: one at a time.
  auto move = [&](int x, int y) {
    test::MoveTo(board.m_hWnd, {x, y});
    test::RunUntilIdle();
  };
  // Starts away from both buttons, so the first picture shows the colours for a pointer outside.
  move(5, 150);
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(102, 102), 0xFF0000C8u);
  EXPECT_EQ(shot.Pixel(120, 115), 0xFF000000u);

  move(110, 110);
  EXPECT_TRUE(wechat.IsHovering());
  EXPECT_EQ(test::SnapshotScreen().Pixel(102, 102), 0xFF00C800u);
  move(112, 112);  // still over it: no second word
  move(160, 110);  // onto the button without an owner
  EXPECT_FALSE(wechat.IsHovering());
  EXPECT_TRUE(plain.IsHovering());
  move(5, 5);
  // Four moves gave two calls: entering shows once and leaving hides once, while moving inside and
  // crossing the other button add nothing.
  EXPECT_EQ(owner.shows, (std::vector<int>{SW_SHOW, SW_HIDE}));
  // Passing false turns the reports off, so entering the button again adds no entry.
  wechat.SetHoverOwner(&owner, false);
  move(110, 110);
  EXPECT_EQ(owner.shows.size(), 2u);
}

}  // namespace

namespace {

TEST_F(AfxTest, ComboBoxDropsAListThatPicksWithoutTakingTheFocus) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(300, 200));
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 110, 30), &panel, 14));
  for (LPCWSTR s : {L"480p", L"720p", L"1080p"}) combo.AddString(s);
  combo.SetCurSel(0);
  // Searches for the list as a top-level window of its own class; null means it is closed. It must
  // be asked again after each change.
  auto dropList = [] { return FindWindowW(L"ComboLBox", nullptr); };

  test::Click(combo.m_hWnd, {5, 5});
  test::RunUntilIdle();
  HWND list = dropList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  CRect lr;
  ::GetWindowRect(list, &lr);
  EXPECT_EQ(lr.TopLeft(), CPoint(10, 30));  // under the box, as wide
  EXPECT_EQ(lr.Width(), 100);
  EXPECT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 3);

  // The height is asked for so that the click is sure to hit: one pixel of border, one whole row
  // and half of the next.
  int itemH = int(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // Drops what opening the list reported, so the comparison below sees just the pick: first the
  // change, then the closing.
  panel.commands.clear();
  test::Click(list, {5, 1 + itemH + itemH / 2});  // the second row
  test::RunUntilIdle();
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(::GetFocus(), combo.m_hWnd);
  EXPECT_EQ(dropList(), nullptr);
  EXPECT_EQ(panel.commands,
            (std::vector<std::pair<UINT, UINT>>{{14, CBN_SELCHANGE}, {14, CBN_CLOSEUP}}));

  // Keys move the row in the open list; the box going closes its list.
  combo.ShowDropDown(TRUE);
  test::Key(VK_DOWN);
  test::RunUntilIdle();
  ASSERT_NE(dropList(), nullptr);
  // The pick by mouse left row 1 chosen, and Down moves to row 2. The key went to the box, which
  // still has the focus, yet the list follows.
  EXPECT_EQ(::SendMessageW(dropList(), LB_GETCURSEL, 0, 0), 2);
  combo.DestroyWindow();
  EXPECT_EQ(dropList(), nullptr);
}

}  // namespace

namespace {

TEST_F(AfxTest, SubmenusOpenBesideTheirRowByPointerAndKeys) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  CMenu menu, widths;
  menu.CreatePopupMenu();
  widths.CreatePopupMenu();
  widths.AppendMenu(MF_STRING, 21, L"Thin");
  widths.AppendMenu(MF_STRING, 22, L"Thick");
  menu.AppendMenu(MF_STRING, 11, L"Pen");
  // For MF_POPUP the id parameter carries the submenu's handle, so the row opens a menu and has no
  // command id.
  menu.AppendMenu(MF_POPUP, UINT_PTR(widths.m_hMenu), L"Width");
  menu.AppendMenu(MF_STRING, 13, L"Clear");
  // A menu window under the screen point.
  auto menuAt = [](POINT pt) {
    // "#32768" is the window class of menus, so the test can ask what is on the screen without a
    // handle.
    wchar_t cls[16] = L"";
    GetClassNameW(WindowFromPoint(pt), cls, 16);
    return std::wstring(cls) == L"#32768";
  };
  // Rows are 20 px from y 2: "Width" at menu y 22..42; its submenu opens
  // to the right, its first row level with "Width".
  bool shown = false;
  // 130 is 30 pixels into the menu opened at 100, inside the "Width" row, and resting there opens
  // its submenu.
  test::WhenIdle([] { test::MoveTo(POINT{110, 130}); });
  test::WhenIdle([&] {
    // Sampled from within the menu's loop, since the submenu is gone once TrackPopupMenu returns.
    // Its rows start at y 122, so 152 falls in the second one.
    shown = menuAt(POINT{290, 152});
    test::MoveTo(POINT{290, 152});
  });
  test::WhenIdle([] { test::Click(POINT{290, 152}); });  // "Thick"
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 22);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menuAt(POINT{290, 152}));

  // Right opens, Left closes, Escape leaves the top menu open.
  for (UINT k : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN})
    test::WhenIdle([k] { test::Key(k); });
  // Two Downs reach Width; the submenu opens, closes, opens and is closed by Escape. The next Down
  // then moves to Clear, which Enter picks.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 13);
  test::WhenIdle([] { test::Key(VK_DOWN); });
  test::WhenIdle([] { test::Key(VK_DOWN); });
  test::WhenIdle([] { test::Key(VK_RETURN); });  // opens, first row hot
  test::WhenIdle([] { test::Key(VK_RETURN); });
  // The first Enter opens the submenu with Thin selected, and the second takes it.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 21);
}

}  // namespace

namespace {

TEST_F(AfxTest, EditScrollsToKeepTheCaretInViewAndClicksFollowTheView) {
  UseFixedFont();
  CBoard board;
  ASSERT_TRUE(board.Make());
  CEdit line, lines;
  ASSERT_TRUE(line.Create(WS_VISIBLE, CRect(10, 80, 110, 100), &board, 5));
  ASSERT_TRUE(
      lines.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(120, 80, 220, 120), &board, 6));
  // Returns the character index where a click puts the caret, which tells how far the view has
  // scrolled.
  auto clickAt = [&](CEdit& e, POINT p) {
    test::Advance(1000);  // single clicks, never a double one
    test::Click(e.m_hWnd, p);
    test::RunUntilIdle();
    int s, en;
    e.GetSel(s, en);
    return s;
  };
  clickAt(line, {2, 2});
  test::Type(L"abcdefghijklmnopqrstuvwxyz0123");  // 240 px in a 100 px box
  test::RunUntilIdle();
  // The end shows: 30 characters end at 240, the view starts near 145.
  EXPECT_EQ(clickAt(line, {2 + 8 * 11, 10}), 29);
  EXPECT_EQ(clickAt(line, {2 + 8 * 11, 10}), 29);  // the view did not move
  test::Key(VK_HOME);
  test::RunUntilIdle();
  // Home brings the view back to the start, so five characters of 8 pixels from the left edge of
  // the text give index 5.
  EXPECT_EQ(clickAt(line, {2 + 8 * 5, 10}), 5);

  // Two rows show in 40 px; typing a fourth line brings rows 3 and 4.
  clickAt(lines, {2, 2});
  test::Type(L"one");
  for (LPCWSTR w : {L"two", L"three", L"four"}) {
    test::Key(VK_RETURN);
    test::Type(w);
  }
  test::RunUntilIdle();
  // Each line break counts two: "one" is at 0, "two" at 5 and "three" at 10. The first visible row
  // is now the third line.
  EXPECT_EQ(clickAt(lines, {2, 2 + 4}), 10);  // the start of "three"
  test::Key(VK_HOME, test::kCtrl);
  test::RunUntilIdle();
  EXPECT_EQ(clickAt(lines, {2, 2 + 16 + 4}), 5);  // the start of "two"
}

}  // namespace

namespace {

TEST_F(AfxTest, ListControlScrollsWholeRowsAndClicksFollowTheView) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CListCtrl lc;
  // A header of 18 px and four rows of 16 px.
  ASSERT_TRUE(
      lc.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 300, 18 + 16 * 4), &panel, 9));
  lc.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
  for (int i = 0; i < 10; ++i) lc.InsertItem(i, std::to_wstring(i).c_str());
  // The height less the header is 64 pixels, which is four rows of 16.
  EXPECT_EQ(lc.GetCountPerPage(), 4);
  EXPECT_TRUE(lc.EnsureVisible(9, FALSE));  // the last row: the last page
  // Showing the last of ten rows with four on a page puts row 10 - 4 = 6 on top.
  EXPECT_EQ(lc.GetTopIndex(), 6);
  EXPECT_TRUE(lc.EnsureVisible(7, FALSE));  // already shown: no move
  EXPECT_EQ(lc.GetTopIndex(), 6);
  CRect r;
  lc.GetItemRect(7, &r);
  // Positions are measured in the window and not in the content: row 7 is second in view, one row
  // below the header.
  EXPECT_EQ(r.top, 18 + 16);
  test::Click(lc.m_hWnd, {10, 18 + 4});
  test::RunUntilIdle();
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 6);

  lc.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // three rows up
  EXPECT_EQ(lc.GetTopIndex(), 3);
  // Asks for a hundred rows; the view stops at the last full page.
  lc.Scroll(CSize(0, 16 * 100));
  EXPECT_EQ(lc.GetTopIndex(), 6);
  lc.EnsureVisible(1, FALSE);
  // A row above the view is brought just to the top, no further.
  EXPECT_EQ(lc.GetTopIndex(), 1);
  lc.EnsureVisible(9, FALSE);
  // Deletes from the end, so the indexes still to come stay valid. Three rows fit on a page of
  // four, and the view must return to the first row.
  for (int i = 9; i >= 3; --i) lc.DeleteItem(i);  // three rows left: all shown
  EXPECT_EQ(lc.GetTopIndex(), 0);
}

}  // namespace
