#pragma once
// The window a skinned list sits on in the tests: it keeps the code of each
// notification the list sends and reads nothing beyond the NMHDR. And the
// steps the list tests share: the list on its parent and a single click.
#include <vector>

#include "SkinListCtrl.h"
#include "afxwin.h"
#include "commctrl.h"
#include "winui/test.h"

namespace uitest {

class CListParent : public CWnd {
 public:
  BOOL Make(CRect r) {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"parent",
                    WS_POPUP | WS_VISIBLE, r, nullptr, 0);
  }
  std::vector<UINT> codes;
  UINT_PTR fromId = 0;

 protected:
  BOOL OnNotify(WPARAM, LPARAM lp, LRESULT* result) override {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lp);
    codes.push_back(nm->code);
    fromId = nm->idFrom;
    *result = 0;
    return TRUE;
  }
};

// A fresh window system with the tests' fixed font, `parent` at `parentRect`
// and `list` on it at `listRect`; false when a window was not made.
inline bool MakeListOnParent(CListParent& parent, CSkinListCtrl& list, CRect parentRect,
                             CRect listRect, UINT id) {
  test::InitOptions o;
  o.fixedFont = {9, 16, 16};
  test::Init(o);
  return parent.Make(parentRect) && list.Create(WS_CHILD | WS_VISIBLE, listRect, &parent, id);
}

// Both windows gone and the window system fresh again.
inline void EndListOnParent(CListParent& parent, CSkinListCtrl& list) {
  list.DestroyWindow();
  parent.DestroyWindow();
  test::Init();
}

// A single click: far enough in time from the one before not to pair up
// with it into a double click.
inline void ClickList(CSkinListCtrl& list, POINT p,
                      winui::MouseButton b = winui::MouseButton::Left) {
  test::Advance(1000);
  test::Click(list.m_hWnd, p, b);
  test::RunUntilIdle();
}

}  // namespace uitest
