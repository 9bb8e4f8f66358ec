// The share popup: its controls by login kind, the QR popup on hover, the
// copied link, the two share pages as the shell receives them and the QR
// image against libqrencode's own matrix.
#include <qrencode.h>

#include <cstdlib>
#include <filesystem>

#include "MainFrame.h"
#include "QNShareLinkDlg.h"
#include "ServiceSettings.h"
#include "ShareLinkSource.h"
#include "TalvenorApp.h"
#include "host_fixture.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/shellapi.h"

namespace {

// Opens the share dialog over a real main frame, drives it with simulated mouse input and checks
// what the user would get: window positions, clipboard text, recorded browser launches, log lines
// and QR pixels. The fixture supplies a fixed invitation code and link through SetShareLinkSource,
// so expected values can be written out in full. Each test calls Show first, because Item looks
// controls up in the dialog that Show creates. TearDown takes things apart in the opposite
// direction, dialog before frame.
const wchar_t kLink[] = L"https://live.talvenor.example/watch?room=u1_r1&from=share";

class FixedSource : public CShareLinkSource {
 public:
  CString GetInvitationCode() const override { return L"K7Q2MX"; }
  CString GetWatchUrl() const override { return kLink; }
};

class ShareLinkTest : public hosttest::HostTest {
 protected:
  // The frame and the link source are registered as plain pointers to objects of this fixture, so
  // TearDown has to set both registrations back to null before the fixture goes away.
  void SetUp() override {
    HostTest::SetUp();
    app_.LoginKind = 1;
    SetShareLinkSource(&source_);
    frame_ = new CMainFrame;  // destroyed, then deleted once, in TearDown
    // The frame's right edge at 1300 and top at 50 are the numbers the placement test calculates
    // from.
    frame_->CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"维墨直播客户端",
                     WS_POPUP | WS_VISIBLE, CRect(100, 50, 1300, 850), nullptr, 0);
    CQNWndMgr::GetInstance()->SetMainFrame(frame_);
    // Only the frame is wanted: its own client view stays out of the way of
    // the windows under test, and it counts no online time.
    frame_->GetChildView()->ShowWindow(SW_HIDE);
    ::EnableWindow(frame_->GetChildView()->m_hWnd, FALSE);
    ::KillTimer(frame_->m_hWnd, 1);
    // Launches are only recorded from here on, so a click on a share button starts no browser.
    // Clearing the list keeps launches of earlier tests out of the counts.
    winbase::SetLaunchRecordOnly(true);
    winbase::ClearShellOpens();
  }
  void TearDown() override {
    // The dialog was created with the frame as its parent, so it goes while the frame still
    // exists.
    dlg_.reset();
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    // The window and the C++ object end separately: the window is destroyed only if it is still
    // there, the object is deleted in either case.
    if (::IsWindow(frame_->m_hWnd)) frame_->DestroyWindow();
    delete frame_;
    frame_ = nullptr;
    SetShareLinkSource(nullptr);
    winbase::SetLaunchRecordOnly(false);
    // Undoes what the hover test switches on, also when that test stops early at a failed ASSERT.
    COstrel::setDebugMode(false);
    HostTest::TearDown();
  }
  // Builds a new dialog on each call and drops the one before, so a test can call it again after
  // changing the login kind. Running until idle lets the pending messages be handled before the
  // caller looks at the windows.
  CQNShareLinkDlg& Show() {
    dlg_ = std::make_unique<CQNShareLinkDlg>(frame_);
    dlg_->Create(CQNShareLinkDlg::IDD, frame_);
    dlg_->ShowDialog();
    test::RunUntilIdle();
    return *dlg_;
  }
  HWND Item(int id) { return ::GetDlgItem(dlg_->m_hWnd, id); }
  // Joins the contents of every file in the log folder, so a search doesn't depend on which file a
  // line went to.
  std::string Logged() {
    std::string all;
    std::string dir = home_.logs();
    for (const auto& f : testsupport::ListFiles(dir)) all += testsupport::ReadFile(dir + "/" + f);
    return all;
  }

  CTalvenorApp app_;
  FixedSource source_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<CQNShareLinkDlg> dlg_;
};

using hosttest::OutputFolder;
using hosttest::ScreenPart;

TEST_F(ShareLinkTest, PlacedUnderTheTitleBarWithTheCodeByLoginKind) {
  struct Case {
    int loginKind;
    bool codeShown;
  };
  for (Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.loginKind);
    // Set before Show, so that the new dialog is built and shown under this login kind.
    app_.LoginKind = c.loginKind;
    CQNShareLinkDlg& dlg = Show();
    CRect r;
    dlg.GetWindowRect(&r);
    // The dialog's left edge is 515 left of the frame's right edge and its top 53 below the
    // frame's: (785, 103) to (1175, 318), a size of 390 by 215.
    EXPECT_EQ(r, CRect(1300 - 515, 50 + 53, 1300 - 515 + 390, 50 + 53 + 215));
    EXPECT_TRUE(dlg.IsWindowVisible());
    // Without WS_EX_APPWINDOW the popup doesn't force a taskbar button of its own.
    EXPECT_FALSE(GetWindowLongW(dlg.m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(bool(IsWindowVisible(Item(CQNShareLinkDlg::IDC_CODE))), c.codeShown);
    EXPECT_EQ(bool(IsWindowVisible(Item(CQNShareLinkDlg::IDC_CODE_LABEL))), c.codeShown);
    for (int id :
         {CQNShareLinkDlg::IDC_TITLE, CQNShareLinkDlg::IDC_LINK, CQNShareLinkDlg::IDC_COPY,
          CQNShareLinkDlg::IDC_WECHAT, CQNShareLinkDlg::IDC_WEIBO, CQNShareLinkDlg::IDC_QZONE,
          CQNShareLinkDlg::IDC_QR_IMAGE, CQNShareLinkDlg::IDC_CLOSE})
      EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
    // The code is compared for both login kinds: where the control is hidden, it still holds its
    // text.
    wchar_t text[256];
    GetWindowTextW(Item(CQNShareLinkDlg::IDC_CODE), text, 256);
    EXPECT_STREQ(text, L"K7Q2MX");
    GetWindowTextW(Item(CQNShareLinkDlg::IDC_LINK), text, 256);
    EXPECT_STREQ(text, kLink);
    // The close button hides the dialog; the window stays for the next time.
    test::Click(Item(CQNShareLinkDlg::IDC_CLOSE), {5, 5});
    test::RunUntilIdle();
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
  }
}

TEST_F(ShareLinkTest, HoveringWeChatShowsTheLargeQRCode) {
  COstrel::setDebugMode(true);
  CQNShareLinkDlg& dlg = Show();
  EXPECT_FALSE(dlg.QRPopup().IsWindowVisible());
  test::MoveTo(Item(CQNShareLinkDlg::IDC_WECHAT), {19, 19});
  test::RunUntilIdle();
  ASSERT_TRUE(dlg.QRPopup().IsWindowVisible());
  CRect popup, button;
  dlg.QRPopup().GetWindowRect(&popup);
  ::GetWindowRect(Item(CQNShareLinkDlg::IDC_WECHAT), &button);
  EXPECT_EQ(popup.Size(), CSize(120, 120));
  // A rectangle's bottom edge lies just outside it, so equal values mean the popup touches the
  // button without covering it.
  EXPECT_EQ(popup.bottom, button.top);
  // The PNGs: the dialog with its QR popup over it, and the dialog alone.
  CRect all;
  dlg.GetWindowRect(&all);
  // The area is fixed while the popup is visible and used for both pictures, so they show the same
  // part of the screen.
  all.UnionRect(&all, &popup);
  all.InflateRect(20, 20);
  EXPECT_TRUE(ScreenPart(all).SavePng(OutputFolder() + "/share_dialog_qr_popup.png"));

  // This point is on the dialog but off the button, which is enough to hide the popup.
  test::MoveTo(dlg.m_hWnd, {300, 40});
  test::RunUntilIdle();
  EXPECT_FALSE(dlg.QRPopup().IsWindowVisible());
  EXPECT_TRUE(ScreenPart(all).SavePng(OutputFolder() + "/share_dialog.png"));
  std::string log = Logged();
  // 5 is SW_SHOW and 0 is SW_HIDE. The search for the hide starts at the show line, so a hide
  // logged earlier can't satisfy the check.
  size_t shown = log.find("CQNShareLinkDlg ShowHideQRCodeDlg show = 5");
  ASSERT_NE(shown, std::string::npos) << log;
  EXPECT_NE(log.find("CQNShareLinkDlg ShowHideQRCodeDlg show = 0", shown), std::string::npos);
}

TEST_F(ShareLinkTest, CopyPutsTheLinkOnTheClipboardAsUtf16) {
  CQNShareLinkDlg& dlg = Show();
  // Held by another window: nothing copied, no notice.
  CWnd other;
  other.CreateEx(0, AfxRegisterWndClass(0), L"other", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  // While one window has the clipboard open, another window's OpenClipboard fails. Emptying it
  // here makes the later check for missing text meaningful.
  ASSERT_TRUE(OpenClipboard(other.m_hWnd));
  EmptyClipboard();
  test::Click(Item(CQNShareLinkDlg::IDC_COPY), {10, 10});
  test::RunUntilIdle();
  EXPECT_FALSE(dlg.HelpTip().IsShown());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // Has to come before the second click, or that copy would be refused as well.
  CloseClipboard();
  other.DestroyWindow();

  test::Click(Item(CQNShareLinkDlg::IDC_COPY), {10, 10});
  test::RunUntilIdle();
  ASSERT_TRUE(OpenClipboard(nullptr));
  size_t size = 0;
  // The data belongs to the clipboard, so it is compared before CloseClipboard.
  auto* copied = static_cast<const char16_t*>(GetClipboardBytes(CF_UNICODETEXT, &size));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::u16string(copied), winbase::WideToUtf16(kLink));
  CloseClipboard();
  ASSERT_TRUE(dlg.HelpTip().IsShown());
  CString text;
  dlg.HelpTip().GetWindowText(text);
  EXPECT_EQ(text, L"已复制");
  CRect tip, copy;
  dlg.HelpTip().GetWindowRect(&tip);
  ::GetWindowRect(Item(CQNShareLinkDlg::IDC_COPY), &copy);
  // The exact place is left open: the notice may cover the button's centre, start inside the
  // button, or have its top within 20 pixels of the centre's height.
  EXPECT_TRUE(tip.PtInRect(copy.CenterPoint()) || copy.PtInRect(tip.TopLeft()) ||
              std::abs(tip.top - copy.CenterPoint().y) < 20);
}

TEST_F(ShareLinkTest, SharePagesCarryTheTextsEncoded) {
  testsupport::ServiceAccount account;
  // The space, & and # would break a query string if they went in raw: & would start a new
  // parameter and # would cut the rest off as a fragment.
  account.topic = "数学 & 物理 #1";
  ASSERT_TRUE(LogIn(account));
  GetServiceSettings().weiboShareHost = "weibo.talvenor.example";
  GetServiceSettings().qzoneShareHost = "qzone.talvenor.example:8443";
  Show();
  test::Click(Item(CQNShareLinkDlg::IDC_WEIBO), {19, 19});
  test::RunUntilIdle();
  test::Click(Item(CQNShareLinkDlg::IDC_QZONE), {19, 19});
  test::RunUntilIdle();
  const std::wstring link =
      L"https%3A%2F%2Flive.talvenor.example%2Fwatch%3Froom%3Du1_r1%26from%3Dshare";
  const std::wstring weimo = L"%E7%BB%B4%E5%A2%A8%E7%9B%B4%E6%92%AD%E8%AF%BE%E5%A0%82";
  // The title ends in the account's topic, with a space as %20 rather than +, & as %26 and # as
  // %23.
  const std::wstring title =
      L"%E4%B8%80%E8%B5%B7%E6%9D%A5%E7%9C%8B-%E6%95%B0%E5%AD%A6%20%26%20%E7%89%A9%E7%90%86%20%231";
  auto opens = winbase::ShellOpens();
  // The entries are in click order, Weibo first, and each button must cause exactly one launch.
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].verb, L"open");
  EXPECT_EQ(opens[0].file, L"http://weibo.talvenor.example/share/share.php?title=" + title +
                               L"%20%20" + weimo + L"&url=" + link);
  EXPECT_EQ(opens[1].file,
            L"https://qzone.talvenor.example:8443/cgi-bin/qzshare/cgi_qzshare_onekey?summary=" +
                weimo + L"&desc=" + weimo + L"&title=" + title + L"&url=" + link + L"&otype=share");
  EXPECT_TRUE(opens[0].allowed && opens[1].allowed);
}

TEST_F(ShareLinkTest, QRImageMatchesTheEncoderModuleForModule) {
  CQNShareLinkDlg& dlg = Show();
  // Version 0 lets the library choose the smallest symbol that fits, and the final 1 keeps upper
  // and lower case apart. The dialog's symbol has the same width only if it is encoded to the same
  // size.
  QRcode* qr =
      QRcode_encodeString(winbase::WideToUtf8(kLink).c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(qr, nullptr);
  const int n = qr->width;
  ASSERT_EQ(dlg.QRImage().GetSymbolWidth(), n);
  ASSERT_EQ(dlg.QRPopup().QRImage().GetSymbolWidth(), n);
  test::Image img = test::Snapshot(dlg.QRImage().m_hWnd);
  int mismatches = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Samples the centre of each module, where scaling blurs least. With n = 25 and an image 100
      // pixels wide, module 0 is read at pixel 2 and module 24 at pixel 98. This relies on the
      // symbol filling the image with no margin.
      int px = (2 * x + 1) * img.width / (2 * n), py = (2 * y + 1) * img.height / (2 * n);
      bool dark = (img.Pixel(px, py) & 0xFF) < 128;
      // The lowest bit of each byte is the module's colour, 1 for dark; the other bits describe
      // its role and are masked off. Rows follow one another, n bytes each.
      mismatches += dark != bool(qr->data[y * n + x] & 1);
    }
  QRcode_free(qr);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
