// The XML popup menu built from the program's menu template, as the input
// box builds it: disabled items in their colour, a click returns the item's
// id, Escape returns 0.
#include <gtest/gtest.h>

#include "ChatUiClasses.h"
#include "DuiMenu.h"
#include "dui_fixture.h"

namespace {

using namespace dui;

class DuiMenuTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    app_->AddResProvider(CreateProgramDuiResources(), L"uidef:xml_init");
    ASSERT_TRUE(app_->LoadXmlDocument(&doc_, L"SMENU:menu_template"));
    pugi::xml_node root = doc_.child("menuRoot");
    ASSERT_TRUE(root);
    const char* texts[] = {"复制(&S)", "剪切(&X)", "粘贴(&C)", "全选(&A)"};
    for (int i = 0; i < 4; ++i) {
      pugi::xml_node item = root.append_child("menuItem");
      item.append_attribute("colorTextDisable") = "#c0c0c0";
      item.text().set(texts[i]);
      item.append_attribute("id") = i + 1;
      item.append_attribute("enable") = i < 2 ? 0 : 1;
      item.append_attribute("check") = 0;
      item.append_attribute("font") = "size:12";
    }
    ASSERT_TRUE(menu_.LoadMenu(root));
    // The box that owns the menu has the keyboard focus.
    owner_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 300, 200, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
    ::SetFocus(owner_);
  }
  POINT ItemCenter(int index) {
    RECT r = menu_.ItemRect(index);
    return test::ScreenPoint(menu_.GetHwnd(),
                             POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }

  pugi::xml_document doc_;
  SMenuEx menu_;
  HWND owner_ = nullptr;
};

TEST_F(DuiMenuTest, DisabledItemsUseTheirColourAndAClickReturnsTheId) {
  test::UseFixedFont({});  // the real fonts, for the picture
  ASSERT_EQ(menu_.Items().size(), 4u);
  EXPECT_EQ(menu_.MenuSize().cx, 150);
  EXPECT_EQ(menu_.MenuSize().cy, 5 + 4 * 30 + 5);
  // The darkest ink of each item: the disabled ones never darker than
  // their colour, the enabled ones near black.
  int darkest[4] = {255, 255, 255, 255};
  test::WhenIdle([&] {
    test::Image shot = test::Snapshot(menu_.GetHwnd());
    EXPECT_TRUE(shot.SavePng(duitest::OutputFolder() + "/dui_menu.png"));
    for (int i = 0; i < 4; ++i) {
      RECT r = menu_.ItemRect(i);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          darkest[i] = std::min(darkest[i], int(shot.Pixel(x, y) & 0xFF));
    }
    // A click on the first (disabled) item does nothing; the fourth ends it.
    test::Click(ItemCenter(0));
    test::WhenIdle([&] { test::Click(ItemCenter(3)); });
  });
  EXPECT_EQ(menu_.TrackPopupMenu(TPM_RETURNCMD, 400, 300, owner_), 4u);
  EXPECT_EQ(darkest[0], 0xC0);
  EXPECT_EQ(darkest[1], 0xC0);
  EXPECT_LT(darkest[2], 0x40);
  EXPECT_LT(darkest[3], 0x40);
  EXPECT_EQ(menu_.GetHwnd(), nullptr);
}

TEST_F(DuiMenuTest, EscapeOrAPressOutsideReturnsNothing) {
  test::WhenIdle([] { test::Key(VK_ESCAPE); });
  EXPECT_EQ(menu_.TrackPopupMenu(TPM_RETURNCMD, 400, 300, owner_), 0u);
  test::WhenIdle([] { test::Click(POINT{20, 20}); });
  EXPECT_EQ(menu_.TrackPopupMenu(TPM_RETURNCMD, 400, 300, owner_), 0u);
  // The keyboard picks the first enabled item.
  test::WhenIdle([] {
    test::Key(VK_DOWN);
    test::Key(VK_RETURN);
  });
  EXPECT_EQ(menu_.TrackPopupMenu(TPM_RETURNCMD, 400, 300, owner_), 3u);
}

}  // namespace
