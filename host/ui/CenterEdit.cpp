#include "CenterEdit.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CCenterEdit, CEdit)
ON_WM_NCCALCSIZE()
END_MESSAGE_MAP()

void CCenterEdit::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) {
  Default();
  if (!params) return;
  CClientDC dc(this);
  TEXTMETRICW tm{};
  dc.GetTextMetrics(&tm);
  RECT& rc = params->rgrc[0];
  const int lineHeight = tm.tmHeight + tm.tmExternalLeading;
  // An edit lower than a line (plus the margins) keeps its whole height: a
  // negative inset would make the client larger than the window.
  const int offset = std::max(0, (int(rc.bottom - rc.top) - lineHeight) / 2 - 2);
  rc.top += offset;
  rc.bottom -= offset;
}
