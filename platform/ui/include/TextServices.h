#pragma once
// The rich-text engine behind the rich edits (the window-less one of the
// chat panel and the "RichEdit20W" window class): UTF-16 text with
// one CR per paragraph and U+FFFC per embedded object, character runs and
// paragraph formats, the selection, a text limit, read-only, an undo list,
// and a Pango layout per paragraph (cached until its paragraph or the width
// changes). It answers the rich edit's messages, the text object model and
// the OLE interface, and draws with pangocairo.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RichEditOle.h"
#include "winui/controls.h"
#include "winui_export.h"

// Property bits the host reports through OnTxPropertyBitsChange.
enum : DWORD {
  TXTBIT_RICHTEXT = 0x1,
  TXTBIT_MULTILINE = 0x2,
  TXTBIT_READONLY = 0x4,
  TXTBIT_AUTOWORDSEL = 0x80,
  TXTBIT_WORDWRAP = 0x200,
  TXTBIT_WANTRETURN = 0x4000,
};

// What the engine needs of the window that shows it.
struct ITextHost {
  virtual ~ITextHost() = default;
  // Where the text goes: the host's client rectangle less the insets, in
  // host client coordinates.
  virtual RECT TxGetViewRect() = 0;
  virtual void TxInvalidate() = 0;
  // EN_CHANGE, EN_MAXTEXT.
  virtual void TxNotify(UINT code) = 0;
  // The caret at (x, y) with that height, or hidden.
  virtual void TxSetCaret(bool show, int x, int y, int height) = 0;
  virtual void TxSetCapture(bool capture) = 0;
  // The scroll range or position moved.
  virtual void TxScrollChanged() = 0;
  // Screen to host client coordinates (drops arrive at screen points).
  virtual POINT TxScreenToClient(POINT pt) = 0;
};

// Where the engine draws: 32-bit premultiplied pixels, top row first,
// `width` to a row, and the DC over them (its viewport origin is the host
// client's origin; embedded objects draw through it).
struct TxSurface {
  HDC dc = nullptr;
  uint32_t* bits = nullptr;
  int width = 0, height = 0;
};

struct ITextServices : IUnknown {
  virtual HRESULT TxSendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) = 0;
  // Draws the view onto `surface` (host client coordinates at the DC's
  // viewport origin), limited to `update`.
  virtual HRESULT TxDraw(const TxSurface& surface, const RECT& update) = 0;
  virtual HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
  virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
  // The engine's own drop target (reference for the caller).
  virtual HRESULT TxGetDropTarget(IDropTarget** out) = 0;
  // The view rectangle moved or changed size.
  virtual void OnTxViewChange() = 0;
};

namespace winui::richtext {

struct CharFmt {
  DWORD effects = 0;  // CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE, CFE_STRIKEOUT
  COLORREF color = RGB(0, 0, 0);
  LONG twips = 180;  // 9 points
  LONG offset = 0;
  std::u16string face = u"微软雅黑";
  bool operator==(const CharFmt& o) const {
    return effects == o.effects && color == o.color && twips == o.twips && offset == o.offset &&
           face == o.face;
  }
};

struct ParaFmt {
  WORD align = PFA_LEFT;
  LONG startIndent = 0, rightIndent = 0, offset = 0;  // twips
  LONG spaceBefore = 0, spaceAfter = 0, lineSpacing = 0;
  BYTE rule = 0;
  bool operator==(const ParaFmt& o) const {
    return align == o.align && startIndent == o.startIndent && rightIndent == o.rightIndent &&
           offset == o.offset && spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter &&
           lineSpacing == o.lineSpacing && rule == o.rule;
  }
};

// UTF-16 of a wide text (32-bit code points) and back; CR LF, CR and LF
// each become one CR when `paragraphs` is set.
WINUI_API std::u16string ToUtf16(const wchar_t* s, size_t n, bool paragraphs);
WINUI_API std::wstring FromUtf16(const std::u16string& s);

class TextEngine;

// A new engine for `host` (reference count 1).
WINUI_API ITextServices* CreateTextServices(ITextHost* host);
// The engine behind a text services pointer from CreateTextServices.
WINUI_API TextEngine* EngineOf(ITextServices* ts);

// Looks up the font of `f` now and lays out a few characters in it, so
// that the first paragraph in it does not wait for the search (a CJK face
// takes tens of milliseconds the first time). Fonts stay found for every
// engine of the process.
WINUI_API void LoadFont(const CharFmt& f);

// Counters the tests and the bench read.
struct LayoutStats {
  int layoutsBuilt = 0;   // paragraphs laid out, wholly or around an edit
  long unitsLaidOut = 0;  // units of text given to Pango
  long draws = 0;         // TxDraw calls that drew
  long paragraphsPlaced = 0;  // paragraphs given their place (top, first line)
  // Object boxes given to Pango: side-by-side ones of one size are one.
  long objectRuns = 0;
};
WINUI_API const LayoutStats& StatsOf(ITextServices* ts);
// Paragraphs longer than `units` (2048 unless set) are laid out in pieces
// cut at their line starts, so that an edit lays out only the lines around
// it; the lines are those of one layout of the paragraph.
WINUI_API void SetLongParagraph(ITextServices* ts, int units);

}  // namespace winui::richtext
