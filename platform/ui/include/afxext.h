#pragma once
// Extensions of the framework: the bitmap button (the rectangle tracker
// lives with the windows).
#include "afxwin.h"

// An owner-drawn button (BS_OWNERDRAW) that shows one of up to four
// bitmaps: up, down (pressed), focused and disabled; a missing one falls
// back to the up bitmap.
class WINUI_API CBitmapButton : public CButton {
  DECLARE_DYNAMIC(CBitmapButton)

 public:
  // From the bitmap resources; 0 leaves that state to the up bitmap. FALSE
  // when the up bitmap cannot be loaded.
  BOOL LoadBitmaps(UINT up, UINT down = 0, UINT focus = 0, UINT disabled = 0);
  // The button takes the size of its up bitmap.
  void SizeToContent();
  void DrawItem(LPDRAWITEMSTRUCT di) override;

  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;
};
