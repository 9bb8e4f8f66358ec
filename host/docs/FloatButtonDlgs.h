#pragma once
// The page view's four floating windows: the previous and next page buttons
// at its sides (CIndentBtnDlg) and the buttons in its top corners that hide
// and show the left column and the side panel (CShrinkBtnDlg). Each is a
// layered popup that draws one of its two buttons with per-pixel alpha.
#include <string>

#include "RgnButton.h"
#include "afxwin.h"

class CFloatButtonDlg : public CDialog {
 public:
  enum { IDD = 568, IDC_FIRST = 10008, IDC_SECOND = 10009 };

  // Shows the first button when `visible`, else the second.
  void ShowSideButton(bool visible);
  void SetFirstShown(bool first) { m_bFirstShown = first; }
  bool IsFirstShown() const { return m_bFirstShown; }
  CRgnButton& FirstButton() { return m_first; }
  CRgnButton& SecondButton() { return m_second; }
  BYTE ConstantAlpha() const { return m_alpha; }

 protected:
  CFloatButtonDlg(const char* logTag, BYTE alpha, const wchar_t* first, int firstKind,
                  const wchar_t* second, int secondKind, CWnd* parent);
  ~CFloatButtonDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnPaint();
  // What the client area shows under the buttons before the layered update.
  virtual void PaintBackground(CDC*) {}
  DECLARE_MESSAGE_MAP()

  const char* m_logTag;
  BYTE m_alpha;
  const wchar_t* m_firstImage;
  const wchar_t* m_secondImage;
  int m_firstKind, m_secondKind;
  CRgnButton m_first, m_second;
  bool m_bFirstShown = true;
};

class CIndentBtnDlg : public CFloatButtonDlg {
 public:
  explicit CIndentBtnDlg(CWnd* parent = nullptr);
  // The first button's picture back to its resting one; it is the one shown.
  void ResetPrevButton();
  // The second button's picture back to its resting one; it is the one shown.
  void ResetNextButton();

 protected:
  void OnPrevButtonClick();
  void OnNextButtonClick();
  DECLARE_MESSAGE_MAP()
};

class CShrinkBtnDlg : public CFloatButtonDlg {
 public:
  explicit CShrinkBtnDlg(CWnd* parent = nullptr);
  bool IsLeftShown() const { return m_bLeftShown; }
  bool IsRightShown() const { return m_bRightShown; }

 protected:
  void PaintBackground(CDC* dc) override;
  void OnToggleLeft();
  void OnToggleRight();
  DECLARE_MESSAGE_MAP()

  bool m_bLeftShown = true;
  bool m_bRightShown = true;
};
