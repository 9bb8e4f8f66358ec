#pragma once
// The board window: a modeless child dialog over a rectangle of its parent
// that paints the board surface through a back buffer, hands mouse, key and
// cursor events to the tool object and relays its notices to the parent.
// The floating edit is the multi-line edit a text tag is typed into.
#include "afxwin.h"
#include "board_function.h"
#include "mem_dc.h"
#include "view_transform.h"

namespace drastelle {

constexpr UINT kEditId = 32771;
constexpr int kEditLimit = 92;
// The edit tells the board that typing ended: wParam 1 keep the text, 2 drop it.
constexpr UINT WM_BOARD_TEXT_DONE = WM_APP + 0x2D0;

class CFloatingEdit : public CEdit {
 public:
  ~CFloatingEdit() override = default;
  int m_nLimit = 0;
  int m_nLength = 0;
  // Enter and Esc end typing; TRUE when the key was one of them.
  BOOL EndKey(UINT key);

 protected:
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CGlassWBUI : public CDialog {
 public:
  ~CGlassWBUI() override;
  // Creates the window over `rect` of `parent` and attaches the tool object
  // to it. 1 on success, 0 without a parent or when the window is not made.
  int CreateBoard(CWnd* parent, CFunction* fn, RECT rect);
  BOOL PreTranslateMessage(MSG* msg) override;

  CFunction* m_pFunction = nullptr;
  CBrush m_brush;
  RECT m_rcMouseArea{0, 0, 4000, 3000};
  CViewTransform m_transform;
  CMemDC m_dcRotate;
  CMemDC m_dcClient;

 protected:
  void OnLButtonDown(UINT flags, CPoint pt);
  void OnMouseMove(UINT flags, CPoint pt);
  void OnLButtonUp(UINT flags, CPoint pt);
  void OnCaptureChanged(CWnd* wnd);
  LRESULT OnCancelMode(WPARAM, LPARAM);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT msg);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  void OnEditChange();
  LRESULT OnRelay(WPARAM wp, LPARAM lp);
  LRESULT OnTextDone(WPARAM wp, LPARAM lp);
  void OnCommandRange(UINT id);
  DECLARE_MESSAGE_MAP()
};

}  // namespace drastelle
