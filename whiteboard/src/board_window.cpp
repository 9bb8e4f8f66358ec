/*
 * Turns window messages into calls on the tool object and paints the board. Mouse, cursor and key
 * events go to m_pFunction first, and the default handling follows where it is still wanted.
 * Painting goes from the tool object's surface, through a rotated copy if needed, into a back
 * buffer and then to the window. The transform is shared by cursor handling and painting, and each
 * refills it before use. The tool object is borrowed and may be null, so handlers check it.
 */
#include "board_window.h"

#include <string>

#include "Drastelle.h"
#include "winui/resources.h"

namespace drastelle {

// ---- floating edit ----

BEGIN_MESSAGE_MAP(CFloatingEdit, CEdit)
ON_WM_KEYDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

BOOL CFloatingEdit::EndKey(UINT key) {
  // FALSE hands any other key back to the caller for its default handling.
  if (key != VK_RETURN && key != VK_ESCAPE) return FALSE;
  // Posted, not called: the board hides and empties this edit in answer.
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_BOARD_TEXT_DONE, key == VK_RETURN ? 1 : 2, 0);
  // The key counts as handled even when there is no parent to tell.
  return TRUE;
}

void CFloatingEdit::OnKeyDown(UINT key, UINT, UINT) {
  // With Ctrl held EndKey is skipped, so Ctrl+Enter does not end typing; it reaches OnChar as
  // character 10, not 13, and can become a line break.
  if (::GetAsyncKeyState(VK_CONTROL) == 0 && EndKey(key)) return;
  Default();
}

void CFloatingEdit::OnChar(UINT ch, UINT, UINT) {
  if (ch == '\r' || ch == 27) return;  // Enter and Esc end typing, they are not text
  // Backspace passes even at the limit, or a full text could not be shortened with it. With a
  // limit of 92, a character is accepted at length 91 and refused at 92.
  if (ch == 8 || GetWindowTextLength() < m_nLimit) {
    Default();
    return;
  }
  ::MessageBeep(2);
}

// ---- board window ----

BEGIN_MESSAGE_MAP(CGlassWBUI, CDialog)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
ON_WM_SETCURSOR()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_EN_CHANGE(kEditId, OnEditChange)
ON_MESSAGE(WM_BOARD_PAGE_FULL, OnRelay)
ON_MESSAGE(WM_USER + 206, OnRelay)
ON_MESSAGE(WM_USER + 207, OnRelay)
ON_MESSAGE(WM_BOARD_TEXT_DONE, OnTextDone)
ON_COMMAND_RANGE(32700, 32770, OnCommandRange)
END_MESSAGE_MAP()

CGlassWBUI::~CGlassWBUI() {
  // The window has to go while the brush and buffers its handlers use still exist.
  if (GetSafeHwnd()) DestroyWindow();
}

int CGlassWBUI::CreateBoard(CWnd* parent, CFunction* fn, RECT rect) {
  if (!parent || !parent->GetSafeHwnd()) return 0;
  m_brush.CreateSolidBrush(0xFFFFFF);
  winui::DialogTemplate t;
  t.style = WS_CHILD;
  if (!CreateIndirect(t, parent)) return 0;
  MoveWindow(rect, TRUE);
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // Set only after creation and the move, so messages sent during those steps find a null pointer
  // and take the handlers' fallback paths.
  m_pFunction = fn;
  SetActiveWindow();
  ::SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  // An empty rectangle, such as the client area of a minimized parent, still gives a window and
  // returns 1, but the tool object is not attached to it.
  if (fn && !::IsRectEmpty(&rect)) fn->Attach(this, rect.left, rect.top, rect.right, rect.bottom);
  if (!IsWindowVisible()) ShowWindow(SW_SHOW);
  Invalidate(FALSE);
  return 1;
}

BOOL CGlassWBUI::PreTranslateMessage(MSG* msg) {
  // Runs before dispatch, so the tool object sees keys meant for the floating edit before the edit
  // does; TRUE stops them there.
  if (msg->message == WM_KEYDOWN && m_pFunction &&
      m_pFunction->OnKeyDown(this, UINT(msg->wParam), ::GetAsyncKeyState(VK_CONTROL)))
    return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CGlassWBUI::OnLButtonDown(UINT flags, CPoint pt) {
  if (m_pFunction) {
    RECT client;
    GetClientRect(&client);
    m_pFunction->LButtonDown(this, flags, client, pt.x, pt.y);
  }
  Default();
}

void CGlassWBUI::OnMouseMove(UINT, CPoint pt) {
  // The right and bottom edges are outside: x = 3999 passes, 4000 and -5 do not. Button-up has no
  // such test, so a stroke can still end outside the area.
  if (!::PtInRect(&m_rcMouseArea, pt)) return;
  if (m_pFunction) m_pFunction->MouseMove(this, pt.x, pt.y);
  Default();
}

void CGlassWBUI::OnLButtonUp(UINT flags, CPoint pt) {
  if (m_pFunction) m_pFunction->LButtonUp(this, flags, pt.x, pt.y);
  Default();
}

void CGlassWBUI::OnCaptureChanged(CWnd* wnd) {
  // Another window took the mouse mid-stroke: no button-up will come here.
  if (m_pFunction && wnd != this) m_pFunction->CancelDrawing(this);
  Default();
}

LRESULT CGlassWBUI::OnCancelMode(WPARAM, LPARAM) {
  if (m_pFunction) m_pFunction->CancelDrawing(this);
  // Releasing the capture sends WM_CAPTURECHANGED at once, so CancelDrawing runs a second time
  // through OnCaptureChanged and must tolerate that.
  if (::GetCapture() == GetSafeHwnd()) ::ReleaseCapture();
  return 0;
}

BOOL CGlassWBUI::OnSetCursor(CWnd* wnd, UINT hitTest, UINT) {
  // Over a child such as the floating edit, wnd is not this window and the default cursor handling
  // applies.
  if (wnd == this && m_pFunction) {
    m_pFunction->FillTransform(this, &m_transform);
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(GetSafeHwnd(), &pt);
    RECT visible = m_transform.VisibleDocRect();
    if (::PtInRect(&visible, pt) && m_pFunction->OnSetCursor(this, hitTest)) return TRUE;
  }
  return BOOL(Default());
}

void CGlassWBUI::OnPaint() {
  // Constructed before any early return: it validates the update region, without which WM_PAINT
  // would keep coming.
  CPaintDC dc(this);
  if (!dc.GetSafeHdc()) return;
  if (!m_pFunction) {
    RECT client;
    GetClientRect(&client);
    if (!m_dcClient.Create(&dc, 0xFFFFFF, client)) return;
    m_dcClient.CopyToDC(&dc, client, client, FALSE);
    return;
  }
  // The transform is filled here as well: the first paint must show the
  // board even before the pointer has been over it.
  m_pFunction->FillTransform(this, &m_transform);
  const RECT view = m_transform.m_rcView;
  // The buffer covers the whole view and is filled with the brush first, so areas outside the
  // document show the background instead of old pixels.
  if (!m_dcClient.Create(&dc, 0xFFFFFF, view)) return;
  ::FillRect(m_dcClient.GetSafeHdc(), &view, HBRUSH(m_brush.GetSafeHandle()));
  const RECT doc = m_transform.m_rcDoc;
  const RECT inView = m_transform.DocRectInView();
  // Only 2 to 4 take the rotated path; 1 and any value out of range are copied straight. With
  // scroll (0,100) and an 800 by 600 document, the source is (0,100) to (800,700).
  if (m_transform.m_nRotate == 1 || m_transform.m_nRotate < 1 || m_transform.m_nRotate > 4) {
    const RECT src{m_transform.m_nScrollX, m_transform.m_nScrollY,
                   m_transform.m_nScrollX + (doc.right - doc.left),
                   m_transform.m_nScrollY + (doc.bottom - doc.top)};
    m_pFunction->m_surface.CopyToDCLocked(&m_dcClient, src, inView);
  } else {
    m_pFunction->m_surface.RotateCopyTo(&m_dcRotate, m_transform.m_nRotate);
    m_dcClient.CopyFromDC(&m_dcRotate, m_transform.ScrollWindowRect(), inView);
  }
  DrastelleDebugLog("DRASTELLE-SDK: CGlassWBUI::OnPaint() - m_dcClient.CopyToDC(&dc...)");
  m_dcClient.CopyToDC(&dc, view, view, TRUE);
  // Drawn straight on the window after the copy, which would otherwise cover the frame.
  if (!::IsRectEmpty(&m_pFunction->m_textTracker.m_rect)) m_pFunction->m_textTracker.DrawFrame(&dc);
}

HBRUSH CGlassWBUI::OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
  HBRUSH brush = CDialog::OnCtlColor(dc, wnd, type);
  if (dc && wnd && m_pFunction && ::GetDlgCtrlID(wnd->GetSafeHwnd()) == int(kEditId))
    ::SetTextColor(dc->GetSafeHdc(), m_pFunction->m_record.color);
  return brush;
}

void CGlassWBUI::OnEditChange() {
  CFloatingEdit* edit = m_pFunction ? m_pFunction->m_pEdit.get() : nullptr;
  if (!edit || !edit->GetSafeHwnd()) return;
  CString text;
  edit->GetWindowText(text);
  std::wstring s(text.GetString());
  // A paste can pass the limit in one step, which OnChar cannot prevent: 100 characters with a
  // limit of 92 lose their last 8.
  if (int(s.size()) > edit->m_nLimit) {
    ::MessageBeep(2);
    s.resize(size_t(edit->m_nLimit));
    edit->SetWindowText(s.c_str());
  }
  edit->m_nLength = int(s.size());
}

LRESULT CGlassWBUI::OnRelay(WPARAM wp, LPARAM lp) {
  // Forwards under the number it arrived with, so one handler serves three messages. The parent's
  // answer is not passed back.
  if (CWnd* parent = GetParent()) parent->SendMessage(GetCurrentMessage()->message, wp, lp);
  return 0;
}

LRESULT CGlassWBUI::OnTextDone(WPARAM wp, LPARAM) {
  if (m_pFunction) m_pFunction->FinishText(this, wp == 1);
  return 0;
}

// The range ends at 32770, just below kEditId, so the edit's own notices are not relayed as
// commands.
void CGlassWBUI::OnCommandRange(UINT id) {
  if (!IsWindowVisible()) return;
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, WPARAM(id), 0);
}

}  // namespace drastelle
