#pragma once
// The logic behind the board window: it owns the pages and their items, the
// board surface with the composed picture, the selection, the drawing
// settings and the stroke being drawn. Mouse, key, cursor and paint needs of
// the board window come here; every change of the item lists runs as a
// signal record so that local strokes and remote ones take one path.
#include <memory>
#include <string>

#include "afxwin.h"
#include "board_pages.h"
#include "item_tracker.h"
#include "items.h"
#include "mem_dc.h"
#include "view_transform.h"

namespace drastelle {

// Sent to the board window when a page refuses an item (wParam 1) and when a
// deletion made room again (wParam 0).
constexpr UINT WM_BOARD_PAGE_FULL = WM_USER + 204;

// The eraser: a click deletes the item under it. It makes no item, so it has
// no kind of its own among the item kinds.
constexpr int kToolEraser = 32732;

class CFloatingEdit;

class CFunction {
 public:
  CFunction();
  ~CFunction();
  CFunction(const CFunction&) = delete;
  CFunction& operator=(const CFunction&) = delete;

  void InitWorkspace(const wchar_t* owner);
  BOOL Attach(CWnd* wnd, int l, int t, int r, int b);
  void CreateCurrentPen();
  void UpdateDC(CWnd* wnd, BOOL bReDraw);
  void FillTransform(CWnd* wnd, CViewTransform* out);

  int LButtonDown(CWnd* wnd, UINT flags, RECT clientRect, int x, int y);
  void MouseMove(CWnd* wnd, int x, int y);
  BOOL LButtonUp(CWnd* wnd, UINT flags, int x, int y);
  // The mouse capture went elsewhere in the middle of a stroke.
  void CancelDrawing(CWnd* wnd);
  BOOL OnKeyDown(CWnd* wnd, UINT key, SHORT ctrlState);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest);
  // An empty path saves to a new file named from the date and time in the
  // temporary folder. `savedPath` receives the file written.
  BOOL SaveBoardAsBmp(std::string path, std::string* savedPath = nullptr);

  // Text entry.
  void PlaceEdit(RECT rect, const std::wstring& text, int length);
  void StoreEditText();
  // A click elsewhere while typing: keeps the text unless it is empty or the
  // click lies inside the text box. TRUE when a text tag was added.
  BOOL CommitText(CWnd* wnd, UINT flags, int x, int y);
  // Enter (keep) or Esc (drop) in the edit.
  BOOL FinishText(CWnd* wnd, bool keep);
  void AddTextItem(CWnd* wnd);

  // Signals.
  int ViewerDoSignal(SITEM_ACTION* signal);
  BOOL AddNewItem(CWnd* wnd, CBaseItem* item);
  BOOL DeleteSelection();
  void ClearCurrentPage();
  BOOL Reselect();

  CBoardPages m_pages;
  CLockedMemDC m_surface;
  CItemTracker m_tracker;
  CWnd* m_pWnd = nullptr;
  std::string m_tempFolder;
  BOOL m_bDrawing = FALSE;
  SITEM_DATA m_record;
  STEXT_EXTRA m_textBlock{};
  int m_nPoints = 0;
  POINT m_points[kMaxPoints]{};
  CViewTransform m_transform;
  HCURSOR m_hPenCursor = nullptr;
  HCURSOR m_hDelCursor = nullptr;
  HCURSOR m_hCrossCursor = nullptr;
  HCURSOR m_hAlphaCursor = nullptr;
  HPEN m_hPen = nullptr;
  CItemTracker m_textTracker;  // around the text being typed
  std::unique_ptr<CFloatingEdit> m_pEdit;
  HFONT m_hEditFont = nullptr;
  int m_nPageFull = 0;
  int m_boardType = 0;

 private:
  void SetPageFull(int full);
  void ResetStroke();
  BOOL EndText(CWnd* wnd, bool keep);
  void TextClick(CWnd* wnd, int x, int y);
  BOOL EraseAt(CWnd* wnd, int x, int y);
  void DrawOnSurface(CBaseItem* item);
  // The item a signal's payload describes, or null when its kind is unknown
  // or its record does not load.
  static std::unique_ptr<CBaseItem> LoadFromSignal(const SITEM_BLOB& payload);
  int AddLoaded(int page, bool current, std::unique_ptr<CBaseItem> item);
};

}  // namespace drastelle
