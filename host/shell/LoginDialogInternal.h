#pragma once
// What the login dialog's source files share: the log tag, text conversions
// in the program's ANSI code page and the hand-over of work to the dialog's
// thread.
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.h"
#include "QNLoginDlg.h"
#include "ToolsFunction.h"
#include "WindowLink.h"

namespace logindlg {

inline constexpr char kTag[] = "CQNLoginDlg";
// A posted message whose lParam owns a Task for the dialog's thread.
inline constexpr UINT kDialogTaskMessage = WM_APP + 311;
// The room values of the service replies are texts of at most this size.
inline constexpr int kTextCapacity = 10240;

// Work that runs on the dialog's thread with the dialog: what a worker
// hands back once its request is answered.
using Task = std::function<void(CQNLoginDlg&)>;

std::string Ansi(const CString& text);
CString Wide(const std::string& text);
// The value of `name`, empty when missing.
std::string Value(FlatMap& map, const char* name);
// Hands `task` to the open login dialog's thread (from any thread); false,
// and the task is dropped, when no login dialog is open.
bool PostToDialog(Task task);

}  // namespace logindlg

template <class Fn>
void CQNLoginDlg::StartWorker(Fn fn) {
  WindowLink::Start(m_link, [fn = std::move(fn)](WindowLink& link) mutable {
    if (logindlg::Task then = fn())
      link.Post(logindlg::kDialogTaskMessage, 0, std::make_unique<logindlg::Task>(std::move(then)));
  });
}
