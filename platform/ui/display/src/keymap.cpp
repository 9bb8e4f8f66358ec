// Keys of the desktop and of the endpoint's clients, as the layer's virtual keys.
#include "keymap.h"

#include <SDL2/SDL_keycode.h>
#include <X11/keysym.h>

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

// A key as SDL and as X name it.
struct KeyPair {
  SDL_Keycode key;
  unsigned long keysym;
  UINT vk;
};

// One row serves both lookups: VkOfKeycode matches the first column and VkOfKeysym the second, and
// each returns the third from the first row that fits. Several rows may share a virtual key, as
// both Enter keys do, but a repeated keycode or keysym would leave its later row unreached.
constexpr KeyPair kKeys[] = {
    {SDLK_RETURN, XK_Return, VK_RETURN},
    {SDLK_KP_ENTER, XK_KP_Enter, VK_RETURN},
    {SDLK_ESCAPE, XK_Escape, VK_ESCAPE},
    {SDLK_BACKSPACE, XK_BackSpace, VK_BACK},
    {SDLK_TAB, XK_Tab, VK_TAB},
    {SDLK_SPACE, XK_space, VK_SPACE},
    {SDLK_INSERT, XK_Insert, VK_INSERT},
    {SDLK_DELETE, XK_Delete, VK_DELETE},
    {SDLK_HOME, XK_Home, VK_HOME},
    {SDLK_END, XK_End, VK_END},
    {SDLK_PAGEUP, XK_Page_Up, VK_PRIOR},
    {SDLK_PAGEDOWN, XK_Page_Down, VK_NEXT},
    {SDLK_LEFT, XK_Left, VK_LEFT},
    {SDLK_RIGHT, XK_Right, VK_RIGHT},
    {SDLK_UP, XK_Up, VK_UP},
    {SDLK_DOWN, XK_Down, VK_DOWN},
    {SDLK_PAUSE, XK_Pause, VK_PAUSE},
    {SDLK_CAPSLOCK, XK_Caps_Lock, VK_CAPITAL},
    {SDLK_NUMLOCKCLEAR, XK_Num_Lock, kVkNumLock},
    {SDLK_SCROLLLOCK, XK_Scroll_Lock, kVkScroll},
    {SDLK_PRINTSCREEN, XK_Print, kVkSnapshot},
    {SDLK_APPLICATION, XK_Menu, kVkApps},
    // Programs ask for the generic modifier keys; the layer keeps both.
    {SDLK_LSHIFT, XK_Shift_L, VK_SHIFT},
    {SDLK_RSHIFT, XK_Shift_R, VK_SHIFT},
    {SDLK_LCTRL, XK_Control_L, VK_CONTROL},
    {SDLK_RCTRL, XK_Control_R, VK_CONTROL},
    {SDLK_LALT, XK_Alt_L, VK_MENU},
    {SDLK_RALT, XK_Alt_R, VK_MENU},
    {SDLK_LGUI, XK_Super_L, kVkLWin},
    {SDLK_RGUI, XK_Super_R, kVkRWin},
    {SDLK_KP_MULTIPLY, XK_KP_Multiply, kVkMultiply},
    {SDLK_KP_PLUS, XK_KP_Add, kVkAdd},
    {SDLK_KP_MINUS, XK_KP_Subtract, kVkSubtract},
    {SDLK_KP_PERIOD, XK_KP_Decimal, kVkDecimal},
    {SDLK_KP_DIVIDE, XK_KP_Divide, kVkDivide},
    // Punctuation of the US layout, as the layer's OEM keys.
    {SDLK_SEMICOLON, XK_semicolon, 0xBA},
    {SDLK_EQUALS, XK_equal, 0xBB},
    {SDLK_COMMA, XK_comma, 0xBC},
    {SDLK_MINUS, XK_minus, 0xBD},
    {SDLK_PERIOD, XK_period, 0xBE},
    {SDLK_SLASH, XK_slash, 0xBF},
    {SDLK_BACKQUOTE, XK_grave, 0xC0},
    {SDLK_LEFTBRACKET, XK_bracketleft, 0xDB},
    {SDLK_BACKSLASH, XK_backslash, 0xDC},
    {SDLK_RIGHTBRACKET, XK_bracketright, 0xDD},
    {SDLK_QUOTE, XK_apostrophe, 0xDE},
};

struct NamePair {
  const char* name;
  UINT vk;
};

// Spelled in lower case because VkOfName lowers the client's name before comparing; an entry with
// a capital would not match.
constexpr NamePair kNames[] = {
    {"enter", VK_RETURN},   {"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},
    {"backspace", VK_BACK}, {"tab", VK_TAB},       {"space", VK_SPACE},   {"insert", VK_INSERT},
    {"delete", VK_DELETE},  {"home", VK_HOME},     {"end", VK_END},       {"pageup", VK_PRIOR},
    {"pagedown", VK_NEXT},  {"left", VK_LEFT},     {"right", VK_RIGHT},   {"up", VK_UP},
    {"down", VK_DOWN},      {"shift", VK_SHIFT},   {"ctrl", VK_CONTROL},  {"control", VK_CONTROL},
    {"alt", VK_MENU},
};

}  // namespace

// Runs of consecutive keycodes are computed from their offset, and the rest are looked up in
// kKeys. For example SDLK_c is 2 past SDLK_a, which gives 'A' + 2 = 'C'.
UINT VkOfKeycode(int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
  // SDL numbers F1 to F12 in one run and starts another at F13, so the offset holds only up to
  // F12.
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
  // SDL places keypad 0 after keypad 9, so the run is counted from 1 and zero is tested apart:
  // SDLK_KP_3 gives 0x60 + 1 + 2 = 0x63.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
    return kVkNumpad0 + 1 + static_cast<UINT>(key - SDLK_KP_1);
  if (key == SDLK_KP_0) return kVkNumpad0;
  for (const auto& k : kKeys)
    if (k.key == key) return k.vk;
  return 0;
}

// Capital letters and digits have the same numbers as keysyms and as virtual keys, so they pass
// through unchanged, while small letters are moved to their capitals. Both cases of a letter
// therefore name one key.
UINT VkOfKeysym(unsigned long sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>(sym);
  // Unlike SDL's keycodes, the keysyms run on without a gap from F1 to F24, and keypad 0 comes
  // before keypad 1, so one offset covers each range.
  if (sym >= XK_F1 && sym <= XK_F24) return VK_F1 + static_cast<UINT>(sym - XK_F1);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return kVkNumpad0 + static_cast<UINT>(sym - XK_KP_0);
  // The keypad without Num Lock moves as the arrow and page keys do.
  struct Pad {
    unsigned long sym;
    UINT vk;
  };
  // XK_ISO_Left_Tab is what X usually reports for Tab with Shift held. It becomes plain VK_TAB,
  // since Shift arrives as a key of its own.
  static constexpr Pad kPad[] = {{XK_KP_Home, VK_HOME},    {XK_KP_End, VK_END},
                                 {XK_KP_Prior, VK_PRIOR},  {XK_KP_Next, VK_NEXT},
                                 {XK_KP_Left, VK_LEFT},    {XK_KP_Right, VK_RIGHT},
                                 {XK_KP_Up, VK_UP},        {XK_KP_Down, VK_DOWN},
                                 {XK_KP_Insert, VK_INSERT}, {XK_KP_Delete, VK_DELETE},
                                 {XK_ISO_Left_Tab, VK_TAB}};
  for (const auto& p : kPad)
    if (p.sym == sym) return p.vk;
  // Punctuation is found by its unshifted symbol only: XK_semicolon gives 0xBA, but XK_colon has
  // no row and gives 0. Callers pass the key's first symbol for this reason.
  for (const auto& k : kKeys)
    if (k.keysym == sym) return k.vk;
  return 0;
}

UINT VkOfName(const std::string& name) {
  // The casts to unsigned char matter wherever char is signed: a byte of a UTF-8 name would
  // otherwise be negative, which the cctype functions do not accept.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A lone "f" has already returned as the letter key, so at least one character follows here. The
  // length limit keeps n at 99 or below.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < lower.size(); ++i) {
      // Giving up at once is right only while kNames holds no name of two or three letters that
      // starts with f; such a name would have to be looked up before this block.
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return 0;
      n = n * 10 + (lower[i] - '0');
    }
    // "F12" makes n = 1 * 10 + 2 = 12 and gives VK_F1 + 11; "F0" and "F25" give 0.
    return n >= 1 && n <= 24 ? VK_F1 + static_cast<UINT>(n - 1) : 0;
  }
  for (const auto& n : kNames)
    if (lower == n.name) return n.vk;
  return 0;
}

}  // namespace winui::display
