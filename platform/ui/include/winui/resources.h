#pragma once
// The program's resources kept as C++ tables: dialog templates and string
// tables, registered by each deliverable at start-up and looked up by id.
// Bitmaps and icons are files under the program folder's "res" (wingdi.h).
#include <string>
#include <vector>

#include "windef.h"

namespace winui {

// Positions and sizes are in dialog units: a fixed 6 x 13 pixel base (the
// classic 8-point dialog font at 96 DPI), so a unit across is 6/4 pixel and
// a unit down 13/8 pixel, whatever font the dialog names.
constexpr int kDialogBaseX = 6;
constexpr int kDialogBaseY = 13;

struct DialogItem {
  const wchar_t* cls;  // "BUTTON", "EDIT", "STATIC", ... or a registered class
  const wchar_t* text;
  DWORD style;  // WS_CHILD | WS_VISIBLE are added (WS_VISIBLE unless hidden)
  int x, y, cx, cy;
  int id;
  DWORD exStyle = 0;
  bool hidden = false;  // created without WS_VISIBLE, for its dialog to show
};

struct DialogTemplate {
  UINT id = 0;
  const wchar_t* caption = L"";
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<DialogItem> items;
};

// A later registration of the same id replaces the earlier one.
WINUI_API void RegisterDialogTemplate(const DialogTemplate& t);
// Null when no template has that id. Valid until it is registered again.
WINUI_API const DialogTemplate* FindDialogTemplate(UINT id);

// A menu resource: a bar (or a pop-up) whose items may open pop-ups of
// their own. `flags` are MF_* (MF_POPUP is implied by children).
struct MenuTemplateItem {
  UINT flags = 0;
  UINT id = 0;
  const wchar_t* text = L"";
  std::vector<MenuTemplateItem> items{};
};
struct MenuTemplate {
  UINT id = 0;
  std::vector<MenuTemplateItem> items;
};
// A later registration of the same id replaces the earlier one.
WINUI_API void RegisterMenuTemplate(const MenuTemplate& t);
WINUI_API const MenuTemplate* FindMenuTemplate(UINT id);

WINUI_API void RegisterString(UINT id, const wchar_t* text);
WINUI_API bool LookupString(UINT id, std::wstring* out);

namespace gdi {
// The folder that holds "bitmap/<id>.png", "icon/<id>.png"; empty: the
// program folder's "res".
WINUI_API void SetResourceFolder(const std::string& folder);
}  // namespace gdi

}  // namespace winui
