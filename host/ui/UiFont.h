#pragma once
// The program's one typeface: every text of its windows is "微软雅黑" at a
// normal weight, only the cell height varies.
#include "afxwin.h"

inline BOOL CreateUiFont(CFont& font, int height) {
  return font.CreateFont(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS,
                         L"微软雅黑");
}
