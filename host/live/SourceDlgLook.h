#pragma once
// What the three source dialogs (camera, picture, media file) share: their
// white page with its grey border and rounded field outlines, the colours of
// their labels, and their place over the main frame.
#include <initializer_list>

#include "BtnST.h"
#include "afxwin.h"

namespace sourcedlg {

constexpr COLORREF kPage = RGB(255, 255, 255);
constexpr COLORREF kBorder = RGB(230, 230, 230);
constexpr COLORREF kOutline = RGB(204, 204, 204);
constexpr COLORREF kLabel = RGB(51, 51, 51);
constexpr COLORREF kHint = RGB(153, 153, 153);
constexpr UINT IDC_SOURCE_OK = 1040;
constexpr UINT IDB_SOURCE_OK = 545;
constexpr UINT IDB_PREVIEW_IDLE = 547;
constexpr int kOkWidth = 74;
constexpr int kOkHeight = 32;
constexpr int kPreviewHeight = 282;

// The page, its one-pixel border and a rounded outline (radius 3) around
// each field.
void PaintPage(CDC& dc, const CRect& client, std::initializer_list<CRect> fields);
// Sizes `dlg` to width x height centred on the main frame's window (on the
// screen's work area without a main frame).
void CentreOnMainFrame(CWnd* dlg, int width, int height);
// The main frame, disabled by the opener while a source dialog is up, gets
// its input back.
void EnableMainFrame();
// Registers `dlg` as the main frame's open popup.
void SetAsPopup(CDialog* dlg);
// An image button shows `back` behind its picture in every state.
void SetButtonBack(CButtonST& button, COLORREF back);
// The OK button of the three dialogs, centred near the bottom.
CRect OkButtonRect(int width, int height);

}  // namespace sourcedlg
