#pragma once
// What the panes and dialogs of the live-video, chat-panel and documents
// subsystems offer the shell while those subsystems are not built yet: a
// window that paints itself in one flat colour, and a record of the calls
// the shell made into them, which tests read.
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
