#pragma once
// What the main frame and the live-room dialog ask of the login dialog, the
// program's main window: its account facts and the steps it runs for a new
// room. A slot left empty asks the login dialog while it is the main window,
// and answers as a run without a login would when there is none (no
// certification, no new room). Tests fill slots with their own answers.
#include <functional>
#include <string>

#include "windef.h"

struct LoginLink {
  // The login dialog exists (the application has a main window).
  std::function<bool()> exists;
  std::function<bool()> certified;
  std::function<std::wstring()> uid;
  std::function<std::wstring()> liveId;
  // Fetches (newLive true: creates) the live room without waiting for it:
  // `message` is posted to `notify` once it is known, with wParam 1 when one
  // was got, 0 when not.
  std::function<void(bool newLive, HWND notify, UINT message)> requestLiveRoom;
  std::function<void()> startBaseInit;
  // Ends the run.
  std::function<void()> closeLogin;
};

// The process-wide link, with its defaults in every empty slot.
LoginLink& TheLoginLink();
// Puts every slot back to its default.
void ResetLoginLink();

namespace loginlink {
bool Exists();
bool Certified();
std::wstring Uid();
std::wstring LiveId();
void RequestLiveRoom(bool newLive, HWND notify, UINT message);
void StartBaseInit();
void CloseLogin();
}  // namespace loginlink

class CWnd;
// Asks the presenter, in a box on the calling thread, whether to log in as
// the account and into the room a launch link names (any web page can open
// one); true for OK.
bool ConfirmLaunchAccount(CWnd* parent, const std::wstring& account, const std::wstring& room);
