#pragma once
// The standard controls, menus, message boxes and the clipboard of the window
// layer: their messages, styles and notifications.
#include <string>
#include <vector>

#include "windef.h"
#include "winuser.h"

// ---- notifications ----
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
typedef NMHDR* LPNMHDR;

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
// What WM_MEASUREITEM asks of the owner of an owner-drawn item.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// ---- static ----
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_LEFTNOWORDWRAP 0x0000000CL  // one line, left-aligned, cut at the right
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_CENTERVERT SS_CENTERIMAGE
#define SS_ENDELLIPSIS 0x00004000L  // a text cut at the right ends in "..."
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// ---- button ----
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_GROUPBOX 0x00000007L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_DOUBLECLICKED 5

// ---- edit ----
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5
#define EM_SETCUEBANNER 0x1501
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// ---- list box ----
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_GETITEMHEIGHT 0x01A1
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// ---- combo box ----
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
// Items are texts; the only kind of item the box keeps.
#define CBS_HASSTRINGS 0x0200L
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8

// ---- scroll bar ----
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
// A window's own bars (SB_HORZ, SB_VERT: the WS_HSCROLL and WS_VSCROLL
// strips of its non-client area) or a SCROLLBAR control (SB_CTL). Setting a
// range or page shows the bar when the range goes beyond a page and hides it
// when it fits, unless SIF_DISABLENOSCROLL keeps it. Arrows send SB_LINE*,
// the track SB_PAGE* (both repeating while held), the thumb SB_THUMBTRACK
// while dragged and SB_THUMBPOSITION when let go, then SB_ENDSCROLL; the
// owner sets the new position itself.
WINUI_API int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);
WINUI_API BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
WINUI_API int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);  // the old position
WINUI_API int GetScrollPos(HWND hwnd, int bar);
WINUI_API BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
WINUI_API BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
WINUI_API BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// Moves the window's children by (dx, dy) and has it drawn again; the
// rectangles are not used.
WINUI_API BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// The property InitializeFlatSB leaves on a window.
#define kFlatScrollBarsProp L"winui.FlatScrollBars"

// ---- menus ----
#define MF_STRING 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_OWNERDRAW 0x00000100L
#define MF_SEPARATOR 0x00000800L
#define MF_BYPOSITION 0x00000400L
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFS_ENABLED 0x00000000L
#define MFS_UNCHECKED 0x00000000L
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_FTYPE 0x00000100
struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;   // MFT_*
  UINT fState;  // MFS_*
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;  // the text (MIIM_STRING, or MIIM_TYPE with MFT_STRING)
  UINT cch;           // reading: the buffer's size in, the text's length out
  HBITMAP hbmpItem;
};
typedef MENUITEMINFOW MENUITEMINFO;
typedef MENUITEMINFOW* LPMENUITEMINFOW;
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
WINUI_API HMENU CreatePopupMenu();
WINUI_API HMENU CreateMenu();
WINUI_API BOOL DestroyMenu(HMENU menu);
WINUI_API BOOL IsMenu(HMENU menu);
WINUI_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
WINUI_API BOOL InsertMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text);
WINUI_API BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags);
WINUI_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
WINUI_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
WINUI_API int GetMenuItemCount(HMENU menu);
WINUI_API UINT GetMenuItemID(HMENU menu, int pos);
WINUI_API HMENU GetSubMenu(HMENU menu, int pos);
WINUI_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Replaces an item (by command or position) with a new one, as InsertMenu
// would make it. For MF_OWNERDRAW items the text argument is the item data.
WINUI_API BOOL ModifyMenuW(HMENU menu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text);
WINUI_API BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
WINUI_API BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
WINUI_API int GetMenuStringW(HMENU menu, UINT item, LPWSTR out, int max, UINT flags);
// A menu from the registered menu templates (winui/resources.h); null when
// none has that id. The caller destroys it.
WINUI_API HMENU LoadMenuW(HINSTANCE inst, LPCWSTR name);
// Shows the menu at a screen point and runs a nested loop until an item is
// chosen (click, or arrows and Enter) or the menu is dismissed (Escape, a
// click elsewhere). Owner-drawn items are measured (WM_MEASUREITEM) when
// their menu opens and drawn (WM_DRAWITEM) by the owner, both ODT_MENU with
// the item's id and data; hwndItem of the drawing is the item's menu.
// With TPM_RETURNCMD the item id is returned (0 for none); otherwise the
// owner gets WM_COMMAND and the result is TRUE when an item was chosen.
WINUI_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                              const RECT* ignored);
#define AppendMenu AppendMenuW
#define InsertMenu InsertMenuW
#define ModifyMenu ModifyMenuW
#define GetMenuItemInfo GetMenuItemInfoW
#define SetMenuItemInfo SetMenuItemInfoW
#define GetMenuString GetMenuStringW
#define LoadMenu LoadMenuW

// ---- message boxes ----
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TOPMOST 0x00040000L
// A real modal window with the text, an icon mark and the buttons of `type`,
// on the calling thread (workers included). Enter chooses the default
// button; Escape cancels where there is a Cancel (or the only OK).
WINUI_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#define MessageBox MessageBoxW
// Class name of message box windows, for tests that look for them.
#define WINUI_MESSAGEBOX_CLASS L"#32770"

// ---- movable memory blocks ----
// What the clipboard hands over. A handle is checked on every call: a freed
// or foreign one is refused, never followed.
typedef HANDLE HGLOBAL;
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// Blocks are always zeroed. nullptr when `bytes` is over the layer's bound.
WINUI_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// nullptr for a handle that is not a live block.
WINUI_API void* GlobalLock(HGLOBAL h);
// TRUE while the block stays locked by another GlobalLock.
WINUI_API BOOL GlobalUnlock(HGLOBAL h);
WINUI_API size_t GlobalSize(HGLOBAL h);
// nullptr on success; the handle back when it is not a block this program
// may free (unknown, or handed to the clipboard).
WINUI_API HGLOBAL GlobalFree(HGLOBAL h);

// ---- clipboard (in process) ----
#define CF_TEXT 1
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15
// One opener at a time; EmptyClipboard makes the opener the owner.
WINUI_API BOOL OpenClipboard(HWND owner);
WINUI_API BOOL CloseClipboard();
// Needs the clipboard open.
WINUI_API BOOL EmptyClipboard();
WINUI_API BOOL IsClipboardFormatAvailable(UINT format);
WINUI_API HWND GetClipboardOwner();
// Needs the clipboard open. The clipboard takes the block: the caller must
// neither free nor use it afterwards. Returns the block, nullptr on failure.
WINUI_API HANDLE SetClipboardData(UINT format, HANDLE data);
// Needs the clipboard open. The block stays the clipboard's and lives until
// the clipboard changes. Text in one of the two text formats is offered in
// the other as well.
WINUI_API HANDLE GetClipboardData(UINT format);
// A format of the program's own, the same number for the same name (case
// ignored), from 0xC000 up; 0 for an empty name or when none are left.
WINUI_API UINT RegisterClipboardFormatW(LPCWSTR name);
#define RegisterClipboardFormat RegisterClipboardFormatW
// Changes with every change of the clipboard's contents.
WINUI_API DWORD GetClipboardSequenceNumber();
// The data is copied; CF_TEXT is UTF-8 text, CF_UNICODETEXT UTF-16 text, both
// NUL-terminated. The returned pointer stays valid until the clipboard
// changes or is closed.
WINUI_API BOOL SetClipboardBytes(UINT format, const void* data, size_t size);
WINUI_API const void* GetClipboardBytes(UINT format, size_t* size);
// A copy of the format's bytes taken under the clipboard's lock (safe from
// any thread); false when the clipboard lacks the format.
WINUI_API bool CopyClipboardBytes(UINT format, std::vector<uint8_t>* out);
// Dropped or copied files (CF_HDROP): a block that starts with DROPFILES,
// whose pFiles is the offset of the names, each NUL-terminated, the list
// ended by one more NUL; fWide: UTF-16 names, else UTF-8.
struct DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20, "the block's layout is fixed");
typedef struct HDROP__* HDROP;
// index 0xFFFFFFFF: the number of names; a null buffer: the length of name
// `index` in characters; else the name copied (cut to cch - 1) and its length.
WINUI_API UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buf, UINT cch);
#define DragQueryFile DragQueryFileW
// Frees the block of a drop.
WINUI_API void DragFinish(HDROP drop);

namespace winui {
// Text on the clipboard, either format (wide first).
WINUI_API bool GetClipboardText(std::wstring* out);
WINUI_API void SetClipboardText(const std::wstring& text);
}  // namespace winui
