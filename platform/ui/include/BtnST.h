#pragma once
// The program's icon button: owner-drawn, a background colour per state
// (pointer in, pointer out, focused), a bitmap for the pointer in and one
// for out, centred text, a tooltip, an optional drop-down menu whose items
// it draws with small images, and an optional hover owner told when the
// pointer starts and stops hovering. SetCheck(BST_CHECKED) holds it drawn
// pressed, as a press by the pointer does, until SetCheck(BST_UNCHECKED).
#include <memory>
#include <vector>

#include "PPToolTip.h"
#include "afxwin.h"

// What a button tells its hover owner: SW_SHOW when the pointer comes,
// SW_HIDE when it goes.
class CButtonSTHoverOwner {
 public:
  virtual void ShowHideQRCodeDlg(int showCmd) = 0;

 protected:
  ~CButtonSTHoverOwner() = default;
};

class WINUI_API CButtonST : public CButton {
  DECLARE_DYNAMIC(CButtonST)

 public:
  enum {
    BTNST_COLOR_BK_IN = 0,
    BTNST_COLOR_FG_IN,
    BTNST_COLOR_BK_OUT,
    BTNST_COLOR_FG_OUT,
    BTNST_COLOR_BK_FOCUS,
    BTNST_COLOR_FG_FOCUS,
    BTNST_MAX_COLORS
  };
  CButtonST();
  ~CButtonST() override;
  // A button of this kind, owner-drawn whatever `style` says.
  BOOL Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id);
  DWORD SetColor(BYTE which, COLORREF color, BOOL repaint = TRUE);
  // Bitmaps for the pointer in and out (0: none), drawn centred with their
  // transparent colour left out; the button deletes them when replaced or
  // destroyed.
  DWORD SetBitmaps(UINT in, COLORREF transparentIn = 0, UINT out = 0, COLORREF transparentOut = 0);
  DWORD SetBitmaps(HBITMAP in, COLORREF transparentIn = 0, HBITMAP out = nullptr,
                   COLORREF transparentOut = 0);
  // Icons res/icon/<id>.png, with their alpha, for the pointer in and out
  // (0 for out: the in icon always), drawn centred. Icons and bitmaps
  // replace each other. Returns 1 when the in icon cannot be loaded.
  DWORD SetIcon(int idIn, int idOut = 0);
  // The tip shown under the pointer once it rests on the button; it goes
  // when the pointer leaves or presses. An empty text shows none.
  void SetTooltipText(LPCWSTR text, BOOL activate = TRUE);
  void SetTooltipText(int stringId, BOOL activate = TRUE);  // from the string tables
  void ActivateTooltip(BOOL activate = TRUE);
  const CString& GetTooltipText() const { return tooltip_; }
  BOOL IsTooltipShown() const { return tip_ && tip_->IsShown(); }
  // A click drops the pop-up of menu template `menuId` (its first pop-up,
  // or the whole menu when it has none) under the button; the chosen
  // command goes to `parent` as WM_COMMAND, then the parent hears the
  // click (BN_CLICKED) once the menu has closed. The button draws the items:
  // image i of the bitmap strip `imagesId` (images of `imageSize` side by
  // side, `transparent` left out) beside the i-th command, in menu order.
  // 0 for `menuId` removes the menu. Returns 0, or 1 when there is no such
  // menu.
  DWORD SetMenu(UINT menuId, HWND parent, BOOL flat = TRUE, UINT imagesId = 0,
                CSize imageSize = CSize(16, 16), COLORREF transparent = RGB(255, 0, 255),
                BOOL repaint = TRUE);
  // Sent to `hwnd` (wParam the menu, lParam `lp`) just before the menu is
  // shown, so it can check or change items.
  DWORD SetMenuCallback(HWND hwnd, UINT msg, LPARAM lp = 0);
  HMENU GetMenu() const { return popup_; }
  // `owner` is not owned; it must outlive the button or be cleared first.
  void SetHoverOwner(CButtonSTHoverOwner* owner, bool enabled) {
    hoverOwner_ = owner, hoverEnabled_ = enabled;
  }
  BOOL IsHovering() const { return hovering_; }

 protected:
  struct MenuEntry {
    CString text;
    int image = -1;
  };
  void DrawItem(LPDRAWITEMSTRUCT di) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  BOOL OnClicked();
  void SetHover(bool on);
  void ShowTooltip();
  void HideTooltip();
  void DropMenu();
  void MakeOwnerDrawn(HMENU menu, int* nextImage);
  const MenuEntry* EntryOf(ULONG_PTR data) const;
  void MeasureMenuItem(LPMEASUREITEMSTRUCT mi);
  void DrawMenuItem(LPDRAWITEMSTRUCT di);
  COLORREF colors_[BTNST_MAX_COLORS];
  void FreeIcons();
  HBITMAP bitmapIn_ = nullptr, bitmapOut_ = nullptr;
  HICON iconIn_ = nullptr, iconOut_ = nullptr;
  COLORREF transparent_ = 0;
  CString tooltip_;
  bool tipActive_ = true;
  // Pressed since the pointer came in: the press opened what it opens, and
  // no tip comes over that until the pointer has left the button.
  bool tipDone_ = false;
  std::unique_ptr<CPPToolTip> tip_;
  CButtonSTHoverOwner* hoverOwner_ = nullptr;
  bool hoverEnabled_ = false;
  bool hovering_ = false;
  // the menu
  HMENU menuBar_ = nullptr, popup_ = nullptr;
  HWND menuParent_ = nullptr;
  HBITMAP menuImages_ = nullptr;
  CSize imageSize_{16, 16};
  COLORREF imageTransparent_ = RGB(255, 0, 255);
  std::vector<std::unique_ptr<MenuEntry>> entries_;
  HWND callbackWnd_ = nullptr;
  UINT callbackMsg_ = 0;
  LPARAM callbackLp_ = 0;
  DECLARE_MESSAGE_MAP()
};
