#pragma once
// A static control that shows the hand cursor: a clickable label.
#include "afxwin.h"

class CHandStatic : public CStatic {
 protected:
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()
};
