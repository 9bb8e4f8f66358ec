#pragma once
// The input method context as the program uses it: where the composition
// and candidate windows of the desktop's input method should open. The
// points are kept per window (client coordinates) for the display backend's
// text-input rectangle; the display backend sends no WM_IME_* of its own.
#include "windef.h"
#include "winuser.h"

#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_IME_ENDCOMPOSITION 0x010E
#define WM_IME_COMPOSITION 0x010F

typedef struct HIMC__* HIMC;

#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020
#define CFS_CANDIDATEPOS 0x0040
#define CFS_EXCLUDE 0x0080

struct COMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
};
struct CANDIDATEFORM {
  DWORD dwIndex;
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
};

// A context for the window (null for no window); release it when done.
WINUI_API HIMC ImmGetContext(HWND hwnd);
WINUI_API BOOL ImmReleaseContext(HWND hwnd, HIMC imc);
WINUI_API BOOL ImmSetCompositionWindow(HIMC imc, const COMPOSITIONFORM* form);
WINUI_API BOOL ImmSetCandidateWindow(HIMC imc, const CANDIDATEFORM* form);
// The last points set for the window; FALSE when none was set.
WINUI_API BOOL ImmGetRecordedWindows(HWND hwnd, POINT* composition, POINT* candidate);
