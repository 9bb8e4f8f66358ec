/*
 * Registers an empty popup template for the face picker.
 */
#include "FacePickerTemplate.h"

#include "winui/resources.h"

void RegisterFacePickerTemplate() {
  static const bool done = [] {
    // A template already found under this id is kept, not replaced.
    if (winui::FindDialogTemplate(IDD_FACE_SEL_DLG)) return true;
    winui::DialogTemplate t;
    t.id = IDD_FACE_SEL_DLG;
    t.caption = L"";
    t.style = WS_POPUP;
    t.cx = 299;
    t.cy = 140;
    winui::RegisterDialogTemplate(t);
    return true;
  }();
  (void)done;
}
