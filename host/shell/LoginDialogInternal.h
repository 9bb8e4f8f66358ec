#pragma once
// What the login dialog's source files share: the log tag, text conversions
// in the program's ANSI code page and the dialog found as the main window.
#include <string>
#include <thread>

#include "Ostrel.h"
#include "QNLoginDlg.h"
#include "ToolsFunction.h"

namespace logindlg {

inline constexpr char kTag[] = "CQNLoginDlg";
// A private message: a new QR code, asked for from any thread, fetched on
// the GUI thread so the code's values are only touched there.
inline constexpr UINT kRefreshQRCodeMessage = WM_APP + 311;
// The room values of the service replies are texts of at most this size.
inline constexpr int kTextCapacity = 10240;

std::string Ansi(const CString& text);
CString Wide(const std::string& text);
// The value of `name`, empty when missing.
std::string Value(FlatMap& map, const char* name);
// The login dialog when it is the application's main window.
CQNLoginDlg* MainLoginDialog();

}  // namespace logindlg

template <class Fn>
void CQNLoginDlg::StartWorker(Fn fn) {
  ++*m_workers;
  std::thread([fn, count = m_workers] {
    fn();
    --*count;
  }).detach();
}
