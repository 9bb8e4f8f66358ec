/*
 * Puts small window layouts into a rich edit as OLE objects and keeps them drawn, sized and
 * ticking. InsertIntoHost loads the layout into an OleWindow and hands the object to the rich
 * edit, which later calls Draw. Draw records where the object landed, and that rectangle then
 * serves mouse coordinates and redraws, which go from the layout's root through the OleWindow to
 * the host. An empty rectangle at the origin means the object is not placed, and redraws are
 * dropped until the next Draw. Animation handlers of all the windows share one OleTimerHandler,
 * registered with one container at a time.
 */
#include "RichEditOleBase.h"

#include <algorithm>
#include <utility>

#include "DuiApp.h"
#include "winbase/dpi.h"

namespace {
int g_windowSerial = 0;

// The screen's resolution is asked once: objects are sized by the thousand
// and it does not change while the program runs.
int ScreenDpi(bool vertical) {
  // 96 by 96 stands when no screen DC can be had, and the check below also replaces a zero or
  // negative reading, so MulDiv never divides by zero.
  static const std::pair<int, int> dpi = [] {
    std::pair<int, int> xy{96, 96};
    if (HDC dc = ::GetDC(nullptr)) {
      xy = {GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
      ::ReleaseDC(nullptr, dc);
    }
    return xy;
  }();
  const int d = vertical ? dpi.second : dpi.first;
  return d > 0 ? d : 96;
}
}  // namespace

// ---- OleWindow ----

OleWindow::OleWindow() : serial_(++g_windowSerial) {}

// The root is made when it is first asked for: an object whose window is
// made only when it shows (a picture) holds none until then.
dui::SWindow* OleWindow::GetRoot() const {
  if (!root_) {
    // Creation changes only the cached root, so const lookups may trigger it. The container is set
    // before the root is handed to the base class.
    auto* self = const_cast<OleWindow*>(this);
    self->root_ = std::make_unique<dui::SWindow>();
    self->root_->SetContainer(self);
    self->SetRoot(self->root_.get());
  }
  return root_.get();
}

// The loop calls OleTimerHandler directly because UnregisterTimelineHandler would erase from
// handlers_ while it is being walked. The root gets WM_DESTROY while this container is still
// whole, and the base class lets go of its pointer before the unique_ptr frees the root.
OleWindow::~OleWindow() {
  // The window's tickers go with it; the shared handler moves on to another
  // container or stops when none is left.
  for (dui::ITimelineHandler* h : handlers_) OleTimerHandler::Instance().Remove(h);
  if (!root_) return;
  BOOL handled = FALSE;
  root_->SwndProc(WM_DESTROY, 0, 0, handled);
  SetRoot(nullptr);
}

void OleWindow::SetHost(IRichEditObjHost* host) {
  host_ = host;
  hostContainer_ = host ? host->GetHostContainer() : nullptr;
}

HWND OleWindow::GetHostHwnd() { return hostContainer_ ? hostContainer_->GetHostHwnd() : nullptr; }

dui::SRenderTarget* OleWindow::OnGetRenderTarget(const RECT& rc, int flags) {
  return hostContainer_ ? hostContainer_->OnGetRenderTarget(rc, flags) : nullptr;
}

void OleWindow::OnReleaseRenderTarget(dui::SRenderTarget* rt, const RECT& rc, int flags) {
  if (hostContainer_) hostContainer_->OnReleaseRenderTarget(rt, rc, flags);
}

void OleWindow::UpdateWindow() {
  if (hostContainer_) hostContainer_->UpdateWindow();
}

void OleWindow::OnRedraw(const RECT&) {
  // Reposition and SetDirty(true) store {0,0,0,0}, so a redraw before the next Draw stops here. An
  // empty rectangle elsewhere, such as {5,0,5,0}, still goes to the host.
  if (IsRectEmpty(&rect_) && rect_.left == 0 && rect_.top == 0) return;
  if (!host_) return;
  // The whole object is redrawn, whatever part the window asked for.
  if (delayDraw_)
    host_->DelayDraw(rect_);
  else
    host_->DirectDraw(rect_);
}

BOOL OleWindow::RegisterTimelineHandler(dui::ITimelineHandler* handler) {
  // Only handlers the shared list accepted are remembered, so the destructor never removes one
  // that another window had listed first.
  if (!hostContainer_ || !OleTimerHandler::Instance().Add(handler, hostContainer_)) return FALSE;
  handlers_.push_back(handler);
  return TRUE;
}

BOOL OleWindow::UnregisterTimelineHandler(dui::ITimelineHandler* handler) {
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
  return OleTimerHandler::Instance().Remove(handler);
}

// ---- OleTimerHandler ----

OleTimerHandler& OleTimerHandler::Instance() {
  // Created on first use and never deleted, so windows destroyed during program exit can still
  // remove their handlers.
  static auto* h = new OleTimerHandler();
  return *h;
}

void OleTimerHandler::Reregister() {
  // Registered with one container of a listed handler while any is listed.
  if (registered_) {
    // One remaining handler in the registered container is enough to stay. With h1 in container A
    // and h2 in B, registered with A, removing h1 unregisters from A and registers with B.
    for (auto& [h, c] : handlers_)
      if (c == registered_) return;
    registered_->UnregisterTimelineHandler(this);
    registered_ = nullptr;
  }
  if (!handlers_.empty()) {
    // The map is ordered by handler address, so which container comes first is arbitrary; any one
    // of them can drive all the ticks.
    registered_ = handlers_.begin()->second;
    registered_->RegisterTimelineHandler(this);
  }
}

bool OleTimerHandler::Add(dui::ITimelineHandler* handler, dui::ISwndContainer* container) {
  // A handler is listed once, with one container; a second Add fails and leaves the first entry as
  // it was.
  if (!handler || !container || handlers_.count(handler)) return false;
  handlers_[handler] = container;
  Reregister();
  return true;
}

bool OleTimerHandler::Remove(dui::ITimelineHandler* handler) {
  if (!handlers_.erase(handler)) return false;
  Reregister();
  return true;
}

void OleTimerHandler::OnContainerGone(dui::ISwndContainer* container) {
  // erase returns the next valid iterator, so the loop advances by itself only past entries it
  // keeps.
  for (auto it = handlers_.begin(); it != handlers_.end();)
    it = it->second == container ? handlers_.erase(it) : std::next(it);
  if (registered_ == container) registered_ = nullptr;  // it is gone: nothing to undo
  Reregister();
}

void OleTimerHandler::OnNextFrame() {
  // A tick may add or remove handlers, which would upset a walk over the map itself. The copy
  // fixes who is ticked in this frame, and the lookup skips those an earlier tick removed;
  // handlers added meanwhile wait for the next frame.
  std::vector<dui::ITimelineHandler*> copy;
  for (auto& [h, c] : handlers_) copy.push_back(h);
  for (dui::ITimelineHandler* h : copy)
    if (handlers_.count(h)) h->OnNextFrame();
}

// ---- RichEditOleBase ----

RichEditOleBase::RichEditOleBase() = default;

// `layout` must not be null, and as only a view of it is kept, the text must outlive the object.
RichEditOleBase::RichEditOleBase(const CLSID& clsid, const wchar_t* layout, int width, int height)
    : width_(width), height_(height), clsid_(clsid), layout_(layout) {}

RichEditOleBase::~RichEditOleBase() {
  if (site_) site_->Release();
  if (advise_) advise_->Release();
  if (viewSink_) viewSink_->Release();
}

// What it sets, a kind's CloneLeaf copies.
HRESULT RichEditOleBase::SetAttribute(const std::wstring& name, const std::wstring& value,
                                      BOOL loading) {
  if (dui::EqualsNoCase(name, L"selectable")) {
    // Zero is the value that changes behaviour: the object then takes left clicks for itself and
    // shows a frame when selected.
    selectable_ = dui::ParseInt(value);
    return Done(name, value, loading, dui::kAttrDone);
  }
  return RichEditObj::SetAttribute(name, value, loading);
}

HRESULT RichEditOleBase::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown is answered with the IOleObject face each time, since COM compares that pointer to
  // tell whether two interfaces belong to one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
    *out = static_cast<IOleObject*>(this);
  else if (IsEqualIID(iid, IID_IViewObject2))
    *out = static_cast<IViewObject2*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT RichEditOleBase::SetClientSite(IOleClientSite* site) {
  // The new site is counted before the old one is released, so setting the same site again cannot
  // free it in between. SetAdvise keeps the same order.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT RichEditOleBase::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}

HRESULT RichEditOleBase::GetUserClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = clsid_;
  return S_OK;
}

HRESULT RichEditOleBase::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // Only the reported extent changes; width_ and height_ stay, and the next SetExtentFromSize
  // overwrites this value.
  extent_ = *size;
  return S_OK;
}

HRESULT RichEditOleBase::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT RichEditOleBase::GetExtent(DWORD, LONG, void*, SIZEL* size) {
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT RichEditOleBase::SetAdvise(DWORD, DWORD, IAdviseSink* sink) {
  if (sink) sink->AddRef();
  if (viewSink_) viewSink_->Release();
  viewSink_ = sink;
  return S_OK;
}

HRESULT RichEditOleBase::GetAdvise(DWORD*, DWORD*, IAdviseSink** sink) {
  if (!sink) return E_POINTER;
  *sink = viewSink_;
  if (viewSink_) viewSink_->AddRef();
  return S_OK;
}

OleWindow& RichEditOleBase::Window() {
  if (!window_) {
    // Host, rectangle and draw mode may have been set long before the window exists; the setters
    // store them and they are passed on here.
    window_ = std::make_unique<OleWindow>();
    window_->SetHost(windowHost_);
    window_->SetRect(windowRect_);
    window_->SetDelayDraw(delayDraw_);
  }
  return *window_;
}

void RichEditOleBase::SetWindowRect(const RECT& rc) {
  windowRect_ = rc;
  if (window_) window_->SetRect(rc);
}

void RichEditOleBase::SetWindowHost(IRichEditObjHost* host) {
  windowHost_ = host;
  if (window_) window_->SetHost(host);
}

void RichEditOleBase::SetWindowDelayDraw(bool delay) {
  delayDraw_ = delay;
  if (window_) window_->SetDelayDraw(delay);
}

void RichEditOleBase::NotifyViewChange() {
  if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
}

void RichEditOleBase::Reposition() {
  SetWindowRect(RECT{0, 0, 0, 0});
  // A root not made yet takes the size when it is made.
  if (window_ && window_->HasRoot()) window_->GetRoot()->Move(RECT{0, 0, width_, height_});
  // The extent is updated before the rich edit is notified, so that a GetExtent call made in
  // answer sees the new size.
  SetExtentFromSize();
  if (IsAttached()) NotifyViewChange();
}

dui::SWindow* RichEditOleBase::FindChild(const wchar_t* name) const {
  auto* self = const_cast<RichEditOleBase*>(this);
  // A kind that delays its window gets the chance to build it first; otherwise the search would
  // run on an empty root.
  self->EnsureWindow();
  return self->Window().GetRoot()->FindChildByName(name);
}

HRESULT RichEditOleBase::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!advise_) {
    HRESULT hr = CreateOleAdviseHolder(&advise_);
    if (FAILED(hr)) return hr;
  }
  return advise_->Advise(sink, connection);
}

HRESULT RichEditOleBase::Unadvise(DWORD connection) {
  if (!advise_) return E_FAIL;
  return advise_->Unadvise(connection);
}

void RichEditOleBase::SetExtentFromSize() {
  // OLE extents are in hundredths of a millimetre, 2540 to the inch. The two extra pixels are the
  // one-pixel border that Draw takes off each side. A width of 100 at 96 dpi gives 102 * 2540 /
  // 96, rounded to 2699.
  extent_.cx = MulDiv(width_ + 2, 2540, ScreenDpi(false));
  extent_.cy = MulDiv(height_ + 2, 2540, ScreenDpi(true));
}

BOOL RichEditOleBase::LoadOleLayout(IRichEditObjHost* host) {
  if (layout_.empty()) return FALSE;
  std::wstring type = L"LAYOUT", name(layout_);
  // A name without a colon gets the type LAYOUT: "item" is looked up as "LAYOUT:item", while
  // "XML:item" keeps its own type.
  size_t colon = layout_.find(L':');
  if (colon != std::wstring_view::npos) {
    type = layout_.substr(0, colon);
    name = layout_.substr(colon + 1);
  }
  dui::SApplication* app = dui::SApplication::getSingletonPtr();
  const pugi::xml_document* doc = app ? app->SharedXmlDocument(type + L":" + name) : nullptr;
  if (!doc) return FALSE;
  // The host goes in before the layout is built, because a child that registers for ticks during
  // loading is refused while the window has no host container.
  SetWindowHost(host);
  BOOL ok = Window().GetRoot()->InitFromXml(doc->child("root"));
  Window().GetRoot()->Move(RECT{0, 0, width_, height_});
  SetExtentFromSize();
  return ok;
}

HRESULT RichEditOleBase::InsertOleObject(IRichEditObjHost* host) {
  LRESULT r = 0;
  IRichEditOle* ole = nullptr;
  host->SendHostMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &r);
  if (!ole) return E_FAIL;
  IOleClientSite* site = nullptr;
  ole->GetClientSite(&site);
  IRichEditOleCallback* cb = nullptr;
  IOleObject* self = nullptr;
  HRESULT hr = E_FAIL;
  // The storage comes from the callback, which is asked of the rich edit's OLE interface. If that
  // fails, hr is still E_FAIL and the releases at the end skip whatever was not obtained.
  if (SUCCEEDED(ole->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&cb))) &&
      cb &&
      SUCCEEDED(QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&self))) && self) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    self->GetUserClassID(&re.clsid);
    IStorage* stg = nullptr;
    if (SUCCEEDED(cb->GetNewStorage(&stg))) {
      re.pstg = stg;
      re.cp = REO_CP_SELECTION;
      re.dvaspect = DVASPECT_CONTENT;
      re.dwFlags = REO_BELOWBASELINE;
      re.poleobj = self;
      re.polesite = site;
      CHARRANGE sel{0, 0};
      // Read before the insertion, which replaces the selection. An object takes one character, so
      // a selection of 5 to 9 leaves it at start_ 5 and end_ 6.
      host->SendHostMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel), nullptr);
      hr = self->SetClientSite(site);
      if (SUCCEEDED(hr)) {
        // The last point at which a kind can adjust the record, after the defaults are filled in
        // and before the rich edit receives it.
        PrepareReObject(re);
        hr = ole->InsertObject(&re);
        if (SUCCEEDED(hr)) {
          start_ = sel.cpMin;
          end_ = sel.cpMin + 1;
        }
      }
      stg->Release();
    }
  }
  if (self) self->Release();
  if (cb) cb->Release();
  if (site) site->Release();
  ole->Release();
  return hr;
}

bool RichEditOleBase::InsertIntoHost(IRichEditObjHost* host) {
  host_ = host;
  if (!host) return false;
  // The result is not used: an object without a layout is still inserted, and success depends on
  // the insertion alone.
  LoadOleLayout(host);
  return SUCCEEDED(InsertOleObject(host));
}

void RichEditOleBase::SetDirty(bool dirty) {
  RichEditObj::SetDirty(dirty);
  if (dirty) {
    // Forgetting the place makes OnRedraw drop requests until Draw supplies a new one.
    rect_ = RECT{0, 0, 0, 0};
    SetWindowRect(rect_);
  } else {
    SetWindowRect(rect_);
  }
}

void RichEditOleBase::RedrawObject() {
  EnsureWindow();
  Window().GetRoot()->Invalidate();
}

void RichEditOleBase::RelayoutWindow(dui::SWindow* wnd) {
  if (!wnd || !host_) return;
  // Drawing is held back so that intermediate positions do not show. The parent does the layout,
  // since the window's own place may change with its size.
  host_->EnableDrawing(false);
  wnd->RequestRelayout();
  if (wnd->GetParent()) wnd->GetParent()->UpdateLayout();
  host_->EnableDrawing(true);
}

void RichEditOleBase::DrawSelectionFrame(HDC dc, const RECT& rc) {
  if (selectable_ || !host_) return;
  CHARRANGE sel{0, 0};
  host_->SendHostMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel), nullptr);
  // The frame shows only when the selection is exactly this object's one character; a longer
  // selection that includes it gets none.
  if (sel.cpMax - sel.cpMin != 1 || sel.cpMin != start_) return;
  LRESULT r = 0;
  IRichEditOle* ole = nullptr;
  host_->SendHostMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &r);
  if (!ole) return;
  REOBJECT re{};
  re.cbStruct = sizeof(re);
  re.cp = sel.cpMin;
  // Confirms that an object really sits at that position. No interfaces are requested, so there is
  // nothing in `re` to release.
  bool known = SUCCEEDED(ole->GetObject(REO_IOB_USE_CP, &re, REO_GETOBJ_NO_INTERFACES));
  ole->Release();
  if (!known) return;
  RECT inner = rc;
  InflateRect(&inner, -1, -1);
  // Inverting twice restores the pixels, so only the ring between the rectangles stays inverted.
  // For 20 by 10 the inner part is 18 by 8, leaving a frame one pixel wide.
  InvertRect(dc, &rc);
  InvertRect(dc, &inner);
}

HRESULT RichEditOleBase::Draw(DWORD, LONG, void*, void*, HDC, HDC dc, const RECTL* bounds,
                              const RECTL*, BOOL (*)(ULONG_PTR), ULONG_PTR) {
  if (!bounds || !dc) return E_INVALIDARG;
  RECT b{bounds->left, bounds->top, bounds->right, bounds->bottom};
  DrawSelectionFrame(dc, b);
  rect_ = b;
  // The outer pixel on each side belongs to the selection frame. The window's rectangle is set
  // before anything is drawn, which also lets redraws through again after a Reposition.
  InflateRect(&rect_, -1, -1);
  SetWindowRect(rect_);
  int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
  if (w < 1 || h < 1) return S_OK;
  dui::SRenderTarget rt(w, h);
  // The background is copied in first so that the translucent layout is drawn over what the rich
  // edit already shows there.
  rt.BitBltFrom(RECT{0, 0, w, h}, dc, rect_.left, rect_.top);
  Window().GetRoot()->RedrawRegion(&rt, nullptr);
  rt.BitBltTo(dc, rect_.left, rect_.top, RECT{0, 0, w, h});
  return S_OK;
}

// With rect_ at (100,40), a point (130,45) becomes (30,5). Points left of or above the object come
// out negative and survive the packing as signed 16-bit values. Other messages keep their lParam.
LPARAM RichEditOleBase::ToObjectCoordinates(UINT msg, LPARAM lp) const {
  if (msg == WM_SETCURSOR || (msg >= 0x0200 && msg <= 0x0205) || msg == WM_MOUSELEAVE)
    return MAKELPARAM(GET_X_LPARAM(lp) - rect_.left, GET_Y_LPARAM(lp) - rect_.top);
  return lp;
}

LRESULT RichEditOleBase::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  EnsureWindow();
  Window().DoFrameEvent(msg, wp, ToObjectCoordinates(msg, lp));
  // Set after the layout has seen the message, so what its windows did with it does not count.
  // Only a left press or double click on an unselectable object is kept from the rich edit.
  handled = FALSE;
  if (!selectable_ && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)) handled = TRUE;
  return 0;
}

bool RichEditOleBase::UpdateToolTip(int x, int y, dui::SwndToolTipInfo& info) {
  EnsureWindow();
  // The point is used as it comes, in root coordinates, without the shift HandleMessage applies.
  // `info.swnd` is set only when the window found supplies a tip.
  dui::SWindow* w = Window().GetRoot()->SwndFromPoint(POINT{x, y});
  if (!w) return false;
  if (!w->OnUpdateToolTip(POINT{x, y}, info)) return false;
  info.swnd = w;
  return true;
}
