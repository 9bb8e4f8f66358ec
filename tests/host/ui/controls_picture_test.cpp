// The toolkit's controls together on the box background, with the program's
// own button strips, for a person to look at: toolkit_controls.png.
#include <gtest/gtest.h>

#include "BFHoverButton.h"
#include "CenterEdit.h"
#include "ColorCheckBox.h"
#include "DoubleStateButton.h"
#include "HandStatic.h"
#include "RichEditCtrlEx.h"
#include "box_host.h"
#include "ui_files.h"

namespace {

// Labels in white on the box, as the program's boxes colour their statics.
class CPictureHost : public uitest::CBoxHost {
 public:
  CPictureHost() : brush_(uitest::kBoxBackground) {}

 protected:
  HBRUSH OnCtlColor(CDC* dc, CWnd*, UINT) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(uitest::kBoxBackground);
    return brush_;
  }
  DECLARE_MESSAGE_MAP()
  CBrush brush_;
};
BEGIN_MESSAGE_MAP(CPictureHost, uitest::CBoxHost)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

constexpr DWORD kOwnerDrawn = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;

TEST(ToolkitControls, Picture) {
  test::Init();
  CPictureHost host;
  ASSERT_TRUE(host.Make(CRect(0, 0, 560, 330)));
  CFont font;
  font.CreateFont(18, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"微软雅黑");

  // Every button strip of the boxes, in the rows the boxes use them.
  struct Strip {
    UINT id;
    int x, y;
    bool clicked;  // shows its second frame
  };
  const Strip strips[] = {{491, 20, 20, false},  {492, 110, 20, false}, {503, 200, 20, false},
                          {638, 290, 20, false}, {639, 380, 20, true},  {607, 20, 64, false},
                          {606, 132, 64, false}};
  CDoubleStateButton buttons[std::size(strips)];
  for (size_t i = 0; i < std::size(strips); ++i) {
    const Strip& s = strips[i];
    ASSERT_TRUE(buttons[i].Create(L"", kOwnerDrawn, CRect(s.x, s.y, s.x + 10, s.y + 10), &host,
                                  UINT(2000 + i)));
    buttons[i].SetBitmaps(s.id);
    if (s.clicked) {
      test::Click(buttons[i].m_hWnd, {10, 10});
      test::RunUntilIdle();
    }
  }

  CColorCheckBox endLive, allow, deny;
  ASSERT_TRUE(endLive.Create(L"确定结束直播？", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                             CRect(20, 110, 200, 132), &host, 1063));
  ASSERT_TRUE(allow.Create(L"允许回看", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                           CRect(220, 110, 330, 132), &host, 1071));
  ASSERT_TRUE(deny.Create(L"不允许回看", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                          CRect(340, 110, 470, 132), &host, 1072));
  allow.SetGlyphStyle(false);
  deny.SetGlyphStyle(false);
  endLive.SetCheck(BST_CHECKED);
  allow.SetCheck(BST_CHECKED);

  CStatic label, unit;
  ASSERT_TRUE(label.Create(L"设置观看端显示人数：", WS_CHILD | WS_VISIBLE, CRect(20, 152, 200, 172),
                           &host));
  CCenterEdit number;
  ASSERT_TRUE(number.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER,
                            CRect(200, 146, 270, 178), &host, 1200));
  number.SetWindowText(L"100");
  ASSERT_TRUE(unit.Create(L"人", WS_CHILD | WS_VISIBLE, CRect(276, 152, 300, 172), &host));
  CHandStatic help;
  ASSERT_TRUE(help.Create(L"查看帮助", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(340, 152, 440, 172),
                          &host));
  for (CWnd* w : {static_cast<CWnd*>(&label), static_cast<CWnd*>(&unit), static_cast<CWnd*>(&help),
                  static_cast<CWnd*>(&number)})
    w->SetFont(font);

  CRichEditCtrlEx intro;
  ASSERT_TRUE(uitest::BindIntroduction(intro, host, CRect(20, 192, 540, 310), WS_BORDER));
  intro.SetParaFormat(150);  // before the text, as the dialog sets it: every paragraph takes it
  intro.SetWindowText(
      L"本次直播介绍：高一数学，函数的单调性。\r\n课后请完成练习册第三章。\r\n有问题请在聊天区留言"
      L"。");
  test::RunUntilIdle();

  // The edit menu of the introduction over the picture, all of it selected.
  intro.SetSel(0, -1);
  test::Image shot;
  test::WhenIdle([&] { shot = test::SnapshotScreen(); });
  test::WhenIdle([] { test::Key(VK_ESCAPE); });
  test::Click(intro.m_hWnd, {300, 30}, winui::MouseButton::Right);
  test::RunUntilIdle();
  ASSERT_GT(shot.width, 0);

  // The host with the menu over it.
  test::Image out;
  out.width = 560;
  out.height = 330;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint32_t p = shot.Pixel(x, y);
      out.rgba.insert(out.rgba.end(),
                      {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  const std::string path = uitest::OutputFolder() + "/toolkit_controls.png";
  ASSERT_TRUE(out.SavePng(path)) << path;
  // The strips are the program's: the first frame of "确定" sits at (20, 20).
  EXPECT_EQ(shot.Pixel(20, 20) & 0xFFFFFF, uitest::kBoxPixel & 0xFFFFFF);
  host.DestroyWindow();
  test::Init();
}

}  // namespace
