#pragma once
// The panel under the page view (pane 10005): the mark toolbar on top, a
// thin separator, and the page thumbnails below.
#include "QNDocMarkView.h"
#include "QNDocThumbListView.h"
#include "afxwin.h"

class CQNThumbnailView : public CWnd {
 public:
  enum { IDC_THUMB_LIST = 40001, IDC_MARK_VIEW = 40002 };
  static constexpr COLORREF kBackground = RGB(38, 43, 48);
  static constexpr COLORREF kSeparator = RGB(55, 55, 55);
  // The toolbar's margins in the panel.
  static constexpr int kMarkLeft = 12, kMarkRightMargin = 17;
  // The least width at which the toolbar's controls stand apart.
  static int LeastWidth() {
    return kMarkLeft + kMarkRightMargin + CQNDocMarkView::LeastWidth(false);
  }

  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect,
                  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER);
  // The mouse left the panel: the toolbar activates its window on the next
  // move over it.
  void RequestMarkViewActivation();
  CQNDocMarkView& MarkView() { return m_markView; }
  CQNDocThumbListView& ThumbList() { return m_thumbList; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

  CQNDocMarkView m_markView;
  CQNDocThumbListView m_thumbList;
};
