#pragma once
// A floating page or panel button: it draws a PNG with its own transparency
// into the layered window that holds it, and swaps the picture while the
// pointer rests on a page button.
#include <string>

#include "afxwin.h"

// A PNG as a 32-bit top-down bitmap with premultiplied alpha, as layered
// windows and AlphaBlend take it; pixels equal to `colourKey` become fully
// transparent. Null when the file cannot be read or decoded, or is larger
// than a picture of the program can be.
HBITMAP LoadPremultipliedPng(const std::wstring& path, DWORD colourKey = 0);

class CRgnButton : public CButton {
 public:
  enum Kind { kPrevPage = 0, kNextPage = 1, kShrinkLeft = 2, kShrinkRight = 3 };

  // The picture (under the program's folder), the kind and the window that
  // draws the button and is repainted when the picture changes.
  void SetImage(const std::wstring& path, int kind, CWnd* owner);
  const std::wstring& GetImage() const { return m_strImage; }
  int GetKind() const { return m_nKind; }
  // Blends the picture onto `dc` over the button's client rectangle.
  void DrawTo(HDC dc);
  void DrawItem(LPDRAWITEMSTRUCT) override {}

 protected:
  void PreSubclassWindow() override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseHover(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  void ChangeImage(const std::wstring& path);
  DECLARE_MESSAGE_MAP()

  std::wstring m_strImage;
  int m_nKind = kPrevPage;
  CWnd* m_pOwner = nullptr;
};
