#pragma once
// What the answer sheet and its statistics share: their templates, the
// images of their buttons and pictures, and their dark rounded look.
#include "afxwin.h"

// Image strips of two equal frames, selected and unselected, and pictures.
enum AnswerArt : UINT {
  IDB_ANSWER_RADIO_ON = 4460,
  IDB_ANSWER_RADIO_OFF,
  IDB_ANSWER_KIND_TF_ON,
  IDB_ANSWER_KIND_TF_OFF,
  IDB_ANSWER_KIND3_ON,
  IDB_ANSWER_KIND3_OFF,
  IDB_ANSWER_KIND4_ON,
  IDB_ANSWER_KIND4_OFF,
  IDB_ANSWER_KIND5_ON,
  IDB_ANSWER_KIND5_OFF,
  IDB_ANSWER_CHECK_ON,
  IDB_ANSWER_CHECK_OFF,
  IDB_ANSWER_OPTION_ON,
  IDB_ANSWER_OPTION_OFF,
  IDB_ANSWER_PUBLISH,
  IDB_ANSWER_STOP,
  IDB_ANSWER_CLOSE,
  IDB_ANSWER_TRUE_PICTURE,
  IDB_ANSWER_FALSE_PICTURE,
  IDB_ANSWER_MARK_ON,
  IDB_ANSWER_MARK_OFF,
};

constexpr COLORREF kAnswerBack = RGB(54, 59, 65);

// Registers the two dialogs' templates (446 and 447) once.
void RegisterAnswerTemplates();

// Paints an answer dialog: its background and rounded outline.
void PaintAnswerDialog(CWnd* dlg);
// Gives the dialog its rounded region.
void RoundAnswerDialog(CWnd* dlg);
// Centres the dialog, `cx` by `cy`, on the main frame's window (the screen's
// work area without one).
void CentreAnswerDialog(CWnd* dlg, int cx, int cy);
// A white or coloured text static in the font; a box narrower than its text
// is widened to the right.
void CreateAnswerLabel(CStatic& label, CWnd* parent, LPCWSTR text, CRect r, UINT id, CFont& font,
                       DWORD align = SS_LEFT);
