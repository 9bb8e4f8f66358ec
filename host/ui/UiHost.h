#pragma once
// What the toolkit needs of the program it runs in: a place for its log lines
// and the program's main window. The program hands both over as it starts;
// until then the toolkit logs nothing and acts as while no main window exists.
#include "afxwin.h"

enum class UiLogLevel { Debug, Info, Warning, Error };

// Takes each finished log line of the toolkit. Called on the thread that
// logs.
using UiLogSink = void (*)(UiLogLevel level, const char* tag, const char* line);
// Returns the sink it replaces.
UiLogSink SetUiLogSink(UiLogSink sink);
// Formats the line as printf does and hands it to the sink; nothing at all
// without a sink.
void UiLog(UiLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The program's main window as the boxes and notices see it: the window they
// centre on, and the one open popup it keeps track of. May be asked from any
// thread.
class IUiMainWindow {
 public:
  // The main window, null while there is none.
  virtual CWnd* GetMainWindow() = 0;
  // `box` is the open popup now; a later box replaces it.
  virtual void SetPopupDialog(CDialog* box) = 0;
  // `box` is not the open popup any more; another box's registration stays.
  virtual void ClearPopupDialog(CDialog* box) = 0;

 protected:
  ~IUiMainWindow() = default;
};
// Null takes the main window away again. Returns the one it replaces.
IUiMainWindow* SetUiMainWindow(IUiMainWindow* window);
IUiMainWindow* GetUiMainWindow();
// The main window, null while there is none (or no program handed one over).
CWnd* UiMainWindow();
