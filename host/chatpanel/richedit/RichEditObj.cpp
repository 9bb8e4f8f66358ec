/*
 * Turns XML elements into a reference-counted tree of content objects and ties each one to a
 * character range of a rich edit. InitFromXml builds the tree through the tag factory.
 * InsertIntoHost then walks it in order, writing at the caret and recording host_, start_ and
 * end_. FitToHost needs those ranges, because it turns them into indents and rectangles by asking
 * the control where its lines fall. Drawing and mouse handling work from the cached rectangles,
 * and dirty_ marks those to be measured again, so insertion has to come before fitting, and
 * fitting before hit tests.
 */
#include "RichEditObj.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "DuiRender.h"
#include "winrgn.h"
#include "winui/controls.h"

using dui::EqualsNoCase;
using dui::ParseInt;

namespace {

// LF_FACESIZE is 32, so 31 characters leave room for the terminator.
constexpr int kFaceChars = 31;

// Holds one COM reference and gives it back at scope end, which covers the early returns in
// RangeRect and FitToHost. A copy would release the same pointer twice, so pass it by reference
// only.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
};

// The numbers serve as indexes into kAlign, pos_ and skins_, so their order must match those
// arrays. An unknown word leaves *out as it was.
bool ReadAlign(const std::wstring& v, int* out) {
  if (EqualsNoCase(v, L"left"))
    *out = 0;
  else if (EqualsNoCase(v, L"center"))
    *out = 1;
  else if (EqualsNoCase(v, L"right"))
    *out = 2;
  else
    return false;
  return true;
}

// A function-local static is built on first use, so a registration that runs during another source
// file's static initialization still finds the table ready.
std::map<std::wstring, std::function<RichEditObj*()>>& Factory() {
  static std::map<std::wstring, std::function<RichEditObj*()>> table = {
      {L"RichEditContent", [] { return static_cast<RichEditObj*>(new RichEditContent); }},
      {L"para", [] { return static_cast<RichEditObj*>(new RichEditPara); }},
      {L"text", [] { return static_cast<RichEditObj*>(new RichEditText); }},
      {L"bkele", [] { return static_cast<RichEditObj*>(new RichEditBkElement); }},
  };
  return table;
}

}  // namespace

// A marker address to compare with, not an object; it must not be dereferenced.
RichEditObj* const RichEditObj::kFirst = reinterpret_cast<RichEditObj*>(intptr_t(-1));

RichEditObj* CreateRichEditObj(const std::wstring& tag) {
  auto& f = Factory();
  auto it = f.find(tag);  // element names keep their case
  return it == f.end() ? nullptr : it->second();
}

// A second registration of a tag replaces the first, built-in tags included. An empty tag or an
// empty function is ignored.
void RegisterRichEditObj(const std::wstring& tag, std::function<RichEditObj*()> create) {
  if (!tag.empty() && create) Factory()[tag] = std::move(create);
}

// A CDATA section cannot contain its own terminator, so each one in the text is cut after its two
// brackets. The text a]]>b becomes two elements, holding a]] and >b, which join to the original.
// Empty text still gives one element.
std::wstring BuildCDataTextRun(const std::wstring& text, int size) {
  std::wstring s = std::to_wstring(size);
  std::wstring out = L"<text font-size=\"" + s + L"\"><![CDATA[";
  const std::wstring split = L"]]]]></text><text font-size=\"" + s + L"\"><![CDATA[>";
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(L"]]>", pos);
    if (hit == std::wstring::npos) break;
    out.append(text, pos, hit - pos);
    out += split;
    // Skips all three characters, as split has already written both brackets and the > again.
    pos = hit + 3;
  }
  out.append(text, pos, std::wstring::npos);
  out += L"]]></text>";
  return out;
}

// Zero in the cache means not read yet. A failed read is stored as 96, so the screen is asked once
// per direction and later changes of DPI are not seen.
int GetScreenDpi(bool vertical) {
  static int dpi[2] = {0, 0};
  int& d = dpi[vertical ? 1 : 0];
  if (!d) {
    HDC dc = GetDC(nullptr);
    d = dc ? GetDeviceCaps(dc, vertical ? LOGPIXELSY : LOGPIXELSX) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    if (d <= 0) d = 96;
  }
  return d;
}

// At 96 DPI, 20 pixels give 20 * 72 / 96 = 15 points.
float PixelToPoint(int px) { return float(px) * 72.0f / float(GetScreenDpi(false)); }

// ---- RichEditObj ----

RichEditObj::RichEditObj() = default;

RichEditObj::~RichEditObj() = default;

// Objects start with one reference, and the last Release tears down the subtree. A child that
// someone else still holds outlives its parent, which is why its links are cleared before it is
// released.
long RichEditObj::Release() {
  long r = --refs_;
  if (r > 0) return r;
  // The tree owns its children: each is released once and the list emptied.
  RichEditObj* c = firstChild_;
  firstChild_ = lastChild_ = nullptr;
  childCount_ = 0;
  while (c) {
    // Read before the links are cleared and the child possibly deleted.
    RichEditObj* n = c->next_;
    c->parent_ = c->prev_ = c->next_ = nullptr;
    c->Release();
    c = n;
  }
  delete this;
  return 0;
}

BOOL RichEditObj::IsClass(const wchar_t* name) const {
  return name && (EqualsNoCase(name, GetObjectClass()) || EqualsNoCase(name, L"richeditobj"));
}

// What it sets, CopyAttributesFrom copies.
HRESULT RichEditObj::SetAttribute(const std::wstring& name, const std::wstring& value,
                                  BOOL loading) {
  // Names not known here go to DefAttributeProc, and both ways end in Done. A refused align leaves
  // align_ unchanged.
  HRESULT hr = dui::kAttrDone;
  if (EqualsNoCase(name, L"margin")) {
    // Seeded with the current margin, so an entry the parser does not write keeps its value.
    int m[4] = {margin_.left, margin_.top, margin_.right, margin_.bottom};
    dui::ParseIntList(value, m, 4);
    margin_ = RECT{m[0], m[1], m[2], m[3]};
  } else if (EqualsNoCase(name, L"id"))
    id_ = value;
  else if (EqualsNoCase(name, L"name"))
    name_ = value;
  else if (EqualsNoCase(name, L"cursor"))
    Tags().cursor = value, Tags().cursorNamed = true;
  else if (EqualsNoCase(name, L"data"))
    Tags().data = value;
  else if (EqualsNoCase(name, L"msgid"))
    Tags().msgid = value;
  else if (EqualsNoCase(name, L"userid"))
    Tags().userid = value;
  else if (EqualsNoCase(name, L"username"))
    Tags().username = value;
  else if (EqualsNoCase(name, L"align"))
    hr = ReadAlign(value, &align_) ? dui::kAttrDone : dui::kAttrRefused;
  else
    return Done(name, value, loading, DefAttributeProc(name, value, loading));
  return Done(name, value, loading, hr);
}

BOOL RichEditObj::InitFromXml(pugi::xml_node node) {
  InitAt(node, 0);
  return TRUE;
}

namespace {

// Two elements with no content, of one name and the same attributes in the
// same order.
bool SameLeaf(pugi::xml_node a, pugi::xml_node b) {
  // Text counts as a child too, so an element with text is not a leaf. Attributes in another order
  // merely miss the shortcut and are read in full.
  if (a.first_child() || b.first_child() || std::strcmp(a.name(), b.name()) != 0) return false;
  pugi::xml_attribute x = a.first_attribute(), y = b.first_attribute();
  for (; x && y; x = x.next_attribute(), y = y.next_attribute())
    if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0)
      return false;
  // Both lists must end together; otherwise one element has attributes the other lacks.
  return !x && !y;
}

}  // namespace

// Reads the element's own text, then its attributes, then its children, and calls OnInitFinished
// last, when the subtree is complete. Children that would reach kMaxXmlDepth are dropped, which
// bounds the recursion.
void RichEditObj::InitAt(pugi::xml_node node, int depth) {
  TakeElementText(node);
  ApplyXmlAttributes(node);
  if (depth + 1 < dui::kMaxXmlDepth) {
    // The last few elements without content read, and what each made.
    struct Leaf {
      pugi::xml_node node;
      const RichEditObj* made;
    };
    constexpr size_t kLeaves = 8;
    // A ring: leafCount keeps growing and its remainder picks the slot, so the ninth leaf read
    // overwrites slot 0. The made pointers stay valid because those objects are already children
    // of this one.
    Leaf leaves[kLeaves];
    size_t leafCount = 0, lastHit = 0;
    for (pugi::xml_node c : node.children()) {
      if (c.type() != pugi::node_element) continue;
      RichEditObj* copy = nullptr;
      // The one that matched last is looked at first, then the one after it:
      // a line repeats a picture, or takes turns among a few.
      const size_t held = std::min(leafCount, kLeaves);
      for (size_t k = 0; k < held && !copy; ++k) {
        const size_t at = (lastHit + k) % held;
        if (SameLeaf(c, leaves[at].node)) copy = leaves[at].made->CloneLeaf(), lastHit = at;
      }
      // A copy goes through neither InitAt nor OnInitFinished, so CloneLeaf has to deliver it
      // complete.
      if (copy) {
        InsertChild(copy, lastChild_);
        continue;
      }
      RichEditObj* child = CreateRichEditObj(dui::Utf8ToWide(c.name()));
      if (!child) continue;  // unknown: skipped together with its content
      // Linked in before it is read, so the child can already reach its parent while its
      // attributes are applied.
      InsertChild(child, lastChild_);
      child->InitAt(c, depth + 1);
      if (!c.first_child()) leaves[leafCount++ % kLeaves] = {c, child};
    }
  }
  OnInitFinished(node);
}

// The getters return references, so an object without tags needs a string that outlives the call.
const std::wstring& RichEditObj::NoText() {
  static const std::wstring none;
  return none;
}

const std::wstring& RichEditObj::ArrowCursor() {
  static const std::wstring arrow = L"arrow";
  return arrow;
}

// The tags are cloned, not shared, so a later SetData on one object does not show in the other.
// Links, host, character range and rectangle stay behind: they belong to a place in the tree.
void RichEditObj::CopyAttributesFrom(const RichEditObj& o) {
  id_ = o.id_;
  name_ = o.name_;
  tags_ = o.tags_ ? std::make_unique<ObjTags>(*o.tags_) : nullptr;
  margin_ = o.margin_;
  align_ = o.align_;
}

// The child must be in this list. Its reference is not released but passes to the caller.
void RichEditObj::Unlink(RichEditObj* child) {
  if (child->prev_)
    child->prev_->next_ = child->next_;
  else
    firstChild_ = child->next_;
  if (child->next_)
    child->next_->prev_ = child->prev_;
  else
    lastChild_ = child->prev_;
  child->prev_ = child->next_ = nullptr;
  child->parent_ = nullptr;
  --childCount_;
}

// Takes over the caller's reference without an AddRef; a move between parents carries the
// reference along. A child already in this list stays where it is, so this cannot reorder. With no
// `after`, or one from another parent, the child goes last.
void RichEditObj::InsertChild(RichEditObj* child, RichEditObj* after) {
  if (!child || child == this || child->parent_ == this) return;
  // A child moved from another parent leaves that parent's list first, so
  // no list keeps a stale link and nothing is released twice.
  if (child->parent_) child->parent_->Unlink(child);
  child->parent_ = this;
  // Tested before any branch that reads after->parent_, since kFirst points at no object.
  if (after == kFirst) {
    child->next_ = firstChild_;
    if (firstChild_) firstChild_->prev_ = child;
    firstChild_ = child;
    if (!lastChild_) lastChild_ = child;
  } else if (!after || after == lastChild_ || after->parent_ != this) {
    child->prev_ = lastChild_;
    if (lastChild_) lastChild_->next_ = child;
    lastChild_ = child;
    if (!firstChild_) firstChild_ = child;
  } else {
    // `after` is not the last child here, so after->next_ is not null.
    child->prev_ = after;
    child->next_ = after->next_;
    after->next_->prev_ = child;
    after->next_ = child;
  }
  ++childCount_;
}

// Looks at direct children only and returns the first match. An empty id finds the first child
// that carries none.
RichEditObj* RichEditObj::FindChildByUserId(const std::wstring& userId) const {
  for (RichEditObj* c = firstChild_; c; c = c->GetNext())
    if (c->GetUserId() == userId) return c;
  return nullptr;
}

void RichEditObj::DrawObject(dui::SRenderTarget* rt) {
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->DrawObject(rt);
}

// Sets this object's cursor first, so a child that handles the message can still put its own in
// place. Children are asked in list order until one sets `handled`.
LRESULT RichEditObj::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  if (msg == WM_SETCURSOR && !GetCursorName().empty())
    if (HCURSOR cur = dui::LoadCursorByName(GetCursorName())) SetCursor(cur);
  for (RichEditObj* c = firstChild_; c && !handled; c = c->GetNext()) {
    LRESULT r = c->HandleMessage(msg, wp, lp, handled);
    if (handled) return r;
  }
  return 0;
}

bool RichEditObj::UpdateToolTip(int x, int y, dui::SwndToolTipInfo& info) {
  for (RichEditObj* c = firstChild_; c; c = c->GetNext())
    if (c->UpdateToolTip(x, y, info)) return true;
  return false;
}

// Gives 0 without a host.
int RichEditObj::SelectionEnd() const {
  CHARRANGE cr{0, 0};
  if (host_) host_->SendHostMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr), nullptr);
  return int(cr.cpMax);
}

// Measures the range by how much the content grew while the children inserted theirs. With the
// caret at 120 and a length going from 500 to 512, the range is [120, 132). A null host detaches
// this object and inserts nothing.
bool RichEditObj::InsertIntoHost(IRichEditObjHost* host) {
  host_ = host;
  if (!host) return false;
  start_ = SelectionEnd();
  int before = host->GetContentLength();
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->InsertIntoHost(host);
  end_ = start_ + (host->GetContentLength() - before);
  return true;
}

void RichEditObj::FitToHost() {
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->FitToHost();
}

void RichEditObj::SetDirty(bool dirty) {
  dirty_ = dirty;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->SetDirty(dirty);
}

void RichEditObj::OffsetCharRange(int delta, bool relayout) {
  start_ += delta;
  end_ += delta;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->OffsetCharRange(delta, relayout);
}

// With the range [10, 20) and a delta of 2, an edit at 9 gives [12, 22), while one at 10 counts as
// inside and gives [10, 22).
void RichEditObj::AdjustCharRange(int pos, int delta, int extra) {
  if (pos < start_) start_ += delta;
  end_ += delta;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->AdjustCharRange(pos, delta, extra);
}

void RichEditObj::SetAlign(int align) {
  align_ = align;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->SetAlign(align);
}

RECT RichEditObj::GetRect() { return rect_; }

bool RichEditObj::PointInObject(POINT pt) {
  RECT r = GetRect();
  return PtInRect(&r, pt) != FALSE;
}

RECT RichEditObj::TextRect() const {
  RECT r{0, 0, 0, 0};
  if (host_) host_->GetTextRect(&r);
  return r;
}

// Counts display lines, so a soft wrap starts a new one.
int RichEditObj::LineFromChar(int cp) const {
  LRESULT line = 0;
  if (host_) host_->SendHostMessage(EM_EXLINEFROMCHAR, 0, cp, &line);
  return int(line);
}

// Joins two points and is no bounding box: for a range over several lines the result misses parts
// of the text, so callers pass pieces of one line. tomAllowOffClient lets text that is scrolled
// out of view be measured too.
bool RichEditObj::RangeRect(int first, int last, RECT* out) const {
  ITextDocument* doc = host_ ? host_->GetTextDocument() : nullptr;
  ComRef<ITextRange> range;
  if (!doc || FAILED(doc->Range(first, last, &range.p)) || !range.p) return false;
  long l = 0, t = 0, r = 0, b = 0;
  if (FAILED(range.p->GetPoint(tomStart | TA_TOP | TA_LEFT | tomAllowOffClient, &l, &t)) ||
      FAILED(range.p->GetPoint(tomEnd | TA_BOTTOM | TA_RIGHT | tomAllowOffClient, &r, &b)))
    return false;
  *out = RECT{int(l), int(t), int(r), int(b)};
  return true;
}

bool RichEditObj::LineRect(int line, RECT* out) const {
  if (!host_) return false;
  LRESULT first = 0, len = 0;
  host_->SendHostMessage(EM_LINEINDEX, WPARAM(line), 0, &first);
  // EM_LINELENGTH takes a character index, not a line number, hence `first`.
  host_->SendHostMessage(EM_LINELENGTH, WPARAM(first), 0, &len);
  if (!RangeRect(int(first), int(first + len), out)) return false;
  // UnionRect ignores empty rectangles, so without this extra pixel a blank line would drop out of
  // its paragraph's height.
  if (out->right == out->left) out->right = out->left + 1;
  return true;
}

// Bit 2 of `pressed` remembers the press between the two messages. A release without a press is
// still consumed but raises nothing.
bool RichEditObj::TrackClick(UINT msg, int& pressed, UINT clickCode) {
  HWND hwnd =
      host_ && host_->GetHostContainer() ? host_->GetHostContainer()->GetHostHwnd() : nullptr;
  if (msg == WM_LBUTTONDOWN) {
    if (hwnd) SetCapture(hwnd);
    pressed |= 2;
    return true;
  }
  if (msg != WM_LBUTTONUP) return false;
  // Gives the capture back only while the host window has it, so another window's capture is left
  // alone.
  if (hwnd && GetCapture() == hwnd) ReleaseCapture();
  if (pressed & 2) {
    // Cleared before the host is told, so a handler that sends messages back here finds no press
    // pending.
    pressed &= ~2;
    if (host_) host_->NotifyHost(this, clickCode, 0, 0);
  }
  return true;
}

// ---- RichEditContent ----

HRESULT RichEditContent::SetAttribute(const std::wstring& name, const std::wstring& value,
                                      BOOL loading) {
  if (EqualsNoCase(name, L"type"))
    type_ = value;
  else if (EqualsNoCase(name, L"auto-layout"))
    autoLayout_ = ParseInt(value);
  else if (EqualsNoCase(name, L"timestamp"))
    timestamp_ = dui::ParseInt64(value);
  else
    return RichEditObj::SetAttribute(name, value, loading);
  return Done(name, value, loading, dui::kAttrDone);
}

// The alignment is settled before the children are fitted, because paragraphs work out their
// indents from it. With auto-layout, a text area 1024 pixels wide aligns right and one of 1025
// aligns left.
void RichEditContent::FitToHost() {
  dirty_ = 1;
  rect_ = RECT{0, 0, 0, 0};
  if (autoLayout_) {
    RECT r = TextRect();
    SetAlign(r.right - r.left <= 1024 ? 2 : 0);
  }
  RichEditObj::FitToHost();
}

// Joins the children's rectangles and keeps the result until the block is marked dirty again. Runs
// that are not links report an empty rectangle and add nothing.
RECT RichEditContent::GetRect() {
  if (dirty_) {
    dirty_ = 0;
    rect_ = RECT{0, 0, 0, 0};
    for (RichEditObj* c = firstChild_; c; c = c->GetNext()) {
      RECT r = c->GetRect();
      UnionRect(&rect_, &rect_, &r);
    }
  }
  return rect_;
}

// ---- RichEditPara ----

HRESULT RichEditPara::SetAttribute(const std::wstring& name, const std::wstring& value,
                                   BOOL loading) {
  if (EqualsNoCase(name, L"break"))
    break_ = ParseInt(value);
  else if (EqualsNoCase(name, L"simulate-align"))
    simulateAlign_ = ParseInt(value);
  else if (EqualsNoCase(name, L"disable-layout"))
    disableLayout_ = ParseInt(value);
  else
    return RichEditObj::SetAttribute(name, value, loading);
  return Done(name, value, loading, dui::kAttrDone);
}

// The break is written after the base call has measured the range, so it lies just past end_; the
// enclosing block, which measures around this call, does include it.
bool RichEditPara::InsertIntoHost(IRichEditObjHost* host) {
  RichEditObj::InsertIntoHost(host);
  if (!host) return false;
  if (break_)
    host->SendHostMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r\n"), nullptr);
  // Each text run counts from one line, so only its extra lines are added: runs of 1 and 3 lines
  // give 1 + 0 + 2 = 3.
  hardLines_ = 1;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext())
    if (auto* t = dynamic_cast<RichEditText*>(c)) hardLines_ += t->GetHardLines() - 1;
  return true;
}

// The whole subtree moves before anything is fitted, since fitting reads the positions. Children
// get false because FitToHost below already reaches them.
void RichEditPara::OffsetCharRange(int delta, bool relayout) {
  start_ += delta;
  end_ += delta;
  for (RichEditObj* c = firstChild_; c; c = c->GetNext()) c->OffsetCharRange(delta, false);
  indentsPending_ = 1;
  if (relayout) FitToHost();
}

void RichEditPara::SetAlign(int align) {
  // Compared before the base class overwrites align_.
  if (align != align_) indentsPending_ = 1;
  RichEditObj::SetAlign(align);
}

// Sets spacing and alignment on the first pass only, then the indents, and decides whether the
// text wraps. simulate-align keeps the paragraph left-aligned in the control and imitates centre
// or right by moving the indents.
void RichEditPara::FitToHost() {
  RichEditObj::FitToHost();
  if (disableLayout_ || !host_) return;
  ITextDocument* doc = host_->GetTextDocument();
  ComRef<ITextRange> range;
  ComRef<ITextPara> para;
  // The extra position takes in the paragraph's own break.
  if (!doc || FAILED(doc->Range(start_, end_ + (break_ ? 1 : 0), &range.p)) || !range.p ||
      FAILED(range.p->GetPara(&para.p)) || !para.p)
    return;
  if (!formatApplied_) {
    formatApplied_ = 1;
    para.p->SetSpaceBefore(PixelToPoint(margin_.top));
    para.p->SetSpaceAfter(PixelToPoint(margin_.bottom));
    static const long kAlign[] = {tomAlignLeft, tomAlignCenter, tomAlignRight};
    para.p->SetAlignment(simulateAlign_ ? tomAlignLeft
                                        : kAlign[align_ < 0 || align_ > 2 ? 0 : align_]);
  }
  // Right alignment mirrors the margins: left 10 and right 40 give m = 40 and t = 10.
  int m = margin_.left, t = margin_.right;
  if (align_ == 2) std::swap(m, t);
  wrapped_ = 0;
  auto computeWrapped = [&] {
    wrapped_ = hardLines_ < LineFromChar(end_) - LineFromChar(start_) + 1;
  };
  if (simulateAlign_ && align_ != 0) {
    // Goes back to the plain margins first, so that an indent shifted by an earlier pass does not
    // distort the wrapping and width measured next.
    para.p->SetIndents(0, PixelToPoint(m), PixelToPoint(t));
    computeWrapped();
    dirty_ = 1;
    RECT pr = GetRect();
    if (!wrapped_) {
      RECT R = TextRect();
      int width = R.right - R.left, pw = pr.right - pr.left;
      if (align_ == 2) {
        // With a width of 500, text of 100 and t = 10, m becomes 389. The three add up to 499, a
        // pixel less than the width.
        m = width - pw - t - 1;
      } else {
        // With a width of 500, text of 100 and margins of 20, e = 360 / 2 - 1 = 179, so both
        // indents become 199.
        int e = (width - pw - t - m) / 2 - 1;
        m = margin_.left + e;
        t = margin_.right + e;
      }
      para.p->SetIndents(0, PixelToPoint(m), PixelToPoint(t));
      indentsPending_ = 0;
      // The text has just moved, so the rectangle measured above is out of date.
      dirty_ = 1;
    }
  } else {
    // The indents first: they decide where the lines wrap, and the lines are
    // laid out once, with them.
    if (indentsPending_) {
      para.p->SetIndents(0, PixelToPoint(m), PixelToPoint(t));
      indentsPending_ = 0;
    }
    computeWrapped();
  }
}

// The first and last lines give the height. A wrapped paragraph is taken to fill the text area
// between its margins, which spares measuring its middle lines; otherwise each of them may be the
// widest and is measured. wrapped_ comes from FitToHost, so that has to run first.
RECT RichEditPara::GetRect() {
  if (!dirty_) return rect_;
  dirty_ = 0;
  rect_ = RECT{0, 0, 0, 0};
  int first = LineFromChar(start_), last = LineFromChar(end_);
  RECT lr;
  if (LineRect(first, &lr)) UnionRect(&rect_, &rect_, &lr);
  if (last == first) return rect_;
  if (LineRect(last, &lr)) UnionRect(&rect_, &rect_, &lr);
  if (wrapped_) {
    RECT R = TextRect();
    int l = margin_.left, r = margin_.right;
    if (align_ == 2) std::swap(l, r);
    rect_.left = R.left + l;
    rect_.right = R.right - r;
  } else {
    for (int line = first + 1; line < last; ++line)
      if (LineRect(line, &lr)) UnionRect(&rect_, &rect_, &lr);
  }
  return rect_;
}

// ---- RichEditText ----

std::wstring ElementText(pugi::xml_node node) {
  // Takes direct text only; text inside nested elements is left out.
  std::string all;
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) all += c.value();
  return dui::Utf8ToWide(all.c_str());
}

void RichEditText::TakeElementText(pugi::xml_node node) { text_ = ElementText(node); }

HRESULT RichEditText::SetAttribute(const std::wstring& name, const std::wstring& value,
                                   BOOL loading) {
  // A colour that cannot be parsed is refused and the former one kept.
  HRESULT hr = dui::kAttrDone;
  if (EqualsNoCase(name, L"font-face"))
    fontFace_ = value.substr(0, kFaceChars);
  else if (EqualsNoCase(name, L"color")) {
    uint32_t c = 0;
    if (dui::ParseColor(value, &c))
      color_ = dui::ColorRgb(c);
    else
      hr = dui::kAttrRefused;
  } else if (EqualsNoCase(name, L"underline"))
    underline_ = ParseInt(value);
  else if (EqualsNoCase(name, L"bold"))
    bold_ = ParseInt(value);
  else if (EqualsNoCase(name, L"italic"))
    italic_ = ParseInt(value);
  else if (EqualsNoCase(name, L"font-size"))
    fontSize_ = ParseInt(value);
  else if (EqualsNoCase(name, L"link"))
    link_ = ParseInt(value);
  else if (EqualsNoCase(name, L"link-data"))
    linkData_ = value;
  else if (EqualsNoCase(name, L"text-type"))
    textType_ = value;
  else
    return RichEditObj::SetAttribute(name, value, loading);
  return Done(name, value, loading, hr);
}

// Inserts the run at the caret, selects it to format it, then collapses the selection. text_ keeps
// the full string even when the host's limit shortens what is inserted.
bool RichEditText::InsertIntoHost(IRichEditObjHost* host) {
  host_ = host;
  if (!host) return false;
  start_ = SelectionEnd();
  int limit = host->GetTextLimit();
  std::wstring run = text_;
  // A negative limit means none; a limit of 0 inserts nothing.
  if (limit >= 0 && int(run.size()) >= limit) run.resize(size_t(limit));
  hardLines_ = 1 + int(std::count(run.begin(), run.end(), L'\n'));
  int before = host->GetContentLength();
  host->SendHostMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(run.c_str()), nullptr);
  // Taken from the control's length, not run.size(), because a rich edit may store line breaks in
  // fewer characters than it was given.
  end_ = start_ + (host->GetContentLength() - before);
  CHARRANGE sel{start_, end_};
  host->SendHostMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel), nullptr);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  // Only attributes named in the mask change. Without a font face or a positive size, the
  // control's current ones stay.
  cf.dwMask = CFM_COLOR | CFM_UNDERLINE | CFM_BOLD | CFM_ITALIC;
  cf.crTextColor = color_;
  cf.dwEffects =
      (underline_ ? CFE_UNDERLINE : 0) | (bold_ ? CFE_BOLD : 0) | (italic_ ? CFE_ITALIC : 0);
  if (!fontFace_.empty()) {
    cf.dwMask |= CFM_FACE;
    wcsncpy(cf.szFaceName, fontFace_.c_str(), LF_FACESIZE - 1);
  }
  if (fontSize_ > 0) {
    cf.dwMask |= CFM_SIZE;
    // Twips, 1440 to the inch. Size 12 gives 240 at 96 DPI and 192 at 120 DPI; both come to 16
    // pixels, so the text keeps its pixel size on each screen.
    cf.yHeight = LONG(float(fontSize_) * 96.0f / 72.0f * 1440.0f / float(GetScreenDpi(true)));
  }
  host->SendHostMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf), nullptr);
  // Without this the run would stay selected and the next object's EM_REPLACESEL would overwrite
  // it.
  CHARRANGE collapse{end_, end_};
  host->SendHostMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&collapse), nullptr);
  return true;
}

// Keeps one rectangle per display line. For a link [10, 30) over lines starting at 0 and 20, the
// first piece is 10 to 20; the second starts at 20 and stops at 29 at the latest. The list stays
// empty before insertion, so nothing is hit.
void RichEditText::RefreshLinkRects() {
  linkRects_.clear();
  if (!host_ || start_ < 0) return;
  int first = LineFromChar(start_), last = LineFromChar(end_);
  int cur = start_;
  for (int line = first; line <= last; ++line) {
    LRESULT index = 0, len = 0;
    host_->SendHostMessage(EM_LINEINDEX, WPARAM(line), 0, &index);
    host_->SendHostMessage(EM_LINELENGTH, WPARAM(index), 0, &len);
    if (line > first) cur = int(index);
    int stop = std::min(int(index + len), end_ - 1);
    RECT r;
    if (RangeRect(cur, stop, &r)) linkRects_.push_back(r);
  }
}

void RichEditText::FitToHost() {
  if (link_) RefreshLinkRects();
}

// The control paints the text itself; this only uses the paint pass to renew link rectangles after
// SetDirty.
void RichEditText::DrawObject(dui::SRenderTarget*) {
  if (dirty_) {
    if (link_) RefreshLinkRects();
    dirty_ = 0;
  }
}

RECT RichEditText::GetRect() {
  RECT u{0, 0, 0, 0};
  for (const RECT& r : linkRects_) UnionRect(&u, &u, &r);
  return u;
}

// Tests the pieces one by one, because the box around a wrapped link also covers text beside it.
bool RichEditText::PointInObject(POINT pt) {
  for (const RECT& r : linkRects_)
    if (PtInRect(&r, pt)) return true;
  return false;
}

// Reads the point from lp for every message, so the caller must put it there in the coordinates of
// the link rectangles. Off the link, the host is told and `handled` stays untouched, letting the
// next object try.
LRESULT RichEditText::HandleMessage(UINT msg, WPARAM, LPARAM lp, BOOL& handled) {
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  if (!PointInObject(pt)) {
    if (host_) host_->NotifyHost(this, NOTIFY_LINK_OUT, 0, 0);
    return 0;
  }
  handled = TRUE;
  if (TrackClick(msg, pressed_, NOTIFY_LINK_CLICKED)) return 0;
  if (msg == WM_MOUSEMOVE) {
    if (link_) SetCursor(dui::LoadCursorByName(L"hand"));
    if (host_) host_->NotifyHost(this, NOTIFY_LINK_OVER, 0, 0);
  } else {
    handled = FALSE;
  }
  return 0;
}

// ---- RichEditBkElement ----

RichEditBkElement::~RichEditBkElement() {
  // Each filled slot holds its own reference, even when all three share one skin.
  for (dui::ISkinObj*& s : skins_)
    if (s) s->Release();
}

bool RichEditBkElement::SetSkins(const std::wstring& value, int which) {
  dui::ISkinObj* skin = dui::GetSkin(value);
  if (!skin) return false;
  for (int i = 0; i < 3; ++i) {
    if (which >= 0 && i != which) continue;
    // Taken before the old skin is released, so setting the same skin again cannot drop its last
    // reference.
    skin->AddRef();
    if (skins_[i]) skins_[i]->Release();
    skins_[i] = skin;
  }
  return true;
}

bool RichEditBkElement::SetSkinByName(const std::wstring& name) {
  bool ok = SetSkins(name, -1);
  if (ok && host_) host_->UpdateObject(this);
  return ok;
}

HRESULT RichEditBkElement::SetAttribute(const std::wstring& name, const std::wstring& value,
                                        BOOL loading) {
  HRESULT hr = dui::kAttrDone;
  static const wchar_t* const kPos[] = {L"left-pos", L"center-pos", L"right-pos"};
  static const wchar_t* const kSkin[] = {L"left-skin", L"center-skin", L"right-skin"};
  // Stays -2 for names without a side; 0 to 2 picks the slot and guards the kPos and kSkin lookups
  // below.
  int which = -2;
  for (int i = 0; i < 3; ++i)
    if (EqualsNoCase(name, kPos[i]) || EqualsNoCase(name, kSkin[i])) which = i;
  if (EqualsNoCase(name, L"visible")) {
    visible_ = ParseInt(value);
    dirty_ = 1;
  } else if (EqualsNoCase(name, L"optype"))
    optype_ = ParseInt(value);
  else if (EqualsNoCase(name, L"interactive"))
    interactive_ = ParseInt(value);
  else if (EqualsNoCase(name, L"hittestable"))
    hittestable_ = ParseInt(value);
  else if (EqualsNoCase(name, L"btnClick"))
    btnClick_ = ParseInt(value);
  else if (EqualsNoCase(name, L"pos") || (which >= 0 && EqualsNoCase(name, kPos[which]))) {
    int from = which >= 0 ? which : 0, to = which >= 0 ? which : 2;
    // Parsed into copies, so a bad value leaves the present positions whole. Plain pos fills all
    // three slots, a sided name just its own.
    dui::PosSpec parsed[3] = {pos_[0], pos_[1], pos_[2]};
    bool ok = true;
    for (int i = from; i <= to && ok; ++i) ok = dui::ParsePos(value, &parsed[i]);
    if (ok) {
      for (int i = from; i <= to; ++i) pos_[i] = parsed[i];
      dirty_ = 1;
    } else {
      hr = dui::kAttrRefused;
    }
  } else if (EqualsNoCase(name, L"skin") || (which >= 0 && EqualsNoCase(name, kSkin[which]))) {
    hr = SetSkins(value, which >= 0 ? which : -1) ? dui::kAttrDone : dui::kAttrRefused;
  } else if (EqualsNoCase(name, L"font"))
    font_ = value;
  else if (EqualsNoCase(name, L"text-color")) {
    uint32_t c = 0;
    if (dui::ParseColor(value, &c))
      textColor_ = dui::ColorRgb(c);
    else
      hr = dui::kAttrRefused;
  } else if (EqualsNoCase(name, L"text"))
    text_ = value;
  else if (EqualsNoCase(name, L"text-format"))
    textFormat_ = ParseInt(value);
  else
    return RichEditObj::SetAttribute(name, value, loading);
  return Done(name, value, loading, hr);
}

// Works out rect_ from the position for the current alignment, the text area and both neighbours.
// When hidden, without a position or without a host, the former rect_ stays.
void RichEditBkElement::UpdateLayout() {
  // Cleared before the neighbours are asked: one that is placed relative to this element asks back
  // and gets the current rect_ instead of recursing without end.
  dirty_ = 0;
  const dui::PosSpec& pos = pos_[align_ < 0 || align_ > 2 ? 0 : align_];
  if (!visible_ || pos.count == 0 || !host_) return;
  RECT R = TextRect();
  RECT prev, next;
  if (prev_) prev = prev_->GetRect();
  if (next_) next = next_->GetRect();
  rect_ = dui::ResolvePos(pos, R, prev_ ? &prev : nullptr, next_ ? &next : nullptr);
}

RECT RichEditBkElement::GetRect() {
  if (dirty_) UpdateLayout();
  return rect_;
}

void RichEditBkElement::DrawObject(dui::SRenderTarget* rt) {
  if (!visible_ || !rt) return;
  if (dirty_) UpdateLayout();
  RECT R = TextRect(), meet;
  // The skin is clipped to the text area and skipped when the element lies wholly outside it. The
  // text below is drawn after the clip is popped.
  if (dui::ISkinObj* skin = GetSkin(); skin && IntersectRect(&meet, &rect_, &R)) {
    rt->PushClipRect(meet);
    skin->DrawByState(rt, rect_, 0);
    rt->PopClip();
  }
  if (!text_.empty()) {
    HFONT old = rt->SelectFont(dui::SFontPool::Instance().GetFont(font_, 100));
    // 0xFFFFFF stands for no colour of its own, so white from the markup also leaves the target's
    // colour in use.
    COLORREF oldColor = textColor_ != 0xFFFFFF ? rt->SetTextColor(textColor_) : 0;
    RECT r = rect_;
    rt->DrawText(text_, &r, UINT(textFormat_));
    if (textColor_ != 0xFFFFFF) rt->SetTextColor(oldColor);
    rt->SelectFont(old);
  }
}

LRESULT RichEditBkElement::HandleMessage(UINT msg, WPARAM, LPARAM lp, BOOL& handled) {
  // An optype of 0 or more makes the element appear on mouse movement and vanish on leave. This
  // comes before the hit test, since a hidden element could not pass it.
  if (optype_ >= 0) {
    if (msg == WM_MOUSEMOVE && !visible_) {
      visible_ = 1;
      dirty_ = 1;
    } else if (msg == WM_MOUSELEAVE && visible_) {
      visible_ = 0;
      dirty_ = 1;
    }
  }
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  if (!visible_ || !PointInObject(pt)) return 0;
  handled = TRUE;
  if (TrackClick(msg, pressed_, NOTIFY_BKELE_CLICKED)) return 0;
  if (msg == WM_SETCURSOR) {
    if (HCURSOR cur = dui::LoadCursorByName(GetCursorName())) SetCursor(cur);
  } else {
    handled = FALSE;
  }
  return 0;
}
