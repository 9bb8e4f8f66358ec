/*
 * Runs one node of the window tree: building it from XML, placing its children, painting, hit
 * testing and input. Attribute and tree changes mostly set layoutDirty_ and ask for a repaint;
 * UpdateLayout later places the children. Input arrives in SwndProc, which updates state_, calls
 * the virtual hooks and fires events, first to the window's own subscribers and then to the
 * container. All rectangles share the host's client coordinates, so nothing is translated between
 * parent and child. A parent owns its children, and InsertChild hands them its container.
 */
#include "DuiWindow.h"

#include <algorithm>

#include "DuiApp.h"
#include "winrgn.h"

namespace dui {

SWindow::SWindow() {
  events_.AddEvent<EventCmd>();
  events_.AddEvent<EventCtxMenu>();
  events_.AddEvent<EventSwndMouseHover>();
  events_.AddEvent<EventSwndMouseLeave>();
}

// Deletes the whole subtree, each child reporting to the container in its own destructor. The
// window is not taken out of its parent's children_ here, so remove a child with DestroyChild; a
// plain delete would leave the parent a dangling pointer.
SWindow::~SWindow() {
  if (SwndContainerImpl* c = GetContainerImpl()) c->OnSwndDestroyed(this);
  for (SWindow* c : children_) delete c;
  children_.clear();
  if (bkSkin_) bkSkin_->Release();
}

BOOL SWindow::IsClass(const wchar_t* name) const {
  return name && (EqualsNoCase(name, GetObjectClass()) || EqualsNoCase(name, kClassName));
}

HRESULT SWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  HRESULT hr = kAttrDone;
  if (EqualsNoCase(name, L"name"))
    name_ = value;
  else if (EqualsNoCase(name, L"id"))
    id_ = ParseInt(value);
  else if (EqualsNoCase(name, L"pos")) {
    hr = ParsePos(value, &pos_) ? kAttrRelayout : kAttrRefused;
  } else if (EqualsNoCase(name, L"size")) {
    int s[2] = {0, 0};
    if (ParseIntList(value, s, 2) == 2) {
      size_ = SIZE{s[0], s[1]};
      hr = kAttrRelayout;
    } else {
      hr = kAttrRefused;
    }
  } else if (EqualsNoCase(name, L"visible") || EqualsNoCase(name, L"show")) {
    visible_ = ParseInt(value) != 0;
    hr = kAttrRelayout;
  } else if (EqualsNoCase(name, L"enable")) {
    EnableWindow(ParseInt(value) != 0);
  } else if (EqualsNoCase(name, L"text")) {
    text_ = value;
  } else if (EqualsNoCase(name, L"tip")) {
    tip_ = value;
  } else if (EqualsNoCase(name, L"font")) {
    font_ = ParseFontDesc(value);
    fontSet_ = true;
  } else if (EqualsNoCase(name, L"colorText")) {
    hr = ParseColor(value, &textColor_) ? kAttrDone : kAttrRefused;
  } else if (EqualsNoCase(name, L"colorTextDisable")) {
    hr = ParseColor(value, &disabledTextColor_) ? kAttrDone : kAttrRefused;
    if (hr == kAttrDone) disabledColorSet_ = true;
  } else if (EqualsNoCase(name, L"colorBkgnd")) {
    hr = ParseColor(value, &bkColor_) ? kAttrDone : kAttrRefused;
  } else if (EqualsNoCase(name, L"skin")) {
    ISkinObj* s = GetSkin(value);
    if (!s) {
      hr = kAttrRefused;
    } else {
      // AddRef comes before Release so that setting the skin already in use cannot take its count
      // to zero in between.
      s->AddRef();
      if (bkSkin_) bkSkin_->Release();
      bkSkin_ = s;
    }
  } else if (EqualsNoCase(name, L"align")) {
    UINT h = EqualsNoCase(value, L"center")  ? DT_CENTER
             : EqualsNoCase(value, L"right") ? DT_RIGHT
                                             : DT_LEFT;
    textAlign_ = (textAlign_ & ~(DT_CENTER | DT_RIGHT)) | h;
  } else if (EqualsNoCase(name, L"valign")) {
    UINT v = EqualsNoCase(value, L"top")      ? DT_TOP
             : EqualsNoCase(value, L"bottom") ? DT_BOTTOM
                                              : DT_VCENTER;
    textAlign_ = (textAlign_ & ~(DT_VCENTER | DT_BOTTOM)) | v;
  } else if (EqualsNoCase(name, L"multiLines")) {
    // DT_VCENTER works only together with DT_SINGLELINE, so wrapped text drops both. Switching
    // back restores DT_SINGLELINE but not the vertical centring, which "valign" can set again.
    if (ParseInt(value))
      textAlign_ = (textAlign_ & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK;
    else
      textAlign_ = (textAlign_ & ~DT_WORDBREAK) | DT_SINGLELINE;
  } else if (EqualsNoCase(name, L"cursor")) {
    cursor_ = LoadCursorByName(value);
  } else {
    hr = DefAttributeProc(name, value, loading);
  }
  hr = AfterAttribute(name, value, loading, hr);
  // Nothing is requested while loading: layoutDirty_ starts out true, so the first UpdateLayout
  // places the children anyway.
  if (!loading && hr == kAttrRelayout)
    RequestRelayout();
  else if (!loading && SUCCEEDED(hr))
    Invalidate();
  return hr;
}

// The order matters: attributes come first, so element text replaces a "text" attribute, and
// OnInitFinished runs when the children are complete. Text counts only as the element's first
// node; text after a child element is ignored.
BOOL SWindow::InitFromXml(pugi::xml_node node) {
  if (!node) return FALSE;
  ApplyXmlAttributes(node);
  // Text content of the element is the window's text.
  if (pugi::xml_node t = node.first_child();
      t && (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata))
    text_ = SNamedTables::Instance().Translate(Utf8ToWide(t.value()));
  CreateChildren(node);
  OnInitFinished(node);
  return TRUE;
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return FALSE;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    // Bounds the recursion through InitFromXml. All siblings here share one depth, so the loop can
    // stop instead of skipping them one by one.
    if (depth_ + 1 >= kMaxXmlDepth) break;
    SWindow* child = app->CreateWindowByName(Utf8ToWide(c.name()));
    if (!child) continue;  // unknown element: skipped with its content
    child->depth_ = depth_ + 1;
    // Inserted before it is initialised, so the child's parent_ and container_ are set while its
    // attributes load. From here on the parent owns it, whatever InitFromXml returns.
    InsertChild(child);
    child->InitFromXml(c);
  }
  return TRUE;
}

// The child must not belong to another parent, since it is not removed from that parent's list and
// both would delete it. Adding it only marks the layout dirty; its place is worked out at the next
// UpdateLayout.
void SWindow::InsertChild(SWindow* child) {
  if (!child || child->parent_ == this) return;
  child->parent_ = this;
  child->depth_ = depth_ + 1;
  children_.push_back(child);
  child->SetContainer(container_);
  layoutDirty_ = true;
}

void SWindow::DestroyChild(SWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  // Taken off the list first, so OnDestroy runs when the parent no longer lists the child. The
  // neighbours' previous and next siblings change too, hence the new layout.
  children_.erase(it);
  child->OnDestroy();
  delete child;
  layoutDirty_ = true;
  Invalidate();
}

// A depth of 1 searches the direct children, 2 adds the grandchildren, and a negative depth has no
// limit. Direct children are compared first, then each child's subtree is searched in full, so a
// deep match under the first child wins over a shallower one under the second.
SWindow* SWindow::FindChildByName(const SStringW& name, int depth) const {
  if (depth == 0) return nullptr;
  for (SWindow* c : children_)
    if (c->name_ == name) return c;
  for (SWindow* c : children_)
    if (SWindow* w = c->FindChildByName(name, depth < 0 ? -1 : depth - 1)) return w;
  return nullptr;
}

// Searches in the same order as FindChildByName. Windows without an "id" keep 0, so looking for 0
// finds the first of those.
SWindow* SWindow::FindChildByID(int id, int depth) const {
  if (depth == 0) return nullptr;
  for (SWindow* c : children_)
    if (c->id_ == id) return c;
  for (SWindow* c : children_)
    if (SWindow* w = c->FindChildByID(id, depth < 0 ? -1 : depth - 1)) return w;
  return nullptr;
}

// Null when there is no container or it is of another kind; the capture, focus and timer calls
// below then do nothing or return FALSE.
SwndContainerImpl* SWindow::GetContainerImpl() const {
  return dynamic_cast<SwndContainerImpl*>(container_);
}

void SWindow::SetContainer(ISwndContainer* c) {
  container_ = c;
  for (SWindow* w : children_) w->SetContainer(c);
}

RECT SWindow::GetClientRect() const { return rect_; }

void SWindow::Move(const RECT& rc) {
  if (EqualRect(&rc, &rect_) && !layoutDirty_) return;
  // Asks for a repaint of the old place before rect_ changes; the call at the end covers the new
  // one.
  Invalidate();
  rect_ = rc;
  layoutDirty_ = true;
  UpdateLayout();
  Invalidate();
}

SIZE SWindow::GetDesiredSize() {
  if (size_.cx >= 0 && size_.cy >= 0) return size_;
  if (bkSkin_) {
    SIZE s = bkSkin_->GetSkinSize();
    if (s.cx > 0) return s;
  }
  if (!text_.empty()) {
    SRenderTarget rt(1, 1);
    HFONT f = SFontPool::Instance().GetFont(font_);
    rt.SelectFont(f);
    // The rectangle is only a generous limit for measuring: DT_CALCRECT shrinks it to the text and
    // draws nothing, which is why a 1 x 1 target is enough.
    RECT r{0, 0, 10000, 10000};
    rt.DrawText(text_, &r,
                DT_CALCRECT | (textAlign_ & DT_WORDBREAK ? DT_WORDBREAK : DT_SINGLELINE));
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  return SIZE{0, 0};
}

void SWindow::RequestRelayout() {
  // The parent is marked because it is the one that places this window. Nothing moves until
  // UpdateLayout runs.
  if (parent_) parent_->layoutDirty_ = true;
  layoutDirty_ = true;
  Invalidate();
}

void SWindow::UpdateLayout() {
  if (layoutDirty_) LayoutChildren();
  // Goes down even when this window is not dirty, because a dirty flag is passed up one level at
  // most. The children were placed just above, so they lay out over their final rectangles.
  for (SWindow* c : children_) c->UpdateLayout();
}

void SWindow::LayoutChildren() {
  layoutDirty_ = false;
  RECT client = GetClientRect();
  // Two passes: references to the next sibling see its first-pass place.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < children_.size(); ++i) {
      SWindow* c = children_[i];
      // A child without a position keeps the rectangle it has, for example one given by Move.
      // Hidden children are placed like the others and still serve as neighbours.
      if (c->pos_.count == 0) continue;
      const RECT* prev = i > 0 ? &children_[i - 1]->rect_ : nullptr;
      const RECT* next = i + 1 < children_.size() ? &children_[i + 1]->rect_ : nullptr;
      SIZE sz{};
      bool two = c->pos_.count == 2;
      if (two) sz = c->GetDesiredSize();
      RECT r = ResolvePos(c->pos_, client, prev, next, two ? &sz : nullptr);
      // Crossed edges become an empty rectangle: left 50 and right 30 give right 50, a width of 0,
      // which RedrawRegion skips.
      if (r.right < r.left) r.right = r.left;
      if (r.bottom < r.top) r.bottom = r.top;
      if (!EqualRect(&r, &c->rect_)) {
        c->rect_ = r;
        c->layoutDirty_ = true;
      }
    }
  }
}

BOOL SWindow::IsVisible(BOOL checkParents) const {
  if (!visible_) return FALSE;
  return checkParents && parent_ ? parent_->IsVisible(TRUE) : TRUE;
}

void SWindow::SetVisible(BOOL visible) {
  if (visible_ == bool(visible)) return;
  // Must come before the flag changes, since InvalidateRect ignores hidden windows and the old
  // picture would stay on screen. When showing, RequestRelayout does the repaint afterwards.
  if (!visible) Invalidate();
  visible_ = visible;
  RequestRelayout();
}

// A parent's disabling is looked up, not copied into its children, so enabling the parent again
// brings back each child's own state.
BOOL SWindow::IsDisabled(BOOL checkParents) const {
  if (state_ & WndState_Disable) return TRUE;
  return checkParents && parent_ ? parent_->IsDisabled(TRUE) : FALSE;
}

void SWindow::EnableWindow(BOOL enable) {
  ModifyState(enable ? 0u : DWORD(WndState_Disable), enable ? DWORD(WndState_Disable) : 0u);
  Invalidate();
}

DWORD SWindow::ModifyState(DWORD add, DWORD remove) {
  DWORD old = state_;
  // Removal comes first, so a bit in both masks ends up set. With state 3 (hover and pushed),
  // removing 2 leaves 1, and the call returns 3.
  state_ = (state_ & ~remove) | add;
  if (old != state_) Invalidate();
  return old;
}

void SWindow::SetWindowText(const SStringW& text) {
  text_ = text;
  // Only a two-coordinate position takes its size from the content, so other windows just repaint.
  if (pos_.count == 2) RequestRelayout();
  Invalidate();
}

BOOL SWindow::FireEvent(EventArgs& evt) {
  evt.idFrom = id_;
  evt.nameFrom = name_;
  // A subscriber that handles the event stops it here. Otherwise a bubbling event goes straight to
  // the container, without visiting the parent windows.
  if (events_.FireEvent(evt)) return TRUE;
  if (evt.bubbleUp && container_) return container_->OnFireEvent(evt);
  return FALSE;
}

BOOL SWindow::FireCommand() {
  EventCmd evt(this);
  return FireEvent(evt);
}

void SWindow::Invalidate() { InvalidateRect(rect_); }

void SWindow::InvalidateRect(const RECT& rc) {
  if (!container_ || !IsVisible(TRUE) || IsRectEmpty(&rc)) return;
  container_->OnRedraw(rc);
}

void SWindow::RedrawRegion(SRenderTarget* rt, HRGN rgn) {
  if (!visible_ || IsRectEmpty(&rect_)) return;
  if (rgn && !RectInRegion(rgn, &rect_)) return;
  rt->PushClipRect(rect_);
  OnPaint(rt);
  // Children paint after their parent and in list order, so later siblings lie on top;
  // SwndFromPoint searches backwards to match.
  for (SWindow* c : children_) c->RedrawRegion(rt, rgn);
  rt->PopClip();
}

void SWindow::BeforePaint(SRenderTarget* rt, PaintState& st) {
  // The font comes from the nearest window up the tree that sets one.
  const SWindow* w = this;
  while (w && !w->fontSet_) w = w->parent_;
  st.oldFont = rt->SelectFont(SFontPool::Instance().GetFont(w ? w->font_ : FontDesc{}));
  // Without a "colorTextDisable" of its own, a disabled window keeps its normal text colour.
  uint32_t color = IsDisabled(TRUE) && disabledColorSet_ ? disabledTextColor_ : textColor_;
  st.oldColor = rt->SetTextColor(ColorRgb(color));
}

void SWindow::AfterPaint(SRenderTarget* rt, const PaintState& st) {
  rt->SelectFont(st.oldFont);
  rt->SetTextColor(st.oldColor);
}

void SWindow::OnPaint(SRenderTarget* rt) {
  PaintState st;
  BeforePaint(rt, st);
  DrawBackground(rt);
  DrawText(rt);
  AfterPaint(rt, st);
}

void SWindow::DrawBackground(SRenderTarget* rt) {
  if (bkColor_) rt->FillSolidRect(rect_, bkColor_);
  if (bkSkin_) {
    // Turns the state bits into a picture index, the strongest first: a window both pushed and
    // hovered gets 2. A skin with too few states falls back to 0.
    int state = IsDisabled(TRUE)               ? 3
                : (state_ & WndState_PushDown) ? 2
                : (state_ & WndState_Hover)    ? 1
                                               : 0;
    if (state >= bkSkin_->GetStates()) state = 0;
    bkSkin_->DrawByState(rt, rect_, state);
  }
}

void SWindow::DrawText(SRenderTarget* rt) {
  if (text_.empty()) return;
  RECT r = GetClientRect();
  rt->DrawText(text_, &r, textAlign_ | DT_NOPREFIX);
}

BOOL SWindow::OnUpdateToolTip(POINT pt, SwndToolTipInfo& info) {
  if (tip_.empty() || !PtInRect(&rect_, pt)) return FALSE;
  info.swnd = this;
  info.dwCookie = 0;
  info.rcTarget = rect_;
  info.strTip = tip_;
  return TRUE;
}

SWindow* SWindow::SwndFromPoint(POINT pt) {
  if (!visible_ || !PtInRect(&rect_, pt)) return nullptr;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (SWindow* w = (*it)->SwndFromPoint(pt)) return w;
  // A disabled window yields to what lies behind it: a point on a disabled child of an enabled
  // parent returns the parent.
  return IsDisabled(TRUE) ? nullptr : this;
}

BOOL SWindow::OnSetCursor(POINT) {
  if (!cursor_) return FALSE;
  ::SetCursor(cursor_);
  return TRUE;
}

LRESULT SWindow::SwndProc(UINT msg, WPARAM, LPARAM lp, BOOL& handled) {
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  handled = TRUE;
  switch (msg) {
    case WM_SETCURSOR:
      handled = OnSetCursor(pt);
      return handled;
    case WM_MOUSEHOVER: {
      // The bit changes before the hook runs, because overrides such as SButton's fade read state_
      // to tell entering from leaving.
      ModifyState(WndState_Hover, 0);
      OnMouseHover();
      EventSwndMouseHover evt(this);
      FireEvent(evt);
      return 0;
    }
    case WM_MOUSELEAVE: {
      ModifyState(0, WndState_Hover);
      OnMouseLeave();
      EventSwndMouseLeave evt(this);
      FireEvent(evt);
      return 0;
    }
    case WM_LBUTTONDOWN:
      OnLButtonDown(pt);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(pt);
      return 0;
    case WM_CONTEXTMENU: {
      EventCtxMenu evt(this);
      evt.pt = pt;
      FireEvent(evt);
      return 0;
    }
    default:
      handled = FALSE;
      return 0;
  }
}

void SWindow::SetCapture() {
  if (SwndContainerImpl* c = GetContainerImpl()) c->OnSetSwndCapture(this);
}

void SWindow::ReleaseCapture() {
  // Lets go only of its own capture, so a late button release cannot take it from another window.
  if (SwndContainerImpl* c = GetContainerImpl(); c && c->GetCapture() == this)
    c->OnReleaseSwndCapture();
}

void SWindow::SetFocus() {
  if (SwndContainerImpl* c = GetContainerImpl()) c->SetFocus(this);
}

BOOL SWindow::SetTimer(UINT id, UINT ms) {
  SwndContainerImpl* c = GetContainerImpl();
  return c ? c->SetSwndTimer(this, id, ms) : FALSE;
}

void SWindow::KillTimer(UINT id) {
  if (SwndContainerImpl* c = GetContainerImpl()) c->KillSwndTimer(this, id);
}

}  // namespace dui
