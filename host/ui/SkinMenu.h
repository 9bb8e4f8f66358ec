#pragma once
// A popup menu painted from skin images: a left column strip and a right
// background per item, a selection, separator, submenu arrow and check
// image, in the system's menu font. The window that shows the menu forwards
// WM_MEASUREITEM and WM_DRAWITEM to it.
#include <set>

#include "ImageEx.h"
#include "afxwin.h"

constexpr DWORD kSkinMenuItemTag = 0x2010;

// What the menu hangs on each item it converts; owned by the menu.
struct SkinMenuItemData {
  DWORD dwTag = kSkinMenuItemTag;
  UINT nID = 0;
  UINT nState = 0;
  UINT nType = 0;
  HMENU hSubMenu = nullptr;
  WCHAR szText[256] = {};
};

class CSkinMenu {
 public:
  CSkinMenu();
  ~CSkinMenu();
  CSkinMenu(const CSkinMenu&) = delete;
  CSkinMenu& operator=(const CSkinMenu&) = delete;

  // Frees and destroys a menu made before, then makes an empty popup menu.
  BOOL CreateMenu();
  HMENU GetMenu() const { return m_hMenu; }
  // True only when both were found.
  BOOL SetBgImages(LPCWSTR left, LPCWSTR right);
  BOOL SetSelectedImage(LPCWSTR name);
  BOOL SetSeparatorImage(LPCWSTR name);
  BOOL SetArrowImage(LPCWSTR name);
  BOOL SetCheckImage(LPCWSTR name);
  void SetTextColor(COLORREF colour) { m_clrText = colour; }
  void SetSelectedTextColor(COLORREF colour) { m_clrSelectedText = colour; }

  // On: every item (submenus first) not yet owner-drawn becomes owner-drawn
  // with a record of its id, state, type, submenu and text as they are now.
  // Off: the records go (the items stay owner-drawn).
  void MakeOwnerDraw(HMENU menu, BOOL on);
  void MeasureItem(int ctlId, LPMEASUREITEMSTRUCT item);
  void DrawItem(int ctlId, LPDRAWITEMSTRUCT item);
  BOOL Destroy();

 private:
  // Item data is only ever read through a record this menu made: another
  // owner's data (an integer, a record of its own) is never dereferenced.
  SkinMenuItemData* OwnRecord(ULONG_PTR data) const;
  void FreeRecord(SkinMenuItemData* record);
  BOOL TakeImage(CImageEx** slot, LPCWSTR name);
  int ArrowSpace() const;

  HMENU m_hMenu;
  CImageEx* m_pLeftBg;
  CImageEx* m_pRightBg;
  CImageEx* m_pSelected;
  CImageEx* m_pSeparator;
  CImageEx* m_pArrow;
  CImageEx* m_pCheck;
  COLORREF m_clrText;
  COLORREF m_clrSelectedText;
  COLORREF m_clrGrayedText;
  CFont m_font;
  int m_nLeftWidth;
  std::set<SkinMenuItemData*> m_records;
};
