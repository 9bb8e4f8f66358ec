/*
 * Adapts a rich edit so that pasted text takes on the control's own look, and gives it an edit
 * menu and a solid dark background. Ctrl+V and the menu's paste item meet in one paste method. A
 * flag set while the menu is up makes the cursor handler show an arrow instead of the control's
 * own cursor.
 */
#include "RichEditCtrlEx.h"

namespace {
// The menu items and the ON_COMMAND entries below share these ids; an item whose id has no entry
// there would do nothing here.
enum : UINT { kCmdUndo = 101, kCmdCut = 102, kCmdCopy = 103, kCmdPaste = 104 };
constexpr UINT_PTR kTimerId = 1001;
constexpr COLORREF kBoxBackground = RGB(54, 59, 65);
}  // namespace

BEGIN_MESSAGE_MAP(CRichEditCtrlEx, CRichEditCtrl)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_RBUTTONDOWN()
ON_WM_SETCURSOR()
ON_COMMAND(kCmdUndo, OnUndo)
ON_COMMAND(kCmdCut, OnCut)
ON_COMMAND(kCmdCopy, OnCopy)
ON_COMMAND(kCmdPaste, PasteText)
END_MESSAGE_MAP()

CRichEditCtrlEx::CRichEditCtrlEx() : m_bMenuOpen(false) {}

void CRichEditCtrlEx::PreSubclassWindow() {
  // One face for all scripts: no automatic second font for Latin text.
  LPARAM options = LPARAM(SendMessage(EM_GETLANGOPTIONS));
  SendMessage(EM_SETLANGOPTIONS, 0, options & ~LPARAM(IMF_DUALFONT));
  ModifyStyleEx(0, WS_EX_TRANSPARENT);
  CRichEditCtrl::PreSubclassWindow();
}

BOOL CRichEditCtrlEx::PreTranslateMessage(MSG* msg) {
  // Caught before the control sees the key, because its own paste would bring the source's
  // formatting along.
  if (msg->message == WM_KEYDOWN && msg->wParam == 'V' && (GetKeyState(VK_CONTROL) & 0x8000)) {
    PasteText();
    return TRUE;
  }
  return CRichEditCtrl::PreTranslateMessage(msg);
}

void CRichEditCtrlEx::PasteText() {
  // CF_TEXT asks for bare characters, so fonts, colours and pictures on the clipboard stay behind.
  PasteSpecial(CF_TEXT);
  // Whatever the source looked like, the text takes the control's format,
  // and so does what is typed after it.
  CHARFORMAT cf{};
  GetDefaultCharFormat(cf);
  SetSelectionCharFormat(cf);
}

void CRichEditCtrlEx::OnRButtonDown(UINT, CPoint) {
  SetFocus();
  // Set before the menu opens: TrackPopupMenu returns only when the menu has closed, and
  // OnSetCursor reads the flag in between.
  m_bMenuOpen = true;
  CMenu menu;
  menu.CreatePopupMenu();
  auto state = [](bool enabled) { return MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED); };
  const bool selection = LOWORD(SendMessage(EM_SELECTIONTYPE)) != SEL_EMPTY;
  menu.AppendMenu(state(SendMessage(EM_CANUNDO) != 0), kCmdUndo, L"撤销(&U)");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(state(selection), kCmdCut, L"剪切(&X)");
  menu.AppendMenu(state(selection), kCmdCopy, L"复制(&C)");
  menu.AppendMenu(state(CanPaste() != FALSE), kCmdPaste, L"粘贴(&P)");
  POINT at{};
  GetCursorPos(&at);
  // The position must be in screen coordinates, hence GetCursorPos and not the handler's client
  // point. Without TPM_RETURNCMD the choice arrives as WM_COMMAND at this window and goes through
  // the message map.
  menu.TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
  menu.DestroyMenu();
  Default();
  m_bMenuOpen = false;
}

BOOL CRichEditCtrlEx::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (m_bMenuOpen) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  return CRichEditCtrl::OnSetCursor(wnd, hitTest, message);
}

BOOL CRichEditCtrlEx::OnEraseBkgnd(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, kBoxBackground);
  // Nonzero tells Windows that the background is done.
  return TRUE;
}

void CRichEditCtrlEx::OnTimer(UINT_PTR id) { CRichEditCtrl::OnTimer(id); }

void CRichEditCtrlEx::OnDestroy() {
  KillTimer(kTimerId);
  // The text and its undo history are emptied while the window still exists to take the messages;
  // the base class comes last.
  SetWindowText(L"");
  EmptyUndoBuffer();
  CRichEditCtrl::OnDestroy();
}

void CRichEditCtrlEx::OnUndo() { SendMessage(EM_UNDO); }
void CRichEditCtrlEx::OnCut() { SendMessage(WM_CUT); }
void CRichEditCtrlEx::OnCopy() { SendMessage(WM_COPY); }

void CRichEditCtrlEx::SetParaFormat(int startIndent) {
  PARAFORMAT2 pf{};
  pf.cbSize = sizeof pf;
  // The mask limits the change to these two properties; alignment, bullets and the rest stay as
  // they are. 300 twips are 300 / 1440 inch, which is 20 pixels at 96 dpi.
  pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
  pf.dxStartIndent = startIndent;
  pf.bLineSpacingRule = 4;  // exactly dyLineSpacing
  pf.dyLineSpacing = 300;   // 20 pixels
  CRichEditCtrl::SetParaFormat(pf);
}

CString CRichEditCtrlEx::GetAllText() {
  CString text;
  GetTextRange(0, int(SendMessage(WM_GETTEXTLENGTH)), text);
  return text;
}
