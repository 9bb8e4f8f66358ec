/*
 * Declares a C-style windowing API in which a program registers a class with a WNDPROC, creates
 * windows of that class, then takes messages from a per-thread queue and dispatches them to the
 * procedure. Windows, cursors, regions and device contexts are reached through handles, so the
 * structures here only carry arguments and results across a call or a message. Drawing is
 * deferred: invalidating a window leads to WM_PAINT, which BeginPaint and EndPaint bracket. The
 * macros at the end map the unsuffixed names to the wide-character functions.
 */
#pragma once
// Windows, messages, queues, timers, input and the screen: the window manager
// of our windowing layer. Names and values follow the platform the system was
// written against so its code compiles unchanged.
#include <climits>
#include <cstdint>

#include "windef.h"
#include "wingdi.h"
#include "winrgn.h"

typedef WORD ATOM;
// Signed on purpose: GetKeyState and GetAsyncKeyState report a held key in the top bit, so a
// caller can test for a result below zero.
typedef int16_t SHORT;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

// One queue entry. PostThreadMessageW addresses a thread and not a window, so hwnd is null for
// what it posts; a loop must handle such messages itself, as dispatching finds no procedure for
// them.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

// Differs from WNDCLASSW by the leading cbSize and the trailing hIconSm. The first field shifts
// those after it, so a pointer to one structure can't be cast to the other.
struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// Size and position run cy, cx, y, x, the reverse of CreateWindowExW's parameters. Fill the fields
// by name, since a positional initialiser in call order would swap width with height and x with y.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed, while WS_POPUP is the top bit, so a pop-up's style is negative here. Test styles with
  // a mask and not by comparing magnitudes.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

typedef CREATESTRUCTW* LPCREATESTRUCTW;
typedef CREATESTRUCTW* LPCREATESTRUCT;

// Carries the arguments of SetWindowPos through WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED;
// flags holds SWP_* bits. Check SWP_NOMOVE and SWP_NOSIZE before using the coordinates, because
// with those bits set x and y, or cx and cy, are not a request.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// WM_GETMINMAXINFO: the sizes a window may take. The layer answers with no
// least size and no greatest; a window that needs one says so, and sizing it
// through SetWindowPos keeps within them.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
typedef MINMAXINFO* LPMINMAXINFO;

// For WM_NCCALCSIZE with a TRUE wParam. On entry rgrc[0] is the proposed window rectangle; the
// procedure shrinks it in place to leave the client area.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

// One structure serves for asking, cancelling and querying, told apart by the TME_* bits in
// dwFlags. Set cbSize before the call.
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// Filled by BeginPaint and handed back unchanged to EndPaint. Its hdc is valid only between the
// two calls, and rcPaint bounds the area that needs drawing.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// ---- messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// Each non-client mouse message lies 0x160 below its client counterpart: WM_NCLBUTTONDOWN 0x00A1 +
// 0x160 = WM_LBUTTONDOWN 0x0201, and likewise up to the middle double click. The wheel has no
// non-client form here.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
// The FIRST and LAST names are bounds for range tests and for the min and max filters of
// GetMessageW and PeekMessageW. They share values with real messages, so a switch can't have a
// case for both WM_KEYFIRST and WM_KEYDOWN.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
// Lies beyond WM_SYSCHAR, so a keyboard range test also takes in 0x0107 to 0x0109, which have no
// name here.
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
// Buttons come in threes of down, up and double click, from 0x0201 for left, 0x0204 for right and
// 0x0207 for middle. Code that computes with the offsets relies on that spacing.
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The signed high word of wParam is the rotation. Unlike the other client mouse messages, lParam
// holds screen coordinates, so convert with ScreenToClient before hit testing.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_DEVICECHANGE 0x0219
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
// Private messages of a window class start here and run up to WM_APP; from WM_APP on they belong
// to the application. A class should keep below 0x8000 so the two can't collide.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_MOUSEACTIVATE
#define MA_ACTIVATE 1
// The ANDEAT forms discard the click as well as deciding activation, so the window gets no button
// message for it.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND
#define SC_SIZE 0xF000
// The low four bits of a WM_SYSCOMMAND wParam are not part of the command. Mask with 0xFFF0 before
// comparing: 0xF012 & 0xFFF0 gives SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_NCHITTEST results
#define HTERROR (-2)
// Negative, like HTERROR, so keep a hit-test result in a signed type. It passes the hit on to a
// window below belonging to the same thread.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// The sizing codes run from 10 to 17 without a gap, so a range test finds them all. A corner is
// its horizontal edge plus 1 for left or 2 for right: HTBOTTOM 15 + 2 = HTBOTTOMRIGHT 17.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

// mouse key flags
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// One wheel notch. A wParam rotation of -240 is two notches towards the user; finer devices may
// send fractions, so add up the remainder instead of dividing each message on its own.
#define WHEEL_DELTA 120

// WM_GETDLGCODE
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS, so an answer with one can't be told from the other.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
// Zero, and the high word of a menu command's WM_COMMAND wParam is zero too. Use lParam, the
// control's window or null, to tell a click from a menu choice.
#define BN_CLICKED 0

// ---- window styles ----
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME. A plain non-zero test also accepts a window with just a
// border; compare (style & WS_CAPTION) with WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The meaning depends on the
// window: grouping and tabbing for dialog controls, caption buttons for framed windows.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000
#define WS_EX_NOACTIVATE 0x08000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The lowest int value, which stands for "choose for me" in a position or size. Test for it before
// doing arithmetic with x or cx, or the sum becomes a nonsense coordinate.
#define CW_USEDEFAULT ((int)0x80000000)

// Window fields have negative indexes, which keeps them apart from offsets into the cbWndExtra
// bytes, counted from 0.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_HINSTANCE GWL_HINSTANCE
#define GWLP_HWNDPARENT GWL_HWNDPARENT
#define GWLP_USERDATA GWL_USERDATA
#define GWLP_ID GWL_ID
#define DWLP_MSGRESULT 0
#define GCL_STYLE (-26)
// Class indexes are a separate set: -12 is the cursor here but the control id as GWL_ID. Use GCL
// and GCLP names only with the ClassLong calls and GWL names only with the WindowLong calls.
#define GCLP_HCURSOR (-12)
#define GCLP_HBRBACKGROUND (-10)

// ShowWindow
#define SW_HIDE 0
// SW_* values are an enumeration, not bits, so they can't be combined. SW_NORMAL and SW_MAXIMIZE
// are second names for 1 and 3.
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
// lParam of WM_SHOWWINDOW for an owned window hidden and shown again with
// its minimised and restored owner.
#define SW_PARENTCLOSING 1
#define SW_PARENTOPENING 3

// WM_SETICON / WM_GETICON wParam.
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

// lParam of WM_STYLECHANGING (styleNew may be changed) and WM_STYLECHANGED;
// wParam is GWL_STYLE or GWL_EXSTYLE.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};
typedef STYLESTRUCT* LPSTYLESTRUCT;

// Sets or clears WS_EX_ACCEPTFILES: the window takes dropped files.
WINUI_API void DragAcceptFiles(HWND hwnd, BOOL accept);

// SetWindowPos
#define SWP_NOSIZE 0x0001
// Most of the low flags switch something off, so flags of 0 moves, sizes, restacks and activates
// at once. To restack alone, pass SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE, 0x0013.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define HWND_TOP ((HWND)0)
// The HWND_* names are markers and not windows. HWND_TOP equals null, so passing null as `after`
// raises the window unless SWP_NOZORDER is set.
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)

// GetWindow / GetAncestor
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// RedrawWindow
#define RDW_INVALIDATE 0x0001
// Work is deferred unless RDW_UPDATENOW or RDW_ERASENOW is added: RDW_INVALIDATE | RDW_UPDATENOW,
// 0x0101, repaints before RedrawWindow returns. RDW_ERASE has an effect only together with
// RDW_INVALIDATE.
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// timers
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// TrackMouseEvent
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
// Combined with the request it withdraws: TME_CANCEL | TME_LEAVE, 0x80000002, ends a pending leave
// request.
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

// monitors
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

// layered windows
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002
#define ULW_COLORKEY 0x00000001
#define ULW_ALPHA 0x00000002
#define ULW_OPAQUE 0x00000004

// system metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62

#define SPI_GETWORKAREA 0x0030
#define SPI_GETMOUSEHOVERTIME 0x0066
#define SPI_GETNONCLIENTMETRICS 0x0029
// The lines a wheel notch scrolls (into the UINT pvParam points to; set from
// uiParam); WHEEL_PAGESCROLL for a page a notch.
#define SPI_GETWHEELSCROLLLINES 0x0068
#define SPI_SETWHEELSCROLLLINES 0x0069
// A marker and not a count. Compare before multiplying by the notches, since as an int it becomes
// -1 and would scroll backwards.
#define WHEEL_PAGESCROLL UINT_MAX

// The sizes and fonts of the non-client parts; cbSize must be set to the
// structure's size. Every font is the layer's menu and dialog font.
struct NONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
};
typedef NONCLIENTMETRICSW NONCLIENTMETRICS;

// virtual keys
#define VK_LBUTTON 0x01
// Mouse buttons have key codes too, so GetKeyState can be asked about a button as about a key.
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// Function keys are consecutive, so the code of key n is VK_F1 + n - 1: 0x70 + 9 = 0x79 for
// VK_F10.
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
// Codes for one side of the keyboard, left even and right odd. Key messages carry the side-neutral
// VK_SHIFT, VK_CONTROL or VK_MENU in wParam, so these serve for key state queries.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

// cursors
#define IDC_ARROW MAKEINTRESOURCEW(32512)
// The IDC_* names pack a number into a pointer-sized string argument. They must never be read as
// text; LoadCursorW takes them with a null instance.
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)

// ---- window classes ----
WINUI_API ATOM RegisterClassExW(const WNDCLASSEXW* wc);
WINUI_API ATOM RegisterClassW(const WNDCLASSW* wc);
WINUI_API BOOL UnregisterClassW(LPCWSTR name, HINSTANCE inst);
WINUI_API BOOL GetClassInfoExW(HINSTANCE inst, LPCWSTR name, WNDCLASSEXW* out);
WINUI_API int GetClassNameW(HWND hwnd, LPWSTR buf, int max);
WINUI_API ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
WINUI_API ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);

// ---- windows ----
WINUI_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y,
                               int cx, int cy, HWND parent, HMENU menuOrId, HINSTANCE inst,
                               LPVOID param);
// The window gets WM_DESTROY while its children still exist and WM_NCDESTROY last, so free
// per-window data in the latter. To be called on the thread that created the window.
WINUI_API BOOL DestroyWindow(HWND hwnd);
WINUI_API BOOL IsWindow(HWND hwnd);
// Also depends on the ancestors: a window with WS_VISIBLE set inside a hidden parent is not
// visible. Read the style to learn of its own bit.
WINUI_API BOOL IsWindowVisible(HWND hwnd);
WINUI_API BOOL IsWindowEnabled(HWND hwnd);
WINUI_API BOOL IsIconic(HWND hwnd);
WINUI_API BOOL IsZoomed(HWND hwnd);
WINUI_API BOOL IsChild(HWND parent, HWND hwnd);
// Returns whether the window was visible before, not whether the call succeeded.
WINUI_API BOOL ShowWindow(HWND hwnd, int cmd);
WINUI_API BOOL EnableWindow(HWND hwnd, BOOL enable);
WINUI_API BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
WINUI_API BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
WINUI_API BOOL BringWindowToTop(HWND hwnd);
WINUI_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp);
WINUI_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp);
WINUI_API BOOL GetWindowRect(HWND hwnd, LPRECT r);
// In client coordinates, so left and top are 0 and right and bottom are the size. GetWindowRect
// answers in screen coordinates.
WINUI_API BOOL GetClientRect(HWND hwnd, LPRECT r);
WINUI_API BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
WINUI_API BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
// A null window stands for the screen. A RECT can be passed as two points with a count of 2.
WINUI_API int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
WINUI_API BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle);
WINUI_API HWND GetParent(HWND hwnd);
WINUI_API HWND SetParent(HWND hwnd, HWND parent);
WINUI_API HWND GetAncestor(HWND hwnd, UINT flags);
WINUI_API HWND GetWindow(HWND hwnd, UINT cmd);
WINUI_API HWND GetTopWindow(HWND hwnd);
WINUI_API HWND GetDesktopWindow();
WINUI_API HWND GetDlgItem(HWND dlg, int id);
WINUI_API int GetDlgCtrlID(HWND hwnd);
// The callback returns FALSE to stop early. Descendants at every depth are visited, not just
// direct children.
WINUI_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp);
WINUI_API BOOL EnumWindows(WNDENUMPROC fn, LPARAM lp);
WINUI_API HWND FindWindowW(LPCWSTR cls, LPCWSTR title);
WINUI_API HWND WindowFromPoint(POINT pt);
WINUI_API HWND ChildWindowFromPoint(HWND parent, POINT clientPt);
WINUI_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
WINUI_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value, and 0 may be a genuine one, so 0 alone doesn't prove failure.
// Procedures and pointers must go through this call, since the LONG of SetWindowLongW may be too
// narrow for them.
WINUI_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
WINUI_API LONG GetWindowLongW(HWND hwnd, int index);
WINUI_API LONG SetWindowLongW(HWND hwnd, int index, LONG value);
WINUI_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
WINUI_API int GetWindowTextW(HWND hwnd, LPWSTR buf, int max);
WINUI_API int GetWindowTextLengthW(HWND hwnd);
WINUI_API BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
WINUI_API HANDLE GetPropW(HWND hwnd, LPCWSTR name);
WINUI_API HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
// Takes ownership of the region (deleted with the window or the next call).
WINUI_API int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
// Copies into a region the caller already made and still owns; the window keeps its own.
WINUI_API int GetWindowRgn(HWND hwnd, HRGN out);

// ---- focus, activation, capture ----
WINUI_API HWND SetFocus(HWND hwnd);
WINUI_API HWND GetFocus();
WINUI_API HWND SetActiveWindow(HWND hwnd);
WINUI_API HWND GetActiveWindow();
WINUI_API BOOL SetForegroundWindow(HWND hwnd);
WINUI_API HWND GetForegroundWindow();
WINUI_API HWND SetCapture(HWND hwnd);
WINUI_API BOOL ReleaseCapture();
WINUI_API HWND GetCapture();

// ---- messages ----
WINUI_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Lets a replacement procedure pass messages on to the one it got back from SetWindowLongPtrW.
WINUI_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Returns only once the procedure has run, so lParam may point to the caller's locals. A send to
// another thread waits for that thread, and two threads sending to each other while blocked can
// lock up.
WINUI_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Same thread: like SendMessage. Another thread: queued as a sent message
// without waiting for it.
WINUI_API BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Returns before the message is handled, so what wParam or lParam points to must outlive the
// caller. Check the result when ownership goes along, because a failed post leaves nobody to free
// it.
WINUI_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
WINUI_API BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp);
WINUI_API void PostQuitMessage(int code);
// Returns 0 for WM_QUIT and may return -1 on error, so loop while the result is above 0. A min and
// max of 0 let every message through.
WINUI_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max);
// TRUE just means a message was found, WM_QUIT included; a peek loop has to test for WM_QUIT
// itself.
WINUI_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
// Turns key presses into character messages posted to the queue, so call it before
// DispatchMessageW. The message passed in is left as it was.
WINUI_API BOOL TranslateMessage(const MSG* msg);
WINUI_API LRESULT DispatchMessageW(const MSG* msg);
WINUI_API BOOL WaitMessage();
WINUI_API BOOL InSendMessage();
WINUI_API DWORD GetMessageTime();
WINUI_API DWORD GetMessagePos();
// TRUE means the message has been dealt with. Skip TranslateMessage and DispatchMessageW then, or
// it is handled twice.
WINUI_API BOOL IsDialogMessageW(HWND dlg, LPMSG msg);
// The result becomes the return value of the RunModalLoop that runs for this dialog.
WINUI_API BOOL EndDialog(HWND dlg, INT_PTR result);
WINUI_API HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);

// ---- painting ----
// A window's DC draws on its part of the top-level backing store, clipped to
// what of it can be seen; logical (0, 0) is the client (or window) corner.
// GetDC(nullptr) is a screen DC for measures and compatible objects.
WINUI_API HDC GetDC(HWND hwnd);
WINUI_API HDC GetWindowDC(HWND hwnd);
// Balances both GetDC and GetWindowDC. A DC from BeginPaint goes back through EndPaint instead.
WINUI_API int ReleaseDC(HWND hwnd, HDC dc);
// Takes the update area; sends WM_ERASEBKGND when it asked for erasing. The DC
// is clipped to the update rectangle.
WINUI_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
WINUI_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// The source DC's bitmap holds premultiplied BGRA (ULW_ALPHA with AC_SRC_ALPHA);
// a bitmap without alpha counts as opaque. Null `src` keeps the content.
WINUI_API BOOL UpdateLayeredWindow(HWND hwnd, HDC screen, POINT* dst, SIZE* size, HDC src,
                                   POINT* srcPt, COLORREF key, BLENDFUNCTION* blend, DWORD flags);

// Adds to the update area without drawing; a null rectangle means the whole client area. Several
// calls before the next WM_PAINT merge into one repaint.
WINUI_API BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);
WINUI_API BOOL ValidateRect(HWND hwnd, const RECT* r);
WINUI_API BOOL GetUpdateRect(HWND hwnd, LPRECT r, BOOL erase);
// Sends WM_PAINT straight to the procedure, ahead of queued messages, but only if the update area
// isn't empty.
WINUI_API BOOL UpdateWindow(HWND hwnd);
WINUI_API BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN rgn, UINT flags);

// ---- timers ----
WINUI_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
WINUI_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- input ----
WINUI_API BOOL GetCursorPos(LPPOINT pt);
WINUI_API BOOL SetCursorPos(int x, int y);
WINUI_API BOOL ClipCursor(const RECT* r);
WINUI_API BOOL GetClipCursor(LPRECT r);
WINUI_API HCURSOR SetCursor(HCURSOR cursor);
WINUI_API HCURSOR GetCursor();
WINUI_API HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
// Reads a .cur file (Windows separators accepted); null when missing or malformed.
WINUI_API HCURSOR LoadCursorFromFileW(LPCWSTR path);
WINUI_API BOOL DestroyCursor(HCURSOR cursor);
WINUI_API SHORT GetKeyState(int vk);
// Asks for the state at the time of the call, whereas GetKeyState follows the messages the thread
// has taken. Use GetKeyState in a key handler so modifiers match the key press.
WINUI_API SHORT GetAsyncKeyState(int vk);
// Whether keys or mouse input wait for this thread's windows.
WINUI_API BOOL GetInputState();
WINUI_API BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
WINUI_API UINT GetDoubleClickTime();
WINUI_API BOOL MessageBeep(UINT type);

// ---- system colours ----
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_MAX 30
WINUI_API DWORD GetSysColor(int index);
// Shared brushes; deleting them does nothing.
WINUI_API HBRUSH GetSysColorBrush(int index);

// ---- screen ----
WINUI_API int GetSystemMetrics(int index);
// `action` decides what `data` points to: a RECT for SPI_GETWORKAREA, a UINT for
// SPI_GETWHEELSCROLLLINES. Nothing checks the type at compile time.
WINUI_API BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni);
WINUI_API HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
WINUI_API HMONITOR MonitorFromRect(const RECT* r, DWORD flags);
WINUI_API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// Set info->cbSize before the call. rcWork is the part of rcMonitor left for ordinary windows.
WINUI_API BOOL GetMonitorInfoW(HMONITOR mon, MONITORINFO* info);
WINUI_API BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
WINUI_API BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// The unsuffixed names the system's code uses.
#define RegisterClassEx RegisterClassExW
// Plain macros ignore scope, so a C++ method named GetMessage or SendMessage is renamed as well.
// Its declaration and its callers must all see this header, or they end up with different names.
#define RegisterClass RegisterClassW
#define UnregisterClass UnregisterClassW
#define GetClassInfoEx GetClassInfoExW
#define GetClassName GetClassNameW
#define WNDCLASSEX WNDCLASSEXW
#define WNDCLASS WNDCLASSW
#define CREATESTRUCT CREATESTRUCTW
#define CreateWindowEx CreateWindowExW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define SetProp SetPropW
#define GetProp GetPropW
#define RemoveProp RemovePropW
#define FindWindow FindWindowW
#define DefWindowProc DefWindowProcW
#define CallWindowProc CallWindowProcW
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define SendNotifyMessage SendNotifyMessageW
#define PostThreadMessage PostThreadMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define IsDialogMessage IsDialogMessageW
#define LoadCursor LoadCursorW
#define LoadCursorFromFile LoadCursorFromFileW
#define SystemParametersInfo SystemParametersInfoW
#define GetMonitorInfo GetMonitorInfoW
