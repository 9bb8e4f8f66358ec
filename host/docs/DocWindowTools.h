#pragma once
// What the page view and the document lists all reach for: the room whose
// picture folder holds the pages, the main view that takes the keys, and the
// hover of a list's items.
#include "SkinScrollBar.h"
#include "afxwin.h"

namespace docwnd {
// The room id of the login; null before one.
const char* RoomId();
// Gives the keyboard focus to the main view (it turns arrow keys into page
// turns), when the main frame exists.
void FocusMainView();
// The same for a page or thumbnails shown without the user's click (a
// room's push, a finished conversion): the keys stay in a field the teacher
// types into (the chat input).
void OfferFocusToMainView();

// Makes `bar` a list's thin bar along `rect` (hidden, no arrows): one
// background picture for every state and one thumb picture, both under
// the skin's ScrollBar folder.
void CreateArrowlessBar(CSkinScrollBar& bar, CWnd* list, int id, const CRect& rect, UINT timer,
                        bool horizontal, const wchar_t* background, const wchar_t* thumb);

// The mouse moved over a list window: asks once for the leave notice and,
// inside the list's rectangle, repaints when the item under the mouse
// (`hitTest`, -1 for none) changed and shows the hand over an item.
template <class HitTest>
void TrackItemHover(CWnd* wnd, bool& tracking, const CRect& list, CPoint point, int& hover,
                    HitTest hitTest) {
  if (!tracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, wnd->m_hWnd, 0};
    tracking = ::TrackMouseEvent(&tme) != FALSE;
  }
  if (!list.PtInRect(point)) return;
  const int hit = hitTest(point);
  if (hit != hover) {
    hover = hit;
    wnd->Invalidate(FALSE);
  }
  ::SetCursor(::LoadCursorW(nullptr, hit >= 0 ? IDC_HAND : IDC_ARROW));
}
}  // namespace docwnd
