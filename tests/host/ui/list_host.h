#pragma once
// The window a skinned list sits on in the tests: it keeps the code of each
// notification the list sends and reads nothing beyond the NMHDR.
#include <vector>

#include "afxwin.h"
#include "commctrl.h"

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

}  // namespace uitest
