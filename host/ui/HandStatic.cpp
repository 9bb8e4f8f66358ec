/*
 * Answers WM_SETCURSOR itself, so the default handling cannot restore the arrow.
 */
#include "HandStatic.h"

BEGIN_MESSAGE_MAP(CHandStatic, CStatic)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CHandStatic::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}
