#pragma once
// Public interface of the whiteboard and screen-annotation library: one class
// of static functions and the library's logger. The program uses the
// annotation path (init, a type-2 board, tools and colours, close, unInit).
#include "windef.h"

#if defined(DRASTELLE_BUILD)
#define DRASTELLE_API __attribute__((visibility("default")))
#else
#define DRASTELLE_API
#endif

// Kind of board CreateWhiteboard makes.
enum WhiteboardType {
  WBTYPE_BOARD = 0,           // board window over the parent's client rectangle
  WBTYPE_BOARD_FULLSIZE = 1,  // board window at 0,0, 1920 x 1200, in the parent
  WBTYPE_ANNOTATION = 2,      // the annotation overlay over the primary screen; no parent
};

// Tools of SetUseToolsType; all of them act on the annotation overlay.
enum WBToolsType {
  WBTOOL_CURSOR = 0,     // the mouse passes through to the windows below
  WBTOOL_PEN = 1,        // free-hand strokes
  WBTOOL_RECTANGLE = 2,  // rectangle outlines
  WBTOOL_DELETE = 3,     // a click removes the oldest stroke under it
  WBTOOL_CLEAR = 4,      // every stroke removed
  WBTOOL_COLOR = 5,      // colour of the strokes to come, from a COLORREF
};

// Results: 0 success (or the new board id for CreateWhiteboard), -1 when the
// library has no instance (before init, after unInit); see each function.
class DRASTELLE_API CDrastelle {
 public:
  // Creates the library's shared instance; 0, always.
  static int init();
  // Destroys the boards, the overlay and the instance.
  static int unInit();
  // The new board id (1, 2, ... for as long as the library is loaded), 0 when
  // nothing was created.
  static int CreateWhiteboard(WhiteboardType wbType, HWND parentWnd);
  // Closes the overlay when `wbID` is the last id issued; 0.
  static int CloseWhiteboard(int wbID);
  // -2 without an overlay or for a tool outside the enumeration.
  static int SetUseToolsType(WBToolsType nToolsType, unsigned long colorRGB);

  CDrastelle& operator=(const CDrastelle&);
};

// The library's logger: printf-style; every call writes one line with a time
// stamp, the process and thread ids and the text to the debugger output.
DRASTELLE_API void DrastelleDebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
