/*
 * Connects the X11 CLIPBOARD selection with the layer's clipboard through bridge_, in both
 * directions. Going out, Publish takes changed layer data into offered_ and claims the selection,
 * and Serve answers other programs from that copy. Coming in, Handle notices a new owner and asks
 * for its target list; Received, Part and Next then fetch one format at a time into taken_ and
 * hand over the whole set. Everything runs from events passed to Handle, so Open has to come first
 * and no call waits for a reply.
 */
#include "x11_clipboard.h"

#include <algorithm>
#include <climits>

// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace winui::display {

// The pointer is kept, so the desktop must outlive the use of this object.
bool XClipboard::Open(XDesktop* x) {
  x_ = x;
  int error = 0;
  if (!XFixesQueryExtension(x->dpy, &fixesEvent_, &error)) return false;
  clipboard_ = XInternAtom(x->dpy, "CLIPBOARD", False);
  targets_ = XInternAtom(x->dpy, "TARGETS", False);
  text_ = XInternAtom(x->dpy, "TEXT", False);
  incr_ = XInternAtom(x->dpy, "INCR", False);
  html_ = XInternAtom(x->dpy, "text/html", False);
  png_ = XInternAtom(x->dpy, "image/png", False);
  property_ = XInternAtom(x->dpy, "TALVENOR_CLIPBOARD", False);
  // Without this selection the server would not report ownership changes between other programs,
  // and nothing would be fetched.
  XFixesSelectSelectionInput(x->dpy, x->leader, clipboard_, XFixesSetSelectionOwnerNotifyMask);
  return true;
}

void XClipboard::Publish(Time time) {
  if (!x_ || fixesEvent_ < 0) return;
  ClipboardData data;
  if (!bridge_.LayerChanged(&data)) return;
  // Stored before the claim, because requests are served from offered_ and not from the layer.
  offered_ = std::move(data);
  XSetSelectionOwner(x_->dpy, clipboard_, x_->leader, time);
  // The server ignores a claim whose time is older than the current ownership, so the result is
  // read back rather than assumed.
  owner_ = XGetSelectionOwner(x_->dpy, clipboard_) == x_->leader;
}

bool XClipboard::Handle(const XEvent& e) {
  if (!x_ || fixesEvent_ < 0) return false;
  if (e.type == fixesEvent_ + XFixesSelectionNotify) {
    auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
    // Other selections are watched too (the compositing manager's): theirs.
    if (n.selection != clipboard_) return false;
    // Our own claim is reported here as well; fetching it would send the layer its own data. With
    // no owner there is nobody to ask.
    if (n.owner == x_->leader || n.owner == None) return true;
    // Another program has data: ask what it offers, onto our own window.
    owner_ = false;
    // A new owner ends any fetch under way: partial results and queued formats belong to the
    // previous one.
    receivingParts_ = false;
    taken_ = ClipboardData{};
    wanted_.clear();
    // Each later request of this fetch carries the time of this ownership.
    ownerTime_ = n.selection_timestamp;
    asked_ = targets_;
    XConvertSelection(x_->dpy, clipboard_, targets_, property_, x_->leader, ownerTime_);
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
      // Deleting the property raises this event too, so only a new value counts as a part.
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
  // None tells the requestor it was refused; it stays so unless a branch below stores data.
  reply.property = None;
  // Obsolete clients name no property: the target's name is used.
  Atom property = r.property != None ? r.property : r.target;
  Display* dpy = x_->dpy;
  Atom utf8 = x_->atoms.utf8String;
  if (owner_ && r.selection == clipboard_) {
    // A request must fit in one piece; larger data is refused rather than cut.
    long maxBytes = (XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy)
                                                  : XMaxRequestSize(dpy)) * 4 - 1024;
    // Request sizes count units of four bytes, and 1024 bytes are left for the request itself.
    // With 65535 units the limit is 262140 - 1024 = 261116, so 261115 bytes is the largest value
    // sent.
    auto put = [&](Atom type, const void* data, size_t size) {
      if (static_cast<long>(size) >= maxBytes) return;
      XChangeProperty(dpy, r.requestor, property, type, 8, PropModeReplace,
                      static_cast<const unsigned char*>(data), static_cast<int>(size));
      reply.property = property;
    };
    if (r.target == targets_) {
      std::vector<Atom> offered{targets_};
      if (!offered_.text.empty()) offered.insert(offered.end(), {utf8, text_});
      if (!offered_.html.empty()) offered.push_back(html_);
      if (!offered_.png.empty()) offered.push_back(png_);
      // Format 32 means an array of longs to Xlib, which is how Atom is stored, so the vector goes
      // out as it is.
      XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()),
                      static_cast<int>(offered.size()));
      reply.property = property;
    } else if ((r.target == utf8 || r.target == text_) && !offered_.text.empty()) {
      // TEXT lets the owner choose the encoding; the reply's type names the one used.
      put(utf8, offered_.text.data(), offered_.text.size());
    } else if (r.target == html_ && !offered_.html.empty()) {
      put(html_, offered_.html.data(), offered_.html.size());
    } else if (r.target == png_ && !offered_.png.empty()) {
      put(png_, offered_.png.data(), offered_.png.size());
    }
  }
  // Sent on refusal as well, since the requestor is waiting for an answer.
  XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// Reads and deletes our property; false when it holds nothing readable.
static bool TakeProperty(Display* dpy, Window w, Atom property, Atom* type, int* format,
                         std::string* out) {
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  // The length, in 32-bit units, is large enough to take the value whole; the server deletes the
  // property only when nothing is left unread.
  if (XGetWindowProperty(dpy, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, type, format,
                         &n, &rest, &data) != Success)
    return false;
  // Xlib hands 32-bit items as longs.
  size_t unit = *format == 8 ? 1 : *format == 16 ? sizeof(short) : sizeof(long);
  // Three atoms on a 64-bit system give n = 3 and 24 bytes.
  if (data) out->assign(reinterpret_cast<const char*>(data), n * unit);
  XFree(data);
  return true;
}

void XClipboard::Received(const XSelectionEvent& e) {
  Atom type = None;
  int format = 0;
  std::string value;
  if (e.property == None || !TakeProperty(x_->dpy, x_->leader, property_, &type, &format, &value)) {
    // Nothing for that target. A program that answers no TARGETS may still
    // have text.
    if (asked_ == targets_) wanted_ = {x_->atoms.utf8String};
    Next();
    return;
  }
  // The read above already deleted the property, which tells the owner to start sending.
  if (type == incr_) {
    // Large data comes in parts, each announced by a new value of the property.
    receivingParts_ = true;
    incoming_.clear();
    return;
  }
  if (asked_ == targets_) {
    std::vector<Atom> offered;
    if (type == XA_ATOM && format == 32)
      for (size_t i = 0; i + sizeof(long) <= value.size(); i += sizeof(long))
        offered.push_back(static_cast<Atom>(*reinterpret_cast<const long*>(value.data() + i)));
    auto has = [&](Atom a) { return std::find(offered.begin(), offered.end(), a) != offered.end(); };
    wanted_.clear();
    // Text is asked for even when not listed: older programs list too little.
    wanted_.push_back(x_->atoms.utf8String);
    if (has(html_)) wanted_.push_back(html_);
    if (has(png_)) wanted_.push_back(png_);
    Next();
    return;
  }
  Took(value);
  Next();
}

// Files the value by asked_, so it must run before Next changes that.
void XClipboard::Took(const std::string& value) {
  if (asked_ == x_->atoms.utf8String)
    taken_.text = value;
  else if (asked_ == html_)
    taken_.html = value;
  else if (asked_ == png_)
    taken_.png.assign(value.begin(), value.end());
}

// Requests go one at a time because all the answers land in the same property. If wanted_ holds
// text, HTML and PNG, three calls send requests and the fourth delivers taken_, whatever formats
// were refused on the way.
void XClipboard::Next() {
  if (wanted_.empty()) {
    asked_ = 0;
    bridge_.DesktopData(taken_);
    taken_ = ClipboardData{};
    return;
  }
  asked_ = wanted_.front();
  wanted_.erase(wanted_.begin());
  XConvertSelection(x_->dpy, clipboard_, asked_, property_, x_->leader, ownerTime_);
}

void XClipboard::Part(const XPropertyEvent& e) {
  Atom type = None;
  int format = 0;
  std::string part;
  // Reading also deletes the part, which is the owner's signal to write the next.
  if (!TakeProperty(x_->dpy, e.window, property_, &type, &format, &part)) return;
  if (part.empty()) {  // the last part
    receivingParts_ = false;
    Took(incoming_);
    incoming_.clear();
    Next();
    return;
  }
  incoming_ += part;
  if (incoming_.size() > kMaxClipboardText) {  // more than we keep: let the rest go by
    receivingParts_ = false;
    incoming_.clear();
    // Only this format is dropped; those already in taken_ are still delivered.
    Next();
  }
}

}  // namespace winui::display
