// Keys of the desktop and of the endpoint's clients, as the layer's virtual keys.
#include "keymap.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "display_internal.h"

namespace winui::display {
namespace {

// Keys this header does not name yet, by their fixed numbers.
constexpr UINT kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D,
               kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkNumLock = 0x90, kVkScroll = 0x91,
               kVkApps = 0x5D, kVkLWin = 0x5B, kVkRWin = 0x5C, kVkSnapshot = 0x2C;

struct KeyPair {
  SDL_Keycode key;
  UINT vk;
};

constexpr KeyPair kKeys[] = {
    {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_BACKSPACE, VK_BACK},
    {SDLK_TAB, VK_TAB},
    {SDLK_SPACE, VK_SPACE},
    {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},
    {SDLK_HOME, VK_HOME},
    {SDLK_END, VK_END},
    {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_LEFT, VK_LEFT},
    {SDLK_RIGHT, VK_RIGHT},
    {SDLK_UP, VK_UP},
    {SDLK_DOWN, VK_DOWN},
    {SDLK_PAUSE, VK_PAUSE},
    {SDLK_CAPSLOCK, VK_CAPITAL},
    {SDLK_NUMLOCKCLEAR, kVkNumLock},
    {SDLK_SCROLLLOCK, kVkScroll},
    {SDLK_PRINTSCREEN, kVkSnapshot},
    {SDLK_APPLICATION, kVkApps},
    // Programs ask for the generic modifier keys; the layer keeps both.
    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},
    {SDLK_LGUI, kVkLWin},
    {SDLK_RGUI, kVkRWin},
    {SDLK_KP_MULTIPLY, kVkMultiply},
    {SDLK_KP_PLUS, kVkAdd},
    {SDLK_KP_MINUS, kVkSubtract},
    {SDLK_KP_PERIOD, kVkDecimal},
    {SDLK_KP_DIVIDE, kVkDivide},
    // Punctuation of the US layout, as the layer's OEM keys.
    {SDLK_SEMICOLON, 0xBA},
    {SDLK_EQUALS, 0xBB},
    {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},
    {SDLK_PERIOD, 0xBE},
    {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB},
    {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD},
    {SDLK_QUOTE, 0xDE},
};

struct NamePair {
  const char* name;
  UINT vk;
};

constexpr NamePair kNames[] = {
    {"enter", VK_RETURN},   {"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},
    {"backspace", VK_BACK}, {"tab", VK_TAB},       {"space", VK_SPACE},   {"insert", VK_INSERT},
    {"delete", VK_DELETE},  {"home", VK_HOME},     {"end", VK_END},       {"pageup", VK_PRIOR},
    {"pagedown", VK_NEXT},  {"left", VK_LEFT},     {"right", VK_RIGHT},   {"up", VK_UP},
    {"down", VK_DOWN},      {"shift", VK_SHIFT},   {"ctrl", VK_CONTROL},  {"control", VK_CONTROL},
    {"alt", VK_MENU},
};

}  // namespace

UINT VkOfKeycode(int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
    return kVkNumpad0 + 1 + static_cast<UINT>(key - SDLK_KP_1);
  if (key == SDLK_KP_0) return kVkNumpad0;
  for (const auto& k : kKeys)
    if (k.key == key) return k.vk;
  return 0;
}

UINT VkOfName(const std::string& name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return 0;
      n = n * 10 + (lower[i] - '0');
    }
    return n >= 1 && n <= 24 ? VK_F1 + static_cast<UINT>(n - 1) : 0;
  }
  for (const auto& n : kNames)
    if (lower == n.name) return n.vk;
  return 0;
}

}  // namespace winui::display
