// The chat content's extension widgets and skins: the picture skin (size
// bound, EXIF orientation, GIF frames), the image view's animation on the
// timeline, the colour mask, the two-skin button and the split bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DuiHostWnd.h"
#include "DuiWidgets.h"
#include "dui_fixture.h"
#include "richedit/PictureSkinPool.h"
#include "richedit/SAntialiasSkin.h"
#include "richedit/SButtonEx.h"
#include "richedit/SColorMask.h"
#include "richedit/SImageView.h"
#include "richedit/SSplitBar.h"
#include "picture_fixtures.h"

namespace {

using namespace dui;
using namespace picfix;

// A new skin: the caller holds its one reference.
SAntialiasSkin* NewSkin() { return new SAntialiasSkin; }

// Draws frame `state` of the skin at its own size into a cleared target.
std::unique_ptr<SRenderTarget> Drawn(SAntialiasSkin* skin, int state = 0) {
  SIZE s = skin->GetSkinSize();
  auto rt = std::make_unique<SRenderTarget>(s.cx, s.cy);
  skin->DrawByState(rt.get(), RECT{0, 0, s.cx, s.cy}, state);
  return rt;
}

// Which of red, green, blue dominates a 0xAARRGGBB pixel.
char Hue(uint32_t p) {
  int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  if (r > 160 && g < 90 && b < 90) return 'r';
  if (g > 100 && r < 90 && b < 90) return 'g';
  if (b > 160 && r < 90 && g < 90) return 'b';
  return '?';
}

// Whether the pixel's colour is within 3 of 0xRRGGBB in every channel.
bool Near(uint32_t p, uint32_t rgb) {
  for (int sh : {16, 8, 0})
    if (std::abs(int(p >> sh & 0xFF) - int(rgb >> sh & 0xFF)) > 3) return false;
  return true;
}

void AdvanceFrames(int frames) {
  for (int i = 0; i < frames; ++i) test::Advance(10);
}

class ExtensionWidgetsTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    app_->RegisterWindowClass<SImageView>();
    app_->RegisterWindowClass<SButtonEx>();
    app_->RegisterWindowClass<SSplitBar>();
    app_->RegisterSkinClass<SColorMask>();
    app_->RegisterSkinClass<SAntialiasSkin>();
  }
};

// ---- the picture skin ----

TEST_F(ExtensionWidgetsTest, PictureIsBoundedToItsMaximumAndDrawnWhole) {
  SAntialiasSkin* skin = NewSkin();
  Bytes photo = Png(400, 300, [](int x, int) { return x < 200 ? 0xFF0000u : 0x0000FFu; });
  EXPECT_EQ(skin->LoadFromMemory(photo.data(), photo.size()), 1);
  EXPECT_EQ(skin->GetSkinSize().cx, 150);
  EXPECT_EQ(skin->GetSkinSize().cy, 112);
  EXPECT_EQ(skin->GetStates(), 1);
  EXPECT_EQ(skin->GetFrameDelay(), -1);
  // One frame is rendered at once and the decoded picture let go.
  EXPECT_FALSE(skin->HoldsSource());
  auto rt = Drawn(skin);
  EXPECT_EQ(Hue(rt->Pixel(10, 50)), 'r');
  EXPECT_EQ(Hue(rt->Pixel(140, 50)), 'b');
  // Bytes that are no picture leave the skin as it was.
  const char junk[] = "not a picture at all";
  EXPECT_EQ(skin->LoadFromMemory(junk, sizeof junk), 0);
  EXPECT_FALSE(skin->LoadFromFile(L"/nonexistent/picture.png"));
  EXPECT_EQ(skin->GetSkinSize().cx, 150);
  // "src" takes "type:name" only; "maxSize" bounds what loads after it.
  Put("img", "small.png", [] {
    Bytes b = Png(40, 20, [](int, int) { return 0x00FF00u; });
    return std::string(b.begin(), b.end());
  }());
  EXPECT_EQ(skin->SetAttribute(L"maxSize", L"10,10", TRUE), kAttrDone);
  EXPECT_EQ(skin->SetAttribute(L"src", L"small.png", TRUE), kAttrRefused);
  EXPECT_EQ(skin->SetAttribute(L"src", L"img:small.png", TRUE), kAttrDone);
  EXPECT_EQ(skin->GetSkinSize().cx, 10);
  EXPECT_EQ(skin->GetSkinSize().cy, 5);
  skin->Release();
}

TEST_F(ExtensionWidgetsTest, SidewaysAndMirroredPhotosAreTurnedUpright) {
  // Stored 32 x 16: red on the left, blue on the right.
  auto stored = [](int x, int) { return x < 16 ? 0xFF0000u : 0x0000FFu; };
  struct Case {
    int orientation;
    SIZE size;
    POINT red, blue;  // where each colour shows once upright
  } cases[] = {
      {1, {32, 16}, {4, 8}, {28, 8}}, {2, {32, 16}, {28, 8}, {4, 8}},  // mirrored back
      {3, {32, 16}, {28, 8}, {4, 8}},                                  // half a turn
      {6, {16, 32}, {8, 4}, {8, 28}},  // a quarter turn clockwise: the left edge on top
      {8, {16, 32}, {8, 28}, {8, 4}},  // three quarters
      {5, {16, 32}, {8, 4}, {8, 28}},  // transposed
      {7, {16, 32}, {8, 28}, {8, 4}},  // transversed
      {9, {32, 16}, {4, 8}, {28, 8}},  // not an orientation: as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    SAntialiasSkin* skin = NewSkin();
    Bytes jpg = JpegWithOrientation(32, 16, stored, c.orientation);
    ASSERT_EQ(skin->LoadFromMemory(jpg.data(), jpg.size()), 1);
    EXPECT_EQ(skin->GetSkinSize().cx, c.size.cx);
    EXPECT_EQ(skin->GetSkinSize().cy, c.size.cy);
    auto rt = Drawn(skin);
    EXPECT_EQ(Hue(rt->Pixel(c.red.x, c.red.y)), 'r');
    EXPECT_EQ(Hue(rt->Pixel(c.blue.x, c.blue.y)), 'b');
    skin->Release();
  }
}

TEST_F(ExtensionWidgetsTest, GifFramesCarryTheirDelaysAndRenderOnFirstUse) {
  SAntialiasSkin* skin = NewSkin();
  Bytes gif = Gif(8, 6, {0, 1, 2}, {5, 0, 12});
  ASSERT_EQ(skin->LoadFromMemory(gif.data(), gif.size()), 3);
  EXPECT_EQ(skin->GetSkinSize().cx, 8);
  EXPECT_EQ(skin->GetFrameDelay(0), 5);
  EXPECT_EQ(skin->GetFrameDelay(1), 0);
  EXPECT_EQ(skin->GetFrameDelay(2), 12);
  EXPECT_EQ(skin->GetFrameDelay(3), -1);
  EXPECT_TRUE(skin->HoldsSource());
  const char hues[] = {'r', 'g', 'b'};
  for (int f : {2, 0, 1}) {
    EXPECT_EQ(Hue(Drawn(skin, f)->Pixel(3, 3)), hues[f]) << f;
    EXPECT_EQ(skin->GetCurrentFrame(), f);
    EXPECT_EQ(skin->GetFrameDelay(), skin->GetFrameDelay(f));
  }
  // Every frame rendered: the decoded picture is let go, the frames stay.
  EXPECT_FALSE(skin->HoldsSource());
  EXPECT_EQ(Hue(Drawn(skin, 2)->Pixel(3, 3)), 'b');
  skin->Release();
}

// ---- the image view ----

TEST_F(ExtensionWidgetsTest, ImageViewAnimatesOnlyWhileShown) {
  SAntialiasSkin* skin = NewSkin();
  Bytes gif = Gif(20, 20, {0, 1, 2}, {0, 0, 0});
  ASSERT_EQ(skin->LoadFromMemory(gif.data(), gif.size()), 3);
  ASSERT_TRUE(AddPictureSkin(L"anim", skin));
  skin->Release();
  Put("layout", "view.xml", R"(<SOUI size="100,60"><root colorBkgnd="#ffffff">
      <window name="box" pos="0,0,-0,-0"><image name="player" pos="10,10"
        skin="anim"/></window></root></SOUI>)");
  SHostWnd host(L"view");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  test::RunUntilIdle();
  auto* view = host.FindChildByName2<SImageView>(L"player");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetSkin(), FindPictureSkin(L"anim"));
  EXPECT_EQ(view->GetFrameCount(), 3);
  RECT r = view->GetWindowRect();
  EXPECT_EQ(r.right - r.left, 20);
  auto shownHue = [&] {
    test::RunUntilIdle();
    return Hue(test::Snapshot(host.m_hWnd).Pixel(r.left + 10, r.top + 10));
  };
  EXPECT_EQ(shownHue(), 'r');
  // Delays of 0: the first frame after showing waits 90 ms, then 80 each.
  AdvanceFrames(8);
  EXPECT_EQ(view->GetFrame(), 0);
  AdvanceFrames(1);
  EXPECT_EQ(view->GetFrame(), 1);
  EXPECT_EQ(shownHue(), 'g');
  AdvanceFrames(7);
  EXPECT_EQ(view->GetFrame(), 1);
  AdvanceFrames(1);
  EXPECT_EQ(view->GetFrame(), 2);
  // Hiding a parent stops the ticks; showing again restarts them at 90 ms.
  host.FindChildByName(L"box")->SetVisible(FALSE);
  AdvanceFrames(1);
  EXPECT_EQ(host.TimelineHandlerCount(), 0u);
  AdvanceFrames(50);
  EXPECT_EQ(view->GetFrame(), 2);
  host.FindChildByName(L"box")->SetVisible(TRUE);
  test::RunUntilIdle();
  EXPECT_EQ(host.TimelineHandlerCount(), 1u);
  AdvanceFrames(8);
  EXPECT_EQ(view->GetFrame(), 2);
  AdvanceFrames(1);
  EXPECT_EQ(view->GetFrame(), 0);
  EXPECT_EQ(shownHue(), 'r');
  // Paused it stays; resumed it goes on.
  view->Pause();
  EXPECT_EQ(host.TimelineHandlerCount(), 0u);
  AdvanceFrames(30);
  EXPECT_EQ(view->GetFrame(), 0);
  view->Resume();
  AdvanceFrames(8);
  EXPECT_EQ(view->GetFrame(), 1);
}

TEST_F(ExtensionWidgetsTest, ImageViewTakesOnlyPictureSkins) {
  PutStrip("btn", 10, 10, {0xFF808080});
  Put("uidef", "init.xml",
      R"(<uidef><skin><imglist name="btn" src="IMG:btn"/><antialias name="pic"
          src="img:pic.png"/></skin></uidef>)");
  Bytes png = Png(30, 12, [](int, int) { return 0x00FF00u; });
  Put("img", "pic.png", std::string(png.begin(), png.end()));
  ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
  Put("layout", "two.xml", R"(<SOUI size="100,60"><root>
      <image name="a" pos="0,0" skin="btn"/><image name="b" pos="0,20" skin="pic"/>
      </root></SOUI>)");
  SHostWnd host(L"two");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  test::RunUntilIdle();
  auto* a = host.FindChildByName2<SImageView>(L"a");
  auto* b = host.FindChildByName2<SImageView>(L"b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetSkin(), nullptr);
  EXPECT_EQ(a->GetFrameCount(), 0);
  EXPECT_EQ(a->GetDesiredSize().cx, 0);
  ASSERT_NE(b->GetSkin(), nullptr);
  EXPECT_EQ(b->GetDesiredSize().cx, 30);
  // A single frame never ticks.
  EXPECT_EQ(host.TimelineHandlerCount(), 0u);
  SAntialiasSkin* held = b->GetSkin();
  EXPECT_EQ(b->SetAttribute(L"skin", L"btn", FALSE), kAttrRefused);
  EXPECT_EQ(b->SetAttribute(L"skin", L"nosuch", FALSE), kAttrRefused);
  EXPECT_EQ(b->GetSkin(), held);
}

TEST_F(ExtensionWidgetsTest, PicturePoolListsSkinsByName) {
  EXPECT_FALSE(HasPictureSkin(nullptr));
  EXPECT_FALSE(HasPictureSkin(L"face1"));
  EXPECT_EQ(FindPictureSkin(L"face1"), nullptr);
  SAntialiasSkin* first = NewSkin();
  EXPECT_FALSE(AddPictureSkin(nullptr, first));
  EXPECT_EQ(first->RefCount(), 1);
  SAntialiasSkin* second = NewSkin();
  ASSERT_TRUE(AddPictureSkin(L"face1", first));
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(first->GetSkinName(), L"face1");
  EXPECT_TRUE(HasPictureSkin(L"face1"));
  EXPECT_EQ(FindPictureSkin(L"face1"), first);
  // A new skin under the name replaces the old, which the pool lets go.
  ASSERT_TRUE(AddPictureSkin(L"face1", second));
  EXPECT_EQ(FindPictureSkin(L"face1"), second);
  EXPECT_EQ(first->RefCount(), 1);
  first->Release();
  second->Release();
}

// ---- the colour mask ----

TEST_F(ExtensionWidgetsTest, ColourMaskTakesOneChannelPerQuarter) {
  // A mask of 40 x 10, every pixel (200, 100, 30) at alpha 128: stored
  // premultiplied as the bytes 15, 50, 100, 128.
  std::vector<uint8_t> px;
  for (int i = 0; i < 40 * 10; ++i) px.insert(px.end(), {200, 100, 30, 128});
  std::filesystem::create_directories(folder_ / "img");
  ASSERT_TRUE(test::Image(40, 10, px).SavePng((folder_ / "img" / "m.png").string()));
  struct Case {
    const wchar_t* mask;
    int byte;
  } cases[] = {{L"m", 15}, {L"m.r", 15}, {L"m.g", 50}, {L"m.b", 100}, {L"m.a", 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.mask)));
    auto* skin = new SColorMask;
    const std::pair<const wchar_t*, const wchar_t*> attrs[] = {
        {L"width", L"200"},          {L"height", L"10"},         {L"colorNormal", L"#ff0000"},
        {L"colorHover", L"#00ff00"}, {L"colorDown", L"#0000ff"}, {L"colorDisable", L"#ffffff"}};
    for (auto [n, v] : attrs) ASSERT_EQ(skin->SetAttribute(n, v, TRUE), kAttrDone);
    ASSERT_EQ(skin->SetAttribute(L"mask", c.mask, TRUE), kAttrDone);
    EXPECT_EQ(skin->GetSkinSize().cx, 200);
    // Each state comes from its 50-pixel quarter: drawn at 50 x 10 unscaled.
    const uint32_t rgb[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int s = 0; s < 4; ++s) {
      SRenderTarget rt(50, 10);
      skin->DrawByState(&rt, RECT{0, 0, 50, 10}, s);
      uint32_t in = rt.Pixel(5, 5), out = rt.Pixel(45, 5);
      EXPECT_EQ(in >> 24, uint32_t(c.byte)) << s;
      for (int sh : {16, 8, 0})
        EXPECT_NEAR(int(in >> sh & 0xFF), int((rgb[s] >> sh & 0xFF) * c.byte / 256), 1) << s;
      // Past the mask's width the colour stands plain.
      EXPECT_EQ(out, 0xFF000000u | rgb[s]) << s;
    }
    // Other states draw nothing; an empty colour and a missing mask are refused.
    SRenderTarget rt(50, 10);
    skin->DrawByState(&rt, RECT{0, 0, 50, 10}, 4);
    EXPECT_EQ(rt.Pixel(5, 5), 0u);
    EXPECT_EQ(skin->SetAttribute(L"colorHover", L"", TRUE), kAttrRefused);
    EXPECT_EQ(skin->SetAttribute(L"mask", L"nosuch.a", TRUE), kAttrRefused);
    EXPECT_EQ(skin->GetMaskChannel(), c.byte == 128 ? 3 : c.byte == 100 ? 2 : c.byte == 50 ? 1 : 0);
    skin->Release();
  }
}

// ---- the two-skin button ----

TEST_F(ExtensionWidgetsTest, ButtonDrawsBothSkinsForItsState) {
  // The background skin tells its state by red, the button's own (half
  // transparent) by blue.
  PutStrip("bg", 40, 20, {0xFF200000, 0xFF600000, 0xFFA00000, 0xFFE00000});
  PutStrip("own", 40, 20, {0x80000020, 0x80000060, 0x800000A0, 0x800000E0});
  Put("uidef", "init.xml",
      R"(<uidef><skin><imglist name="bg" src="IMG:bg" states="4"/>
         <imglist name="own" src="IMG:own" states="4"/></skin></uidef>)");
  ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
  Put("layout", "btn.xml", R"(<SOUI size="100,60"><root colorBkgnd="#ffffff">
      <buttonex name="b" pos="10,10" bkgndSkin="bg" skin="own" textShift="3,2"
        colorText="#00ff00">发送</buttonex></root></SOUI>)");
  SHostWnd host(L"btn");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  test::RunUntilIdle();
  auto* b = host.FindChildByName2<SButtonEx>(L"b");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsClass(L"button"));
  const int levels[4] = {0x20, 0x60, 0xA0, 0xE0};
  struct Case {
    DWORD add;
    bool disable;
    int state;
  } cases[] = {{0, false, 0},
               {WndState_Hover, false, 1},
               {WndState_PushDown, false, 2},
               {WndState_Check, false, 2},
               {WndState_Hover | WndState_PushDown, false, 2},
               {WndState_PushDown, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    b->ModifyState(c.add, ~DWORD(0));
    b->EnableWindow(!c.disable);
    test::RunUntilIdle();
    uint32_t p = test::Snapshot(host.m_hWnd).Pixel(12, 12);
    EXPECT_NEAR(int(p >> 16 & 0xFF), levels[c.state] * 127 / 255, 2);
    EXPECT_NEAR(int(p & 0xFF), levels[c.state] * 128 / 255, 2);
  }
  // The text moves by textShift while pressed.
  auto leftmostInk = [&] {
    test::RunUntilIdle();
    test::Image shot = test::Snapshot(host.m_hWnd);
    for (int x = 10; x < 50; ++x)
      for (int y = 10; y < 30; ++y)
        if ((shot.Pixel(x, y) >> 8 & 0xFF) > 0xC0 && (shot.Pixel(x, y) >> 16 & 0xFF) < 0x80)
          return x;
    return -1;
  };
  b->EnableWindow(TRUE);
  b->ModifyState(0, ~DWORD(0));
  int rest = leftmostInk();
  ASSERT_GT(rest, 0);
  b->ModifyState(WndState_PushDown, 0);
  EXPECT_EQ(leftmostInk(), rest + 3);
}

// ---- the split bar ----

TEST_F(ExtensionWidgetsTest, SplitBarDragIsBoundedAndThrottled) {
  Put("layout", "split.xml", R"(<SOUI size="400,100"><root>
      <splitbar name="left" pos="0,0,@100,-0" vertical="1" minSize="50" maxSize="200"/>
      <splitbar name="right" pos="-100,0,-0,-0" vertical="1" minSize="50" maxSize="200"/>
      <splitbar name="top" pos="0,0,-0,@30" minSize="10" maxSize="60"/>
      </root></SOUI>)");
  SHostWnd host(L"split");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  test::RunUntilIdle();
  auto mouse = [&](UINT msg, POINT pt) { host.DoFrameEvent(msg, 0, MAKELPARAM(pt.x, pt.y)); };
  auto extent = [&](const wchar_t* name, bool vertical) {
    test::RunUntilIdle();
    RECT r = host.FindChildByName(name)->GetWindowRect();
    return vertical ? r.right - r.left : r.bottom - r.top;
  };
  struct Step {
    int waitMs;
    POINT to;
    int extent;  // after the move
  };
  struct Case {
    const wchar_t* bar;
    bool vertical;
    POINT down;
    std::vector<Step> steps;
  } cases[] = {
      {L"left",
       true,
       {95, 50},
       {{30, {145, 50}, 150},  // wider
        {29, {175, 50}, 150},  // too soon after the last: dropped
        {1, {175, 50}, 180},
        {30, {390, 50}, 200},  // held at the maximum
        {30, {0, 50}, 50}}},   // and at the minimum
      // Placed from the far edge: dragging towards the near one widens it.
      {L"right", true, {305, 50}, {{30, {255, 50}, 150}, {30, {395, 50}, 50}}},
      {L"top", false, {200, 25}, {{30, {200, 45}, 50}, {30, {200, 95}, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.bar)));
    auto* bar = host.FindChildByName2<SSplitBar>(c.bar);
    ASSERT_NE(bar, nullptr);
    test::Advance(SSplitBar::kMoveInterval);
    mouse(WM_LBUTTONDOWN, c.down);
    EXPECT_TRUE(bar->IsDragging());
    for (const Step& s : c.steps) {
      test::Advance(s.waitMs);
      mouse(WM_MOUSEMOVE, s.to);
      EXPECT_EQ(extent(c.bar, c.vertical), s.extent) << s.to.x << "," << s.to.y;
    }
    mouse(WM_LBUTTONUP, c.steps.back().to);
    EXPECT_FALSE(bar->IsDragging());
  }
  // The far-edge bar grew towards the left and kept its right edge.
  RECT r = host.FindChildByName(L"right")->GetWindowRect();
  EXPECT_EQ(r.right, 400);
  // A move after the drag changes nothing.
  test::Advance(30);
  mouse(WM_MOUSEMOVE, POINT{300, 50});
  EXPECT_EQ(extent(L"left", true), 50);
}

TEST_F(ExtensionWidgetsTest, WidgetsPicture) {
  test::UseFixedFont({});  // the real fonts, for the picture
  // A landscape photo (sky, sun, hills) shown through the picture skin.
  Bytes photo = Png(600, 400, [](int x, int y) {
    int dx = x - 430, dy = y - 110;
    if (dx * dx + dy * dy < 50 * 50) return 0xFFD75Au;
    if (y > 260 + int(40 * std::sin(x / 60.0))) return 0x3E8E41u - uint32_t(y / 40) * 0x000500u;
    uint32_t b = 0xFF - uint32_t(y / 4);
    return 0x5AA0u << 8 | b;
  });
  SAntialiasSkin* pic = NewSkin();
  ASSERT_EQ(pic->LoadFromMemory(photo.data(), photo.size()), 1);
  ASSERT_TRUE(AddPictureSkin(L"photo", pic));
  pic->Release();
  // The button: a blue strip behind a soft white gloss.
  PutStrip("btnbg", 80, 28, {0xFF1E8AFD, 0xFF4AA3FF, 0xFF156FD0, 0xFFC0C0C0});
  PutStrip("gloss", 80, 28, {0x18FFFFFF, 0x28FFFFFF, 0x08FFFFFF, 0x00FFFFFF});
  // A pill-shaped mask for the colour skin: alpha inside a rounded bar.
  std::vector<uint8_t> px;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) {
      int cx = x < 12 ? 12 : x > 51 ? 51 : x;
      int ddx = x - cx, ddy = y - 12;
      bool in = ddx * ddx + ddy * ddy <= 11 * 11;
      px.insert(px.end(), {0, 0, 0, uint8_t(in ? 255 : 0)});
    }
  std::filesystem::create_directories(folder_ / "img");
  ASSERT_TRUE(test::Image(64, 24, px).SavePng((folder_ / "img" / "pill.png").string()));
  Put("uidef", "init.xml", R"(<uidef><skin>
      <imglist name="btnbg" src="IMG:btnbg" states="4"/>
      <imglist name="gloss" src="IMG:gloss" states="4"/>
      <colormask name="pill" width="256" height="24" mask="pill.a" colorNormal="#e8f3ff"
        colorHover="#cfe6ff" colorDown="#1e8afd" colorDisable="#eeeeee"/>
      </skin></uidef>)");
  ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
  Put("layout", "widgets.xml", R"(<SOUI size="360,190"><root colorBkgnd="#ffffff">
      <text pos="12,10" font="size:14,bold:1" colorText="#333333">图片预览</text>
      <image name="player" pos="12,36" skin="photo"/>
      <buttonex name="send" pos="186,36,@80,@28" bkgndSkin="btnbg" skin="gloss"
        textShift="1,1" colorText="#ffffff" font="size:13">发送</buttonex>
      <buttonex name="sendx" pos="[8,{0,@80,@28" bkgndSkin="btnbg" skin="gloss"
        colorText="#ffffff" font="size:13" enable="0">发送</buttonex>
      <img name="p0" pos="186,76,@64,@24" skin="pill" iconIndex="0"/>
      <img name="p1" pos="[8,{0,@64,@24" skin="pill" iconIndex="1"/>
      <img name="p2" pos="186,[6,@64,@24" skin="pill" iconIndex="2"/>
      <img name="p3" pos="[8,{0,@64,@24" skin="pill" iconIndex="3"/>
      <splitbar name="bar" pos="0,-30,-0,-0" minSize="20" maxSize="80" colorBkgnd="#f0f2f5"
        colorText="#888888" align="center" font="size:12">拖动此处调整高度</splitbar>
      </root></SOUI>)");
  SHostWnd host(L"widgets");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 200, 150), nullptr);
  test::RunUntilIdle();
  host.FindChildByName2<SButtonEx>(L"send")->ModifyState(WndState_Hover, 0);
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(host.m_hWnd);
  EXPECT_TRUE(shot.SavePng(duitest::OutputFolder() + "/chat_extension_widgets.png"));
  // The photo fits 150 x 100; its sun and sky show where they belong.
  RECT pr = host.FindChildByName(L"player")->GetWindowRect();
  EXPECT_EQ(pr.right - pr.left, 150);
  EXPECT_EQ(pr.bottom - pr.top, 100);
  EXPECT_TRUE(Near(shot.Pixel(pr.left + 107, pr.top + 27), 0xFFD75A));
  // The pressed pill is the dark blue, outside its rounded ends the white.
  RECT p2 = host.FindChildByName(L"p2")->GetWindowRect();
  EXPECT_TRUE(Near(shot.Pixel(p2.left + 32, p2.top + 12), 0x1E8AFD));
  EXPECT_EQ(shot.Pixel(p2.left, p2.top) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
