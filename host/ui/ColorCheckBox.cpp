/*
 * Paints a check box or radio button in its own WM_PAINT handler: the visual manager draws the
 * mark in a fixed strip on the left, then the caption fills the rest in the stored colours and
 * font. The check state is read from the button at each paint, so no copy of it is kept here. The
 * setters only store their values, so a change shows at the next paint.
 */
#include "ColorCheckBox.h"

#include "afxvisualmanager.h"

namespace {

constexpr int kGlyphWidth = 20;

// The caller owns the returned font. A positive height asks for the full cell height, not the
// height of the characters alone.
CFont* MakeFont(int height) {
  auto* font = new CFont;
  font->CreateFont(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"微软雅黑");
  return font;
}

}  // namespace

BEGIN_MESSAGE_MAP(CColorCheckBox, CButton)
ON_WM_PAINT()
END_MESSAGE_MAP()

CColorCheckBox::CColorCheckBox()
    : m_crText(RGB(255, 255, 255)),
      m_crBack(RGB(54, 59, 65)),
      m_bCheckGlyph(true),
      m_pFont(MakeFont(20)) {}

CColorCheckBox::~CColorCheckBox() {
  m_pFont->DeleteObject();
  delete m_pFont;
}

void CColorCheckBox::SetTextSize(int height) {
  m_pFont->DeleteObject();
  delete m_pFont;
  m_pFont = MakeFont(height);
}

CColorCheckBox& CColorCheckBox::SetGlyphStyle(bool checkBox) {
  m_bCheckGlyph = checkBox;
  return *this;
}

void CColorCheckBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect glyph(client.left, client.top, client.left + kGlyphWidth, client.bottom);
  const BOOL checked = GetCheck() == BST_CHECKED;
  CMFCVisualManager* vm = CMFCVisualManager::GetInstance();
  if (m_bCheckGlyph)
    vm->OnDrawCheckBox(&dc, glyph, FALSE, checked, TRUE, FALSE);
  else
    vm->OnDrawRadioButton(&dc, glyph, checked, FALSE, FALSE, TRUE);

  CRect textRect = client;
  textRect.left += kGlyphWidth;
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  COLORREF oldText = dc.SetTextColor(m_crText);
  COLORREF oldBack = dc.SetBkColor(m_crBack);
  dc.SetBkMode(OPAQUE);
  CFont* oldFont = dc.SelectObject(m_pFont);
  CSize size = dc.GetTextExtent(text);
  // DrawText gets no format flags and starts at the top, so the centring is done by hand: text 20
  // high in a client 30 high starts 5 down.
  textRect.top += (textRect.Height() - size.cy) / 2;
  dc.DrawText(text, &textRect, 0);
  dc.SelectObject(oldFont);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBack);
}
