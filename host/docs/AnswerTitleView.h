#pragma once
// The caption strip of both answer dialogs: the title in the middle, a close
// cross at the right, and a drag area that moves its dialog.
#include "BtnST.h"
#include "CaptionStrip.h"
#include "afxwin.h"

class CAnswerTitleView : public CWnd {
 public:
  enum { IDC_TITLE = 130001, IDC_CLOSE = 130002 };
  // What closing does: 0 cancels the answer sheet, 1 closes the statistics.
  enum { kParentSheet = 0, kParentStatistics = 1 };
  // Told when the strip's close is pressed.
  class Closer {
   public:
    virtual void OnTitleClose() = 0;

   protected:
    ~Closer() = default;
  };

  CAnswerTitleView();
  ~CAnswerTitleView() override;

  BOOL CreateStrip(CWnd* parent, UINT id, const RECT& r);
  // The title text, the dialog it moves and closes, and that dialog's kind.
  void SetTitle(CString title, CDialog* parent, int parentKind);
  CButtonST& CloseButton() { return m_btnClose; }
  CStatic& TitleLabel() { return m_title; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnCloseClicked();
  void Reposition();
  DECLARE_MESSAGE_MAP()

  CCaptionStripLook m_look;
  CFont m_font;
  CStatic m_title;
  CButtonST m_btnClose;
  CDialog* m_pParent = nullptr;
  int m_nParentKind = kParentSheet;
};
