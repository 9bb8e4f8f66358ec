#pragma once
// The mark toolbar's colour picker: a small popup over the toolbar with the
// pen widths (pen) or the font sizes (text) and sixteen colours. Each choice
// is posted to the toolbar as WM_MARK_COLOR_SELECTED (wParam the mode: 0 pen,
// 1 text, 2 a font size; lParam the palette index or the size). The popup
// closes itself once it loses the activation after the pointer left it.
#include <memory>
#include <vector>

#include "afxwin.h"

class CFaceCtrl;

// WM_MARK_COLOR_SELECTED, from the program's list of messages (whose other
// names the grid's own header defines again).
UINT MarkColorSelectedMessage();

class CQNColorSelectDlg : public CDialog {
 public:
  enum { IDD = 558, IDC_GRID = 51001 };
  CQNColorSelectDlg();
  ~CQNColorSelectDlg() override;

  // Before Create: 0 pen (widths and colours), 1 text (sizes and colours).
  void SetMode(BYTE mode) { m_nMode = mode; }
  BYTE GetMode() const { return m_nMode; }
  // Creates the popup, hidden, with `toolbar` as the receiver of choices.
  BOOL CreatePicker(CWnd* toolbar);
  void SetItems(const std::vector<CString>& items);
  void SetCurSel(int colourIndex, int size);
  CFaceCtrl& Grid() { return *m_faceCtrl; }
  bool MouseHasLeft() const { return m_bMouseLeft != 0; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { DestroyWindow(); }
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnClose();
  LRESULT OnFaceCtrlSel(WPARAM mode, LPARAM value);
  LRESULT OnFaceCtrlLeave(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  std::unique_ptr<CFaceCtrl> m_faceCtrl;
  std::vector<CString> m_items;
  BYTE m_nMode = 0;
  BYTE m_bMouseLeft = 1;
  HWND m_hToolbar = nullptr;
};
