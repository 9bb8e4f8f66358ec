/*
 * Runs a rich edit control whose text is divided among an ordered list of content blocks, each
 * with a character range. Inserting or deleting a block changes the engine's text, shifts the
 * ranges of the blocks behind it, and then recomputes the visible characters and objects that
 * painting uses to skip the rest. Edits on a read-only control happen inside a Lift, which makes
 * it writable for that scope. Full paints save the backdrop beneath the text, and stepwise scrolls
 * and queued picture animations are drawn straight from that copy. Mouse messages are offered to
 * the object under the pointer before the engine.
 */
#include "SImRichEdit.h"

#include <algorithm>

#include "QNChatView.h"
#include "QNWndMgr.h"
#include "RichEditOleBase.h"
#include "RichEditOleCallback.h"
#include "RichEditOleKinds.h"
#include "RichFormatConv.h"
#include "imm.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"

using dui::SStringW;

// Makes a read-only control writable for one scope. Lifts nest: an inner one finds the control
// already writable, records wasReadOnly_ as false and leaves the state alone on exit, so only the
// outermost restores it. lifted_ lets CanEdit tell this from a control that the user may edit.
SImRichEdit::Lift::Lift(SImRichEdit* e)
    : e_(e), wasReadOnly_(e->IsReadOnly()), scrollBar_(e->IsVScrollVisible()) {
  if (wasReadOnly_) {
    ++e_->lifted_;
    e_->SetReadOnly(false);
  }
}

SImRichEdit::Lift::~Lift() {
  // When the edit made the scrollbar appear or vanish, the width left for text changed, so the
  // blocks are gone through again with a shift of 0 and the flag set that plain moves leave false.
  // This walks contents_, so the list must hold no released block when a Lift ends.
  if (scrollBar_ != e_->IsVScrollVisible())
    for (RichEditContent* c : e_->contents_) c->OffsetCharRange(0, true);
  if (wasReadOnly_) {
    --e_->lifted_;
    // The mouse-move handler restores it itself.
    if (!e_->inMouseMove_) e_->SetReadOnly(true);
  }
}

SImRichEdit::SImRichEdit() {
  events_.AddEvent<EventQueryAccept>();
  events_.AddEvent<EventRichEditObj>();
  events_.AddEvent<EventRichEditScroll>();
  richStyle_ |= ES_NOHIDESEL;
}

SImRichEdit::~SImRichEdit() {
  // The timeline goes first, so the container does not call a control that is being torn down.
  // textDoc_ is null here when OnDestroy has run, so it is not released twice.
  if (timelineRegistered_ && container_) container_->UnregisterTimelineHandler(this);
  for (RichEditContent* c : contents_) c->Release();
  contents_.clear();
  if (textDoc_) textDoc_->Release();
  if (callback_) callback_->Release();
}

BOOL SImRichEdit::IsClass(const wchar_t* name) const {
  return wcscmp(name, kClassName) == 0 || SRichEdit::IsClass(name);
}

HRESULT SImRichEdit::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  richStyle_ |= ES_NOHIDESEL;
  if (dui::EqualsNoCase(name, L"inset")) insetSaved_ = false;  // a new configured inset
  if (dui::EqualsNoCase(name, L"cueText")) {
    cueText_ = dui::SNamedTables::Instance().Translate(value);
    Invalidate();
    return AfterAttribute(name, value, loading, S_OK);
  }
  if (dui::EqualsNoCase(name, L"cueColor")) {
    uint32_t c = 0;
    if (value.empty() || !dui::ParseColor(value, &c)) return E_INVALIDARG;
    cueColor_ = c;
    return AfterAttribute(name, value, loading, S_OK);
  }
  return SRichEdit::SetAttribute(name, value, loading);
}

void SImRichEdit::OnCreated() {
  // The scrollbar's room comes out of the inset before the first layout.
  ApplyInset();
  readOnlyBeforeMove_ = IsReadOnly();
  IRichEditOle* ole = nullptr;
  SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  if (ole) {
    ole->QueryInterface(IID_ITextDocument, reinterpret_cast<void**>(&textDoc_));
    ole->Release();
  }
  callback_ = new RichEditOleCallback(this);
  SendMessage(EM_SETOLECALLBACK, 0,
              reinterpret_cast<LPARAM>(static_cast<IRichEditOleCallback*>(callback_)));
  if (!animation_.empty()) FollowTimeline(true);
}

void SImRichEdit::FollowTimeline(bool on) {
  // The host's frame timer runs only while some handler follows it: the
  // box follows it only while it has drawing waiting, so an idle box costs
  // no wake-ups.
  if (!container_ || on == timelineRegistered_) return;
  if (on)
    timelineRegistered_ = container_->RegisterTimelineHandler(this) != FALSE;
  else if (container_->UnregisterTimelineHandler(this))
    timelineRegistered_ = false;
}

void SImRichEdit::OnDestroy() {
  ClearContent();
  if (textDoc_) textDoc_->Release();
  textDoc_ = nullptr;
}

void SImRichEdit::RegisterDropTarget() {
  SetDropTarget(dragDrop_ && container_ ? new RichEditDropTarget(this) : nullptr);
}

// ---- IRichEditObjHost ----

BOOL SImRichEdit::GetHostRect(RECT* out) {
  if (!out) return FALSE;
  *out = GetClientRect();
  return TRUE;
}

BOOL SImRichEdit::GetTextRect(RECT* out) {
  if (!out) return FALSE;
  *out = SRichEdit::GetTextRect();
  return TRUE;
}

int SImRichEdit::GetContentLength() {
  if (!textDoc_) return GetTextLength();
  ITextRange* r = nullptr;
  long end = 0;
  // The position is far past any text and the engine clamps it to the end, so GetEnd gives the
  // length, with each object counted as one character. A failed call gives 0.
  if (SUCCEEDED(textDoc_->Range(2147483647, 2147483647, &r)) && r) {
    r->GetEnd(&end);
    r->Release();
  }
  return int(end);
}

bool SImRichEdit::DirectTarget(const RECT& rc, RECT* out) const {
  if (!IsVisible(TRUE) || !drawingEnabled_ || backgroundPending_ || !background_ || !container_)
    return false;
  RECT client = rect_;
  return IntersectRect(out, &rc, &client) != FALSE;
}

void SImRichEdit::DirectDraw(const RECT& rc) {
  if (!IsVisible(TRUE) || !drawingEnabled_) return;
  RECT r;
  if (!DirectTarget(rc, &r)) {
    // Nothing saved to start from yet: the next paint draws it (and takes
    // the copy).
    InvalidateRect(rc);
    return;
  }
  // Drawn now, into the container's picture, and shown: the saved backdrop,
  // then the control's window tree over it.
  dui::SRenderTarget* rt = container_->OnGetRenderTarget(r, 0);
  if (!rt) return InvalidateRect(r);
  // background_ has the control's top left as its origin: with the control at 100,50, an area
  // starting at 120,80 is copied from 20,30.
  rt->BitBltFrom(r, background_->GetDC(), r.left - rect_.left, r.top - rect_.top);
  HRGN rgn = CreateRectRgnIndirect(&r);
  RedrawRegion(rt, rgn);
  DeleteObject(rgn);
  container_->OnReleaseRenderTarget(rt, r, 0);
}

// Redraws the queued pictures without a full paint, in the order backdrop, visible blocks,
// pictures. The engine's own text is not drawn in this pass, which is why the clip matters: it is
// the union of the queued rectangles, so text lying between two of them inside the common bounds
// stays as it was.
void SImRichEdit::DrawAnimationsNow() {
  RECT bound{0, 0, 0, 0};
  for (const RECT& r : animation_) UnionRect(&bound, &bound, &r);
  RECT client = GetClientRect();  // the scrollbar is never under a picture
  if (!IntersectRect(&bound, &bound, &client) || !DirectTarget(bound, &bound)) return;
  dui::SRenderTarget* rt = container_->OnGetRenderTarget(bound, 0);
  if (!rt) return;
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : animation_) {
    HRGN one = CreateRectRgnIndirect(&r);
    CombineRgn(rgn, rgn, one, RGN_OR);
    DeleteObject(one);
  }
  rt->PushClipRegion(rgn);
  DeleteObject(rgn);
  rt->BitBltFrom(bound, background_->GetDC(), bound.left - rect_.left, bound.top - rect_.top);
  for (RichEditContent* c : contents_)
    if (c->GetCharEnd() >= firstVisibleChar_ && c->GetCharStart() <= lastVisibleChar_)
      c->DrawObject(rt);
  // The pictures among the visible objects, each at its place; one inside a
  // selection of more than one character is shown selected.
  IRichEditOle* ole = nullptr;
  SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  long selStart = 0, selEnd = 0;
  GetSelection(&selStart, &selEnd);
  // With no visible object both indexes are -1 and the loop does not start. Each object fetched
  // brings a reference, released at the end of its turn.
  for (int i = firstVisibleObj_; ole && i >= 0 && i <= lastVisibleObj_; ++i) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    if (FAILED(ole->GetObject(i, &re, REO_GETOBJ_POLEOBJ))) break;
    if (!re.poleobj) continue;
    IViewObject2* view = nullptr;
    if (IsEqualGUID(re.clsid, CLSID_ImageOle) &&
        SUCCEEDED(re.poleobj->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view)))) {
      RECT at = static_cast<RichEditOleBase*>(re.poleobj)->GetRect();
      RECT meet;
      if (IntersectRect(&meet, &at, &bound)) {
        // The object draws inside its frame, one pixel in from the bounds.
        RECTL b{at.left - 1, at.top - 1, at.right + 1, at.bottom + 1};
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, rt->GetDC(), &b, nullptr,
                   nullptr, 0);
        if (selEnd - selStart > 1 && re.cp >= selStart && re.cp < selEnd) rt->InvertRect(at);
      }
      view->Release();
    }
    re.poleobj->Release();
  }
  if (ole) ole->Release();
  rt->PopClip();
  container_->OnReleaseRenderTarget(rt, bound, 0);
}

void SImRichEdit::TxInvalidate() {
  // OnScroll refreshes and draws the view itself after moving the engine, so the engine's own
  // requests during that move would only repeat the work.
  if (inPanelScroll_) return;
  SRichEdit::TxInvalidate();
}

void SImRichEdit::TxScrollChanged() {
  if (inPanelScroll_) return;
  SRichEdit::TxScrollChanged();
}

void SImRichEdit::DelayDraw(const RECT& rc) {
  animationRegion_ = true;
  // Rectangles are in the coordinates of the present scroll position, so scrolling, resizing and
  // each finished animation pass empty the list.
  animation_.push_back(rc);
  FollowTimeline(true);
}

HRESULT SImRichEdit::SendHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  LRESULT r = SendMessage(msg, wp, lp);
  if (result) *result = r;
  return S_OK;
}

bool SImRichEdit::FireQueryAccept(void* data) {
  EventQueryAccept evt(this);
  evt.conv = static_cast<RichFormatConv*>(data);
  evt.bubbleUp = false;
  return FireEvent(evt) != FALSE;
}

bool SImRichEdit::NotifyHost(RichEditObj* obj, UINT code, WPARAM wp, LPARAM lp) {
  EventRichEditObj evt(this);
  evt.obj = obj;
  evt.code = int(code);
  evt.wParam = wp;
  evt.lParam = lp;
  evt.bubbleUp = false;
  return FireEvent(evt) != FALSE;
}

void SImRichEdit::UpdateObject(RichEditObj* obj) {
  if (!obj) return;
  Lift lift(this);
  obj->FitToHost();
  InvalidateRect(obj->GetRect());
}

// IsReadOnly alone is not enough: a Lift clears it for a while, and one taken during a mouse move
// leaves the control writable until RouteMouse restores it. The other two tests keep both moments
// from looking like a user's right to edit.
bool SImRichEdit::CanEdit() {
  return !IsReadOnly() && lifted_ == 0 && !(inMouseMove_ && readOnlyBeforeMove_);
}

namespace {

// A block made from RichEditContent markup; null when it does not make one.
RichEditContent* MakeBlock(const std::wstring& xml) {
  // Read where it was converted: the document goes before the text does.
  std::string utf8 = winbase::WideToUtf8(xml);
  pugi::xml_document doc;
  auto parsed = doc.load_buffer_inplace(utf8.data(), utf8.size(),
                                        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol,
                                        pugi::encoding_utf8);
  if (!parsed) return nullptr;
  auto* block = new RichEditContent();
  if (!block->InitFromXml(doc.child("RichEditContent"))) {
    block->Release();
    return nullptr;
  }
  return block;
}

}  // namespace

int SImRichEdit::InsertContents(const std::vector<std::wstring>& xmls, int index) {
  // All markup is parsed before the text is touched. Markup that makes no block is left out, and
  // when none does, the control is unchanged and the result is 0. An index outside the list, such
  // as -1, appends.
  std::vector<RichEditContent*> blocks;
  blocks.reserve(xmls.size());
  for (const std::wstring& xml : xmls)
    if (RichEditContent* block = MakeBlock(xml)) blocks.push_back(block);
  if (blocks.empty()) return 0;
  const int count = int(contents_.size());
  size_t at = contents_.size();
  CHARRANGE cr{0, 0};
  if (index >= 0 && index < count) {
    at = size_t(index);
    cr.cpMin = cr.cpMax = contents_[at]->GetCharStart();
  } else if (count) {
    cr.cpMin = cr.cpMax = contents_.back()->GetCharEnd();
  }
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
  // The caret is placed once, after the last block, not at every step of
  // every block.
  if (textDoc_) textDoc_->Freeze(nullptr);
  {
    Lift lift(this);
    // Each block's text goes in where the one before it ended (the caret
    // stays there); the blocks behind them move once, by all of it.
    int inserted = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
      RichEditContent* block = blocks[k];
      block->InsertIntoHost(this);
      block->FitToHost();
      inserted += block->GetCharEnd() - block->GetCharStart();
      contents_.insert(contents_.begin() + long(at + k), block);
    }
    // Blocks of 5 and 8 characters inserted at index 2 take places 2 and 3; the block formerly at
    // 2 is now at 4, and it and those after it move by 13.
    for (size_t i = at + blocks.size(); i < contents_.size(); ++i)
      contents_[i]->OffsetCharRange(inserted, false);
  }
  // The Lift has ended by now, so its pass over the blocks after a scrollbar change also ran under
  // the freeze. Each Freeze needs its Unfreeze, or the display stays frozen.
  if (textDoc_) textDoc_->Unfreeze(nullptr);
  UpdateVisibleRanges();
  Invalidate();
  return int(blocks.size());
}

void SImRichEdit::DeleteContents(int index, int count) {
  // The range is cut to the list: with 5 blocks, index 3 and count 10 delete two, and index 7
  // leaves a count of -2, so nothing happens.
  index = std::max(index, 0);
  count = std::min(count, int(contents_.size()) - index);
  if (count <= 0) return;
  const auto first = contents_.begin() + index, last = first + count;
  // The hovered object may sit deep inside a block, so its ancestors are searched too; a pointer
  // left to a deleted object would be used at the next mouse move.
  for (RichEditObj* o = hovered_; o; o = o->GetParent())
    if (std::find(first, last, o) != last) {
      hovered_ = nullptr;
      break;
    }
  std::vector<RichEditContent*> gone;
  {
    Lift lift(this);
    CHARRANGE cr{(*first)->GetCharStart(), (*(last - 1))->GetCharEnd()};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    const int len = cr.cpMax - cr.cpMin;
    for (auto it = last; it != contents_.end(); ++it) (*it)->OffsetCharRange(-len, false);
    // The pointers are copied out before erase makes the iterators invalid. Erasing inside the
    // scope also keeps the Lift's exit from touching these blocks, which are released only after
    // it.
    gone.assign(first, last);
    contents_.erase(first, last);
  }
  for (RichEditContent* block : gone) block->Release();
  UpdateVisibleRanges();
  Invalidate();
}

int SImRichEdit::InsertContent(const std::wstring& xml, int index) {
  // An index of -2 inserts at the caret, 0 to count - 1 before that block, and other values
  // append. The result is -1 when the markup makes no block; an append returns the place that the
  // block took.
  RichEditContent* block = MakeBlock(xml);
  if (!block) return -1;
  int count = int(contents_.size());
  int result = index;
  size_t at = contents_.size();
  if (index == -2) {
    // At the caret: the block takes the place in the array that its text
    // takes, so the blocks keep text order and the later ones move on.
    CHARRANGE cr{0, 0};
    SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    // With blocks starting at 0, 10 and 20, a caret at 10 gives place 1, before the block that
    // starts there, and a caret at 12 gives place 2.
    at = 0;
    while (at < contents_.size() && contents_[at]->GetCharStart() < cr.cpMax) ++at;
  } else if (index >= 0 && index < count) {
    CHARRANGE cr{contents_[size_t(index)]->GetCharStart(),
                 contents_[size_t(index)]->GetCharStart()};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    at = size_t(index);
  } else {
    if (count) {
      CHARRANGE cr{contents_.back()->GetCharEnd(), contents_.back()->GetCharEnd()};
      SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    }
    result = count;
  }
  // A block goes in piece by piece (a run of text, a picture, another run):
  // the caret is placed once, after the last, so no piece lays out the line
  // that the pieces before it began.
  if (textDoc_) textDoc_->Freeze(nullptr);
  {
    Lift lift(this);
    block->InsertIntoHost(this);
    block->FitToHost();
    int len = block->GetCharEnd() - block->GetCharStart();
    contents_.insert(contents_.begin() + long(at), block);
    // The blocks after it only move: their paragraphs keep their formats and
    // lines (the paint takes their new places).
    for (size_t i = at + 1; i < contents_.size(); ++i) contents_[i]->OffsetCharRange(len, false);
    InvalidateRect(block->GetRect());
  }
  if (textDoc_) textDoc_->Unfreeze(nullptr);
  UpdateVisibleRanges();
  return result;
}

void SImRichEdit::DeleteContent(int index) {
  if (index < 0 || index >= int(contents_.size())) return;
  RichEditContent* block = contents_[size_t(index)];
  for (RichEditObj* o = hovered_; o; o = o->GetParent())
    if (o == block) {
      hovered_ = nullptr;
      break;
    }
  {
    Lift lift(this);
    CHARRANGE cr{block->GetCharStart(), block->GetCharEnd()};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    int len = cr.cpMax - cr.cpMin;
    for (size_t i = size_t(index) + 1; i < contents_.size(); ++i)
      contents_[i]->OffsetCharRange(-len, false);  // they only move
    contents_.erase(contents_.begin() + index);
  }
  block->Release();
  UpdateVisibleRanges();
  Invalidate();
}

std::wstring SImRichEdit::SaveContent(int start, int end) {
  // Builds markup by walking the objects in text order and emitting the text between them. For two
  // letters, an object at position 2 and one more letter, the pieces are characters 0 to 2, the
  // object's own markup, then 3 to 4.
  if (start < 0) start = 0;
  if (end == -1) end = GetContentLength();
  std::wstring out = L"<RichEditContent>";
  auto text = [&](int a, int b) {
    if (b <= a) return;
    std::wstring t;
    GetTextRange(CHARRANGE{a, b}, &t);
    out += BuildCDataTextRun(t, 10);
  };
  IRichEditOle* ole = nullptr;
  SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  int count = ole ? ole->GetObjectCount() : 0;
  for (int i = 0; i < count && start < end; ++i) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    if (FAILED(ole->GetObject(i, &re, REO_GETOBJ_POLEOBJ))) break;
    IOleObject* obj = re.poleobj;
    if (re.cp < start || re.cp >= end) {
      if (obj) obj->Release();
      continue;
    }
    text(start, re.cp);
    // An object of another kind adds no markup, yet its one character is still stepped over.
    if (auto* base = dynamic_cast<RichEditOleBase*>(obj)) {
      out += base->ToContentXml();
    }
    if (obj) obj->Release();
    start = re.cp + 1;
  }
  if (ole) ole->Release();
  text(start, end);
  out += L"</RichEditContent>";
  return out;
}

void SImRichEdit::ClearContent() {
  {
    // The engine refuses a replace while read-only: without the lift the
    // message view would keep its text while its blocks went.
    Lift lift(this);
    CHARRANGE all{0, -1};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  }
  // Drops undo steps that could bring back text or objects whose blocks are released below.
  SendMessage(EM_EMPTYUNDOBUFFER);
  for (RichEditContent* c : contents_) c->Release();
  contents_.clear();
  hovered_ = nullptr;
  UpdateVisibleRanges();
}

void SImRichEdit::ScrollToBottom() { OnScroll(TRUE, SB_BOTTOM, 0); }

bool SImRichEdit::IsScrollAtTop() { return GetScrollPos() == 0; }

// ---- further operations ----

RichEditContent* SImRichEdit::GetContent(int index) const {
  return index >= 0 && index < int(contents_.size()) ? contents_[size_t(index)] : nullptr;
}

RichEditContent* SImRichEdit::FindContent(const wchar_t* id) const {
  if (!id) return nullptr;
  for (RichEditContent* c : contents_)
    if (c->GetId() == id) return c;
  return nullptr;
}

int SImRichEdit::RemoveContent(RichEditContent* block) {
  // Compare the result with the count before the call: of 3 blocks, removing the last returns 2,
  // while a null or foreign pointer returns 3 and removes nothing.
  auto it = std::find(contents_.begin(), contents_.end(), block);
  if (!block || it == contents_.end()) return int(contents_.size());
  int index = int(it - contents_.begin());
  DeleteContent(index);
  return index;
}

void SImRichEdit::SetUserMuteSkin(int state, const std::wstring& userId) {
  // The element keeps data "avatar" (the message view reads it); its
  // operation and skin switch between mute and unmute.
  const wchar_t* skin = state == 0 ? L"skin_chat_unmute" : state == 2 ? L"skin_chat_mute" : nullptr;
  if (!skin) return;
  for (RichEditContent* c : contents_) {
    RichEditObj* o = c->FindChildByUserId(userId);
    auto* ele = dynamic_cast<RichEditBkElement*>(o);
    if (!ele) continue;
    ele->SetAttribute(L"optype", state == 0 ? L"2" : L"0", FALSE);
    ele->SetSkinByName(skin);
    InvalidateRect(ele->GetRect());
  }
}

void SImRichEdit::GetSelection(long* start, long* end) {
  CHARRANGE cr{0, 0};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
  if (start) *start = cr.cpMin;
  if (end) *end = cr.cpMax;
}

void SImRichEdit::SetSelection(long start, long end) { SendMessage(EM_SETSEL, WPARAM(start), end); }

void SImRichEdit::SelectAll() {
  CHARRANGE all{0, -1};
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
}

int SImRichEdit::GetCharFromPos(POINT pt) {
  POINTL p{pt.x, pt.y};
  return int(SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)));
}

bool SImRichEdit::ObjectAt(int cp, REOBJECT* out) {
  IRichEditOle* ole = nullptr;
  SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  if (!ole) return false;
  *out = REOBJECT{};
  out->cbStruct = sizeof(REOBJECT);
  out->cp = cp;
  // REO_IOB_USE_CP looks up by the position in out->cp, not by index. On success the caller owns a
  // reference in poleobj and must release it.
  HRESULT hr = ole->GetObject(REO_IOB_USE_CP, out, REO_GETOBJ_POLEOBJ);
  ole->Release();
  return SUCCEEDED(hr);
}

RichEditObj* SImRichEdit::GetSelectedObject(int cp) {
  if (cp == -1) {
    long a = 0, b = 0;
    GetSelection(&a, &b);
    if (b - a != 1) return nullptr;
    cp = int(a);
  }
  REOBJECT re{};
  if (!ObjectAt(cp, &re)) return nullptr;
  auto* obj = dynamic_cast<RichEditObj*>(re.poleobj);
  // The result is a borrowed pointer: the reference is given up here and the engine's own keeps
  // the object alive, so callers must not release it.
  if (re.poleobj) re.poleobj->Release();
  return obj;
}

int SImRichEdit::GetTextRange(const CHARRANGE& range, std::wstring* out) {
  // A negative cpMax means up to the end, and a reversed range becomes empty. Range 5 to 9 needs 5
  // places, four characters and the closing null.
  long a = range.cpMin, b = range.cpMax < 0 ? GetContentLength() : range.cpMax;
  if (b < a) b = a;
  std::vector<wchar_t> buf(size_t(b - a) + 1, 0);
  TEXTRANGEW tr{{LONG(a), LONG(b)}, buf.data()};
  int n = int(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)));
  if (out) out->assign(buf.data(), size_t(n));
  return n;
}

void SImRichEdit::GetVisibleRanges(int* firstChar, int* lastChar, int* firstObj,
                                   int* lastObj) const {
  if (firstChar) *firstChar = firstVisibleChar_;
  if (lastChar) *lastChar = lastVisibleChar_;
  if (firstObj) *firstObj = firstVisibleObj_;
  if (lastObj) *lastObj = lastVisibleObj_;
}

// ---- units ----

bool SImRichEdit::GetScreenDpi(bool vertical, int* dpi) {
  HDC dc = ::GetDC(nullptr);
  if (!dc) return false;
  *dpi = GetDeviceCaps(dc, vertical ? LOGPIXELSY : LOGPIXELSX);
  ::ReleaseDC(nullptr, dc);
  return *dpi > 0;
}

bool SImRichEdit::PixelsToTwips(int pixels, float* twips) {
  int dpi = 0;
  if (!GetScreenDpi(true, &dpi)) return false;
  *twips = float(pixels) * 1440.0f / float(dpi);
  return true;
}

// ---- layout, scrolling ----

void SImRichEdit::UpdateVisibleRanges() {
  // Has to run after each change to text, layout or scroll position, since painting and animation
  // skip whatever lies outside these ranges.
  RECT rc = GetClientRect();
  firstVisibleChar_ = GetLineIndex(GetFirstVisibleLine());
  lastVisibleChar_ = GetCharFromPos(POINT{rc.right, rc.bottom});
  firstVisibleObj_ = lastVisibleObj_ = -1;
  IRichEditOle* ole = nullptr;
  SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  if (!ole) return;
  int count = ole->GetObjectCount();
  // Both searches rely on objects being indexed in text order. A failed lookup gives -1 and so
  // counts as before the view.
  auto cpOf = [&](int i) {
    REOBJECT re{};
    re.cbStruct = sizeof(re);
    return SUCCEEDED(ole->GetObject(i, &re, REO_GETOBJ_NO_INTERFACES)) ? int(re.cp) : -1;
  };
  // The first object at or after the first visible character...
  int lo = 0, hi = count;
  // For objects at 3, 10, 25 and 40 with characters 8 to 30 visible, this stops at index 1 and the
  // second search at index 2.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (cpOf(mid) < firstVisibleChar_)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < count && cpOf(lo) <= lastVisibleChar_) {
    firstVisibleObj_ = lo;
    // ...and the last one at or before the last visible character.
    int a = lo, b = count - 1;
    while (a < b) {
      // Rounds up because a may be set to mid: with a = 2 and b = 3, rounding down would give 2
      // again and never end.
      int mid = (a + b + 1) / 2;
      if (cpOf(mid) <= lastVisibleChar_)
        a = mid;
      else
        b = mid - 1;
    }
    lastVisibleObj_ = a;
  }
  ole->Release();
}

void SImRichEdit::Relayout() {
  relayoutPending_ = true;
  {
    Lift lift(this);
    for (RichEditContent* c : contents_) c->FitToHost();
  }
  UpdateVisibleRanges();
}

void SImRichEdit::HideNewMessageTip() {
  if (CQNWndMgr* mgr = CQNWndMgr::GetInstance())
    if (CQNChatView* view = mgr->GetChatView()) view->ShowNewMessageTip(false);
}

void SImRichEdit::FireScroll(int wheel, bool atTop, bool atBottom) {
  EventRichEditScroll evt(this);
  evt.nWheel = wheel;
  evt.bAtTop = atTop;
  evt.bAtBottom = atBottom;
  evt.bubbleUp = false;
  FireEvent(evt);
}

BOOL SImRichEdit::OnScroll(BOOL vertical, UINT code, int pos) {
  if (!vertical) return SRichEdit::OnScroll(vertical, code, pos);
  int min = 0, max = 0, page = 0;
  GetScrollRange(&min, &max, &page);
  int cur = GetScrollPos();
  int np = cur;
  switch (code) {
    case SB_LINEUP:
      np = cur - scrollSpeed_;
      break;  // the line size is the scroll speed
    case SB_LINEDOWN:
      np = cur + scrollSpeed_;
      break;
    case SB_PAGEUP:
      np = cur - page;
      break;
    case SB_PAGEDOWN:
      np = cur + page;
      break;
    case SB_TOP:
      np = min;
      break;
    case SB_BOTTOM:
      np = max - page;
      break;
    default:
      np = pos;
      break;
  }
  // The lower limit is applied last, so content shorter than a page lands on min: max 300 with
  // page 400 gives -100, then 0.
  np = std::min(np, max - page);
  np = std::max(np, min);
  if (page == 0) np = 0;
  // Three units of slack count as the bottom: with max 1000 and page 400 the last position is 600,
  // and 597 already qualifies.
  atBottom_ = np >= max - page - 3;
  if (atBottom_) HideNewMessageTip();
  // Cleared before anything is drawn, so the paint that follows does not scroll again for the same
  // request.
  relayoutPending_ = false;
  // While this is set, the engine's callbacks for the move are ignored here: TxInvalidate,
  // TxScrollChanged and OnTextServicesScrolled return at once.
  inPanelScroll_ = true;
  SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), np);
  inPanelScroll_ = false;
  UpdateVisibleRanges();
  animation_.clear();
  // Steps the user is watching are drawn at once; the others go with the
  // next paint.
  if (code == SB_LINEUP || code == SB_LINEDOWN || code == SB_PAGEUP || code == SB_PAGEDOWN ||
      code == SB_THUMBTRACK)
    DirectDraw(rect_);
  else
    Invalidate();
  return TRUE;
}

void SImRichEdit::OnTextServicesScrolled() {
  // Only moves that the engine makes by itself matter here. During a resize the passing positions
  // would overwrite atBottom_ and could hide the tip for no lasting reason.
  if (inPanelScroll_ || resizing_) return;
  int min = 0, max = 0, page = 0;
  GetScrollRange(&min, &max, &page);
  int pos = GetScrollPos();
  atBottom_ = pos >= max - page - 3;
  if (atBottom_) HideNewMessageTip();
  relayoutPending_ = true;
  UpdateVisibleRanges();
  if (atBottom_) FireScroll(0, false, true);
}

void SImRichEdit::OnMouseWheel(int delta) {
  int min = 0, max = 0, page = 0;
  GetScrollRange(&min, &max, &page);
  int cur = GetScrollPos();
  // A delta of 240 is two notches: at speed 30 the view goes from 100 to 40. The next line holds
  // the result between 0 and the last page.
  int np = cur - delta / WHEEL_DELTA * scrollSpeed_;
  np = std::max(0, std::min(np, std::max(0, max - page)));
  // Sent before the move, and also when the view is already at the top, so a listener hears each
  // further wheel turn there.
  if (np == 0) FireScroll(delta / WHEEL_DELTA, true, false);
  if (np != cur) OnScroll(TRUE, SB_THUMBTRACK, np);
}

void SImRichEdit::OnResizing() {
  // Must come before the layout changes: OnResized uses the position and bottom state kept here to
  // put the view back.
  resizing_ = true;
  resizeAtBottom_ = atBottom_;
  resizePos_ = GetScrollPos();
}

void SImRichEdit::ApplyInset() {
  // The room for the bar is taken from the saved configured inset, not the current one, so
  // repeated calls do not add up: right 20 with a bar of 12 gives 8 each time. SetAttribute drops
  // the saved copy when a new inset is configured.
  if (!insetSaved_) {
    savedInset_ = GetInset();
    insetSaved_ = true;
  }
  RECT inset = savedInset_;
  if (vscrollBar_) inset.right = std::max(0, int(inset.right) - ScrollBarWidth());
  const RECT now = GetInset();
  if (!EqualRect(&inset, &now)) SetInset(inset);
}

void SImRichEdit::OnResized(SIZE oldSize) {
  // Runs while resizing_ is still set, so scroll notices that the inset change causes are ignored.
  ApplyInset();
  resizing_ = false;
  // The backdrop changed with the size: the next paint copies it again.
  const int w = std::max(1, int(rect_.right - rect_.left));
  const int h = std::max(1, int(rect_.bottom - rect_.top));
  if (!background_)
    background_ = std::make_unique<dui::SRenderTarget>(w, h);
  else
    background_->Resize(w, h);
  backgroundPending_ = true;
  bool wasAtBottom = resizeAtBottom_;
  int oldPos = resizePos_;
  animation_.clear();
  Relayout();
  OnTimer(kTimerId);
  if (oldSize.cx < 0) return;  // the first size: nothing to keep
  // A view at the bottom follows the new bottom, even if its old position would still be valid;
  // other views return to the position they had.
  if (wasAtBottom)
    ScrollToBottom();
  else if (GetScrollPos() != oldPos)
    OnScroll(TRUE, SB_THUMBPOSITION, oldPos);
}

void SImRichEdit::OnFocusChanged(bool focused) {
  SRichEdit::OnFocusChanged(focused);
  if (GetTextLength() == 0 && !cueText_.empty()) Invalidate();
}

void SImRichEdit::TxSetCaret(bool show, int x, int y, int height) {
  // Recorded even without focus or container, since the IME code places its windows from it. A
  // caret that is switched off gets a zero size.
  caretRect_ = RECT{x, y, x + (showCaret_ ? 1 : 0), y + (showCaret_ ? height : 0)};
  if (!container_ || !HasFocus()) return;
  container_->OnCreateCaret(this, nullptr, showCaret_ ? 1 : 0, showCaret_ ? height : 0);
  container_->OnSetCaretPos(x, y);
  container_->OnShowCaret(show ? TRUE : FALSE);
}

// ---- painting ----

void SImRichEdit::OnPaint(dui::SRenderTarget* rt) {
  SyncViewRect();
  for (RichEditContent* c : contents_) c->SetDirty(true);
  if (!drawingEnabled_) return;
  // No scrolling to the caret while the text is drawn: objects that change
  // their size as they draw must not move the view under the paint.
  const bool autoVScroll = (richStyle_ & ES_AUTOVSCROLL) != 0;
  richStyle_ &= ~DWORD(ES_AUTOVSCROLL);
  // A pending layout is settled by scrolling to the position already held, which recomputes the
  // visible ranges before the text is drawn.
  if (relayoutPending_) OnScroll(TRUE, SB_THUMBPOSITION, GetScrollPos());
  SRichEdit::OnPaint(rt);
  if (autoVScroll) richStyle_ |= ES_AUTOVSCROLL;
}

void SImRichEdit::OnPaintBeforeText(dui::SRenderTarget* rt) {
  // The control's backdrop as it is before the text: the direct drawing of
  // scrolls and animations starts from it. Only a paint of the whole control
  // gives it (elsewhere the target still holds the last text), and a copy
  // taken before anything was drawn there (alpha 0) does not count.
  RECT clip{0, 0, 0, 0}, whole;
  GetClipBox(rt->GetDC(), &clip);
  if (backgroundPending_ && background_ && IntersectRect(&whole, &clip, &rect_) &&
      EqualRect(&whole, &rect_)) {
    background_->BitBltFrom(RECT{0, 0, background_->Width(), background_->Height()}, rt->GetDC(),
                            rect_.left, rect_.top);
    // One pixel stands for the whole copy: a non-zero alpha at its corner accepts it, otherwise
    // the next full paint tries again.
    if (background_->Pixel(0, 0) >> 24 != 0) backgroundPending_ = false;
  }
  for (RichEditContent* c : contents_)
    if (c->GetCharEnd() >= firstVisibleChar_ && c->GetCharStart() <= lastVisibleChar_)
      c->DrawObject(rt);
}

void SImRichEdit::OnPaintAfterText(dui::SRenderTarget* rt) {
  if (cueText_.empty() || GetTextLength() != 0 || HasFocus()) return;
  PaintState st;
  BeforePaint(rt, st);
  rt->SetTextColor(dui::ColorRgb(cueColor_));
  RECT r = SRichEdit::GetTextRect();
  rt->DrawText(cueText_, &r, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX);
  AfterPaint(rt, st);
}

void SImRichEdit::OnNextFrame() {
  if (!animationRegion_ || animation_.empty()) return FollowTimeline(false);
  uint64_t now = GetTickCount64();
  // Too soon since the last pass: the list and the registration are kept and a later frame draws
  // them, so rectangles queued meanwhile are drawn together.
  if (now - lastTick_ <= kAnimationGapMs) return;
  lastTick_ = now;
  DrawAnimationsNow();
  animation_.clear();
  FollowTimeline(false);
}

// ---- input ----

RichEditObj* SImRichEdit::HitTest(POINT pt) const {
  // Depth first, an object before its children, its children before its
  // next sibling.
  std::function<RichEditObj*(RichEditObj*)> walk = [&](RichEditObj* o) -> RichEditObj* {
    for (; o; o = o->GetNext()) {
      // An object that cannot be hit itself still has its children searched, so a plain container
      // does not hide them.
      if (o->IsHitTestable() && o->PointInObject(pt)) return o;
      if (RichEditObj* c = walk(o->GetFirstChild())) return c;
    }
    return nullptr;
  };
  for (RichEditContent* c : contents_) {
    if (c->IsHitTestable() && c->PointInObject(pt)) return c;
    if (RichEditObj* o = walk(c->GetFirstChild())) return o;
  }
  return nullptr;
}

LRESULT SImRichEdit::RouteMouse(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  RichEditObj* hit = HitTest(pt);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
      // A click that the object handles stops here: the engine does not see it and cannot move the
      // caret or selection, so focus is set here on the press.
      if (hit && hit->IsInteractive()) {
        BOOL objHandled = FALSE;
        LRESULT r = hit->HandleMessage(msg, wp, lp, objHandled);
        if (objHandled) {
          if (msg == WM_LBUTTONDOWN) SetFocus();
          handled = TRUE;
          return r;
        }
      }
      return SRichEdit::SwndProc(msg, wp, lp, handled);
    }
    case WM_MOUSEMOVE: {
      if (hit && hit->IsInteractive()) {
        if (!singleHover_)
          for (RichEditContent* c : contents_) {
            BOOL h = FALSE;
            c->HandleMessage(WM_MOUSELEAVE, 0, lp, h);
          }
        BOOL h = FALSE;
        hit->HandleMessage(msg, wp, lp, h);
        InvalidateRect(hit->GetRect());
      }
      if (hovered_ && hovered_ != hit) {
        BOOL h = FALSE;
        hovered_->HandleMessage(WM_MOUSELEAVE, 0, lp, h);
        InvalidateRect(hovered_->GetRect());
      }
      hovered_ = hit;
      // From here to the restore, a Lift's exit leaves read-only off and CanEdit goes by
      // readOnlyBeforeMove_; the state is put back once, after the base handler returns.
      inMouseMove_ = true;
      readOnlyBeforeMove_ = IsReadOnly();
      LRESULT r = SRichEdit::SwndProc(msg, wp, lp, handled);
      inMouseMove_ = false;
      if (IsReadOnly() != readOnlyBeforeMove_) SetReadOnly(readOnlyBeforeMove_);
      return r;
    }
    default:
      return SRichEdit::SwndProc(msg, wp, lp, handled);
  }
}

LRESULT SImRichEdit::SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
      return RouteMouse(msg, wp, lp, handled);
    case WM_MOUSELEAVE: {
      for (RichEditContent* c : contents_) {
        BOOL h = FALSE;
        c->HandleMessage(WM_MOUSELEAVE, 0, lp, h);
        InvalidateRect(c->GetRect());
      }
      return SRichEdit::SwndProc(msg, wp, lp, handled);
    }
    case WM_RBUTTONDOWN:
      SetFocus();
      handled = TRUE;
      return 0;
    case WM_CONTEXTMENU:
      // The right button's release raised the menu event already; the
      // container's own notice after it would open the menu a second time.
      if (lp != -1) {
        handled = TRUE;
        return 0;
      }
      return SRichEdit::SwndProc(msg, wp, lp, handled);
    case WM_RBUTTONUP: {
      SRichEdit::SwndProc(msg, wp, lp, handled);
      dui::EventCtxMenu evt(this);
      evt.pt = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      FireEvent(evt);
      handled = TRUE;
      return 0;
    }
    case WM_SETCURSOR: {
      // lp is read as a point here, whereas the system's WM_SETCURSOR carries a hit code and
      // message number there.
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (RichEditObj* hit = HitTest(pt)) {
        BOOL h = FALSE;
        hit->HandleMessage(msg, wp, lp, h);
        ::SetCursor(dui::LoadCursorByName(hit->GetCursorName()));
        handled = TRUE;
        return TRUE;
      }
      return SRichEdit::SwndProc(msg, wp, lp, handled);
    }
    case WM_IME_STARTCOMPOSITION:
      compositionStarted_ = true;
      handled = TRUE;
      return 0;
    case WM_IME_COMPOSITION: {
      // The composition window follows the caret's line bottom; the
      // candidate window opens 5 pixels below it.
      CHARFORMAT2W cf{};
      cf.cbSize = sizeof(cf);
      SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
      int dpi = 96;
      GetScreenDpi(true, &dpi);
      // yHeight is in twips, 1440 to the inch: 240 at 96 dpi is 16 pixels.
      int fontPx = int(cf.yHeight * dpi / 1440);
      // The left edge is fixed when composition starts, so the window does not follow the caret
      // sideways during typing; only its vertical place is updated.
      if (compositionStarted_) compositionPos_.x = caretRect_.left;
      compositionStarted_ = false;
      int caretH = std::max<int>(caretRect_.bottom - caretRect_.top, fontPx);
      // Caret top 100 with height 20 and font 16 puts the window at 104 and the candidates at 109.
      compositionPos_.y = caretRect_.top + caretH - fontPx;
      candidatePos_ = POINT{compositionPos_.x, compositionPos_.y + 5};
      if (container_) {
        HWND hwnd = container_->GetHostHwnd();
        HIMC imc = ImmGetContext(hwnd);
        COMPOSITIONFORM comp{CFS_POINT, compositionPos_, {}};
        ImmSetCompositionWindow(imc, &comp);
        CANDIDATEFORM cand{0, CFS_CANDIDATEPOS, candidatePos_, {}};
        ImmSetCandidateWindow(imc, &cand);
        ImmReleaseContext(hwnd, imc);
      }
      handled = TRUE;
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerId) {
        handled = TRUE;
        return 0;
      }
      return SRichEdit::SwndProc(msg, wp, lp, handled);
    default:
      return SRichEdit::SwndProc(msg, wp, lp, handled);
  }
}

BOOL SImRichEdit::OnUpdateToolTip(POINT pt, dui::SwndToolTipInfo& info) {
  if (RichEditObj* hit = HitTest(pt)) {
    RECT r = hit->GetRect();
    // The object works in its own coordinates: at 30,40 a pointer at 35,50 is passed as 5,10, and
    // the target rectangle it returns is moved back by 30,40.
    if (hit->UpdateToolTip(pt.x - r.left, pt.y - r.top, info)) {
      OffsetRect(&info.rcTarget, r.left, r.top);
      return TRUE;
    }
  }
  return SRichEdit::OnUpdateToolTip(pt, info);
}
