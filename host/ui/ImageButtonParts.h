#pragma once
// What the two image buttons share: a strip of frames loaded from the
// resources, one frame copied onto the item, and a tooltip made on demand.
#include "afxcmn.h"

namespace imagebutton {

// Loads strip `id` into `strip` (emptied first) and sizes the button to
// one half of it without moving it. A missing bitmap leaves the strip empty
// and the button's size alone.
void LoadStrip(CWnd* button, UINT id, CBitmap& strip, CSize& frame);
// Copies frame `index` of the strip to the item's top-left corner.
void DrawFrame(LPDRAWITEMSTRUCT item, CBitmap& strip, const CSize& frame, int index);
// Makes the tooltip on first use and sets its one tool's text; an empty
// text does nothing.
void SetTip(CWnd* button, CToolTipCtrl*& tip, CString& stored, const CString& text, BOOL activate);
// A double click counts as a second press; the tooltip sees the mouse.
void PreTranslate(CToolTipCtrl* tip, MSG* msg);
BOOL HandCursor();

}  // namespace imagebutton
