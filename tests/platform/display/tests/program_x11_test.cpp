// The program itself on the x11 display, beside another program's window:
// the login dialog, then the main frame with a menu open, each a desktop
// window at the layer's rectangle; pictures of the X root for the eye.
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "demo_routes.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "talvenor_run.h"
#include "x11_session.h"

namespace x11test {
namespace {

// As long as the program runs wait, stretched on a machine busy with others' work.
const int kWaitMs = testsupport::ScaledWaitMs(60000);
constexpr const char* kDemoPassword = "talvenor-demo";
constexpr const char* kCaption = "维墨直播客户端";
constexpr int kAccountLink = 1050, kNameEdit = 1001, kPasswordEdit = 1003, kQrCode = 220001,
              kRoomCaption = 30003, kCloseButton = 31004, kVideoSourceButton = 60003;
// The status bar's live readings (sending rate, CPU use): they change every
// second or so, faster than a loaded machine compares two full screens.
constexpr int kLiveReadings[] = {81005, 81006};

RECT RectOf(const Json::Value& w) {
  const Json::Value& r = w["rect"];
  return RECT{r[0u].asInt(), r[1u].asInt(), r[2u].asInt(), r[3u].asInt()};
}

class ProgramOnX11 : public X11Session {
 protected:
  // Something dark (drawn text or a code) shows within `r` on the X root.
  bool DarkIn(const RECT& r) {
    XImage* img =
        XGetImage(x_, root_, r.left, r.top, r.right - r.left, r.bottom - r.top, AllPlanes, ZPixmap);
    bool dark = false;
    for (int y = 0; img && y < img->height && !dark; ++y)
      for (int x = 0; x < img->width && !dark; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        dark = ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
      }
    if (img) XDestroyImage(img);
    return dark;
  }

  // The X root shows within `r`, but for the rectangles in `skip`, what the
  // layer's screen shows there; `first` gets the first point that differs.
  bool RootShowsLayer(testsupport::AutomationClient& client, const RECT& r, std::string* first,
                      const std::vector<RECT>& skip = {}) {
    std::string file = OutputFolder() + "/x11_layer_now.png";
    test::Image layer;
    if (!testsupport::WriteFile(file, client.Snapshot()) || !test::LoadPng(file, &layer))
      return false;
    std::remove(file.c_str());
    XImage* img =
        XGetImage(x_, root_, r.left, r.top, r.right - r.left, r.bottom - r.top, AllPlanes, ZPixmap);
    bool same = img && layer.width >= r.right && layer.height >= r.bottom;
    for (int y = 0; same && y < img->height; ++y)
      for (int x = 0; same && x < img->width; ++x) {
        const int sx = r.left + x, sy = r.top + y;
        if (std::any_of(skip.begin(), skip.end(), [&](const RECT& k) {
              return sx >= k.left && sx < k.right && sy >= k.top && sy < k.bottom;
            }))
          continue;
        const uint8_t* p = &layer.rgba[(size_t(r.top + y) * layer.width + r.left + x) * 4];
        // One step per channel apart at most: the screen-sharing applet's
        // annotation overlay lies over the whole screen in black at alpha 1,
        // which the layer blends in and a desktop without a compositing
        // manager shapes away.
        const unsigned long got = XGetPixel(img, x, y);
        bool near = true;
        for (int c = 0; c < 3; ++c)
          near = near && std::abs(int((got >> (16 - 8 * c)) & 0xFF) - int(p[c])) <= 1;
        if (!near) {
          same = false;
          *first = "(" + std::to_string(r.left + x) + ", " + std::to_string(r.top + y) + ")";
        }
      }
    if (img) XDestroyImage(img);
    return same;
  }
};

TEST_P(ProgramOnX11, LoginThenMainFrameWithAMenuAsDesktopWindows) {
  winui::display::Stop();  // the program brings its own display
  // Another program's window, under where the login dialog opens.
  Window other = OtherWindow(RECT{360, 240, 1560, 840}, 0x6A8F3C);
  GC gc = XCreateGC(x_, other, 0, nullptr);
  XSetForeground(x_, gc, 0xFFFFFF);
  for (int i = 0; i < 12; ++i)
    XFillRectangle(x_, other, gc, 40, 40 + 44 * i, 400 + 50 * (i % 5), 20);
  XFreeGC(x_, gc);
  XSync(x_, False);

  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  testsupport::LoopbackServerProcess service(
      {LOCAL_SERVICE_PROGRAM, "--broker", broker.address()},
      {std::string("TALVENOR_DEMO_PASSWORD=") + kDemoPassword});
  ASSERT_TRUE(service.Start());
  testsupport::TalvenorRunOptions options;
  options.program = TALVENOR_PROGRAM;
  options.serviceHost = service.host();
  options.caFile = testsupport::FakeService::CaFile();
  options.env = {"DISPLAY=" + xvfb_.display(), "TALVENOR_DISPLAY=x11"};
  testsupport::TalvenorRun run(options);
  ASSERT_TRUE(run.Start());
  testsupport::AutomationClient client;
  ASSERT_TRUE(client.Connect(run.socketPath(), kWaitMs)) << run.Output();
  auto waitFor = [&](const std::function<bool(const Json::Value&)>& pred) {
    Json::Value found;
    client.Until(
        [&] {
          found =
              client.Find([&](const Json::Value& w) { return w["visible"].asBool() && pred(w); });
          return found.isObject();
        },
        kWaitMs);
    return found;
  };
  auto desktopWindowOf = [&](const Json::Value& w) {
    RECT r = RectOf(w);
    Window found = 0;
    client.Until([&] { return (found = WindowAt(r)) != 0; }, kWaitMs);
    return found;
  };

  // The login dialog on its QR page: a desktop window of its own over the
  // other program's.
  Json::Value dialog = waitFor([](const Json::Value& w) {
    return w["parent"].asUInt64() == 0 && w["class"] == "#32770" && w["title"] == kCaption;
  });
  ASSERT_TRUE(dialog.isObject()) << run.Output();
  const Json::UInt64 login = dialog["hwnd"].asUInt64();
  Window loginX = desktopWindowOf(dialog);
  ASSERT_NE(loginX, 0u);
  EXPECT_FALSE(HasAtom(loginX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  Json::Value code;
  ASSERT_TRUE(client.Until([&] { return (code = client.FindControl(kQrCode, login)).isObject(); },
                           kWaitMs));
  ASSERT_TRUE(client.WaitLogged(code, "WM_PAINT", 0, kWaitMs));
  // What the dialog painted reached the screen: the code shows.
  if (!client.Until([&] { return DarkIn(RectOf(code)); }, kWaitMs)) {
    std::vector<uint8_t> png = client.Snapshot();
    testsupport::WriteFile(OutputFolder() + "/x11_login_layer.png", png);
    ADD_FAILURE() << "the code never showed on the X root" << run.Output();
  }
  SaveRoot(composited() ? "x11_login_composited.png" : "x11_login.png");

  // The account login, as a user types it.
  Json::Value link = client.WaitForControl(kAccountLink, login, "（账号登录）", kWaitMs);
  ASSERT_TRUE(link.isObject());
  ASSERT_TRUE(client.Click(link, 10, 8));
  ASSERT_TRUE(client.WaitForControl(kAccountLink, login, "返回扫码", kWaitMs).isObject());
  ASSERT_TRUE(client.TypeInto(kNameEdit, login, localservice::DemoAccount().name, kWaitMs));
  ASSERT_TRUE(client.TypeInto(kPasswordEdit, login, kDemoPassword, kWaitMs));
  ASSERT_TRUE(client.Key("return"));
  Json::Value caption = waitFor([](const Json::Value& w) {
    return w["id"].asInt() == kRoomCaption &&
           w["title"] == "直播间名称：" + localservice::DemoAccount().title;
  });
  ASSERT_TRUE(caption.isObject()) << run.Output();
  Json::Value frame;
  for (const auto& w : client.Windows()) {
    if (w["parent"].asUInt64() == 0) frame = w;
    if (w["hwnd"] == caption["hwnd"]) break;
  }
  ASSERT_TRUE(frame.isObject());
  const Json::UInt64 main = frame["hwnd"].asUInt64();
  Window frameX = desktopWindowOf(frame);
  ASSERT_NE(frameX, 0u);
  // The desktop shows the program's icon for the frame (its taskbar entry).
  auto iconSize = [&](Window w) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    if (XGetWindowProperty(x_, w, XInternAtom(x_, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL,
                           &type, &format, &n, &rest, &data) == Success &&
        n == 2)
      size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
    XFree(data);
    return size;
  };
  EXPECT_TRUE(client.Until(
      [&] {
        return iconSize(frameX) == std::pair<long, long>{48, 48};
      },
      kWaitMs));
  // The login dialog is gone from the desktop with the layer's.
  EXPECT_TRUE(client.Until(
      [&] {
        XWindowAttributes a;
        return !XGetWindowAttributes(x_, loginX, &a) || a.map_state != IsViewable;
      },
      kWaitMs));

  // The video source menu: a popup of its own over the frame.
  Json::Value source = client.FindControl(kVideoSourceButton, main);
  ASSERT_TRUE(source.isObject());
  ASSERT_TRUE(client.WaitLogged(source, "WM_PAINT", 0, kWaitMs));
  ASSERT_TRUE(client.Click(source, 10, 10));
  Json::Value menu = waitFor([](const Json::Value& w) { return w["class"] == "#32768"; });
  ASSERT_TRUE(menu.isObject());
  ASSERT_TRUE(client.WaitLogged(menu, "WM_PAINT", 0, kWaitMs));
  Window menuX = desktopWindowOf(menu);
  ASSERT_NE(menuX, 0u);
  EXPECT_TRUE(HasAtom(menuX, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU"));
  RECT mr = RectOf(menu);
  EXPECT_TRUE(client.Until([&] { return DarkIn(mr); }, kWaitMs));  // its items' text
  // The desktop shows the frame and its menu as the layer has them.
  std::vector<RECT> live;
  for (int id : kLiveReadings)
    if (Json::Value w = client.FindControl(id, main); w.isObject()) live.push_back(RectOf(w));
  EXPECT_EQ(live.size(), std::size(kLiveReadings));
  std::string first;
  EXPECT_TRUE(
      client.Until([&] { return RootShowsLayer(client, RectOf(frame), &first, live); }, kWaitMs))
      << "first at " << first;
  SaveRoot(composited() ? "x11_main_frame_menu_composited.png" : "x11_main_frame_menu.png");
  ASSERT_TRUE(client.Key("escape"));
  EXPECT_TRUE(client.Until([&] { return WindowAt(mr) == 0; }, kWaitMs));

  // The close button and its question: the run ends well.
  Json::Value close = client.FindControl(kCloseButton, main);
  ASSERT_TRUE(close.isObject());
  ASSERT_TRUE(client.Click(close, 15, 15));
  Json::Value question =
      waitFor([](const Json::Value& w) { return w["title"] == "您确定退出直播间？"; });
  ASSERT_TRUE(question.isObject());
  Json::Value ok;
  ASSERT_TRUE(client.Until(
      [&] {
        ok = client.Find([&](const Json::Value& w) {
          return w["parent"] == question["parent"] && w["title"] == "确定" && w["visible"].asBool();
        });
        return ok.isObject();
      },
      kWaitMs));
  ASSERT_TRUE(client.WaitLogged(ok, "WM_PAINT", 0, kWaitMs));
  ASSERT_TRUE(client.ClickToEnd(ok, 20, 10));
  EXPECT_EQ(run.Wait(kWaitMs), 0) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ProgramOnX11, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
