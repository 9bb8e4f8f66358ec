#pragma once
// A pane and a dialog that paint themselves in one flat colour (the base of
// the video-and-document column, and of the shell's own plain panes), and a
// record of calls that only test binaries keep and read.
#include <string>
#include <vector>

#include "afxwin.h"

namespace standin {
// Calls are kept only once a test binary asks for them: the shipped program
// keeps none (they would grow without end and hold what the user typed).
void KeepCalls(bool keep);
void Record(const std::string& call);
std::vector<std::string> Calls();
void ClearCalls();
// How many recorded calls start with `prefix`.
size_t CountCalls(const std::string& prefix);
}  // namespace standin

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

// A dialog of one flat colour, from a template of the given id (registered
// here with that size when no one else registered it).
class CFlatColorDialog : public CDialog {
 public:
  CFlatColorDialog(UINT templateId, int cx, int cy, COLORREF colour, CWnd* parent = nullptr);

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

  COLORREF colour_;
};
