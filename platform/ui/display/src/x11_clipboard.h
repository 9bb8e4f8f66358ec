#pragma once
// The clipboard between the layer and the X desktop: our text, HTML and
// picture offered as the CLIPBOARD selection (UTF8_STRING and TEXT,
// text/html, image/png); another program's taken when it takes the
// selection: its targets are asked first, then each one we carry, in turn
// (in parts when it sends them so). Every call on the X thread.
#include <string>
#include <vector>

#include "desktop_pieces.h"
#include "x11_surface.h"

namespace winui::display {

class XClipboard {
 public:
  // False when the server lacks XFixes (nothing is then carried).
  bool Open(XDesktop* x);
  // Offers the layer's clipboard when it changed.
  void Publish(Time time);
  // True when the event was the clipboard's: its selection's owner news or
  // the traffic of a transfer; another selection's news is not.
  bool Handle(const XEvent& e);

 private:
  void Serve(const XSelectionRequestEvent& r);
  void Received(const XSelectionEvent& e);
  void Part(const XPropertyEvent& e);
  // Asks for the next wanted target, or hands what came to the layer.
  void Next();
  // Keeps what came for the target asked.
  void Took(const std::string& value);

  XDesktop* x_ = nullptr;
  int fixesEvent_ = -1;
  Atom clipboard_ = 0, targets_ = 0, text_ = 0, incr_ = 0, property_ = 0, html_ = 0, png_ = 0;
  ClipboardBridge bridge_;
  ClipboardData offered_;  // ours while we own the selection
  bool owner_ = false;
  // Taking another program's selection: the targets still to ask for, the
  // one asked, what came so far.
  std::vector<Atom> wanted_;
  Atom asked_ = 0;
  Time ownerTime_ = 0;
  ClipboardData taken_;
  bool receivingParts_ = false;
  std::string incoming_;
};

}  // namespace winui::display
