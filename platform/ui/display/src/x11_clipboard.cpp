#include "x11_clipboard.h"

#include <climits>

// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace winui::display {

bool XClipboard::Open(XDesktop* x) {
  x_ = x;
  int error = 0;
  if (!XFixesQueryExtension(x->dpy, &fixesEvent_, &error)) return false;
  clipboard_ = XInternAtom(x->dpy, "CLIPBOARD", False);
  targets_ = XInternAtom(x->dpy, "TARGETS", False);
  text_ = XInternAtom(x->dpy, "TEXT", False);
  incr_ = XInternAtom(x->dpy, "INCR", False);
  property_ = XInternAtom(x->dpy, "TALVENOR_CLIPBOARD", False);
  XFixesSelectSelectionInput(x->dpy, x->leader, clipboard_, XFixesSetSelectionOwnerNotifyMask);
  return true;
}

void XClipboard::Publish(Time time) {
  if (!x_ || fixesEvent_ < 0) return;
  std::string text;
  if (!bridge_.LayerChanged(&text)) return;
  offered_ = std::move(text);
  XSetSelectionOwner(x_->dpy, clipboard_, x_->leader, time);
  owner_ = XGetSelectionOwner(x_->dpy, clipboard_) == x_->leader;
}

bool XClipboard::Handle(const XEvent& e) {
  if (!x_ || fixesEvent_ < 0) return false;
  if (e.type == fixesEvent_ + XFixesSelectionNotify) {
    auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
    if (n.selection != clipboard_ || n.owner == x_->leader || n.owner == None) return true;
    // Another program has text: ask for it as UTF-8 onto our own window.
    owner_ = false;
    receivingParts_ = false;
    XConvertSelection(x_->dpy, clipboard_, x_->atoms.utf8String, property_, x_->leader,
                      n.selection_timestamp);
    return true;
  }
  switch (e.type) {
    case SelectionRequest:
      Serve(e.xselectionrequest);
      return true;
    case SelectionClear:
      if (e.xselectionclear.selection == clipboard_) owner_ = false;
      return true;
    case SelectionNotify:
      if (e.xselection.requestor != x_->leader || e.xselection.selection != clipboard_)
        return false;
      Received(e.xselection);
      return true;
    case PropertyNotify:
      if (e.xproperty.window != x_->leader || e.xproperty.atom != property_) return false;
      if (receivingParts_ && e.xproperty.state == PropertyNewValue) Part(e.xproperty);
      return true;
  }
  return false;
}

void XClipboard::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  // Obsolete clients name no property: the target's name is used.
  Atom property = r.property != None ? r.property : r.target;
  Display* dpy = x_->dpy;
  Atom utf8 = x_->atoms.utf8String;
  if (owner_ && r.selection == clipboard_) {
    // A request must fit in one piece; larger text is refused rather than cut.
    long maxBytes = (XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy)
                                                  : XMaxRequestSize(dpy)) * 4 - 1024;
    if (r.target == targets_) {
      Atom offered[] = {targets_, utf8, text_};
      XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      reply.property = property;
    } else if ((r.target == utf8 || r.target == text_) &&
               static_cast<long>(offered_.size()) < maxBytes) {
      XChangeProperty(dpy, r.requestor, property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered_.data()),
                      static_cast<int>(offered_.size()));
      reply.property = property;
    }
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Reads and deletes our property; false when it holds nothing readable.
static bool TakeProperty(Display* dpy, Window w, Atom property, Atom* type, std::string* out) {
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, type, &format,
                         &n, &rest, &data) != Success)
    return false;
  if (data) out->assign(reinterpret_cast<const char*>(data), format == 8 ? n : 0);
  XFree(data);
  return true;
}

void XClipboard::Received(const XSelectionEvent& e) {
  if (e.property == None) return;  // the other program had no text
  Atom type = None;
  std::string text;
  if (!TakeProperty(x_->dpy, x_->leader, property_, &type, &text)) return;
  if (type == incr_) {
    // Large text comes in parts, each announced by a new value of the property.
    receivingParts_ = true;
    incoming_.clear();
    return;
  }
  if (type == x_->atoms.utf8String) bridge_.DesktopText(text);
}

void XClipboard::Part(const XPropertyEvent& e) {
  Atom type = None;
  std::string part;
  if (!TakeProperty(x_->dpy, e.window, property_, &type, &part)) return;
  if (part.empty()) {  // the last part
    receivingParts_ = false;
    bridge_.DesktopText(incoming_);
    incoming_.clear();
    return;
  }
  incoming_ += part;
  if (incoming_.size() > kMaxClipboardText) {  // more than we keep: let the rest go by
    receivingParts_ = false;
    incoming_.clear();
  }
}

}  // namespace winui::display
