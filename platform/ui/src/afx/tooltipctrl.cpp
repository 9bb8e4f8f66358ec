// The tooltip control: the tools, the pointer's rest and the tip's life.
// The pointer is followed through the relayed messages and, once it is in a
// tool, by a short poll: the tool's window hears nothing after the pointer
// has gone to another window.
#include <algorithm>

#include "afxcmn.h"

// Decides when a tip appears and for which tool, leaving the drawing and the auto-pop timer to the
// base class. Requests arrive as messages in DefWindowProc; relayed mouse messages go to Relay,
// which finds the tool and starts the wait that ends in Show. A poll then calls Leave once the
// pointer is no longer in that tool. current_ is an index into tools_, or -1, and done_ records
// that the tool's tip has been shown or dismissed by a press.
IMPLEMENT_DYNAMIC(CToolTipCtrl, CPPToolTip)

namespace {
// These ids share one window with the base class's auto-pop timer, whose id is 1, so they must
// stay different from it.
constexpr UINT_PTR kInitialTimer = 2;
constexpr UINT_PTR kPollTimer = 3;
constexpr UINT kPollMs = 50;

LPCWSTR TipClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TOOLTIPS_CLASSW;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return TOOLTIPS_CLASSW;
}

// The window a tool lies in.
HWND ToolWindow(const TTTOOLINFOW& ti) {
  return (ti.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(ti.uId) : ti.hwnd;
}
}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  back_ = GetSysColor(COLOR_INFOBK);
  autoPop_ = 5000;
  if (!CreateTip(parent, FALSE, TipClass(), 0)) return FALSE;
  ModifyStyle(0, style & (TTS_ALWAYSTIP | TTS_NOPREFIX));
  return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
  if (!wnd || !wnd->m_hWnd) return FALSE;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd->m_hWnd;
  // The cast is only for the structure's type: the handler of TTM_ADDTOOLW reads the text and
  // keeps its own copy.
  ti.lpszText = const_cast<LPWSTR>(text);
  if (rect) {
    ti.rect = *rect;
    ti.uId = id;
  } else {
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
  }
  return BOOL(SendMessage(TTM_ADDTOOLW, 0, LPARAM(&ti)));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
  if (!wnd) return;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd->m_hWnd;
  ti.uId = id ? id : reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
  ti.lpszText = const_cast<LPWSTR>(text);
  SendMessage(TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
}

// The first pass wants the exact pair a tool was added with. The second serves a tool registered
// under a parent window but looked up by its own: stored as (parent, child), it is found by
// (child, child). The pointer leads into tools_ and is good only until the vector changes.
CToolTipCtrl::Tool* CToolTipCtrl::Find(HWND hwnd, UINT_PTR id) {
  for (Tool& t : tools_)
    if (t.info.hwnd == hwnd && t.info.uId == id) return &t;
  // A window tool may be named by its window alone.
  for (Tool& t : tools_)
    if ((t.info.uFlags & TTF_IDISHWND) && t.info.uId == reinterpret_cast<UINT_PTR>(hwnd) &&
        id == t.info.uId)
      return &t;
  return nullptr;
}

int CToolTipCtrl::ToolAt(HWND hwnd, POINT client) const {
  for (size_t i = 0; i < tools_.size(); ++i) {
    const TTTOOLINFOW& ti = tools_[i].info;
    HWND owner = ToolWindow(ti);
    if (owner != hwnd) continue;
    RECT r = ti.rect;
    // A whole-window tool is measured afresh each time, so it follows the window's size. Where
    // tools overlap, the one added first wins.
    if (ti.uFlags & TTF_IDISHWND) ::GetClientRect(owner, &r);
    if (PtInRect(&r, client)) return int(i);
  }
  return -1;
}

int CToolTipCtrl::ToolUnderPointer() const {
  POINT pt;
  ::GetCursorPos(&pt);
  HWND under = ::WindowFromPoint(pt);
  if (!under) return -1;
  // A tip kept on the screen may come to lie under the pointer: it is part
  // of the tool it shows, for as long as the tool's window is shown.
  if (under == m_hWnd) {
    if (current_ < 0 || size_t(current_) >= tools_.size()) return -1;
    return ::IsWindowVisible(ToolWindow(tools_[size_t(current_)].info)) ? current_ : -1;
  }
  ::ScreenToClient(under, &pt);
  return ToolAt(under, pt);
}

void CToolTipCtrl::Leave() {
  KillTimer(kInitialTimer);
  KillTimer(kPollTimer);
  HideTooltip();
  current_ = -1;
  done_ = false;
}

void CToolTipCtrl::Show(int tool) {
  KillTimer(kInitialTimer);
  if (!active_ || tool < 0 || size_t(tool) >= tools_.size() || tools_[size_t(tool)].text.empty())
    return;
  // Stays set after the auto-pop timer hides the tip, so further moves inside the same tool do not
  // bring it back.
  done_ = true;
  CPoint pt;
  ::GetCursorPos(&pt);
  pt.y += kBelowPointer;
  ShowHelpTooltip(&pt, tools_[size_t(tool)].text.c_str());
}

void CToolTipCtrl::Relay(const MSG& m) {
  if (IsPress(m.message)) {
    KillTimer(kInitialTimer);
    HideTooltip();
    done_ = true;  // no tip again until the pointer has left the tool
    return;
  }
  if (m.message != WM_MOUSEMOVE) return;
  int tool = ToolAt(m.hwnd, POINT{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
  if (tool < 0) return Leave();
  if (tool != current_) {
    HideTooltip();
    current_ = tool;
    done_ = false;
  }
  SetTimer(kPollTimer, kPollMs);
  // Resting: every move starts the wait again.
  if (!done_) SetTimer(kInitialTimer, UINT(std::max(1, initial_)));
}

LRESULT CToolTipCtrl::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TTM_ACTIVATE:
      active_ = wp != 0;
      if (!active_) {
        KillTimer(kInitialTimer);
        HideTooltip();
      }
      return 0;
    case TTM_ADDTOOLW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!ti || ti->cbSize < sizeof(TTTOOLINFOW) || Find(ti->hwnd, ti->uId)) return FALSE;
      tools_.push_back({*ti, ti->lpszText ? ti->lpszText : L""});
      // The caller's buffer may be gone after this message, so its pointer is not kept; the copy
      // in text is what Show uses.
      tools_.back().info.lpszText = nullptr;
      return TRUE;
    }
    case TTM_DELTOOLW:
    case TTM_UPDATETIPTEXTW:
    case TTM_NEWTOOLRECTW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      Tool* t = ti ? Find(ti->hwnd, ti->uId) : nullptr;
      if (!t) return 0;
      int index = int(t - tools_.data());
      if (msg == TTM_NEWTOOLRECTW) {
        t->info.rect = ti->rect;
      } else if (msg == TTM_UPDATETIPTEXTW) {
        t->text = ti->lpszText ? ti->lpszText : L"";
        // A tip on the screen changes at once. Showing it again also moves it to the pointer and
        // restarts its auto-pop time.
        if (index == current_ && IsShown()) {
          if (t->text.empty())
            HideTooltip();
          else
            Show(index);
        }
      } else {
        // Leave must come first, as it resets current_ while the index still names this tool.
        // Later tools move down one place: with current_ at 3, deleting tool 1 makes it 2.
        if (index == current_) Leave();
        tools_.erase(tools_.begin() + index);
        if (current_ > index) --current_;
      }
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return LRESULT(tools_.size());
    case TTM_SETDELAYTIME: {
      // A negative time goes back to the default of its kind.
      int ms = int(short(LOWORD(lp)));
      if (ms < 0) ms = wp == TTDT_AUTOPOP ? 5000 : wp == TTDT_RESHOW ? 100 : 500;
      switch (wp) {
        case TTDT_AUTOMATIC:
          // The other two times follow from the one given: 500 sets an auto-pop of 5000 and a
          // reshow of 100, the same as the separate defaults.
          initial_ = ms, autoPop_ = DWORD(ms) * 10, reshow_ = ms / 5;
          break;
        case TTDT_INITIAL:
          initial_ = ms;
          break;
        case TTDT_AUTOPOP:
          autoPop_ = DWORD(ms);
          break;
        case TTDT_RESHOW:
          reshow_ = ms;
          break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME:
      switch (wp) {
        case TTDT_INITIAL:
        case TTDT_AUTOMATIC:
          return initial_;
        case TTDT_AUTOPOP:
          return LRESULT(autoPop_);
        case TTDT_RESHOW:
          return reshow_;
      }
      return 0;
    case TTM_SETMAXTIPWIDTH: {
      int old = maxWidth_;
      maxWidth_ = int(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return maxWidth_;
    case TTM_RELAYEVENT:
      if (auto* m = reinterpret_cast<const MSG*>(lp)) Relay(*m);
      return 0;
    case TTM_POPUP:
      // Shows the tip without the usual wait, for the tool really under the pointer. With none
      // there, current_ becomes -1 and Show returns without showing anything.
      current_ = ToolUnderPointer();
      if (current_ >= 0) SetTimer(kPollTimer, kPollMs);
      Show(current_);
      return 0;
    case TTM_POP:
      KillTimer(kInitialTimer);
      HideTooltip();
      return 0;
    case WM_TIMER:
      if (wp == kInitialTimer) {
        Show(current_);
        return 0;
      }
      if (wp == kPollTimer) {
        // The second test stops the poll when there is no current tool; otherwise -1 would equal
        // -1 and the timer would run on.
        if (ToolUnderPointer() != current_ || current_ < 0) Leave();
        return 0;
      }
      break;
  }
  return CPPToolTip::DefWindowProc(msg, wp, lp);
}
