#pragma once
// An owner-drawn list window in the program's look: rows of cells painted
// into one memory bitmap, two skinned scrollbars, a skinned popup menu,
// row images from the skin cache and cell images from files. The parent
// hears of selection changes, double clicks and right presses through
// WM_NOTIFY with a plain NMHDR.
//
// CSkinListCtrl is the participant list (a name and action cells that show
// on the hovered and the selected row); the media-file list of the live
// video (CSkinListFileCtrl) shares everything here and differs in its hooks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageEx.h"
#include "SkinMenu.h"
#include "SkinScrollBar.h"
#include "afxcmn.h"
#include "afxwin.h"
#include "gdiplus.h"

struct SkinListColumn {
  CString strTitle;
  CImageEx* pImage = nullptr;  // stored only: the list draws no header
  int nFormat = 0;
  int nWidth = 0;
};

struct SkinListCell {
  SkinListCell() = default;
  ~SkinListCell();
  SkinListCell(const SkinListCell&) = delete;
  SkinListCell& operator=(const SkinListCell&) = delete;

  CString strText;
  Gdiplus::Bitmap* pImage = nullptr;  // owned
  int nFormat = 0;                    // DrawText alignment bits
  // A copy of what the caller gave (only cell 0 of a row carries data); the
  // caller's own memory stays the caller's.
  std::unique_ptr<char[]> pData;
};

// The constants each list draws and scrolls with.
struct SkinListLook {
  int fontHeight;
  COLORREF background;
  int barThickness;
  // Vertical bar: background and thumb (the same image in every state),
  // and the arrows' normal, hover and pressed looks (none when null).
  LPCWSTR vertBk;
  LPCWSTR vertThumb;
  LPCWSTR upArrow[3];
  LPCWSTR downArrow[3];
};

class CSkinListCtrl : public CWnd {
 public:
  CSkinListCtrl();
  ~CSkinListCtrl() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // ---- shared by both lists ----
  BOOL SetHoverItemImage(LPCWSTR name);
  BOOL SetSelectedItemImage(LPCWSTR name);
  void ShowHeader(BOOL show) { m_bShowHeader = show; }
  void SetItemHeight(int height) { m_nItemHeight = height > 0 ? height : 1; }
  void SetImageSize(int width, int height);
  int InsertColumn(LPCWSTR title, LPCWSTR imageName, int format, int width);
  // A column's new width (the scroll bars follow); FALSE when there is no such column.
  BOOL SetColumnWidth(int column, int width);
  // How much of the list's width the vertical scroll bar takes when it shows.
  int GetScrollBarThickness() const { return Look().barThickness; }
  int GetItemCount() const { return int(m_rows.size()); }
  BOOL SetItemText(int row, int column, LPCWSTR text);
  CString GetItemText(int row, int column) const;
  // The list's copy of the row's data (still the list's); null when none.
  const char* GetItemData(int row, int column) const;
  // Leaves the selected, hovered and playing rows as they are: each is
  // checked against the rows before use.
  void DeleteAllItems();
  void DeleteAllColumns();
  int GetSelectedItem() const { return m_nSelectedItem; }
  int GetHoverItem() const { return m_nHoverItem; }
  int GetHorzOffset() const { return m_nHOffset; }
  int GetVertOffset() const { return m_nVOffset; }
  CSkinScrollBar& GetVertBar() { return m_vBar; }
  CSkinScrollBar& GetHorzBar() { return m_hBar; }
  CSkinMenu& GetMenu() { return m_menu; }

  // ---- the participant list ----
  int AddItem(LPCWSTR text0, LPCWSTR text1, LPCWSTR text2, LPCWSTR imagePath, BOOL grey, int format,
              const char* data);
  // -1, and nothing kept, below three columns or for an index outside 0..count.
  int InsertItem(int index, LPCWSTR text0, LPCWSTR text1, LPCWSTR text2, LPCWSTR imagePath,
                 BOOL grey, int format, const char* data);
  void SetItemMuteText(const CString& userId, bool muted);
  // Removes the first row whose data is `userId`; false when there is none.
  bool DeleteActorItem(const CString& userId);
  // Who hears of a press on an action cell (column 1 or 2) of a row with data:
  // the participant view hands its own when it makes the list. The id is the
  // list's copy, valid during the call.
  using ActorHandler = std::function<void(const char* userId, int column)>;
  void SetActorHandler(ActorHandler handler) { m_actorHandler = std::move(handler); }

 protected:
  using Row = std::vector<std::unique_ptr<SkinListCell>>;

  // ---- hooks ----
  virtual const SkinListLook& Look() const;
  // Cells of row `row` (its rectangle `rc`, full width) from x = the
  // horizontal offset.
  virtual void DrawCells(CDC& dc, Gdiplus::Graphics& g, int row, const CRect& rc);
  // A left press inside the rows rectangle.
  virtual void OnRowsLButtonDown(CPoint pt);
  virtual void OnRowsRButtonDown(CPoint pt);
  virtual void OnRowsDoubleClick(CPoint pt);
  virtual void OnListKey(UINT key);
  virtual bool WantsHand(int row, int column) const;
  // Hands a participant's id to the actor handler, if any (a confirmation
  // there may run a modal loop that refreshes the rows).
  virtual void OprateActor(const char* userId, int column);

  // ---- for the hooks ----
  CRect RowsRect() const;
  CRect HeaderRect() const;
  CRect RowRect(int row) const;
  int HitRow(CPoint pt) const;
  // As drawn: cells start at the horizontal offset.
  int HitColumn(int row, CPoint pt) const;
  void MakeVisible(int row);
  void Notify(UINT code);
  void RepaintIfVisible();
  void DrawCellText(CDC& dc, const SkinListCell& cell, CRect rc, COLORREF colour);
  bool IsRow(int row) const { return row >= 0 && row < GetItemCount(); }
  const SkinListCell* Cell(int row, int column) const;
  // Cell image from a file, scaled to the image size and greyed on request;
  // null when it cannot be read.
  Gdiplus::Bitmap* LoadCellImage(LPCWSTR path, BOOL grey) const;
  // A row of one empty cell per column.
  Row MakeRow() const;
  void InsertRow(int index, Row row);
  static CString DataText(const char* data);
  // The list's own copy of a caller's data; null for null.
  static std::unique_ptr<char[]> CopyData(const char* data);

  std::vector<std::unique_ptr<SkinListColumn>> m_columns;
  std::vector<std::unique_ptr<Row>> m_rows;
  CSkinScrollBar m_hBar;
  CSkinScrollBar m_vBar;
  CImageEx* m_pHoverImage;
  CImageEx* m_pSelectedImage;
  BOOL m_bShowHeader;
  int m_nHeaderHeight;
  int m_nItemHeight;
  CSize m_szImage;
  int m_nSelectedItem;
  int m_nHoverItem;
  int m_nHOffset;
  int m_nVOffset;
  BOOL m_bTracking;
  bool m_bPressedOnRow;
  CFont m_font;
  CSkinMenu m_menu;
  CToolTipCtrl m_toolTip;
  ActorHandler m_actorHandler;

  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint pt);
  void OnLButtonUp(UINT flags, CPoint pt);
  void OnLButtonDblClk(UINT flags, CPoint pt);
  void OnRButtonDown(UINT flags, CPoint pt);
  void OnMouseMove(UINT flags, CPoint pt);
  void OnMouseLeave();
  void OnTimer(UINT_PTR id);
  void OnCaptureChanged(CWnd* gaining);
  LRESULT OnCancelMode(WPARAM, LPARAM);
  LRESULT OnVScrollMsg(WPARAM code, LPARAM);
  LRESULT OnHScrollMsg(WPARAM code, LPARAM);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnDestroy();
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item) { m_menu.MeasureItem(id, item); }
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item) { m_menu.DrawItem(id, item); }
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  // Fits the bars to the rows and the room as they are now. Paints do, and
  // so does each scroll (the wheel, a scroll code, a row brought into view)
  // before it moves: rows set since the last paint, or while the list was
  // hidden, scroll at once. Rows emptied and filled again in one go (a
  // refresh) keep their place.
  void UpdateScrollBars();
  void LayoutScrollBars();
  void ScrollBy(int dx, int dy);
  // Shows the bar with the range the content exceeds the room by, or hides
  // it and scrolls back to the start when everything fits.
  void FitBar(CSkinScrollBar& bar, int* offset, int64_t content, int64_t room);
  void DeleteRows();
};
