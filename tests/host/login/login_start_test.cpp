// The dialog's starts, its pages and links, keys and the busy text.
#include "../ui/tip_fixture.h"
#include "LoginDialogTemplate.h"
#include "WndMessages.h"
#include "login_fixture.h"
#include "winbase/clock.h"

namespace logintest {
namespace {

TEST_F(LoginTest, LaunchValuesChooseTheStart) {
  struct Case {
    const char* name;
    Launch launch;
    bool visible;
    int mode;
    bool qrPage;    // the QR code shown
    bool nameEdit;  // the name edit shown
    std::string firstRequest;
  };
  const Case cases[] = {
      {"room, name and password",
       {true, "u1_r1", "Tea", "room-pass"},
       false,
       0,
       false,
       false,
       kRoomJoin},
      {"room alone", {true, "u1_r1"}, true, 0, false, true, kSetting},
      {"user id and live id", {false, "", "", "", "U7", "L7"}, false, 4, false, false, kLiveCreate},
      {"nothing", {}, true, 0, true, false, kQRContent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tls_.clearRequests();
    TestLoginDlg& dlg = Open(c.launch);
    EXPECT_EQ(bool(dlg.IsWindowVisible()), c.visible);
    EXPECT_EQ(dlg.m_loginMode.load(), c.mode);
    EXPECT_EQ(Visible(IDC_LOGIN_QRCODE), c.qrPage);
    EXPECT_EQ(Visible(IDC_LOGIN_NAME), c.nameEdit);
    ASSERT_TRUE(WaitRequests(c.firstRequest, 1));
    if (c.launch.roomLaunch && !c.visible) {
      EXPECT_TRUE(Requests({kSetting, kQRContent}).empty());
    }
    if (c.name == std::string("room alone")) {
      EXPECT_EQ(::SendMessageW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_NAME), EM_GETLIMITTEXT, 0, 0),
                10);
      EXPECT_FALSE(Visible(IDC_LOGIN_ACCOUNT_LINK));
    }
    if (c.name == std::string("user id and live id")) {
      auto live = tls_.requestsTo(kLiveCreate);
      EXPECT_EQ(live[0].params.at("userId"), "U7");
      EXPECT_EQ(live[0].params.at("liveId"), "L7");
    }
    if (c.qrPage) {
      // Timer 3 polls once a second with the code's values, once they came.
      ASSERT_TRUE(test::PumpUntil([&] { return !CString(dlg.m_qrId).IsEmpty(); }));
      winbase::Clock::Advance(1000);
      test::RunUntilIdle();
      ASSERT_TRUE(WaitRequests(kQRMonitor, 1));
      EXPECT_EQ(tls_.requestsTo(kQRMonitor)[0].params.at("qrid"), "QRID-1");
    }
    // Let every worker finish before the next start.
    CloseDialog();
  }
}

// The main frame's fonts are found while the presenter fills in the page:
// the login key finds them ready.
TEST_F(LoginTest, MainFrameFontsAreFoundBeforeTheKey) {
  TestLoginDlg& dlg = Open();
  ASSERT_TRUE(dlg.IsWindowVisible());
  EXPECT_TRUE(test::PumpUntil([&] {
    winbase::Clock::Advance(1);
    test::RunUntilIdle();
    return dlg.MainFrameTextPrepared();
  }));
  CloseDialog();
}

}  // namespace
}  // namespace logintest

namespace logintest {
namespace {

// The QR page, the account page, the room page and the busy state side by
// side, with the real fonts and the program's artwork.
TEST_F(LoginTest, PagesPicture) {
  test::Init(test::InitOptions{});
  auto shoot = [&](TestLoginDlg& dlg) {
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    test::RunUntilIdle();
    CRect r;
    dlg.GetWindowRect(&r);
    return uitest::Crop(test::SnapshotScreen(), r);
  };
  TestLoginDlg& qr = Open();
  ASSERT_TRUE(test::PumpUntil([&] { return Visible(IDC_LOGIN_SAFE_LINK); }));
  test::Image qrShot = shoot(qr);
  // The pointer on the code: the code steps aside for the help picture.
  test::MoveTo(qr.m_hWnd, qr.m_rcQRHome.CenterPoint());
  test::RunUntilIdle();
  test::Image hoverShot = shoot(qr);
  test::MoveTo(qr.m_hWnd, CPoint(20, 120));
  test::RunUntilIdle();
  qr.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOGIN_ACCOUNT_LINK, STN_CLICKED),
                 LPARAM(::GetDlgItem(qr.m_hWnd, IDC_LOGIN_ACCOUNT_LINK)));
  test::Image accountShot = shoot(qr);
  qr.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOGIN_ACCOUNT_LINK, STN_CLICKED),
                 LPARAM(::GetDlgItem(qr.m_hWnd, IDC_LOGIN_ACCOUNT_LINK)));
  qr.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOGIN_SAFE_LINK, STN_CLICKED),
                 LPARAM(::GetDlgItem(qr.m_hWnd, IDC_LOGIN_SAFE_LINK)));
  test::Image safeShot = shoot(qr);
  dlg_->DestroyWindow();
  dlg_.reset();
  TestLoginDlg& room = Open({true, "u1_r1"});
  test::Image roomShot = shoot(room);
  room.SendMessage(WM_LOGIN_BUSY_TICK);
  room.SendMessage(WM_LOGIN_BUSY_TICK);
  ::ShowWindow(::GetDlgItem(room.m_hWnd, IDC_LOGIN_BUTTON), SW_HIDE);
  ::ShowWindow(::GetDlgItem(room.m_hWnd, IDC_LOGIN_BUSY), SW_SHOW);
  test::Image busyShot = shoot(room);
  const int w = qrShot.width, h = qrShot.height, gap = 10;
  test::Image sheet = uitest::Blank(w * 3 + gap * 4, h * 2 + gap * 3, 0xFF808890);
  uitest::Paste(sheet, qrShot, gap, gap);
  uitest::Paste(sheet, accountShot, w + 2 * gap, gap);
  uitest::Paste(sheet, safeShot, 2 * w + 3 * gap, gap);
  uitest::Paste(sheet, roomShot, gap, h + 2 * gap);
  uitest::Paste(sheet, busyShot, w + 2 * gap, h + 2 * gap);
  uitest::Paste(sheet, hoverShot, 2 * w + 3 * gap, h + 2 * gap);
  ASSERT_TRUE(sheet.SavePng(uitest::OutputFolder() + "/login_pages.png"));
}

}  // namespace
}  // namespace logintest
