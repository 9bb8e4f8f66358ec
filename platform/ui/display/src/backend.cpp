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

#include "display_internal.h"
#include "presenter.h"
#include "winbase/codepage.h"
#include "wingdi.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"

namespace winui::display {
namespace {

// Desktop text above this is not taken into the layer's clipboard.
constexpr size_t kMaxClipboardText = size_t(16) << 20;
// How long the thread sleeps between looks at the desktop's events when the
// screen stays still.
constexpr int kIdleWaitMs = 8;
// Window title, icon and focus are looked at this often; the layer has no
// signal for them.
constexpr int kStateLookMs = 100;

using Steady = std::chrono::steady_clock;

// The taskbar windows with the active one (or the one owning it) first.
std::vector<HWND> TaskbarList() {
  std::vector<HWND> all = TaskbarWindows();
  HWND active = GetActiveWindow();
  while (active && GetWindow(active, GW_OWNER)) active = GetWindow(active, GW_OWNER);
  auto it = std::find(all.begin(), all.end(), active);
  if (it != all.end()) std::rotate(all.begin(), it, it + 1);
  return all;
}

// The big icon as the window's default processing holds it (see WindowTitle).
HICON IconOf(HWND h) { return reinterpret_cast<HICON>(DefWindowProcW(h, WM_GETICON, ICON_BIG, 0)); }

// An icon's picture as a surface SDL can show (straight alpha); null if none.
SDL_Surface* SurfaceOfIcon(HICON icon) {
  ICONINFO info{};
  BITMAP bm{};
  if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor ||
      !GetObjectW(info.hbmColor, sizeof bm, &bm) || !bm.bmBits || bm.bmBitsPixel != 32 ||
      bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidth > 1024 || bm.bmHeight > 1024)
    return nullptr;
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormat(0, bm.bmWidth, bm.bmHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  for (int y = 0; y < bm.bmHeight; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bm.bmBits) +
                                                  static_cast<size_t>(y) * bm.bmWidthBytes);
    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < bm.bmWidth; ++x) {
      uint32_t p = src[x], a = p >> 24;
      if (a && a < 255) {  // the layer's pictures are premultiplied
        uint32_t r = std::min<uint32_t>(255, ((p >> 16) & 0xFF) * 255 / a);
        uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) * 255 / a);
        uint32_t b = std::min<uint32_t>(255, (p & 0xFF) * 255 / a);
        p = (a << 24) | (r << 16) | (g << 8) | b;
      }
      dst[x] = p;
    }
  }
  return s;
}

SDL_SystemCursor SystemCursorOf(int id) {
  switch (id) {
    case 32513:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514:
      return SDL_SYSTEM_CURSOR_WAIT;
    case 32515:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32642:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648:
      return SDL_SYSTEM_CURSOR_NO;
    case 32649:
      return SDL_SYSTEM_CURSOR_HAND;
    case 32650:
      return SDL_SYSTEM_CURSOR_WAITARROW;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

class Backend {
 public:
  bool Start(int screenW, int screenH) {
    thread_ = std::thread([this, screenW, screenH] { Run(screenW, screenH); });
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return state_ != 0; });
    if (state_ < 0) {
      lk.unlock();
      thread_.join();
      return false;
    }
    return true;
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Report(int state) {
    std::lock_guard<std::mutex> lk(m_);
    state_ = state;
    cv_.notify_all();
  }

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
      return Report(-1);
    }
    SDL_Rect usable{0, 0, 1920, 1080};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
      usable = SDL_Rect{0, 0, 1920, 1080};
    width_ = screenW > 0 ? screenW : usable.w;
    height_ = screenH > 0 ? screenH : usable.h;
    if (!presenter_.Open(usable.w, usable.h, width_, height_)) {
      SDL_Quit();
      return Report(-1);
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
      frameMs_ = std::max(1, 1000 / mode.refresh_rate);
    // The desktop's whole usable area is the virtual screen, all of it work area.
    RECT all{0, 0, width_, height_};
    ConfigureMonitors({{all, all}});
    SDL_StartTextInput();
    Report(1);
    Loop();
    ReleaseHeld();
    for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
    cursors_.clear();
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
      PublishClipboard();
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

  // Composes and uploads what changed: the area the layer reports, else
  // whatever differs from what is shown.
  void Frame() {
    RECT area{};
    bool known = TakeScreenChangedRect(&area);
    ComposeScreen(&next_);
    if (next_.width != width_ || next_.height != height_) return;  // a reconfigured layer
    RECT damage;
    RECT all{0, 0, width_, height_};
    if (known && shown_.size() == next_.pixels.size()) {
      if (!IntersectRect(&damage, &area, &all)) return;
    } else {
      damage = DamageOf(shown_, next_.pixels, width_, height_);
      if (damage.right <= damage.left) return;
    }
    presenter_.Present(next_.pixels.data(), damage);
    std::swap(shown_, next_.pixels);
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
        InjectMouseButton(b, down);
        if (down)
          buttons_.insert(b);
        else
          buttons_.erase(b);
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
        InjectKey(vk, down, kKeyTextApart);
        if (down)
          keys_.insert(vk);
        else
          keys_.erase(vk);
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
        ReleaseHeld();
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

  // Nothing stays held in the layer once the desktop's focus has gone.
  void ReleaseHeld() {
    for (UINT vk : keys_) InjectKey(vk, false);
    for (MouseButton b : buttons_) InjectMouseButton(b, false);
    keys_.clear();
    buttons_.clear();
    if (GetCapture()) ReleaseCapture();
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
    HCURSOR c = GetCursor();
    if (c == cursor_) return;
    cursor_ = c;
    auto key = reinterpret_cast<uintptr_t>(c);
    auto it = cursors_.find(key);
    if (it == cursors_.end()) {
      CursorInfo info;
      SDL_Cursor* made = nullptr;
      if (GetCursorInfoOf(c, &info) && !info.bgra.empty()) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormatFrom(info.bgra.data(), info.width, info.height, 32,
                                               info.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
          made = SDL_CreateColorCursor(s, info.hotSpot.x, info.hotSpot.y);
          SDL_FreeSurface(s);
        }
      }
      if (!made) made = SDL_CreateSystemCursor(SystemCursorOf(info.systemId));
      it = cursors_.emplace(key, made).first;
    }
    if (it->second) SDL_SetCursor(it->second);
  }

  // Candidates of an input method open beside the window that takes the text.
  void PlaceTextInput() {
    HWND f = GetFocus();
    RECT r{};
    if (!f || !GetWindowRect(f, &r)) return;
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

  // The layer's text goes to the desktop when its clipboard changes; text
  // we took from the desktop is not sent back.
  void PublishClipboard() {
    DWORD seq = GetClipboardSequenceNumber();
    if (seq == clipboardSeq_) return;
    clipboardSeq_ = seq;
    std::wstring text;
    if (!GetClipboardText(&text)) return;
    std::string utf8 = winbase::WideToUtf8(text);
    if (utf8 == published_) return;
    published_ = utf8;
    SDL_SetClipboardText(utf8.c_str());
  }

  // Text from another program belongs to no window of ours: opened with no
  // window, emptied (so no owner) and set as UTF-16. False while a window of
  // the program holds the clipboard open.
  static bool PutOwnerless(const std::string& utf8) {
    std::u16string u16 = winbase::WideToUtf16(winbase::Utf8ToWide(utf8));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (u16.size() + 1) * sizeof(char16_t));
    if (!block) return false;
    if (void* p = GlobalLock(block)) {
      std::memcpy(p, u16.c_str(), (u16.size() + 1) * sizeof(char16_t));
      GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) return GlobalFree(block), false;
    EmptyClipboard();
    bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!ok) GlobalFree(block);
    CloseClipboard();
    return ok;
  }

  // Desktop text that differs from what we last published replaces the
  // layer's clipboard (with no owner).
  void TakeClipboard() {
    if (!SDL_HasClipboardText()) return;
    char* raw = SDL_GetClipboardText();
    if (!raw) return;
    std::string text(raw);
    SDL_free(raw);
    if (text.empty() || text.size() > kMaxClipboardText || text == published_) return;
    published_ = text;
    if (!PutOwnerless(text)) SetClipboardText(winbase::Utf8ToWide(text));
    clipboardSeq_ = GetClipboardSequenceNumber();
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  int state_ = 0;

  Presenter presenter_;
  int width_ = 0;
  int height_ = 0;
  int frameMs_ = 16;
  ScreenImage next_;
  std::vector<uint32_t> shown_;
  std::set<UINT> keys_;
  std::set<MouseButton> buttons_;
  HCURSOR cursor_ = nullptr;
  std::map<uintptr_t, SDL_Cursor*> cursors_;
  std::set<HWND> iconic_;
  HWND lastMinimised_ = nullptr;
  bool minimised_ = false;
  HWND imeFocus_ = nullptr;
  RECT imeRect_{};
  std::string published_;
  DWORD clipboardSeq_ = 0;
  std::wstring title_;
  HICON icon_ = nullptr;
};

std::mutex g_backendMutex;
Backend* g_backend = nullptr;

}  // namespace

bool StartBackend(int screenW, int screenH) {
  std::lock_guard<std::mutex> lk(g_backendMutex);
  if (g_backend) return true;
  // The desktop entry finds the window by this class, whatever the program's file name.
  setenv("SDL_VIDEO_X11_WMCLASS", "Talvenor", 0);
  auto* b = new Backend();
  if (!b->Start(screenW, screenH)) {
    delete b;
    return false;
  }
  g_backend = b;
  return true;
}

void StopBackend() {
  std::lock_guard<std::mutex> lk(g_backendMutex);
  if (!g_backend) return;
  g_backend->Stop();
  delete g_backend;
  g_backend = nullptr;
}

}  // namespace winui::display
