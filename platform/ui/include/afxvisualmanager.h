#pragma once
// The framework's drawing of standard glyphs for self-painted controls: the
// check box and the radio button, plain and flat in the layer's one look.
#include "afxwin.h"

class WINUI_API CMFCVisualManager : public CObject {
 public:
  virtual ~CMFCVisualManager() = default;
  // The one manager of the program.
  static CMFCVisualManager* GetInstance();
  // A 13-pixel box centred in `rect`; state 0 clear, 1 checked, 2 mixed.
  virtual void OnDrawCheckBox(CDC* dc, CRect rect, BOOL highlighted, int state, BOOL enabled,
                              BOOL pressed);
  // A 13-pixel circle centred in `rect`, with a dot when on.
  virtual void OnDrawRadioButton(CDC* dc, CRect rect, BOOL on, BOOL highlighted, BOOL pressed,
                                 BOOL enabled);
};
