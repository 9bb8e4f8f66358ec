#pragma once
// A pane that paints itself in one flat colour: the base of the
// video-and-document column, and of the shell's own plain panes.
#include "afxwin.h"

// A child pane of one flat colour. OnPaneCreated runs from WM_CREATE, where
// a pane registers itself in the window registry.
class CFlatColorPane : public CWnd {
 public:
  explicit CFlatColorPane(COLORREF colour) : colour_(colour) {}
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

 protected:
  virtual void OnPaneCreated() {}
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

  COLORREF colour_;
};
