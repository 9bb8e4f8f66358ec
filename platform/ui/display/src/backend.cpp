// The SDL window. One thread makes every SDL call: it waits for the layer's
// screen to change, composes at most once per display refresh, uploads what
// changed and presents; and it turns the desktop's input, focus, window
// buttons and clipboard into the layer's. The GUI thread never waits on it.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "desktop_pieces.h"
#include "display_internal.h"
#include "presenter.h"
#include "winbase/codepage.h"
#include "wingdi.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"

namespace winui::display {
namespace {

// How long the thread sleeps between looks at the desktop's events when the
// screen stays still.
constexpr int kIdleWaitMs = 8;
// Window title, icon and focus are looked at this often; the layer has no
// signal for them.
constexpr int kStateLookMs = 100;

using Steady = std::chrono::steady_clock;

// An icon's picture as a surface SDL can show (straight alpha); null if none.
SDL_Surface* SurfaceOfIcon(HICON icon) {
  int w = 0, h = 0;
  std::vector<uint32_t> argb;
  if (!IconPixels(icon, &w, &h, &argb)) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                argb.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
  return s;
}

class Backend : BackendThread {
 public:
  bool Start(int screenW, int screenH) {
    return Launch([this, screenW, screenH] { Run(screenW, screenH); });
  }

  void Stop() {
    stop_ = true;
    Join();
  }

 private:
  void Run(int screenW, int screenH) {
    // The program's crash hooks keep the signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Talvenor");
    // A click that focuses the window is also a click on what it hits.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      Log("SDL cannot start: %s", SDL_GetError());
      SDL_Quit();  // lets go of the hints set above
      return Opened(false);
    }
    SDL_Rect usable{0, 0, 1920, 1080};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
      usable = SDL_Rect{0, 0, 1920, 1080};
    width_ = screenW > 0 ? screenW : usable.w;
    height_ = screenH > 0 ? screenH : usable.h;
    if (!presenter_.Open(usable.w, usable.h, width_, height_)) {
      SDL_Quit();
      return Opened(false);
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
      frameMs_ = std::max(1, 1000 / mode.refresh_rate);
    // The desktop's whole usable area is the virtual screen, all of it work area.
    RECT all{0, 0, width_, height_};
    ConfigureMonitors({{all, all}});
    SDL_StartTextInput();
    Opened(true);
    Loop();
    held_.ReleaseAll();
    cursors_.Clear([](SDL_Cursor* c) {
      if (c) SDL_FreeCursor(c);
    });
    SDL_StopTextInput();
    presenter_.Close();
    SDL_Quit();
  }

  void Loop() {
    Steady::time_point lastFrame{}, lastLook{};
    bool changed = true;  // the first picture
    while (!stop_) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) Handle(e);
      auto now = Steady::now();
      if (now - lastLook >= std::chrono::milliseconds(kStateLookMs)) {
        lastLook = now;
        FollowWindows();
        PlaceTextInput();
      }
      std::string text;
      if (clipboard_.LayerChanged(&text)) SDL_SetClipboardText(text.c_str());
      FollowCursor();
      int wait = kIdleWaitMs;
      if (changed) {
        auto due = lastFrame + std::chrono::milliseconds(frameMs_);
        if (now >= due) {
          lastFrame = now;
          Frame();
          changed = false;
        } else {
          wait = static_cast<int>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) +
                 1;
        }
      }
      // Sleeps until the layer's screen changes or the desktop had time to say something.
      if (WaitScreenChange(std::min(wait, kIdleWaitMs))) changed = true;
    }
  }

  // Composes and uploads what changed: the area the layer reports. The
  // kept image is composed again only there; a change the composition
  // itself finds (a window moved, shown or restacked) is reported as it
  // composes, and goes up with the next frame.
  void Frame() {
    RECT area{};
    bool known = TakeScreenChangedRect(&area);
    ComposeScreen(&next_);
    if (next_.width != width_ || next_.height != height_) return;  // a reconfigured layer
    RECT all{0, 0, width_, height_}, damage;
    if (!shown_)
      damage = all;
    else if (!known || !IntersectRect(&damage, &area, &all))
      return;
    presenter_.Present(next_.pixels.data(), damage);
    shown_ = true;
  }

  POINT ScreenPointOf(int x, int y) const {
    return POINT{std::clamp(x, 0, width_ - 1), std::clamp(y, 0, height_ - 1)};
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
        InjectMouseMove(ScreenPointOf(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        MouseButton b;
        if (e.button.button == SDL_BUTTON_LEFT)
          b = MouseButton::Left;
        else if (e.button.button == SDL_BUTTON_RIGHT)
          b = MouseButton::Right;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
          b = MouseButton::Middle;
        else
          break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        InjectMouseMove(ScreenPointOf(e.button.x, e.button.y));
        held_.Button(b, down);
        break;
      }
      case SDL_MOUSEWHEEL: {
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches) InjectMouseWheel(notches * 120);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        UINT vk = VkOfKeycode(e.key.keysym.sym);
        if (!vk) break;
        bool down = e.type == SDL_KEYDOWN;
        held_.Key(vk, down);
        break;
      }
      case SDL_TEXTINPUT:
        for (wchar_t c : winbase::Utf8ToWide(e.text.text)) InjectChar(c);
        break;
      case SDL_CLIPBOARDUPDATE:
        TakeClipboard();
        break;
      case SDL_WINDOWEVENT:
        HandleWindow(e.window);
        break;
    }
  }

  void HandleWindow(const SDL_WindowEvent& w) {
    switch (w.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST:
        held_.ReleaseAll();
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        presenter_.Repaint();
        break;
      case SDL_WINDOWEVENT_RESTORED:
        if (minimised_) {
          minimised_ = false;
          if (IsWindow(lastMinimised_)) PostMessageW(lastMinimised_, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
        break;
      case SDL_WINDOWEVENT_CLOSE:
        CloseRequest();
        break;
    }
  }



  void CloseRequest() {
    auto list = TaskbarList();
    HWND target = list.empty() ? GetTopWindow(nullptr) : list.front();
    if (target) PostMessageW(target, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

  // Title and icon follow the active taskbar window; the real window
  // minimises when every taskbar window has.
  void FollowWindows() {
    auto list = TaskbarList();
    bool allIconic = !list.empty();
    for (HWND h : list) {
      bool iconic = IsIconic(h);
      if (iconic && !iconic_.count(h)) lastMinimised_ = h;
      allIconic = allIconic && iconic;
    }
    iconic_.clear();
    for (HWND h : list)
      if (IsIconic(h)) iconic_.insert(h);
    if (allIconic && !minimised_) {
      minimised_ = true;
      SDL_MinimizeWindow(presenter_.window());
    }
    std::wstring title = list.empty() ? std::wstring() : WindowTitle(list.front());
    if (title.empty()) title = L"Talvenor";
    if (title != title_) {
      title_ = title;
      SDL_SetWindowTitle(presenter_.window(), winbase::WideToUtf8(title).c_str());
    }
    HICON icon = list.empty() ? nullptr : IconOf(list.front());
    if (icon != icon_) {
      icon_ = icon;
      if (SDL_Surface* s = SurfaceOfIcon(icon)) {
        SDL_SetWindowIcon(presenter_.window(), s);
        SDL_FreeSurface(s);
      }
    }
  }

  void FollowCursor() {
    SDL_Cursor* c = nullptr;
    bool changed = cursors_.Changed(
        [](const CursorInfo& info) {
          SDL_Cursor* made = nullptr;
          if (!info.bgra.empty()) {
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(info.bgra.data()), info.width, info.height, 32,
                info.width * 4, SDL_PIXELFORMAT_ARGB8888);
            if (s) {
              made = SDL_CreateColorCursor(s, info.hotSpot.x, info.hotSpot.y);
              SDL_FreeSurface(s);
            }
          }
          return made ? made : SDL_CreateSystemCursor(SystemCursorShapeOf(info.systemId).sdl);
        },
        &c);
    if (changed && c) SDL_SetCursor(c);
  }

  // Candidates of an input method open where the window that takes the
  // text asks for them (else beside it).
  void PlaceTextInput() {
    HWND f = GetFocus();
    RECT r{};
    if (!TextInputRect(&r)) return;
    if (f == imeFocus_ && EqualRect(&r, &imeRect_)) return;
    imeFocus_ = f;
    imeRect_ = r;
    int x0, y0, x1, y1;
    SDL_RenderLogicalToWindow(presenter_.renderer(), static_cast<float>(r.left),
                              static_cast<float>(r.top), &x0, &y0);
    SDL_RenderLogicalToWindow(presenter_.renderer(), static_cast<float>(r.right),
                              static_cast<float>(r.bottom), &x1, &y1);
    SDL_Rect sr{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    SDL_SetTextInputRect(&sr);
  }

  void TakeClipboard() {
    if (!SDL_HasClipboardText()) return;
    char* raw = SDL_GetClipboardText();
    if (!raw) return;
    std::string text(raw);
    SDL_free(raw);
    clipboard_.DesktopText(text);
  }

  std::atomic<bool> stop_{false};

  Presenter presenter_;
  int width_ = 0;
  int height_ = 0;
  int frameMs_ = 16;
  ScreenImage next_;  // what the window shows, once shown_
  bool shown_ = false;
  HeldInput held_;
  CursorCache<SDL_Cursor*> cursors_;
  std::set<HWND> iconic_;
  HWND lastMinimised_ = nullptr;
  bool minimised_ = false;
  HWND imeFocus_ = nullptr;
  RECT imeRect_{};
  ClipboardBridge clipboard_;
  std::wstring title_;
  HICON icon_ = nullptr;
};

RunningBackend<Backend> g_backend;

}  // namespace

bool StartBackend(int screenW, int screenH) {
  // The desktop entry finds the window by this class, whatever the program's file name.
  setenv("SDL_VIDEO_X11_WMCLASS", "Talvenor", 0);
  return g_backend.Start(screenW, screenH);
}

void StopBackend() { g_backend.Stop(); }

}  // namespace winui::display
