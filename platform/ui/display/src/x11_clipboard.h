#pragma once
// The clipboard's text between the layer and the X desktop: our text offered
// as the CLIPBOARD selection, another program's taken when it takes the
// selection (in parts when it sends it so). Every call on the X thread.
#include <string>

#include "desktop_pieces.h"
#include "x11_surface.h"

namespace winui::display {

class XClipboard {
 public:
  // False when the server lacks XFixes (nothing is then carried).
  bool Open(XDesktop* x);
  // Offers the layer's text when its clipboard changed.
  void Publish(Time time);
  // True when the event was the clipboard's.
  bool Handle(const XEvent& e);

 private:
  void Serve(const XSelectionRequestEvent& r);
  void Received(const XSelectionEvent& e);
  void Part(const XPropertyEvent& e);

  XDesktop* x_ = nullptr;
  int fixesEvent_ = -1;
  Atom clipboard_ = 0, targets_ = 0, text_ = 0, incr_ = 0, property_ = 0;
  ClipboardBridge bridge_;
  std::string offered_;  // ours while we own the selection
  bool owner_ = false;
  bool receivingParts_ = false;
  std::string incoming_;
};

}  // namespace winui::display
