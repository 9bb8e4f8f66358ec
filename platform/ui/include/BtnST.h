#pragma once
// The program's icon button: owner-drawn, a background colour per state
// (pointer in, pointer out, focused), a bitmap for the pointer in and one
// for out, centred text, and an optional hover owner told when the pointer
// starts and stops hovering.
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
  void SetTooltipText(LPCWSTR text) { tooltip_ = text ? text : L""; }
  const CString& GetTooltipText() const { return tooltip_; }
  // `owner` is not owned; it must outlive the button or be cleared first.
  void SetHoverOwner(CButtonSTHoverOwner* owner, bool enabled) {
    hoverOwner_ = owner, hoverEnabled_ = enabled;
  }
  BOOL IsHovering() const { return hovering_; }
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

 protected:
  virtual void DrawItem(LPDRAWITEMSTRUCT di);
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void SetHover(bool on);
  COLORREF colors_[BTNST_MAX_COLORS];
  HBITMAP bitmapIn_ = nullptr, bitmapOut_ = nullptr;
  COLORREF transparent_ = 0;
  CString tooltip_;
  CButtonSTHoverOwner* hoverOwner_ = nullptr;
  bool hoverEnabled_ = false;
  bool hovering_ = false;
};
