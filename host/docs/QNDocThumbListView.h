#pragma once
// The page thumbnails under the mark toolbar: one picture per page of the
// shown document in a row that scrolls sideways; a click shows that page.
// The thumbnails of every document shown once are kept; only the current
// document's are laid out.
#include <memory>
#include <vector>

#include "DocListImageStatics.h"
#include "SkinScrollBar.h"
#include "afxcmn.h"
#include "afxwin.h"

inline constexpr int kThumbPitch = 216;
inline constexpr int kThumbWidth = 206;
inline constexpr int kThumbHeight = 105;
inline constexpr int kThumbBarHeight = 12;

// Width of a row of `count` thumbnails: 216 for one, 216 n - 10 for more.
int ThumbContentWidth(int count);
// The scroll position that brings page `page` (from 1) into a view of
// `viewWidth` scrolled to `pos` (unclamped).
int ThumbScrollIntoView(int page, int pos, int viewWidth);

class CQNDocThumbListView : public CWnd {
 public:
  CQNDocThumbListView();
  ~CQNDocThumbListView() override;
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect,
                  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER);

  // Marks the items of `docid` current; true when it has any.
  bool JudgeStaticExist(const char* docid);
  void CreatePicCtrl(const char* docid);

  // What the strip holds now (for its owners and tests).
  const char* GetCurrentDocId() const { return m_pCurrentDocId.get(); }
  int GetSelectedIndex() const { return m_nSelItemIndex; }
  int GetHoverIndex() const { return m_nHoverItem; }
  size_t ItemCount() const { return m_items.size(); }
  // The current document's items, in page order.
  std::vector<CThumblistImageStatic*> CurrentItems() const;
  CSkinScrollBar& HorizontalBar() { return m_horzBar; }
  int GetHorzOffset() const { return m_nHorzOffset; }
  CRect ListRect() const;
  int HitTest(CPoint point) const;
  void ScrollToPage(int page);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnTimer(UINT_PTR id);
  LRESULT OnShowThumbnail(WPARAM, LPARAM docid);
  LRESULT OnDeleteThumbnail(WPARAM, LPARAM docid);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateHorzRange();
  void ScrollTo(int pos);

  std::vector<std::unique_ptr<CThumblistImageStatic>> m_items;
  std::unique_ptr<char[]> m_pCurrentDocId;
  int m_nSelItemIndex = -1;
  int m_nHoverItem = -1;
  int m_nHorzOffset = 0;
  int m_nNextItemId = 6200;
  bool m_bTracking = false;
  CSkinScrollBar m_horzBar;
  CToolTipCtrl m_toolTip;
};
