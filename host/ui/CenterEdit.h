#pragma once
// A single-line edit whose text sits in the vertical middle of the control:
// the client area is shrunk to about one line, centred.
#include "afxwin.h"

class CCenterEdit : public CEdit {
 protected:
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
  DECLARE_MESSAGE_MAP()
};
