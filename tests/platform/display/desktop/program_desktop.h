#pragma once
// The program on a desktop as a teacher has it (Xvfb, openbox, with or
// without a compositing manager), driven only by X input (XTest) at the
// places X shows its windows: the fixture of the desktop tests. The
// automation endpoint is read (which windows there are, where a control lies
// in its window, what the program logged), never used to click or type.
#include <X11/keysym.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "demo_routes.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "talvenor_run.h"
#include "winbase/codepage.h"
#include "x11_session.h"
// Xlib's own declarations after the test's: its macros would meet them.
#include "x11_scale.h"

namespace x11test {
constexpr int kWaitMs = 60000;
constexpr const char* kDemoPassword = "talvenor-demo";
constexpr const char* kCaption = "维墨直播客户端";
constexpr int kAccountLink = 1050, kNameEdit = 1001, kPasswordEdit = 1003, kRoomCaption = 30003,
              kCloseButton = 31004, kTitleSettings = 31001, kSourceButton = 60003,
              kStartStopButton = 60004, kPictureSelect = 180004, kChatView = 110001,
              kMoreTab = 91007, kAnswerTab = 91003, kCreateStartButton = 1060, kStatusClock = 81002,
              kDocList = 20004, kPageView = 10007, kSheetKindTrueFalse = 140015,
              kSheetPublish = 1040, kStatisticsTrueCount = 150034, kStatisticsStop = 1040,
              kStatisticsClose = 1004, kThumbList = 40001, kActorList = 100001, kChatTab = 91001,
              kUsersTab = 91002;
constexpr const char* kNotLive = "直播未开始，不可操作！";

inline RECT RectOf(const Json::Value& w) {
  const Json::Value& r = w["rect"];
  return RECT{r[0u].asInt(), r[1u].asInt(), r[2u].asInt(), r[3u].asInt()};
}
inline std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

class ProgramOnADesktop : public X11Session {
 protected:
  ProgramOnADesktop() : X11Session(/*managed=*/true, /*display=*/false) {}
  void SetUp() override {
    // The program's windows come and go while the test walks the tree:
    // a window gone meanwhile is no failure of the test's connection.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    X11Session::SetUp();
  }

  // The top-level window a window lies in (an owned one names its owner
  // as its parent).
  Json::Value TopOf(const Json::Value& w) { return TopOf(w, client_->Windows()); }
  static Json::Value TopOf(const Json::Value& w, const Json::Value& all) {
    Json::Value at = w;
    for (int depth = 0; depth < 32 && at["parent"].asUInt64() != 0 && at["owner"].asUInt64() == 0;
         ++depth) {
      Json::Value up;
      for (const auto& o : all)
        if (o["hwnd"] == at["parent"]) up = o;
      if (!up.isObject()) break;
      at = up;
    }
    return at;
  }
  // Where X shows the top-level window `top`: our X window of its size, the
  // one of its title (the program's name for an untitled one) and at the
  // layer's place first when there are several.
  // At the desktop's scale, the X window is the layer's window scaled.
  bool ShownAt(const Json::Value& top, RECT* shown) {
    RECT layer = scale_.WindowToX(RectOf(top));
    std::string title = top["title"].asString();
    if (title.empty()) title = "Talvenor";
    bool found = false;
    int best = -1;
    for (const Shown& s : OurWindows()) {
      if (s.rect.right - s.rect.left != layer.right - layer.left ||
          s.rect.bottom - s.rect.top != layer.bottom - layer.top)
        continue;
      int score = (s.title == title) + 2 * EqualRect(&s.rect, &layer);
      if (score > best) *shown = s.rect, best = score;
      found = true;
    }
    return found;
  }
  // The same place on the desktop: at a fractional scale within the
  // desktop's pixel a layer's pixel rounds to (a window manager that keeps
  // a window on the screen moves it by that pixel, which is no move of the
  // layer's).
  bool SamePlace(const RECT& a, const RECT& b) const {
    const int slack = scale_.f == std::floor(scale_.f) ? 0 : 1;
    return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack &&
           a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
  }
  // Where X shows window `w` of ours now.
  RECT XPlaceOf(Window w) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child;
    if (!XGetWindowAttributes(x_, w, &a) || a.map_state != IsViewable) return RECT{};
    XTranslateCoordinates(x_, w, root_, 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
  }
  // The window's top-level lies where X shows it, and stays there.
  void ExpectWhereXShowsIt(const Json::Value& w) {
    RECT shown{}, layer{};
    bool same = client_->Until(
        [&] {
          Json::Value top = TopOf(w);
          for (const auto& o : client_->Windows())
            if (o["hwnd"] == top["hwnd"]) top = o;
          layer = scale_.WindowToX(RectOf(top));
          return ShownAt(top, &shown) && SamePlace(layer, shown);
        },
        kWaitMs);
    EXPECT_TRUE(same) << w["title"].asString() << ": layer " << Text(layer) << ", X "
                      << Text(shown);
  }
  // The screen point at (dx, dy) of the window, where X shows its
  // top-level window.
  void ScreenPoint(const Json::Value& w, int dx, int dy, POINT* at) {
    Json::Value top = TopOf(w);
    RECT shown{};
    ASSERT_TRUE(client_->Until([&] { return ShownAt(top, &shown); }, kWaitMs))
        << "no X window shows " << top["title"].asString();
    RECT in = RectOf(w), tl = RectOf(top);
    *at = POINT{shown.left + scale_.ToX(in.left - tl.left + dx),
                shown.top + scale_.ToX(in.top - tl.top + dy)};
  }
  // The desktop's pointer to (dx, dy) of the window, and a click there.
  void MoveTo(const Json::Value& w, int dx, int dy) {
    POINT at{};
    ASSERT_NO_FATAL_FAILURE(ScreenPoint(w, dx, dy, &at));
    MovePointer(at.x, at.y);
    XSync(x_, False);
  }
  void ClickOn(const Json::Value& w, int dx, int dy) {
    ASSERT_NO_FATAL_FAILURE(MoveTo(w, dx, dy));
    Button(1, true);
    Button(1, false);
    XSync(x_, False);
  }
  void ClickMiddle(const Json::Value& w) {
    RECT r = RectOf(w);
    ClickOn(w, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
  }
  // Keys of the desktop's keyboard.
  void Key(::KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    XSync(x_, False);
  }
  void Tap(::KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }

  Json::Value WaitFor(const std::function<bool(const Json::Value&)>& pred) {
    Json::Value found;
    client_->Until(
        [&] {
          found =
              client_->Find([&](const Json::Value& w) { return w["visible"].asBool() && pred(w); });
          return found.isObject();
        },
        kWaitMs);
    return found;
  }
  // The visible button titled `title` beside the static titled `text` (a
  // box and its buttons), once painted.
  Json::Value BoxButton(const std::string& text, const std::string& title) {
    Json::Value question = WaitFor([&](const Json::Value& w) { return w["title"] == text; });
    if (!question.isObject()) return Json::Value();
    Json::Value button = WaitFor([&](const Json::Value& w) {
      return w["parent"] == question["parent"] && w["title"] == title;
    });
    if (button.isObject() && !client_->WaitLogged(button, "WM_PAINT", 0, kWaitMs))
      return Json::Value();
    return button;
  }
  // The close button of a window's own caption: the right-most small window
  // in its top 40 pixels.
  Json::Value CaptionClose(const Json::Value& top) {
    Json::Value best;
    RECT tr = RectOf(top);
    Json::Value all = client_->Windows();
    for (const auto& w : all) {
      if (!w["visible"].asBool() || w["hwnd"] == top["hwnd"] || w["class"].asString() == "EDIT" ||
          TopOf(w, all)["hwnd"] != top["hwnd"])
        continue;
      RECT r = RectOf(w);
      if (r.top - tr.top > 40 || r.right - r.left > 40) continue;
      if (!best.isObject() || r.right > RectOf(best).right) best = w;
    }
    return best;
  }
  // A click on the close of a window's own caption: its button, or where
  // the caption draws it (right-most, 16 pixels in).
  void CloseByCaption(const Json::Value& top) {
    Json::Value button = CaptionClose(top);
    if (button.isObject()) {
      client_->WaitLogged(button, "WM_PAINT", 0, kWaitMs);
      return ClickMiddle(button);
    }
    RECT r = RectOf(top);
    ClickOn(top, r.right - r.left - 16, 13);
  }
  bool Gone(const Json::Value& w) {
    return client_->Until(
        [&] {
          return !client_
                      ->Find([&](const Json::Value& o) {
                        return o["hwnd"] == w["hwnd"] && o["visible"].asBool();
                      })
                      .isObject();
        },
        kWaitMs);
  }
  // The characters one window got (the first to get any) since `mark`.
  std::wstring CharsSince(Json::UInt64 mark) {
    Json::Value req(Json::objectValue);
    req["since"] = mark;
    req["max"] = 10000;
    std::wstring out;
    Json::UInt64 to = 0;
    for (const auto& m : client_->Cmd("message_log", req).result) {
      if (m["name"] != "WM_CHAR") continue;
      if (!to) to = m["hwnd"].asUInt64();
      if (m["hwnd"].asUInt64() == to) out += wchar_t(m["wParam"].asUInt64());
    }
    return out;
  }
  // The window that got the first character since `mark`.
  Json::UInt64 CharsWindowSince(Json::UInt64 mark) {
    Json::Value req(Json::objectValue);
    req["since"] = mark;
    req["max"] = 10000;
    for (const auto& m : client_->Cmd("message_log", req).result)
      if (m["name"] == "WM_CHAR") return m["hwnd"].asUInt64();
    return 0;
  }
  // `inner` is `outer` or lies inside it.
  bool Within(Json::UInt64 inner, Json::UInt64 outer) {
    Json::Value all = client_->Windows();
    for (int depth = 0; depth < 32 && inner != 0; ++depth) {
      if (inner == outer) return true;
      Json::UInt64 up = 0;
      for (const auto& w : all)
        if (w["hwnd"].asUInt64() == inner) up = w["parent"].asUInt64();
      inner = up;
    }
    return false;
  }
  // The desktop's wheel (X buttons 4 up, 5 down) turned over (dx, dy) of
  // `w`: the turn goes to `w` or a window inside it, and no window gains
  // or loses the keyboard's focus on the way.
  void WheelOver(const Json::Value& w, int dx, int dy, unsigned button) {
    SCOPED_TRACE(w["class"].asString() + " " + std::to_string(w["id"].asInt()));
    ASSERT_NO_FATAL_FAILURE(MoveTo(w, dx, dy));
    Json::UInt64 mark = client_->Mark();
    Button(button, true);
    Button(button, false);
    XSync(x_, False);
    Json::Value turn = client_->WaitEntry(
        mark, [](const Json::Value& e) { return e["name"] == "WM_MOUSEWHEEL"; }, kWaitMs);
    ASSERT_TRUE(turn.isObject());
    EXPECT_TRUE(Within(turn["hwnd"].asUInt64(), w["hwnd"].asUInt64()))
        << "the wheel went to " << turn["hwnd"].asUInt64();
    EXPECT_EQ(short(turn["wParam"].asUInt64() >> 16), button == 4 ? 120 : -120);
    Json::Value req(Json::objectValue);
    req["since"] = mark;
    req["max"] = 10000;
    for (const auto& m : client_->Cmd("message_log", req).result)
      EXPECT_TRUE(m["name"] != "WM_KILLFOCUS" && m["name"] != "WM_SETFOCUS") << m.toStyledString();
  }
  void Shot(const std::string& name) {
    SaveRoot(shotPrefix_ + (composited() ? "composited_" : "") + name);
  }

  // Window `hwnd` as the layer has drawn it (its part of its top-level
  // window's picture).
  bool LayerPicture(Json::UInt64 hwnd, test::Image* out) {
    Json::Value req(Json::objectValue);
    req["hwnd"] = hwnd;
    auto r = client_->Cmd("snapshot", req);
    if (!r.ok) return false;
    const std::string b64 = r.result["png"].asString();
    auto val = [](char ch) {
      const std::string k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      return static_cast<uint32_t>(k.find(ch));
    };
    std::string png;
    for (size_t i = 0; i + 3 < b64.size(); i += 4) {
      uint32_t n = val(b64[i]) << 18 | val(b64[i + 1]) << 12;
      if (b64[i + 2] != '=') n |= val(b64[i + 2]) << 6;
      if (b64[i + 3] != '=') n |= val(b64[i + 3]);
      png += static_cast<char>(n >> 16);
      if (b64[i + 2] != '=') png += static_cast<char>((n >> 8) & 0xFF);
      if (b64[i + 3] != '=') png += static_cast<char>(n & 0xFF);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string file = std::string(tmp ? tmp : "/tmp") + "/layer_picture_" +
                       std::to_string(getpid()) + ".png";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
    bool ok = test::LoadPng(file, out);
    std::remove(file.c_str());
    return ok;
  }
  // The pixels X shows at the layer's screen rectangle `area` are `layer`
  // (the layer's pixels there) brought to the desktop's scale: the desktop
  // pixel at each layer pixel's centre lies, colour by colour, within the
  // layer's pixels around it (a filter mixes no more than those). Parts
  // under other windows of the program (`under`) and off the screen are
  // left out. How many differ (the first few of them in `where`).
  int PixelsXShowsOtherwise(const test::Image& layer, const RECT& area,
                            const std::vector<RECT>& under, std::string* where) {
    const int w = layer.width, h = layer.height;
    if (w != area.right - area.left || h != area.bottom - area.top) return -1;
    RECT screen{0, 0, scale_.ToLayer(DisplayWidth(x_, 0)), scale_.ToLayer(DisplayHeight(x_, 0))},
        seen;
    if (!IntersectRect(&seen, &area, &screen)) return -1;
    RECT x = scale_.AreaToX(seen);
    x.right = std::min(x.right, DisplayWidth(x_, 0));
    x.bottom = std::min(x.bottom, DisplayHeight(x_, 0));
    XImage* img = XGetImage(x_, root_, x.left, x.top, static_cast<unsigned>(x.right - x.left),
                            static_cast<unsigned>(x.bottom - x.top), AllPlanes, ZPixmap);
    if (!img) return -1;
    auto at = [&](int px, int py) {
      px = std::clamp(px - static_cast<int>(area.left), 0, w - 1);
      py = std::clamp(py - static_cast<int>(area.top), 0, h - 1);
      return layer.rgba.data() + (static_cast<size_t>(py) * w + px) * 4;
    };
    constexpr int kSlack = 3;
    const bool direct = img->bits_per_pixel == 32;
    int differ = 0;
    for (int ly = seen.top; ly < seen.bottom; ++ly) {
      const int dy = static_cast<int>(std::floor((ly + 0.5) * scale_.f)) - x.top;
      if (dy < 0 || dy >= x.bottom - x.top) continue;
      for (int lx = seen.left; lx < seen.right; ++lx) {
        const int dx = static_cast<int>(std::floor((lx + 0.5) * scale_.f)) - x.left;
        if (dx < 0 || dx >= x.right - x.left) continue;
        if (std::any_of(under.begin(), under.end(), [&](const RECT& r) {
              return lx >= r.left - 1 && lx <= r.right && ly >= r.top - 1 && ly <= r.bottom;
            }))
          continue;
        unsigned long pixel =
            direct ? reinterpret_cast<const uint32_t*>(img->data + dy * img->bytes_per_line)[dx]
                   : XGetPixel(img, dx, dy);
        for (int c = 0; c < 3; ++c) {
          int shown = int((pixel >> (16 - 8 * c)) & 0xFF), lo = 255, hi = 0;
          // Only the window's own pixels: what lies beyond its edges is
          // the edge's own pixel here.
          for (int ny = ly - 1; ny <= ly + 1; ++ny)
            for (int nx = lx - 1; nx <= lx + 1; ++nx) {
              lo = std::min<int>(lo, at(nx, ny)[c]);
              hi = std::max<int>(hi, at(nx, ny)[c]);
            }
          if (shown < lo - kSlack || shown > hi + kSlack) {
            if (where && differ < 4)
              *where += " (" + std::to_string(lx) + "," + std::to_string(ly) + ": " +
                        std::to_string(shown) + " not " + std::to_string(lo) + ".." +
                        std::to_string(hi) + ")";
            ++differ;
            break;
          }
        }
      }
    }
    XDestroyImage(img);
    return differ;
  }
  // X shows window `w` as the layer has drawn it (`layer`: its picture;
  // the program's top-level windows over its own left out). `differ`: how
  // many pixels X shows otherwise.
  bool XShowsAsTheLayer(const Json::Value& w, test::Image* layer, int* differ,
                        std::string* where = nullptr) {
    *differ = -1;
    if (where) where->clear();
    const Json::UInt64 top = TopOf(w)["hwnd"].asUInt64();
    std::vector<RECT> under;
    bool found = false;  // the listing is the layer's z-order, top first
    for (const auto& o : client_->Windows()) {
      if (o["parent"].asUInt64() != 0 && o["owner"].asUInt64() == 0) continue;
      if (o["hwnd"].asUInt64() == top) {
        found = true;
        break;
      }
      if (o["visible"].asBool()) under.push_back(RectOf(o));
    }
    if (!found || !LayerPicture(w["hwnd"].asUInt64(), layer)) return false;
    *differ = PixelsXShowsOtherwise(*layer, RectOf(w), under, where);
    return *differ == 0;
  }
  // A control's picture `picture` shows bitmap `id` of the program's (its
  // normal or its hover look, `id` or `id + 1`).
  static bool ShowsBitmap(const test::Image& picture, int id) {
    std::string dir = TALVENOR_PROGRAM;
    dir = dir.substr(0, dir.rfind('/'));
    for (int look : {id, id + 1}) {
      test::Image bmp;
      if (!test::LoadPng(dir + "/res/bitmap/" + std::to_string(look) + ".png", &bmp)) continue;
      for (int oy = 0; oy + bmp.height <= picture.height; ++oy)
        for (int ox = 0; ox + bmp.width <= picture.width; ++ox) {
          int same = 0;
          for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) {
              const uint8_t* b = &bmp.rgba[(static_cast<size_t>(y) * bmp.width + x) * 4];
              const uint8_t* l =
                  &picture.rgba[(static_cast<size_t>(oy + y) * picture.width + ox + x) * 4];
              same += std::abs(b[0] - l[0]) < 12 && std::abs(b[1] - l[1]) < 12 &&
                      std::abs(b[2] - l[2]) < 12;
            }
          if (same * 20 >= bmp.width * bmp.height * 19) return true;
        }
    }
    return false;
  }

  // The screen shows colour 0xRRGGBB at (dx, dy) of the window, or soon.
  bool Shows(const Json::Value& w, int dx, int dy, uint32_t rgb) {
    POINT at{};
    ScreenPoint(w, dx, dy, &at);
    return client_->Until(
        [&] {
          uint32_t p = RootPixel(at.x, at.y);
          for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) >= 24) return false;
          return true;
        },
        kWaitMs);
  }
  // The band of colour 0xRRGGBB across the top of the page in the page
  // view (the demo document's 800 x 600 pages, fitted), `dy` into it (a
  // white title lies within the band, nearer its top on a smaller page).
  bool PageBandShows(const Json::Value& view, uint32_t rgb, int dy = 12) {
    RECT r = RectOf(view);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int pageTop = 600.0 / height >= 800.0 / width ? 0 : (height - 600 * width / 800) / 2;
    return Shows(view, width / 2, pageTop + dy, rgb);
  }

  // The window manager sizes the frame from outside, to each size of the
  // steps: the least size it was told is kept, and each size it gives is
  // taken and the page fitted anew.
  void SizeFrameFromOutside(const Json::Value& frame) {
    RECT shown{};
    ASSERT_TRUE(ShownAt(frame, &shown));
    Window frameX = 0;
    for (const Shown& s : OurWindows())
      if (EqualRect(&s.rect, &shown) && s.title == kCaption) frameX = s.window;
    ASSERT_NE(frameX, 0u);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x_, frameX, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    const int leastX = hints.min_width, leastY = hints.min_height;
    EXPECT_GT(leastX, 1000);
    EXPECT_LE(leastX, 1280);
    EXPECT_LE(leastY, 740);
    struct Step {
      int cx, cy, wantX, wantY;
      const char* shot;
    };
    const Step steps[] = {{1000, 700, leastX, 700, nullptr},
                          {1280, 740, 1280, 740, nullptr},
                          {900, 400, leastX, leastY, "desktop_frame_least_size.png"},
                          {1280, 740, 1280, 740, nullptr}};
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(step.cx) + " x " + std::to_string(step.cy));
      XResizeWindow(x_, frameX, unsigned(step.cx), unsigned(step.cy));
      XSync(x_, False);
      RECT layer{}, x{};
      bool same = client_->Until(
          [&] {
            Json::Value now;
            for (const auto& o : client_->Windows())
              if (o["hwnd"] == frame["hwnd"]) now = o;
            layer = RectOf(now);
            return ShownAt(now, &x) && EqualRect(&layer, &x) &&
                   layer.right - layer.left == step.wantX && layer.bottom - layer.top == step.wantY;
          },
          kWaitMs);
      EXPECT_TRUE(same) << "layer " << Text(layer) << ", X " << Text(x);
      Json::Value view = client_->FindControl(kPageView, frame["hwnd"].asUInt64());
      ASSERT_TRUE(view.isObject());
      EXPECT_LT(RectOf(view).right, layer.right);
      EXPECT_TRUE(PageBandShows(view, 0x2E62AA, 3))
          << "the page not fitted to " << Text(RectOf(view));
      if (step.shot) Shot(step.shot);
    }
  }

  // The room's servers and the program on the desktop, its endpoint
  // connected.
  void StartProgram() {
    // A microphone, so that the live-room dialog opens (PULSE_SERVER reaches
    // the program).
    microphone_ = testsupport::PulseServer::Installed() && sound_.Start();
    // The room's broadcast goes to a receiver of the test's.
    ASSERT_TRUE(rtmp_.Start()) << rtmp_.log();
    ASSERT_TRUE(broker_.Start());
    service_ = std::make_unique<testsupport::LoopbackServerProcess>(
        std::vector<std::string>{LOCAL_SERVICE_PROGRAM, "--broker", broker_.address(), "--rtmp",
                                 "rtmp://127.0.0.1:" + std::to_string(rtmp_.port()) + "/live"},
        std::vector<std::string>{std::string("TALVENOR_DEMO_PASSWORD=") + kDemoPassword});
    ASSERT_TRUE(service_->Start());
    testsupport::TalvenorRunOptions options;
    options.program = TALVENOR_PROGRAM;
    options.serviceHost = service_->host();
    options.caFile = testsupport::FakeService::CaFile();
    options.env = {"DISPLAY=" + xvfb_.display(), "TALVENOR_DISPLAY=x11"};
    run_ = std::make_unique<testsupport::TalvenorRun>(options);
    ASSERT_TRUE(run_->Start());
    client_ = std::make_unique<testsupport::AutomationClient>();
    ASSERT_TRUE(client_->Connect(run_->socketPath(), kWaitMs)) << run_->Output();
  }
  // The login dialog: the account link, the name and the password typed on
  // the desktop's keyboard, Enter. *main: the main frame.
  void LogIn(Json::UInt64* main) {
    Json::Value dialog = WaitFor([](const Json::Value& w) {
      return w["parent"].asUInt64() == 0 && w["class"] == "#32770" && w["title"] == kCaption;
    });
    ASSERT_TRUE(dialog.isObject()) << run_->Output();
    const Json::UInt64 login = loginDialog_ = dialog["hwnd"].asUInt64();
    Json::Value link = client_->WaitForControl(kAccountLink, login, "（账号登录）", kWaitMs);
    ASSERT_TRUE(link.isObject());
    ASSERT_TRUE(client_->WaitLogged(link, "WM_PAINT", 0, kWaitMs));
    ExpectWhereXShowsIt(dialog);
    ClickOn(link, 10, 8);
    ASSERT_TRUE(client_->WaitForControl(kAccountLink, login, "返回扫码", kWaitMs).isObject());
    for (auto [id, text] :
         {std::pair<int, std::string>{kNameEdit, localservice::DemoAccount().name},
          std::pair<int, std::string>{kPasswordEdit, kDemoPassword}}) {
      Json::Value edit = client_->FindControl(id, login);
      ASSERT_TRUE(edit.isObject());
      Json::UInt64 before = client_->Mark();
      ClickOn(edit, 20, 8);
      // The phone field has the keys from the account page's showing on.
      ASSERT_TRUE(client_->Until(
          [&] {
            Json::Value now = client_->FindControl(id, login);
            return now.isObject() && now["focused"].asBool();
          },
          kWaitMs));
      ASSERT_TRUE(id == kNameEdit || client_->WaitLogged(edit, "WM_SETFOCUS", before, kWaitMs));
      TypeAsXdotool(std::wstring(text.begin(), text.end()));
      ASSERT_TRUE(client_->Until(
          [&] {
            Json::Value now = client_->FindControl(id, login);
            return now.isObject() && (id == kPasswordEdit || now["title"] == text);
          },
          kWaitMs))
          << text;
    }
    Shot("desktop_login.png");
    Tap(XK_Return);
    Json::Value caption = WaitFor([](const Json::Value& w) {
      return w["id"].asInt() == kRoomCaption &&
             w["title"] == "直播间名称：" + localservice::DemoAccount().title;
    });
    if (!caption.isObject()) Shot("desktop_login_failed.png");
    ASSERT_TRUE(caption.isObject()) << run_->Output();
    Json::Value frame = TopOf(caption);
    *main = frame["hwnd"].asUInt64();
    ExpectWhereXShowsIt(frame);
  }
  // The live-room dialog, answered with its start: the broadcast runs (the
  // status bar's clock runs).
  void GoLive(Json::UInt64 main) {
    ASSERT_TRUE(microphone_) << "no sound server for the program's microphone: " << sound_.log();
    Json::Value start = client_->FindControl(kStartStopButton, main);
    ASSERT_TRUE(start.isObject());
    ClickOn(start, 20, 10);
    Json::Value create = WaitFor(
        [](const Json::Value& w) { return w["class"] == "#32770" && w["title"] == "创建直播间"; });
    ASSERT_TRUE(create.isObject());
    Json::Value createStart = WaitFor([&](const Json::Value& w) {
      return w["id"].asInt() == kCreateStartButton && w["parent"] == create["hwnd"];
    });
    ASSERT_TRUE(createStart.isObject());
    ASSERT_TRUE(client_->WaitLogged(createStart, "WM_PAINT", 0, kWaitMs));
    ExpectWhereXShowsIt(create);
    Shot("desktop_live_room_dialog.png");
    ClickOn(createStart, 20, 10);
    ASSERT_TRUE(Gone(create));
    ASSERT_TRUE(client_->Until(
        [&] {
          Json::Value clock = client_->FindControl(kStatusClock, main);
          std::string text = clock.isObject() ? clock["title"].asString() : "";
          return text.find("正在直播 00 : ") == 0 && text != "正在直播 00 : 00 : 00";
        },
        kWaitMs))
        << run_->Output();
  }
  // The program ends and the servers stop before the desktop goes.
  void TearDown() override {
    client_.reset();
    run_.reset();
    service_.reset();
    X11Session::TearDown();
  }

  testsupport::PulseServer sound_;
  bool microphone_ = false;
  testsupport::RtmpServer rtmp_;
  testsupport::MqttBroker broker_;
  std::unique_ptr<testsupport::LoopbackServerProcess> service_;
  std::unique_ptr<testsupport::TalvenorRun> run_;
  std::unique_ptr<testsupport::AutomationClient> client_;
  Json::UInt64 loginDialog_ = 0;
  // The desktop's scale the program shows at (the display's: 1 unless the
  // desktop says otherwise).
  winui::display::XScale scale_;
  std::string shotPrefix_;  // before each picture's name
};

}  // namespace x11test
