#pragma once
// The XML popup menu: built from a "menuRoot" element (skin, margin,
// textOffset, itemHeight, iconBarWidth, minWidth, maxWidth, trCtx) whose
// "menuItem" children carry their text, id, enable, check, font and
// colorTextDisable; tracked modally at a screen point.
#include <memory>
#include <vector>

#include "DuiObject.h"
#include "DuiRender.h"
#include "DuiSkin.h"
#include "winui/controls.h"

namespace dui {

class SMenuEx {
 public:
  struct Item {
    SStringW text;
    UINT id = 0;
    bool enabled = true;
    bool checked = false;
    FontDesc font;
    uint32_t colorText = 0xFF000000;
    uint32_t colorTextDisable = 0xFFA0A0A0;
  };

  SMenuEx() = default;
  ~SMenuEx();
  SMenuEx(const SMenuEx&) = delete;
  SMenuEx& operator=(const SMenuEx&) = delete;

  // Reads the root and its items; false for an empty node.
  BOOL LoadMenu(pugi::xml_node root);
  // Shows the menu at (x, y) (screen) for `owner` and runs until an item
  // is chosen, Escape is pressed or the mouse is pressed outside. With
  // TPM_RETURNCMD the chosen id (0 for none) is returned; without it the id
  // is posted to the owner as WM_COMMAND and the result says whether one
  // was chosen.
  UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);

  const std::vector<Item>& Items() const { return items_; }
  HWND GetHwnd() const { return hwnd_; }
  // The item rectangle in the menu window's client coordinates.
  RECT ItemRect(int index) const;
  SIZE MenuSize() const;

 private:
  static LRESULT MenuProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Paint(HDC dc);
  int ItemFromPoint(POINT pt) const;
  void SetHover(int index);

  std::vector<Item> items_;
  ISkinObj* skin_ = nullptr;
  RECT margin_{0, 0, 0, 0};
  int textOffset_ = 0;
  int itemHeight_ = 24;
  int iconBarWidth_ = 0;
  int minWidth_ = 0;
  int maxWidth_ = 10000;
  SStringW trCtx_;
  HWND hwnd_ = nullptr;
  int hover_ = -1;
  int scale_ = 100;
};

}  // namespace dui
