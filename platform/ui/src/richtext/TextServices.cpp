#include "TextServices.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <map>

#include "gdi/gdi_core.h"
#include "winbase/codepage.h"

namespace winui::richtext {

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kObj = 0xFFFC;
constexpr int kDefaultLimit = 1000000;
constexpr size_t kUndoLimit = 100;

// Positions are 64-bit where they add up (a paragraph's Pango units over
// thousands of lines, pixels over a long text) and come back to int
// saturated: no size a text or a format gives overflows.
using Units = long long;
int Saturate(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
int ToUnits(long long px) {
  return Saturate(std::clamp<long long>(px, INT_MIN, INT_MAX) * PANGO_SCALE);
}
int PxFloor(Units u) { return Saturate(u >> 10); }
int PxCeil(Units u) { return Saturate((u + PANGO_SCALE - 1) >> 10); }
int PxRound(Units u) { return Saturate((u + PANGO_SCALE / 2) >> 10); }
static_assert(PANGO_SCALE == 1 << 10);

int TwipsToPx(LONG twips) {
  return Saturate((Units(twips) * 96 + (twips >= 0 ? 720 : -720)) / 1440);
}
// An object's side in pixels, at most what a line of a layout holds in int
// Pango units, with room for the text beside it.
int ObjectPx(LONG hm) {
  constexpr Units kMost = 1 << 20;
  return int(std::clamp<Units>((Units(hm) * 96 + 1270) / 2540, 0, kMost));
}

// One font map for the engine, over the process's font configuration with
// the face aliases, set up by the layer's text whatever its font mode.
PangoContext* Context() {
  static PangoContext* ctx = gdi::NewTextContext();
  return ctx;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at s[i]; a surrogate pair that ends before `end` is taken
// whole and `i` moves to its second unit. A lone surrogate comes back as it is.
uint32_t CodePointAt(const std::u16string& s, size_t& i, size_t end = std::u16string::npos) {
  uint32_t c = s[i];
  if (IsHigh(s[i]) && i + 1 < std::min(end, s.size()) && IsLow(s[i + 1])) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    ++i;
  }
  return c;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) AppendUtf8(out, CodePointAt(s, i));
  return out;
}

void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

PangoFontDescription* DescOf(const CharFmt& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, Utf8(f.face).c_str());
  // The largest size the rich edit takes, 1,638 points.
  pango_font_description_set_size(d, int(std::clamp<LONG>(f.twips, 1, 32760) * PANGO_SCALE / 20));
  pango_font_description_set_weight(d, (f.effects & CFE_BOLD) ? PANGO_WEIGHT_BOLD
                                                              : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (f.effects & CFE_ITALIC) ? PANGO_STYLE_ITALIC
                                                               : PANGO_STYLE_NORMAL);
  return d;
}

}  // namespace

std::u16string ToUtf16(const wchar_t* s, size_t n, bool paragraphs) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = uint32_t(s[i]);
    if (paragraphs && (c == '\r' || c == '\n')) {
      if (c == '\r' && i + 1 < n && s[i + 1] == L'\n') ++i;
      out += kCR;
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else if (c > 0x10FFFF) {
      out += char16_t(0xFFFD);
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::wstring FromUtf16(const std::u16string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) out += wchar_t(CodePointAt(s, i));
  return out;
}

// ---------------------------------------------------------------------------

class TextEngine;

// A reference count for the engine's small helper objects; they answer no
// interface queries (the object model never asks them).
template <class Base>
class Counted : public Base {
 public:
  virtual ~Counted() = default;
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }

 private:
  // Atomic: the client site is one for every object, and an object may be
  // let go on any thread.
  std::atomic<ULONG> refs_{1};
};

class EnginePara : public Counted<ITextPara> {
 public:
  EnginePara(TextEngine* e, long a, long b);
  ~EnginePara() override;
  HRESULT GetAlignment(long* value) override;
  HRESULT SetAlignment(long value) override;
  HRESULT GetFirstLineIndent(float* value) override;
  HRESULT GetLeftIndent(float* value) override;
  HRESULT GetRightIndent(float* value) override;
  HRESULT SetIndents(float first, float left, float right) override;
  HRESULT GetSpaceBefore(float* value) override;
  HRESULT SetSpaceBefore(float value) override;
  HRESULT GetSpaceAfter(float* value) override;
  HRESULT SetSpaceAfter(float value) override;

 private:
  ParaFmt First() const;
  HRESULT Apply(DWORD mask, const ParaFmt& f);
  TextEngine* e_;
  long a_, b_;
};

class EngineRange : public Counted<ITextRange> {
 public:
  EngineRange(TextEngine* e, long a, long b);
  ~EngineRange() override;
  HRESULT GetStart(long* cp) override {
    if (!cp) return E_INVALIDARG;
    *cp = a_;
    return S_OK;
  }
  HRESULT GetEnd(long* cp) override {
    if (!cp) return E_INVALIDARG;
    *cp = b_;
    return S_OK;
  }
  HRESULT SetRange(long active, long other) override;
  HRESULT GetPoint(long type, long* x, long* y) override;
  HRESULT GetPara(ITextPara** para) override {
    if (!para) return E_INVALIDARG;
    *para = new EnginePara(e_, a_, b_);
    return S_OK;
  }
  HRESULT SetPara(ITextPara* para) override;

 private:
  TextEngine* e_;
  long a_, b_;
};

class EngineSite : public Counted<IOleClientSite> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IOleClientSite))
      return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetContainer(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
};

// Told by an embedded object when its view changes: the engine takes its
// size again.
class EngineViewSink : public Counted<IAdviseSink> {
 public:
  EngineViewSink(TextEngine* e, IOleObject* obj) : e_(e), obj_(obj) {}
  void OnViewChange(DWORD aspect, LONG index) override;
  void OnClose() override {}

 private:
  TextEngine* e_;
  IOleObject* obj_;
};

class TextEngine : public ITextServices,
                   public ITextDocument,
                   public IRichEditOle,
                   public IDropTarget {
 public:
  explicit TextEngine(ITextHost* host) : host_(host) {
    formats_.push_back(CharFmt{});
    paraFormats_.push_back(ParaFmt{});
    paras_.push_back(Para{});
  }
  virtual ~TextEngine() {
    for (auto& o : objects_) ReleaseObject(o, false);
    for (auto& p : paras_) FreePieces(p);
    if (callback_) callback_->Release();
    if (site_) site_->Release();
  }

  // ---- IUnknown (one count for every face) ----
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
      *out = static_cast<ITextServices*>(this);
    else if (IsEqualIID(iid, IID_ITextDocument))
      *out = static_cast<ITextDocument*>(this);
    else if (IsEqualIID(iid, IID_IRichEditOle))
      *out = static_cast<IRichEditOle*>(this);
    else if (IsEqualIID(iid, IID_IDropTarget))
      *out = static_cast<IDropTarget*>(this);
    else if (IsEqualIID(iid, IID_IRichEditOleCallback) && callback_) {
      // The objects reach the owner's callback through the OLE interface.
      callback_->AddRef();
      *out = callback_;
      return S_OK;
    } else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }

  // ---- ITextServices ----
  HRESULT TxSendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  HRESULT TxDraw(const TxSurface& surface, const RECT& update) override;
  HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) override {
    EnsureLayout();
    RECT v = host_->TxGetViewRect();
    if (min) *min = 0;
    if (max) *max = contentHeight_;
    if (pos) *pos = scrollY_;
    if (page) *page = v.bottom - v.top;
    if (enabled) *enabled = contentHeight_ > v.bottom - v.top;
    return S_OK;
  }
  HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override {
    if (mask & TXTBIT_READONLY) readOnly_ = (bits & TXTBIT_READONLY) != 0;
    if (mask & TXTBIT_MULTILINE) multiLine_ = (bits & TXTBIT_MULTILINE) != 0;
    if (mask & TXTBIT_WANTRETURN) wantReturn_ = (bits & TXTBIT_WANTRETURN) != 0;
    if (mask & TXTBIT_AUTOWORDSEL) autoWordSel_ = (bits & TXTBIT_AUTOWORDSEL) != 0;
    if ((mask & TXTBIT_WORDWRAP) && wordWrap_ != ((bits & TXTBIT_WORDWRAP) != 0)) {
      wordWrap_ = (bits & TXTBIT_WORDWRAP) != 0;
      InvalidateAllLayouts();
    }
    return S_OK;
  }
  HRESULT TxGetDropTarget(IDropTarget** out) override {
    if (!out) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
  }
  void OnTxViewChange() override {
    RECT v = host_->TxGetViewRect();
    if (v.right - v.left != viewWidth_) {
      viewWidth_ = v.right - v.left;
      InvalidateAllLayouts();
    }
    ClampScroll();
    host_->TxScrollChanged();
    UpdateCaret();
  }

  // ---- ITextDocument ----
  HRESULT Range(long cp1, long cp2, ITextRange** range) override {
    if (!range) return E_INVALIDARG;
    *range = new EngineRange(this, Clamp(cp1), Clamp(cp2));
    return S_OK;
  }
  HRESULT Freeze(long* count) override {
    ++frozen_;
    if (count) *count = frozen_;
    return S_OK;
  }
  HRESULT Unfreeze(long* count) override {
    if (frozen_ > 0) --frozen_;
    if (count) *count = frozen_;
    if (frozen_) return S_OK;
    if (caretPending_) UpdateCaret();
    host_->TxInvalidate();
    return S_OK;
  }

  // ---- IRichEditOle ----
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (!out) return E_INVALIDARG;
    // The site holds nothing of its own: one serves every object.
    if (!site_) site_ = new EngineSite();
    site_->AddRef();
    *out = site_;
    return S_OK;
  }
  LONG GetObjectCount() override { return LONG(objects_.size()); }
  LONG GetLinkCount() override { return 0; }
  HRESULT GetObject(LONG index, REOBJECT* obj, DWORD flags) override;
  HRESULT InsertObject(REOBJECT* obj) override;

  // ---- IDropTarget (the engine's own: text goes to the drop point) ----
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (!data || !effect) return E_INVALIDARG;
    *effect = readOnly_ ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    *effect = readOnly_ ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
    if (!data || !effect) return E_INVALIDARG;
    POINT c = host_->TxScreenToClient(POINT{pt.x, pt.y});
    int cp = CharFromPoint(c.x, c.y);
    SetSel(cp, cp);
    *effect = DROPEFFECT_COPY;
    PasteFrom(data, 0, RECO_DROP);
    return S_OK;
  }

  // ---- model ----
  int Length() const { return int(text_.size()); }
  long Clamp(long cp) const { return cp < 0 ? 0 : std::min<long>(cp, long(text_.size())); }
  const std::u16string& Text() const { return text_; }

  // The paragraph format at `cp`.
  ParaFmt ParaFormatAt(int cp) {
    int p = ParaIndexOf(cp);
    return paraFormats_[ParaFmtIndex(p)];
  }
  void ApplyParaFormat(int a, int b, DWORD mask, const ParaFmt& f);

  // Host client point of `cp` (see ITextRange::GetPoint); false when the
  // point lies outside the view and `offClient` is not set.
  bool PointOf(long cp, long type, bool rangeEnd, long start, long* x, long* y);
  int CharFromPoint(int x, int y);
  const LayoutStats& Stats() const { return stats_; }
  void SetLongParagraph(int units) {
    longPara_ = std::max(1, units);
    InvalidateAllLayouts();
  }

 private:
  // A laid-out stretch of a paragraph. A short paragraph is one piece; a
  // long one is cut at its line starts into pieces of a few hundred units,
  // so that an edit lays out again only the pieces around it.
  struct Piece {
    int start = 0;  // paragraph-relative; the start of a line
    int end = 0;    // paragraph-relative end of its last line in use
    PangoLayout* layout = nullptr;  // its text runs from `start`, maybe past `end`
    int lines = 0;      // lines of the layout in use
    Units top = 0;      // Pango units below the paragraph's first line
    int height = 0;     // Pango units of the lines in use
    int x = 0;          // left of the layout box
    int firstLine = 0;  // the paragraph's index of its first line
    std::vector<int> u16to8;  // over the layout's text
    std::vector<int> u8to16;
  };
  struct Para {
    int start = 0;
    int len = 0;  // without its CR
    bool hasCR = false;
    std::vector<Piece> pieces;
    bool dirty = true;
    // A change since the pieces were laid out, paragraph-relative: `editRemoved`
    // units at `editAt` became `editInserted` units (none when editAt < 0).
    int editAt = -1, editRemoved = 0, editInserted = 0;
    int top = 0;     // content pixels, without its space before
    int height = 0;  // layout height
    int lines = 0;
    int spaceBefore = 0, spaceAfter = 0;
    int firstLine = 0;  // global index of its first line
    // From `lazyFrom` on (the start of a line; -1 when all is laid out) the
    // paragraph is not laid out yet: its height and lines there are guessed,
    // and `stale` holds the earlier layout's pieces of that stretch, taken
    // back where the new lines meet them.
    int lazyFrom = -1;
    std::vector<Piece> stale;
    Units tailHeight = 0;
    int tailLines = 0;
  };
  struct Obj {
    LONG cp;
    REOBJECT re;
  };
  struct Undo {
    int pos;
    std::u16string removed;
    std::vector<uint16_t> removedFmt;
    std::vector<uint16_t> removedPf;
    int inserted;
  };

  // ---- formats ----
  uint16_t FmtIndex(const CharFmt& f) {
    for (size_t i = 0; i < formats_.size(); ++i)
      if (formats_[i] == f) return uint16_t(i);
    formats_.push_back(f);
    return uint16_t(formats_.size() - 1);
  }
  // The descent an object in format `fi` stands below the baseline by: the
  // font's metrics are worked out once a format (formats are never changed
  // once made), not once an object a layout.
  int ObjectDescent(uint16_t fi) {
    if (objectDescents_.size() < formats_.size()) objectDescents_.resize(formats_.size(), INT_MIN);
    int& descent = objectDescents_[fi];
    if (descent == INT_MIN) {
      PangoFontDescription* d = DescOf(formats_[fi]);
      PangoFontMetrics* m = pango_context_get_metrics(Context(), d, nullptr);
      descent = pango_font_metrics_get_descent(m);
      pango_font_metrics_unref(m);
      pango_font_description_free(d);
    }
    return descent;
  }
  uint16_t PfIndex(const ParaFmt& f) {
    for (size_t i = 0; i < paraFormats_.size(); ++i)
      if (paraFormats_[i] == f) return uint16_t(i);
    paraFormats_.push_back(f);
    return uint16_t(paraFormats_.size() - 1);
  }
  uint16_t ParaFmtIndex(int p) const {
    const Para& pa = paras_[size_t(p)];
    return pa.hasCR ? pf_[size_t(pa.start + pa.len)] : endPf_;
  }
  // Gives every unit of [a, b) the format `merge` makes of its own.
  template <class Merge>
  void RemapFormats(int a, int b, Merge merge) {
    std::map<uint16_t, uint16_t> map;
    for (int i = a; i < b; ++i) {
      uint16_t& c = cf_[size_t(i)];
      auto it = map.find(c);
      c = it != map.end() ? it->second : (map[c] = merge(formats_[c]));
    }
  }
  // The format typed text takes at `cp`: the character before it, else the
  // one at it.
  uint16_t FmtAt(int cp) const {
    if (text_.empty()) return defaultFmt_;
    if (cp > 0) return cf_[size_t(cp - 1)];
    return cf_[0];
  }

  // ---- paragraphs ----
  int ParaIndexOf(int cp) const {
    int lo = 0, hi = int(paras_.size()) - 1;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (paras_[size_t(mid)].start <= cp)
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  }
  // The paragraph holding `cp`, and `cp`'s place in it (at most its length).
  Para& ParaAt(int cp, int* rel) {
    Para& p = paras_[size_t(ParaIndexOf(cp))];
    *rel = std::min(cp - p.start, p.len);
    return p;
  }
  // The paragraphs of the text's units [from, to), where `to` ends the text
  // or stands on a CR: each CR ends one, the last ends at `to`.
  std::vector<Para> SplitParas(int from, int to) const {
    std::vector<Para> out;
    int start = from;
    for (int i = from; i < to; ++i) {
      if (text_[size_t(i)] != kCR) continue;
      Para p;
      p.start = start;
      p.len = i - start;
      p.hasCR = true;
      out.push_back(std::move(p));
      start = i + 1;
    }
    Para last;
    last.start = start;
    last.len = to - start;
    last.hasCR = to < int(text_.size());
    out.push_back(std::move(last));
    return out;
  }
  // After an edit of [a, a + removed) into `inserted` new units: the
  // paragraphs it touched are split again from their own text, those after
  // it move by the change, keeping their layouts, and those before it stay
  // as they are; nothing outside the touched paragraphs is read again.
  void Reparagraph(int a, int removed, int inserted) {
    // Text without a paragraph mark put into one paragraph (a character typed,
    // an object put in) leaves it one paragraph, longer by what came in: it
    // is not split again from its text.
    if (removed == 0 && std::find(text_.begin() + a, text_.begin() + a + inserted, kCR) ==
                            text_.begin() + a + inserted) {
      const int at = ParaIndexOf(a);
      Para& old = paras_[size_t(at)];
      Para now;
      now.start = old.start;
      now.len = old.len + inserted;
      now.hasCR = old.hasCR;
      KeepPiecesOverEdit(old, now, a - now.start, 0, inserted);
      FreePieces(old);
      for (size_t i = size_t(at) + 1; i < paras_.size(); ++i) paras_[i].start += inserted;
      old = std::move(now);
      Restack(size_t(at));
      return;
    }
    const int first = ParaIndexOf(a);
    const int lastOld = ParaIndexOf(a + removed);
    const int delta = inserted - removed;
    Para& head = paras_[size_t(first)];
    const Para& last = paras_[size_t(lastOld)];
    std::vector<Para> fresh = SplitParas(head.start, last.start + last.len + delta);
    if (first == lastOld && fresh.size() == 1)
      KeepPiecesOverEdit(head, fresh[0], a - fresh[0].start, removed, inserted);
    // Whole paragraphs put in before one (ending with a CR at its start)
    // leave it as it was.
    else if (first == lastOld && removed == 0 && a == head.start &&
             fresh.back().start == a + inserted)
      TakeLayout(head, fresh.back());
    // Whole paragraphs put in after one's text (starting with a CR at its
    // end) leave it as it was: its mark takes the format it had.
    else if (first == lastOld && removed == 0 && fresh.size() > 1 && a == head.start + head.len)
      TakeLayout(head, fresh[0]);
    for (int i = first; i <= lastOld; ++i) FreePieces(paras_[size_t(i)]);
    for (size_t i = size_t(lastOld) + 1; i < paras_.size(); ++i) paras_[i].start += delta;
    const auto at = paras_.begin() + first;
    const size_t gone = size_t(lastOld - first + 1), common = std::min(gone, fresh.size());
    std::move(fresh.begin(), fresh.begin() + long(common), at);
    if (fresh.size() > gone)
      paras_.insert(at + long(common), std::make_move_iterator(fresh.begin() + long(common)),
                    std::make_move_iterator(fresh.end()));
    else
      paras_.erase(at + long(common), at + long(gone));
    Restack(size_t(first));
  }
  void DirtyRange(int a, int b) {
    // A range ending where a paragraph starts leaves that one as it was.
    int p0 = ParaIndexOf(a), p1 = std::max(p0, ParaIndexOf(b > a ? b - 1 : b));
    for (int p = p0; p <= p1; ++p) {
      Para& pa = paras_[size_t(p)];
      int x = std::clamp(a - pa.start, 0, pa.len), y = std::clamp(b - pa.start, 0, pa.len);
      if (!pa.dirty && Pieced(pa))
        AddEdit(pa, x, y - x, y - x);
      else
        pa.dirty = true;
    }
    Restack(size_t(p0));
  }
  void InvalidateAllLayouts() {
    for (auto& p : paras_) p.dirty = true;
    Restack(0);
  }
  // Paragraphs from `i` on are placed again at the next layout; those above
  // keep their places, so an edit at the end places only what follows it.
  void Restack(size_t i) {
    restackFrom_ = std::min(restackFrom_, i);
    layoutValid_ = false;
  }

  // ---- layout ----
  static void FreePieces(Para& p) {
    for (auto* list : {&p.pieces, &p.stale}) {
      for (Piece& pc : *list)
        if (pc.layout) g_object_unref(pc.layout);
      list->clear();
    }
    p.lazyFrom = -1;
    p.tailHeight = p.tailLines = 0;
  }
  static bool Pieced(const Para& p) { return p.pieces.size() > 1 || p.lazyFrom >= 0; }
  // The Pango byte of paragraph position `rel` in a piece's layout.
  static int ByteOf(const Piece& pc, int rel) {
    return pc.u16to8[size_t(std::clamp(rel - pc.start, 0, int(pc.u16to8.size()) - 1))];
  }
  // Hands the pieces of a long paragraph that an edit inside it changed over
  // to its new self, so that only the pieces around the edit are laid out again.
  static void KeepPiecesOverEdit(Para& old, Para& now, int at, int removed, int inserted) {
    if (old.dirty || !Pieced(old) || now.start != old.start) return;
    TakeLayout(old, now);
    AddEdit(now, at, removed, inserted);
  }
  // Moves a paragraph's layout to its new self.
  static void TakeLayout(Para& old, Para& now) {
    now.pieces = std::move(old.pieces);
    old.pieces.clear();
    now.stale = std::move(old.stale);
    old.stale.clear();
    now.lazyFrom = old.lazyFrom;
    now.tailHeight = old.tailHeight;
    now.tailLines = old.tailLines;
    now.dirty = old.dirty;
    now.editAt = old.editAt;
    now.editRemoved = old.editRemoved;
    now.editInserted = old.editInserted;
    now.height = old.height;
    now.lines = old.lines;
    now.spaceBefore = old.spaceBefore;
    now.spaceAfter = old.spaceAfter;
  }
  // Adds a change (units [at, at + removed) became `inserted` units) to the
  // paragraph's pending one: the two become one change spanning both.
  static void AddEdit(Para& p, int at, int removed, int inserted) {
    if (p.editAt < 0) {
      p.editAt = at;
      p.editRemoved = removed;
      p.editInserted = inserted;
      return;
    }
    int d1 = p.editInserted - p.editRemoved;
    int u0 = std::min(p.editAt, at), u1 = std::max(p.editAt + p.editInserted, at + removed);
    p.editAt = u0;
    p.editRemoved = u1 - d1 - u0;
    p.editInserted = u1 + inserted - removed - u0;
  }
  // Whether the paragraph is laid out in pieces: long, wrapped, and of a
  // format under which a layout started at one of its line starts lays out
  // the lines after it as the whole paragraph's layout does.
  bool InPieces(const Para& p) const;
  // Lays out [from, to) of the paragraph into `pc` (all lines in use).
  void LayPiece(const Para& p, Piece& pc, int from, int to);
  // Lays out the paragraph from its line start `from` in pieces, appended to
  // `out`, until its end, a line start `rejoin` accepts, or a piece after which
  // `enough(its end, the Pango height laid out)`; returns where it stopped.
  template <class Rejoin, class Enough>
  int LayPieces(const Para& p, int from, std::vector<Piece>& out, Rejoin rejoin, Enough enough);
  // Lays out again the pieces around the paragraph's pending edit, down to
  // the paragraph's Pango units `needY` at least.
  void RelayEdit(Para& p, Units needY);
  // Lays out more of the paragraph's rest: past position `needRel` and down
  // to its Pango units `needY`.
  void LayTail(Para& p, int needRel, Units needY);
  static Units LaidHeight(const Para& p) {
    return p.pieces.empty() ? 0 : p.pieces.back().top + p.pieces.back().height;
  }
  // What is not laid out yet, laid out where a reader needs it: down to
  // position `cp`, down to content y `y`, or all (for line numbers).
  void NeedPos(int cp) {
    EnsureLayout();
    int rel = 0;
    Para& p = ParaAt(int(Clamp(cp)), &rel);
    if (p.lazyFrom < 0 || rel < p.lazyFrom) return;
    LayTail(p, rel, 0);
    Restack(size_t(ParaIndexOf(p)));
    EnsureLayout();
  }
  // Paragraphs above the first one laid out in part have none to lay out.
  void NeedY(int y) {
    for (;;) {
      EnsureLayout();
      Para* lazy = nullptr;
      for (size_t i = firstLazy_; i < paras_.size(); ++i) {
        Para& p = paras_[i];
        if (p.top - p.spaceBefore > y) break;
        if (p.lazyFrom >= 0 && Units(p.top) + PxRound(LaidHeight(p)) <= y) {
          lazy = &p;
          break;
        }
      }
      if (!lazy) return;
      LayTail(*lazy, 0, (Units(y) - lazy->top + 1) * PANGO_SCALE);
      Restack(size_t(ParaIndexOf(*lazy)));
    }
  }
  void NeedAll() {
    EnsureLayout();
    for (size_t i = firstLazy_; i < paras_.size(); ++i) {
      Para& p = paras_[i];
      if (p.lazyFrom < 0) continue;
      LayTail(p, p.len, LLONG_MAX);
      Restack(i);
    }
    EnsureLayout();
  }
  // Places the pieces one below the other; the paragraph's height and lines.
  static void StackPieces(Para& p);
  // The last piece whose `key` is at most `value` (the piece holding a
  // paragraph position, line or Pango units down).
  template <class Key>
  static const Piece& PieceBy(const Para& p, Key key, Units value) {
    size_t lo = 0, hi = p.pieces.size() - 1;
    while (lo < hi) {
      size_t mid = (lo + hi + 1) / 2;
      if (key(p.pieces[mid]) <= value)
        lo = mid;
      else
        hi = mid - 1;
    }
    return p.pieces[lo];
  }
  static const Piece& PieceAt(const Para& p, int rel) {
    return PieceBy(p, [](const Piece& x) { return x.start; }, rel);
  }
  static size_t PieceIndex(const Para& p, int rel) {
    return size_t(&PieceAt(p, rel) - p.pieces.data());
  }
  int ParaIndexOf(const Para& p) const { return int(&p - paras_.data()); }
  void BuildPara(Para& p, Units needY);
  void EnsureLayout();
  int LineCount() {
    NeedAll();
    return totalLines_;
  }
  // The paragraph and Pango line of global line `line`.
  bool LocateLine(int line, int* para, PangoLayoutLine** out, int* lineStart, int* lineLen);
  // The first position and the length of global line `line`.
  bool LineSpan(int line, int* lineStart, int* lineLen) {
    int para = 0;
    PangoLayoutLine* l = nullptr;
    return LocateLine(line, &para, &l, lineStart, lineLen);
  }
  int LineFromChar(int cp);
  void LineExtents(const Para& p, int cpInPara, int* top, int* bottom, int* baseline);
  void ClampScroll() {
    EnsureLayout();
    RECT v = host_->TxGetViewRect();
    int page = v.bottom - v.top;
    int maxPos = std::max(0, contentHeight_ - page);
    scrollY_ = std::clamp(scrollY_, 0, maxPos);
  }
  void ScrollTo(int y) {
    int old = scrollY_;
    scrollY_ = y;
    ClampScroll();
    if (scrollY_ != old) {
      host_->TxInvalidate();
      host_->TxScrollChanged();
    }
  }
  void ScrollCaretIntoView();
  void UpdateCaret();

  // ---- editing ----
  // Replaces [a, b) with `s`: cut to the room under the limit, refused when
  // read-only and `checkReadOnly`; returns the units inserted, -1 refused.
  int Replace(int a, int b, const std::u16string& s, bool undoable, bool checkReadOnly,
              uint16_t fmt);
  void SetSel(int a, int b, bool keepActive = false) {
    a = int(Clamp(a));
    b = int(Clamp(b));
    if (keepActive) {
      anchor_ = a;
      active_ = b;
    } else {
      anchor_ = a;
      active_ = b;
    }
    selMin_ = std::min(a, b);
    selMax_ = std::max(a, b);
    if (selMin_ == selMax_) insertFmt_ = FmtAt(selMin_), insertFmtSet_ = false;
    InvalidateView();
    UpdateCaret();
  }
  void ReleaseObject(Obj& o, bool notify) {
    if (notify && callback_ && o.re.poleobj) callback_->DeleteObject(o.re.poleobj);
    if (o.re.poleobj) {
      WatchView(o.re.poleobj, false);
      o.re.poleobj->Close(OLECLOSE_NOSAVE);
      o.re.poleobj->Release();
    }
    if (o.re.pstg) o.re.pstg->Release();
    if (o.re.polesite) o.re.polesite->Release();
    o.re.poleobj = nullptr;
    o.re.pstg = nullptr;
    o.re.polesite = nullptr;
  }
  void Changed() { host_->TxNotify(EN_CHANGE); }
  // What changed shows at the next paint; frozen, at the thaw, which shows
  // the whole view again (a page of many changes asks once, not each time).
  void InvalidateView() {
    if (!frozen_) host_->TxInvalidate();
  }
  // The objects at positions [a, b), by halving: a text of thousands of
  // pictures looks at those of the stretch it lays out or draws only.
  std::pair<size_t, size_t> ObjectsIn(long a, long b) const {
    // Text put in or laid out after the last object, as lines coming in at
    // the bottom are, finds none without a search.
    if (objects_.empty() || objects_.back().cp < a) return {objects_.size(), objects_.size()};
    auto before = [](const Obj& x, long c) { return x.cp < c; };
    auto lo = std::lower_bound(objects_.begin(), objects_.end(), a, before);
    auto hi = std::lower_bound(lo, objects_.end(), std::max(a, b), before);
    return {size_t(lo - objects_.begin()), size_t(hi - objects_.begin())};
  }
  // Whether the object tells the engine of view changes.
  void WatchView(IOleObject* obj, bool watch) {
    IViewObject2* view = nullptr;
    if (FAILED(obj->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))) || !view)
      return;
    if (watch) {
      auto* sink = new EngineViewSink(this, obj);
      view->SetAdvise(DVASPECT_CONTENT, 0, sink);
      sink->Release();
    } else {
      view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    }
    view->Release();
  }

 public:
  // An object's size may have changed: its paragraph is laid out again.
  void ObjectViewChanged(IOleObject* obj) {
    for (auto& o : objects_) {
      if (o.re.poleobj != obj) continue;
      SIZEL size{0, 0};
      if (FAILED(obj->GetExtent(DVASPECT_CONTENT, &size))) return;
      if (size.cx != o.re.sizel.cx || size.cy != o.re.sizel.cy) {
        o.re.sizel = size;
        DirtyRange(int(o.cp), int(o.cp) + 1);
      }
      InvalidateView();
      return;
    }
  }

 private:

  // ---- input ----
  LRESULT OnChar(uint32_t c);
  LRESULT OnKeyDown(UINT vk);
  void MoveCaret(int cp, bool extend) {
    if (extend) {
      active_ = int(Clamp(cp));
      selMin_ = std::min(anchor_, active_);
      selMax_ = std::max(anchor_, active_);
      host_->TxInvalidate();
      UpdateCaret();
    } else {
      SetSel(cp, cp);
    }
    ScrollCaretIntoView();
  }
  // Whether `cp` falls between the two units of a surrogate pair.
  bool InsidePair(int cp) const {
    return cp > 0 && cp < int(text_.size()) && IsLow(text_[size_t(cp)]) &&
           IsHigh(text_[size_t(cp - 1)]);
  }
  int PrevPos(int cp) const {
    if (cp <= 0) return 0;
    --cp;
    return InsidePair(cp) ? cp - 1 : cp;
  }
  int NextPos(int cp) const {
    if (cp >= int(text_.size())) return int(text_.size());
    ++cp;
    return InsidePair(cp) ? cp + 1 : cp;
  }
  void CopySelection(DWORD reco);
  // Removes [a, b) as a typed edit; the caret goes to `a`.
  void DeleteRange(int a, int b) {
    if (readOnly_ || a == b) return;
    if (Replace(a, b, u"", true, true, FmtAt(a)) >= 0) SetSel(a, a);
  }
  void Cut() {
    if (readOnly_ || selMin_ == selMax_) return;
    CopySelection(RECO_CUT);
    DeleteRange(selMin_, selMax_);
  }
  // Inserts what `data` holds at the selection, after asking the callback;
  // `format` 0 lets the engine choose.
  bool PasteFrom(IDataObject* data, CLIPFORMAT format, DWORD reco);
  std::u16string PlainText(int a, int b) const {
    std::u16string out;
    for (int i = a; i < b; ++i) {
      char16_t c = text_[size_t(i)];
      if (c == kObj) continue;
      if (c == kCR) {
        out += u"\r\n";
        continue;
      }
      out += c;
    }
    return out;
  }

  friend class EnginePara;
  friend class EngineRange;

  ITextHost* host_;
  ULONG refs_ = 1;
  std::u16string text_;
  std::vector<uint16_t> cf_;  // per unit: index into formats_
  std::vector<uint16_t> pf_;  // per unit: index into paraFormats_ (read at CRs)
  std::vector<CharFmt> formats_;
  std::vector<int> objectDescents_;  // per format, INT_MIN until asked
  std::vector<ParaFmt> paraFormats_;
  uint16_t defaultFmt_ = 0;
  uint16_t endPf_ = 0;
  uint16_t insertFmt_ = 0;
  bool insertFmtSet_ = false;
  std::vector<Para> paras_;
  std::vector<Obj> objects_;  // by position
  // The last steps, the oldest dropped from the front as new ones come.
  std::deque<Undo> undo_;
  int anchor_ = 0, active_ = 0, selMin_ = 0, selMax_ = 0;
  int limit_ = kDefaultLimit;
  int longPara_ = 2048;  // paragraphs longer than that are laid out in pieces
  bool readOnly_ = false, multiLine_ = true, wordWrap_ = true, wantReturn_ = true;
  bool autoWordSel_ = false;
  DWORD eventMask_ = 0;
  COLORREF bkColor_ = RGB(255, 255, 255);
  bool bkColorSet_ = false;
  IRichEditOleCallback* callback_ = nullptr;
  int viewWidth_ = -1;
  int scrollY_ = 0;
  int contentHeight_ = 0;
  int totalLines_ = 1;
  bool layoutValid_ = false;
  size_t restackFrom_ = 0;       // the first paragraph to place again
  size_t firstLazy_ = SIZE_MAX;  // the first one laid out in part
  long frozen_ = 0;
  bool caretPending_ = false;
  bool capture_ = false;
  LayoutStats stats_;
  EngineSite* site_ = nullptr;
};

// ---------------------------------------------------------------------------
// Editing

int TextEngine::Replace(int a, int b, const std::u16string& in, bool undoable,
                        bool checkReadOnly, uint16_t fmt) {
  a = int(Clamp(a));
  b = int(Clamp(b));
  if (a > b) std::swap(a, b);
  if (checkReadOnly && readOnly_) return -1;
  std::u16string s = in;
  int room = limit_ - (int(text_.size()) - (b - a));
  if (room < 0) room = 0;
  if (int(s.size()) > room) {
    s.resize(size_t(room));
    // Never leave half a surrogate pair behind.
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
    host_->TxNotify(EN_MAXTEXT);
  }
  if (s.empty() && a == b) return 0;
  if (undoable) {
    Undo u;
    u.pos = a;
    u.removed = text_.substr(size_t(a), size_t(b - a));
    u.removedFmt.assign(cf_.begin() + a, cf_.begin() + b);
    u.removedPf.assign(pf_.begin() + a, pf_.begin() + b);
    u.inserted = int(s.size());
    undo_.push_back(std::move(u));
    // The last steps only, as the system's rich edit keeps by default: a
    // view filled and trimmed for hours keeps no copy of what it dropped.
    if (undo_.size() > kUndoLimit) undo_.pop_front();
  }
  // Objects in the replaced text go, at once; later ones move.
  int delta = int(s.size()) - (b - a);
  const auto [lo, hi] = ObjectsIn(a, b);
  std::vector<Obj> gone(objects_.begin() + long(lo), objects_.begin() + long(hi));
  objects_.erase(objects_.begin() + long(lo), objects_.begin() + long(hi));
  for (size_t i = lo; i < objects_.size(); ++i) objects_[i].cp += delta;
  uint16_t pf = ParaFmtIndex(ParaIndexOf(a));
  text_.replace(size_t(a), size_t(b - a), s);
  cf_.erase(cf_.begin() + a, cf_.begin() + b);
  cf_.insert(cf_.begin() + a, s.size(), fmt);
  pf_.erase(pf_.begin() + a, pf_.begin() + b);
  pf_.insert(pf_.begin() + a, s.size(), pf);
  Reparagraph(a, b - a, int(s.size()));
  // A CR put in at the end of a paragraph's text only ends it.
  const bool endsPara = a == b && !s.empty() && s[0] == kCR;
  DirtyRange(a + (endsPara ? 1 : 0), a + int(s.size()));
  for (auto& o : gone) ReleaseObject(o, true);
  InvalidateView();
  Changed();
  return int(s.size());
}

void TextEngine::ApplyParaFormat(int a, int b, DWORD mask, const ParaFmt& f) {
  a = int(Clamp(a));
  b = int(Clamp(b));
  // A format belongs to the paragraph's mark: a range that ends just past a
  // mark (a whole paragraph with its CR) formats that paragraph only, never
  // the one that starts there. An empty range formats the one it is in, and
  // a range to the end of the text the last one too, as selecting all does.
  int p0 = ParaIndexOf(a), p1 = ParaIndexOf(b > a && b < Length() ? b - 1 : b);
  for (int p = p0; p <= p1; ++p) {
    ParaFmt cur = paraFormats_[ParaFmtIndex(p)];
    if (mask & PFM_ALIGNMENT) cur.align = f.align;
    if (mask & PFM_STARTINDENT) cur.startIndent = f.startIndent;
    if (mask & PFM_RIGHTINDENT) cur.rightIndent = f.rightIndent;
    if (mask & PFM_OFFSET) cur.offset = f.offset;
    if (mask & PFM_SPACEBEFORE) cur.spaceBefore = f.spaceBefore;
    if (mask & PFM_SPACEAFTER) cur.spaceAfter = f.spaceAfter;
    if (mask & PFM_LINESPACING) {
      cur.lineSpacing = f.lineSpacing;
      cur.rule = f.rule;
    }
    uint16_t idx = PfIndex(cur);
    // A format the paragraph has already keeps its layout.
    if (idx == ParaFmtIndex(p)) continue;
    Para& pa = paras_[size_t(p)];
    if (pa.hasCR)
      pf_[size_t(pa.start + pa.len)] = idx;
    else
      endPf_ = idx;
    pa.dirty = true;
  }
  Restack(size_t(p0));
  InvalidateView();
}

// ---------------------------------------------------------------------------
// Layout

bool TextEngine::InPieces(const Para& p) const {
  if (!wordWrap_ || p.len <= longPara_) return false;
  const ParaFmt& pf = paraFormats_[ParaFmtIndex(ParaIndexOf(p))];
  // Spacing as a multiple of the line, and a first line of its own indent
  // under another alignment than left, place lines by the whole layout.
  if (pf.rule == 1 || pf.rule == 2 || pf.rule == 5) return false;
  if (pf.offset != 0 && pf.align != PFA_LEFT) return false;
  // Right-to-left text: a piece would take its direction from its own text.
  for (int i = p.start; i < p.start + p.len; ++i) {
    char16_t c = text_[size_t(i)];
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || c == 0x200F || c == 0x202B || c == 0x202E ||
        c == 0x2067 || c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B)
      return false;
  }
  return true;
}

void TextEngine::LayPiece(const Para& p, Piece& pc, int from, int to) {
  const int base = p.start + from, n = to - from;
  stats_.unitsLaidOut += n;
  // Index maps between UTF-16 units and UTF-8 bytes.
  std::string u8;
  u8.reserve(size_t(n) * 3);
  pc.u16to8.assign(size_t(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    const size_t first = size_t(base + i);
    size_t at = first;
    pc.u16to8[size_t(i)] = int(u8.size());
    const uint32_t c = CodePointAt(text_, at, size_t(base + n));
    if (at != first) pc.u16to8[size_t(++i)] = int(u8.size());
    AppendUtf8(u8, c);
  }
  pc.u16to8[size_t(n)] = int(u8.size());
  pc.u8to16.assign(u8.size() + 1, n);
  for (int i = 0; i < n;) {
    int k = (i + 1 < n && pc.u16to8[size_t(i) + 1] == pc.u16to8[size_t(i)]) ? 2 : 1;
    for (int b = pc.u16to8[size_t(i)]; b < pc.u16to8[size_t(i + k)]; ++b) pc.u8to16[size_t(b)] = i;
    i += k;
  }

  PangoLayout* l = pc.layout = pango_layout_new(Context());
  pango_layout_set_text(l, u8.c_str(), int(u8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  for (int i = 0; i < n;) {
    int j = i + 1;
    uint16_t fi = cf_[size_t(base + i)];
    while (j < n && cf_[size_t(base + j)] == fi) ++j;
    const CharFmt& f = formats_[fi];
    guint s8 = guint(pc.u16to8[size_t(i)]), e8 = guint(pc.u16to8[size_t(j)]);
    auto add = [&](PangoAttribute* a) {
      a->start_index = s8;
      a->end_index = e8;
      pango_attr_list_insert(attrs, a);
    };
    PangoFontDescription* d = DescOf(f);
    add(pango_attr_font_desc_new(d));
    pango_font_description_free(d);
    add(pango_attr_foreground_new(guint16(GetRValue(f.color) * 257),
                                  guint16(GetGValue(f.color) * 257),
                                  guint16(GetBValue(f.color) * 257)));
    if (f.effects & CFE_UNDERLINE) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.effects & CFE_STRIKEOUT) add(pango_attr_strikethrough_new(TRUE));
    i = j;
  }
  // Each object is a box of its own size whose bottom is the line's bottom.
  // Objects side by side in boxes of one size share one shape: each of its
  // characters takes the box, and Pango makes one run of them, not one each.
  PangoAttribute* shape = nullptr;
  int shapeEnd = -1;
  for (auto [k, end] = ObjectsIn(base, base + n); k < end; ++k) {
    const Obj& o = objects_[k];
    int rel = o.cp - base;
    if (text_[size_t(o.cp)] != kObj) continue;
    int w = ObjectPx(o.re.sizel.cx), h = ObjectPx(o.re.sizel.cy);
    int descent = (o.re.dwFlags & REO_BELOWBASELINE) ? ObjectDescent(cf_[size_t(o.cp)]) : 0;
    PangoRectangle r{0, Saturate(Units(-ToUnits(h)) + descent), ToUnits(w), ToUnits(h)};
    if (shape && rel == shapeEnd) {
      const PangoRectangle& held = reinterpret_cast<PangoAttrShape*>(shape)->logical_rect;
      if (held.x == r.x && held.y == r.y && held.width == r.width && held.height == r.height) {
        shape->end_index = guint(pc.u16to8[size_t(rel) + 1]);
        shapeEnd = rel + 1;
        continue;
      }
    }
    if (shape) pango_attr_list_insert(attrs, shape);
    ++stats_.objectRuns;
    shape = pango_attr_shape_new(&r, &r);
    shape->start_index = guint(pc.u16to8[size_t(rel)]);
    shape->end_index = guint(pc.u16to8[size_t(rel) + 1]);
    shapeEnd = rel + 1;
  }
  if (shape) pango_attr_list_insert(attrs, shape);
  const ParaFmt& pf = paraFormats_[ParaFmtIndex(ParaIndexOf(p))];
  // "Exactly" spacing: every line of the paragraph that tall.
  if (pf.rule == 4 && pf.lineSpacing > 0)
    pango_attr_list_insert(attrs,
                           pango_attr_line_height_new_absolute(ToUnits(TwipsToPx(pf.lineSpacing))));
  // The text as it stands: a long word wraps without a hyphen it lacks.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  // An empty paragraph still has the height of its end mark's font.
  uint16_t endFmt = p.hasCR ? cf_[size_t(p.start + p.len)] : FmtAt(p.start + p.len);
  PangoFontDescription* d = DescOf(formats_[endFmt]);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);

  int first = TwipsToPx(pf.startIndent);
  int rest = TwipsToPx(pf.startIndent + pf.offset);
  // A later piece starts with a line that is not the paragraph's first.
  if (from > 0) first = rest;
  int left = std::min(first, rest);
  int right = TwipsToPx(pf.rightIndent);
  int avail = std::max(1, viewWidth_ - left - right);
  pc.x = left;
  pango_layout_set_indent(l, ToUnits(Units(first) - rest));
  pango_layout_set_width(l, ToUnits(avail));
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  if (!wordWrap_) pango_layout_set_width(l, -1);
  pango_layout_set_alignment(l, pf.align == PFA_RIGHT    ? PANGO_ALIGN_RIGHT
                                : pf.align == PFA_CENTER ? PANGO_ALIGN_CENTER
                                                         : PANGO_ALIGN_LEFT);
  float factor = pf.rule == 1 ? 1.5f : pf.rule == 2 ? 2.0f : pf.rule == 5 ? pf.lineSpacing / 20.0f : 0;
  pango_layout_set_line_spacing(l, factor);
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  pc.start = from;
  pc.end = to;
  pc.lines = pango_layout_get_line_count(l);
  pc.height = logical.y + logical.height;
}

template <class Rejoin, class Enough>
int TextEngine::LayPieces(const Para& p, int from, std::vector<Piece>& out, Rejoin rejoin,
                          Enough enough) {
  constexpr int kPieceUnits = 512;
  int units = kPieceUnits;
  Units laid = 0;
  for (;;) {
    int to = std::min(p.len, from + units);
    if (to < p.len && InsidePair(p.start + to)) ++to;
    Piece pc;
    LayPiece(p, pc, from, to);
    // The last line of a stretch cut short may take more of the text after it:
    // only the lines before it are the paragraph's.
    int use = to == p.len ? pc.lines : pc.lines - 1;
    if (use < 1) {  // one line longer than the stretch
      g_object_unref(pc.layout);
      units *= 2;
      continue;
    }
    int end = p.len, bottom = 0, k = 0;
    bool rejoined = false;
    PangoLayoutIter* it = pango_layout_get_iter(pc.layout);
    do {
      if (k > 0) {
        int ls = from + pc.u8to16[size_t(pango_layout_iter_get_line_readonly(it)->start_index)];
        rejoined = rejoin(ls);
        if (rejoined || k == use) {
          use = k;
          end = ls;
          break;
        }
      }
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      bottom = y1;
      ++k;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    pc.lines = use;
    pc.end = end;
    pc.height = bottom;
    laid += bottom;
    out.push_back(std::move(pc));
    if (rejoined || end >= p.len || enough(end, laid)) return end;
    from = end;
    units = kPieceUnits;
  }
}

void TextEngine::StackPieces(Para& p) {
  Units y = 0;
  int line = 0;
  for (Piece& pc : p.pieces) {
    pc.top = y;
    pc.firstLine = line;
    y += pc.height;
    line += pc.lines;
  }
  p.height = PxCeil(y + p.tailHeight);
  p.lines = line + p.tailLines;
}

void TextEngine::BuildPara(Para& p, Units needY) {
  ++stats_.layoutsBuilt;
  FreePieces(p);
  p.editAt = -1;
  if (InPieces(p)) {
    p.lazyFrom = 0;
    LayTail(p, 0, needY);
  } else {
    Piece pc;
    LayPiece(p, pc, 0, p.len);
    p.pieces.push_back(std::move(pc));
    StackPieces(p);
  }
  const ParaFmt& pf = paraFormats_[ParaFmtIndex(ParaIndexOf(p))];
  p.spaceBefore = TwipsToPx(pf.spaceBefore);
  p.spaceAfter = TwipsToPx(pf.spaceAfter);
  p.dirty = false;
}

void TextEngine::RelayEdit(Para& p, Units needY) {
  const int at = p.editAt, removed = p.editRemoved, inserted = p.editInserted;
  p.editAt = -1;
  if (!InPieces(p)) {
    BuildPara(p, needY);
    return;
  }
  ++stats_.layoutsBuilt;
  // The lines before the one above the line holding the edited word keep
  // their breaks (a shorter word may move up one line).
  int q = at;
  for (int stop = std::max(0, at - 256); q > stop; --q) {
    char16_t c = text_[size_t(p.start + q - 1)];
    if (c == u' ' || c == u'\t') break;
  }
  size_t i = p.pieces.size();
  int from = p.lazyFrom;
  if (p.lazyFrom < 0 || q < p.lazyFrom) {
    i = PieceIndex(p, q);
    const Piece& held = p.pieces[i];
    int line = 0, x = 0;
    pango_layout_index_to_line_x(held.layout, ByteOf(held, q), FALSE, &line, &x);
    if (line == 0 && i > 0) --i;
    from = p.pieces[i].start;
  }
  // The old pieces wholly after the removed units lay out as before once a
  // new line starts where one of them starts (moved by the edit).
  const int delta = inserted - removed;
  std::vector<Piece> later;
  auto keep = [&](Piece& pc) {
    if (pc.start >= at + removed) {
      pc.start += delta;
      pc.end += delta;
      later.push_back(std::move(pc));
    } else if (pc.layout) {
      g_object_unref(pc.layout);
    }
  };
  for (size_t k = i; k < p.pieces.size(); ++k) keep(p.pieces[k]);
  for (Piece& pc : p.stale) keep(pc);
  p.pieces.resize(i);
  p.stale = std::move(later);
  p.lazyFrom = from;
  LayTail(p, at + inserted, needY);
}

void TextEngine::LayTail(Para& p, int needRel, Units needY) {
  if (p.lazyFrom < 0) return;
  const Units above = LaidHeight(p);
  size_t next = 0, hit = p.stale.size();
  std::vector<Piece> fresh;
  int end = LayPieces(
      p, p.lazyFrom, fresh,
      [&](int lineStart) {
        while (next < p.stale.size() && p.stale[next].start < lineStart) ++next;
        if (next < p.stale.size() && p.stale[next].start == lineStart) hit = next;
        return hit < p.stale.size();
      },
      [&](int stop, Units height) { return stop > needRel && above + height >= needY; });
  for (Piece& pc : fresh) p.pieces.push_back(std::move(pc));
  const bool rejoined = hit < p.stale.size();
  std::vector<Piece> stale;
  for (size_t k = 0; k < p.stale.size(); ++k) {
    Piece& pc = p.stale[k];
    if (rejoined && k >= hit)
      p.pieces.push_back(std::move(pc));
    else if (!rejoined && end < p.len && pc.start > end)
      stale.push_back(std::move(pc));
    else if (pc.layout)
      g_object_unref(pc.layout);
  }
  p.stale = std::move(stale);
  p.lazyFrom = rejoined || end >= p.len ? -1 : end;
  // The rest's height and lines: the earlier layout's where it has them, else
  // as many to a unit as in what is laid out.
  p.tailHeight = p.tailLines = 0;
  if (p.lazyFrom >= 0) {
    Units height = 0, lines = 0;
    for (const Piece& pc : p.pieces) height += pc.height, lines += pc.lines;
    int gap = (p.stale.empty() ? p.len : p.stale.front().start) - end;
    p.tailHeight = height * gap / std::max(1, end);
    p.tailLines = int((lines * gap + end / 2) / std::max(1, end));
    for (const Piece& pc : p.stale) p.tailHeight += pc.height, p.tailLines += pc.lines;
  }
  StackPieces(p);
}

void TextEngine::EnsureLayout() {
  if (layoutValid_) return;
  RECT v = host_->TxGetViewRect();
  if (viewWidth_ < 0) viewWidth_ = v.right - v.left;
  const Units viewBottom = Units(scrollY_) + (v.bottom - v.top);
  const size_t from = std::min(restackFrom_, paras_.size());
  restackFrom_ = SIZE_MAX;
  Units y = 0;
  int line = 0;
  if (from > 0) {
    const Para& above = paras_[from - 1];
    y = Units(above.top) + above.height + above.spaceAfter;
    line = above.firstLine + above.lines;
  }
  if (firstLazy_ >= from) firstLazy_ = SIZE_MAX;
  for (size_t i = from; i < paras_.size(); ++i) {
    Para& p = paras_[i];
    ++stats_.paragraphsPlaced;
    // A long paragraph is laid out down to the bottom of the view only.
    Units needY = std::max<Units>(0, viewBottom - y) * PANGO_SCALE;
    if (p.dirty || p.pieces.empty())
      BuildPara(p, needY);
    else if (p.editAt >= 0)
      RelayEdit(p, needY);
    p.top = Saturate(y + p.spaceBefore);
    p.firstLine = line;
    line += p.lines;
    y = Units(p.top) + p.height + p.spaceAfter;
    if (p.lazyFrom >= 0) firstLazy_ = std::min(firstLazy_, i);
  }
  contentHeight_ = Saturate(y);
  totalLines_ = line;
  layoutValid_ = true;
}

bool TextEngine::LocateLine(int line, int* para, PangoLayoutLine** out, int* lineStart,
                            int* lineLen) {
  NeedAll();
  if (line < 0 || line >= totalLines_) return false;
  int lo = 0, hi = int(paras_.size()) - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (paras_[size_t(mid)].firstLine <= line)
      lo = mid;
    else
      hi = mid - 1;
  }
  const Para& p = paras_[size_t(lo)];
  const Piece& pc = PieceBy(p, [](const Piece& x) { return x.firstLine; }, line - p.firstLine);
  PangoLayoutLine* l =
      pango_layout_get_line_readonly(pc.layout, line - p.firstLine - pc.firstLine);
  if (!l) return false;
  *para = lo;
  *out = l;
  int s = pc.u8to16[size_t(l->start_index)];
  int e = pc.u8to16[size_t(std::min<int>(l->start_index + l->length, int(pc.u8to16.size()) - 1))];
  *lineStart = p.start + pc.start + s;
  *lineLen = e - s;
  return true;
}

int TextEngine::LineFromChar(int cp) {
  NeedAll();
  cp = int(Clamp(cp));
  int rel = 0;
  const Para& p = ParaAt(cp, &rel);
  const Piece& pc = PieceAt(p, rel);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(pc.layout, ByteOf(pc, rel), FALSE, &line, &x);
  return p.firstLine + pc.firstLine + line;
}

void TextEngine::LineExtents(const Para& p, int rel, int* top, int* bottom, int* baseline) {
  const Piece& pc = PieceAt(p, rel);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(pc.layout, ByteOf(pc, rel), FALSE, &line, &x);
  PangoLayoutIter* it = pango_layout_get_iter(pc.layout);
  for (int i = 0; i < line; ++i) pango_layout_iter_next_line(it);
  int y0 = 0, y1 = 0;
  pango_layout_iter_get_line_yrange(it, &y0, &y1);
  int base = pango_layout_iter_get_baseline(it);
  pango_layout_iter_free(it);
  *top = PxFloor(pc.top + y0);
  *bottom = PxCeil(pc.top + y1);
  *baseline = PxRound(pc.top + base);
}

bool TextEngine::PointOf(long cp, long type, bool rangeEnd, long start, long* x, long* y) {
  EnsureLayout();
  cp = Clamp(cp);
  RECT v = host_->TxGetViewRect();
  // The end of a non-empty range belongs to its last character's line.
  bool trailing = (type & TA_RIGHT) == TA_RIGHT;
  long at = cp;
  if (rangeEnd && cp > start) {
    at = PrevPos(int(cp));
    trailing = true;
  }
  NeedPos(int(at));
  int rel = 0;
  const Para& p = ParaAt(int(at), &rel);
  const Piece& pc = PieceAt(p, rel);
  PangoRectangle pos;
  pango_layout_index_to_pos(pc.layout, ByteOf(pc, rel), &pos);
  int px = trailing && rel < p.len ? PANGO_PIXELS(pos.x + pos.width) : PANGO_PIXELS(pos.x);
  int top = 0, bottom = 0, base = 0;
  LineExtents(p, rel, &top, &bottom, &base);
  int py = (type & TA_BOTTOM) == TA_BOTTOM ? bottom : (type & 24) == 24 ? base : top;
  // A paragraph's space before belongs to its first line, as in the rich
  // edit's lines: that line's top is the top of the space.
  if (py == top && top == 0) py -= p.spaceBefore;
  *x = v.left + pc.x + px;
  *y = long(Units(v.top) + p.top + py - scrollY_);
  if (!(type & tomAllowOffClient) && (*x < v.left || *x > v.right || *y < v.top || *y > v.bottom))
    return false;
  return true;
}

int TextEngine::CharFromPoint(int x, int y) {
  EnsureLayout();
  RECT v = host_->TxGetViewRect();
  int cy = Saturate(Units(y) - v.top + scrollY_);
  int cx = x - v.left;
  if (cy < 0) return 0;
  NeedY(cy);
  int lo = 0, hi = int(paras_.size()) - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (paras_[size_t(mid)].top - paras_[size_t(mid)].spaceBefore <= cy)
      lo = mid;
    else
      hi = mid - 1;
  }
  const Para& p = paras_[size_t(lo)];
  const Units at =
      std::clamp(Units(cy) - p.top, Units(0), Units(std::max(0, p.height - 1))) * PANGO_SCALE;
  const Piece& pc = PieceBy(
      p, [](const Piece& x) { return x.top; }, at);
  const int ly = int(std::clamp(at - pc.top, Units(0), Units(std::max(0, pc.height - 1))));
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(pc.layout, ToUnits(Units(cx) - pc.x), ly, &index, &trailing);
  int rel = pc.start + pc.u8to16[size_t(std::min<int>(index, int(pc.u8to16.size()) - 1))];
  if (rel > p.len) rel = p.len;
  int cp = p.start + rel;
  for (int i = 0; i < trailing && cp < p.start + p.len; ++i) cp = NextPos(cp);
  return cp;
}

void TextEngine::UpdateCaret() {
  // Frozen, the text changes in many steps: the caret is placed once, at
  // the end, and no step lays out the paragraph it passes through.
  caretPending_ = frozen_ > 0;
  if (caretPending_) return;
  if (selMin_ != selMax_) {
    host_->TxSetCaret(false, 0, 0, 0);
    return;
  }
  NeedPos(active_);
  int rel = 0;
  const Para& p = ParaAt(active_, &rel);
  const Piece& pc = PieceAt(p, rel);
  PangoRectangle strong;
  pango_layout_get_cursor_pos(pc.layout, ByteOf(pc, rel), &strong, nullptr);
  RECT v = host_->TxGetViewRect();
  int x = v.left + pc.x + PANGO_PIXELS(strong.x);
  int y = Saturate(Units(v.top) + p.top + PxRound(pc.top + strong.y) - scrollY_);
  host_->TxSetCaret(true, x, y, std::max(1, PANGO_PIXELS(strong.height)));
}

void TextEngine::ScrollCaretIntoView() {
  NeedPos(active_);
  RECT v = host_->TxGetViewRect();
  int rel = 0;
  const Para& p = ParaAt(active_, &rel);
  int top = 0, bottom = 0, base = 0;
  LineExtents(p, rel, &top, &bottom, &base);
  int page = v.bottom - v.top;
  int y0 = Saturate(Units(p.top) + top), y1 = Saturate(Units(p.top) + bottom);
  if (y0 < scrollY_)
    ScrollTo(y0);
  else if (y1 > scrollY_ + page)
    ScrollTo(y1 - page);
  UpdateCaret();
}

HRESULT TextEngine::TxDraw(const TxSurface& surface, const RECT& update) {
  if (!surface.bits || !surface.dc || frozen_) return S_OK;
  ++stats_.draws;
  EnsureLayout();
  RECT v = host_->TxGetViewRect();
  RECT clip;
  if (!IntersectRect(&clip, &v, &update)) return S_OK;
  NeedY(Saturate(Units(clip.bottom) - v.top + scrollY_));
  POINT org{0, 0};
  GetViewportOrgEx(surface.dc, &org);
  GdiFlush();
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(surface.bits), CAIRO_FORMAT_ARGB32, surface.width,
      surface.height, surface.width * 4);
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, org.x, org.y);
  cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  cairo_clip(cr);
  std::vector<std::pair<const Obj*, RECT>> visibleObjects;
  // From the last paragraph starting above the clip: a long text is drawn at
  // the cost of what shows.
  const Units clipTop = Units(clip.top) - v.top + scrollY_;
  auto firstShown =
      std::upper_bound(paras_.begin(), paras_.end(), clipTop,
                       [](Units y, const Para& p) { return y < p.top - p.spaceBefore; });
  if (firstShown != paras_.begin()) --firstShown;
  for (auto it = firstShown; it != paras_.end(); ++it) {
    const Para& p = *it;
    const Units top = Units(v.top) + p.top - scrollY_;
    if (top + p.height < clip.top) continue;
    if (top > clip.bottom) break;
    int s0 = std::max(selMin_, p.start), s1 = std::min(selMax_, p.start + p.len + (p.hasCR ? 1 : 0));
    for (const Piece& pc : p.pieces) {
      if (top + PxCeil(pc.top + pc.height) < clip.top) continue;
      if (top + PxFloor(pc.top) > clip.bottom) break;
      int left = v.left + pc.x;
      const int units = int(pc.u16to8.size()) - 1;
      // The selection behind the text, in the system's highlight; the selected
      // text goes over it in the highlight's text colour.
      std::vector<cairo_rectangle_t> selected;
      if (s0 < s1) {
        SetSource(cr, GetSysColor(COLOR_HIGHLIGHT));
        int a8 = pc.u16to8[size_t(std::clamp(s0 - p.start - pc.start, 0, units))];
        int b8 = pc.u16to8[size_t(std::clamp(s1 - p.start - pc.start, 0, units))];
        PangoLayoutIter* it = pango_layout_get_iter(pc.layout);
        for (int k = 0; k < pc.lines; ++k, pango_layout_iter_next_line(it)) {
          PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
          int y0 = 0, y1 = 0;
          pango_layout_iter_get_line_yrange(it, &y0, &y1);
          double ly = top + (pc.top + y0) / double(PANGO_SCALE), lh = (y1 - y0) / double(PANGO_SCALE);
          int* ranges = nullptr;
          int n = 0;
          pango_layout_line_get_x_ranges(line, a8, b8, &ranges, &n);
          PangoRectangle lineRect;
          pango_layout_line_get_pixel_extents(line, nullptr, &lineRect);
          for (int r = 0; r < n; ++r) {
            double x0 = left + ranges[2 * r] / double(PANGO_SCALE);
            double x1 = left + ranges[2 * r + 1] / double(PANGO_SCALE);
            // A selected paragraph end shows as a small box past the line.
            if (x1 <= x0) x1 = x0 + 4;
            cairo_rectangle(cr, x0, ly, x1 - x0, lh);
            selected.push_back(cairo_rectangle_t{x0, ly, x1 - x0, lh});
          }
          if (s1 > p.start + p.len && n == 0 &&
              line->start_index + line->length >= int(pc.u16to8.back()))
            cairo_rectangle(cr, left + lineRect.x + lineRect.width, ly, 4, lh);
          g_free(ranges);
        }
        pango_layout_iter_free(it);
        cairo_fill(cr);
      }
      // Only the lines inside the clip: a long paragraph is mostly out of it.
      auto drawLines = [&](bool outlines) {
        PangoLayoutIter* lines = pango_layout_get_iter(pc.layout);
        for (int k = 0; k < pc.lines; ++k, pango_layout_iter_next_line(lines)) {
          int y0 = 0, y1 = 0;
          pango_layout_iter_get_line_yrange(lines, &y0, &y1);
          if (top + PxCeil(pc.top + y1) < clip.top) continue;
          if (top + PxFloor(pc.top + y0) > clip.bottom) break;
          PangoRectangle logical;
          pango_layout_iter_get_line_extents(lines, nullptr, &logical);
          cairo_move_to(cr, left + logical.x / double(PANGO_SCALE),
                        top + (pc.top + pango_layout_iter_get_baseline(lines)) / double(PANGO_SCALE));
          if (outlines)
            pango_cairo_layout_line_path(cr, pango_layout_iter_get_line_readonly(lines));
          else
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(lines));
        }
        pango_layout_iter_free(lines);
      };
      drawLines(false);
      if (!selected.empty()) {
        cairo_save(cr);
        for (const cairo_rectangle_t& r : selected) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
        cairo_new_path(cr);
        drawLines(true);
        SetSource(cr, GetSysColor(COLOR_HIGHLIGHTTEXT));
        cairo_fill(cr);
        cairo_restore(cr);
      }
      const int from = p.start + pc.start, to = p.start + pc.end;
      for (auto [k, end] = ObjectsIn(from, to); k < end; ++k) {
        const Obj& o = objects_[k];
        PangoRectangle r;
        pango_layout_index_to_pos(pc.layout, pc.u16to8[size_t(o.cp - from)], &r);
        int w = ObjectPx(o.re.sizel.cx), h = ObjectPx(o.re.sizel.cy);
        int lt = 0, lb = 0, base = 0;
        LineExtents(p, o.cp - p.start, &lt, &lb, &base);
        const int ox = left + PANGO_PIXELS(r.x);
        const int bottom = Saturate(top + ((o.re.dwFlags & REO_BELOWBASELINE) ? lb : base));
        // Like the lines, only the objects the clip meets are drawn.
        if (bottom < clip.top || bottom - h > clip.bottom) continue;
        visibleObjects.emplace_back(&o, RECT{ox, bottom - h, ox + w, bottom});
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  // Objects draw themselves through the target's DC.
  for (auto& [o, r] : visibleObjects) {
    IViewObject2* view = nullptr;
    if (!o->re.poleobj ||
        FAILED(o->re.poleobj->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))) ||
        !view)
      continue;
    RECTL b{r.left, r.top, r.right, r.bottom};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, surface.dc, &b, nullptr, nullptr,
               0);
    view->Release();
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Objects

void EngineViewSink::OnViewChange(DWORD, LONG) { e_->ObjectViewChanged(obj_); }

HRESULT TextEngine::InsertObject(REOBJECT* obj) {
  if (!obj || obj->cbStruct != sizeof(REOBJECT) || !obj->poleobj) return E_INVALIDARG;
  LONG cp = obj->cp == REO_CP_SELECTION ? selMin_ : LONG(Clamp(obj->cp));
  if (callback_) {
    CLSID clsid = obj->clsid;
    if (callback_->QueryInsertObject(&clsid, obj->pstg, cp) != S_OK) return E_FAIL;
  }
  if (readOnly_) return E_ACCESSDENIED;
  SIZEL size = obj->sizel;
  if (size.cx == 0 && size.cy == 0) obj->poleobj->GetExtent(DVASPECT_CONTENT, &size);
  int a = obj->cp == REO_CP_SELECTION ? selMin_ : int(cp);
  int b = obj->cp == REO_CP_SELECTION ? selMax_ : int(cp);
  int room = limit_ - (int(text_.size()) - (b - a));
  if (room < 1) return E_OUTOFMEMORY;
  obj->poleobj->SetClientSite(obj->polesite);
  if (Replace(a, b, std::u16string(1, kObj), true, false, insertFmtSet_ ? insertFmt_ : FmtAt(a)) !=
      1)
    return E_FAIL;
  Obj o;
  o.cp = a;
  o.re = *obj;
  o.re.cp = a;
  o.re.sizel = size;
  if (o.re.poleobj) o.re.poleobj->AddRef();
  if (o.re.pstg) o.re.pstg->AddRef();
  if (o.re.polesite) o.re.polesite->AddRef();
  objects_.insert(objects_.begin() + long(ObjectsIn(a, a).first), o);
  WatchView(o.re.poleobj, true);
  DirtyRange(a, a + 1);
  SetSel(a + 1, a + 1);
  return S_OK;
}

HRESULT TextEngine::GetObject(LONG index, REOBJECT* obj, DWORD flags) {
  if (!obj || obj->cbStruct != sizeof(REOBJECT)) return E_INVALIDARG;
  const Obj* found = nullptr;
  const long at = index == REO_IOB_USE_CP ? long(obj->cp) : selMin_;
  if (index == REO_IOB_USE_CP || (index == REO_IOB_SELECTION && selMax_ - selMin_ == 1)) {
    const auto [k, end] = ObjectsIn(at, at + 1);
    if (k < end) found = &objects_[k];
  } else if (index >= 0 && index < LONG(objects_.size())) {
    found = &objects_[size_t(index)];
  }
  if (!found) return E_INVALIDARG;
  obj->cp = found->cp;
  obj->clsid = found->re.clsid;
  obj->sizel = found->re.sizel;
  obj->dvaspect = found->re.dvaspect;
  obj->dwFlags = found->re.dwFlags & ~REO_SELECTED;
  if (found->cp >= selMin_ && found->cp < selMax_) obj->dwFlags |= REO_SELECTED;
  obj->dwUser = found->re.dwUser;
  obj->poleobj = (flags & REO_GETOBJ_POLEOBJ) ? found->re.poleobj : nullptr;
  obj->pstg = (flags & REO_GETOBJ_PSTG) ? found->re.pstg : nullptr;
  obj->polesite = (flags & REO_GETOBJ_POLESITE) ? found->re.polesite : nullptr;
  if (obj->poleobj) obj->poleobj->AddRef();
  if (obj->pstg) obj->pstg->AddRef();
  if (obj->polesite) obj->polesite->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------------------
// Clipboard

void TextEngine::CopySelection(DWORD reco) {
  if (selMin_ == selMax_) return;
  CHARRANGE range{selMin_, selMax_};
  IDataObject* data = nullptr;
  if (callback_ && callback_->GetClipboardData(&range, reco, &data) == S_OK && data) {
    OleSetClipboard(data);
    data->Release();
    return;
  }
  std::u16string t = PlainText(selMin_, selMax_);
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(char16_t));
  if (void* p = h ? GlobalLock(h) : nullptr) {
    std::memcpy(p, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    GlobalUnlock(h);
    if (!SetClipboardData(CF_UNICODETEXT, h)) GlobalFree(h);
  }
  CloseClipboard();
}

bool TextEngine::PasteFrom(IDataObject* data, CLIPFORMAT format, DWORD reco) {
  if (!data) return false;
  // The owner hears of every paste and drop, also on a read-only box; the
  // engine itself inserts nothing there.
  if (callback_) {
    HRESULT hr = callback_->QueryAcceptData(data, &format, reco, TRUE, nullptr);
    if (hr == S_FALSE) return true;  // the callback took it
    if (FAILED(hr)) return false;
  }
  if (readOnly_) return false;
  if (format && format != CF_UNICODETEXT && format != CF_TEXT) return false;
  FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  std::u16string t;
  if (SUCCEEDED(data->GetData(&f, &m)) && m.hGlobal) {
    size_t n = GlobalSize(m.hGlobal) / sizeof(char16_t);
    if (auto* p = static_cast<const char16_t*>(GlobalLock(m.hGlobal))) {
      size_t len = 0;
      while (len < n && p[len]) ++len;
      t.assign(p, len);
      GlobalUnlock(m.hGlobal);
    }
    ReleaseStgMedium(&m);
  } else {
    f.cfFormat = CF_TEXT;
    if (FAILED(data->GetData(&f, &m)) || !m.hGlobal) return false;
    size_t n = GlobalSize(m.hGlobal);
    std::string narrow;
    if (auto* p = static_cast<const char*>(GlobalLock(m.hGlobal))) {
      narrow.assign(p, strnlen(p, n));
      GlobalUnlock(m.hGlobal);
    }
    ReleaseStgMedium(&m);
    std::wstring w = winbase::Utf8ToWide(narrow);
    t = ToUtf16(w.c_str(), w.size(), false);
  }
  // Objects have no text of their own on a plain-text paste.
  std::wstring w = FromUtf16(t);
  std::u16string clean = ToUtf16(w.c_str(), w.size(), true);
  clean.erase(std::remove(clean.begin(), clean.end(), kObj), clean.end());
  if (!multiLine_) {
    auto cr = clean.find(kCR);
    if (cr != std::u16string::npos) clean.resize(cr);
  }
  int n = Replace(selMin_, selMax_, clean, true, true, insertFmtSet_ ? insertFmt_ : FmtAt(selMin_));
  if (n < 0) return false;
  SetSel(selMin_ + n, selMin_ + n);
  ScrollCaretIntoView();
  return true;
}

// ---------------------------------------------------------------------------
// Input

LRESULT TextEngine::OnChar(uint32_t c) {
  if (c == 8) {  // Backspace
    if (readOnly_) return 0;
    DeleteRange(selMin_ == selMax_ ? PrevPos(selMax_) : selMin_, selMax_);
    ScrollCaretIntoView();
    return 0;
  }
  if (c == '\r' || c == '\n') {
    if (!multiLine_ || !wantReturn_) return 0;
  } else if (c < 0x20 && c != '\t') {
    return 0;
  }
  if (readOnly_) return 0;
  wchar_t w = wchar_t(c);
  std::u16string s = ToUtf16(&w, 1, true);
  uint16_t fmt = insertFmtSet_ ? insertFmt_ : FmtAt(selMin_);
  int n = Replace(selMin_, selMax_, s, true, true, fmt);
  if (n > 0) {
    int at = selMin_ + n;
    SetSel(at, at);
    insertFmt_ = fmt;
  }
  ScrollCaretIntoView();
  return 0;
}

LRESULT TextEngine::OnKeyDown(UINT vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (ctrl) {
    switch (vk) {
      case 'A':
        SetSel(0, Length());
        return 0;
      case 'C':
        CopySelection(RECO_COPY);
        return 0;
      case 'X':
        Cut();
        return 0;
      case 'V': {
        IDataObject* d = nullptr;
        if (SUCCEEDED(OleGetClipboard(&d)) && d) {
          PasteFrom(d, 0, RECO_PASTE);
          d->Release();
        }
        return 0;
      }
      case 'Z':
        TxSendMessage(EM_UNDO, 0, 0, nullptr);
        return 0;
      default:
        break;
    }
  }
  switch (vk) {
    case VK_LEFT:
      if (!shift && selMin_ != selMax_)
        MoveCaret(selMin_, false);
      else
        MoveCaret(PrevPos(active_), shift);
      return 0;
    case VK_RIGHT:
      if (!shift && selMin_ != selMax_)
        MoveCaret(selMax_, false);
      else
        MoveCaret(NextPos(active_), shift);
      return 0;
    case VK_UP:
    case VK_DOWN: {
      int line = LineFromChar(active_) + (vk == VK_UP ? -1 : 1);
      if (line < 0 || line >= LineCount()) return 0;
      long x = 0, y = 0;
      PointOf(active_, tomStart | TA_TOP | tomAllowOffClient, false, active_, &x, &y);
      int ls = 0, ll = 0;
      if (!LineSpan(line, &ls, &ll)) return 0;
      long lx = 0, ly = 0;
      PointOf(ls, tomStart | TA_TOP | tomAllowOffClient, false, ls, &lx, &ly);
      MoveCaret(CharFromPoint(int(x), int(ly) + 1), shift);
      return 0;
    }
    case VK_HOME:
    case VK_END: {
      int ls = 0, ll = 0;
      if (!LineSpan(LineFromChar(active_), &ls, &ll)) return 0;
      MoveCaret(vk == VK_HOME ? ls : ls + ll, shift);
      return 0;
    }
    case VK_DELETE:
      DeleteRange(selMin_, selMin_ == selMax_ ? NextPos(selMin_) : selMax_);
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Messages

HRESULT TextEngine::TxSendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  LRESULT r = 0;
  HRESULT hr = S_OK;
  switch (msg) {
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<const wchar_t*>(lp);
      std::u16string t = s ? ToUtf16(s, wcslen(s), true) : std::u16string();
      Replace(0, Length(), t, false, false, defaultFmt_);
      undo_.clear();
      SetSel(0, 0);
      r = TRUE;
      break;
    }
    case WM_GETTEXTLENGTH:
      r = Length();
      break;
    case EM_GETTEXTLENGTHEX:
      r = Length();
      break;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<wchar_t*>(lp);
      if (!out || wp == 0) break;
      std::wstring w = FromUtf16(text_);
      size_t n = std::min(w.size(), size_t(wp) - 1);
      std::memcpy(out, w.data(), n * sizeof(wchar_t));
      out[n] = 0;
      r = LRESULT(n);
      break;
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lp);
      if (!tr || !tr->lpstrText) break;
      long a = Clamp(tr->chrg.cpMin);
      long b = tr->chrg.cpMax < 0 ? Length() : Clamp(tr->chrg.cpMax);
      if (b < a) b = a;
      std::wstring w = FromUtf16(text_.substr(size_t(a), size_t(b - a)));
      std::memcpy(tr->lpstrText, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
      r = LRESULT(w.size());
      break;
    }
    case EM_EXGETSEL: {
      auto* cr = reinterpret_cast<CHARRANGE*>(lp);
      if (cr) *cr = CHARRANGE{selMin_, selMax_};
      break;
    }
    case EM_GETSEL:
      if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(selMin_);
      if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(selMax_);
      r = MAKELRESULT(std::min(selMin_, 0xFFFF), std::min(selMax_, 0xFFFF));
      break;
    case EM_EXSETSEL: {
      auto* cr = reinterpret_cast<CHARRANGE*>(lp);
      if (!cr) break;
      long a = cr->cpMin, b = cr->cpMax;
      if (a == 0 && b == -1) b = Length();
      if (a < 0) a = b = Length();  // -1 as the start: no selection, caret at the end
      if (b < 0) b = Length();
      SetSel(int(a), int(b));
      r = selMax_;
      break;
    }
    case EM_SETSEL: {
      long a = long(INT_PTR(wp)), b = long(lp);
      if (a == 0 && b == -1) b = Length();
      if (a < 0) a = b = selMax_;
      if (b < 0) b = Length();
      SetSel(int(a), int(b));
      break;
    }
    case EM_REPLACESEL: {
      const auto* s = reinterpret_cast<const wchar_t*>(lp);
      if (!s) break;
      std::u16string t = ToUtf16(s, wcslen(s), true);
      uint16_t fmt = insertFmtSet_ ? insertFmt_ : FmtAt(selMin_);
      int a = selMin_;
      int n = Replace(selMin_, selMax_, t, wp != 0, true, fmt);
      if (n >= 0) SetSel(a + n, a + n);
      break;
    }
    case EM_SETCHARFORMAT: {
      const auto* cf = reinterpret_cast<const CHARFORMAT2W*>(lp);
      if (!cf) break;
      auto merge = [&](CharFmt f) {
        if (cf->dwMask & CFM_BOLD) f.effects = (f.effects & ~CFE_BOLD) | (cf->dwEffects & CFE_BOLD);
        if (cf->dwMask & CFM_ITALIC)
          f.effects = (f.effects & ~CFE_ITALIC) | (cf->dwEffects & CFE_ITALIC);
        if (cf->dwMask & CFM_UNDERLINE)
          f.effects = (f.effects & ~CFE_UNDERLINE) | (cf->dwEffects & CFE_UNDERLINE);
        if (cf->dwMask & CFM_STRIKEOUT)
          f.effects = (f.effects & ~CFE_STRIKEOUT) | (cf->dwEffects & CFE_STRIKEOUT);
        if (cf->dwMask & CFM_COLOR) f.color = cf->crTextColor;
        if ((cf->dwMask & CFM_SIZE) && cf->yHeight > 0) f.twips = cf->yHeight;
        if (cf->dwMask & CFM_OFFSET) f.offset = cf->yOffset;
        if (cf->dwMask & CFM_FACE) {
          std::wstring face(cf->szFaceName, wcsnlen(cf->szFaceName, LF_FACESIZE - 1));
          f.face = ToUtf16(face.c_str(), face.size(), false);
        }
        return FmtIndex(f);
      };
      if (wp & SCF_ALL || wp == SCF_DEFAULT) {
        if (wp == SCF_DEFAULT) defaultFmt_ = merge(formats_[defaultFmt_]);
        if (wp & SCF_ALL || text_.empty()) {
          RemapFormats(0, Length(), merge);
          if (wp & SCF_ALL) defaultFmt_ = merge(formats_[defaultFmt_]);
          insertFmt_ = merge(formats_[insertFmt_]);
        }
        InvalidateAllLayouts();
      } else if (selMin_ == selMax_) {
        insertFmt_ = merge(formats_[insertFmtSet_ ? insertFmt_ : FmtAt(selMin_)]);
        insertFmtSet_ = true;
      } else {
        RemapFormats(selMin_, selMax_, merge);
        DirtyRange(selMin_, selMax_);
      }
      InvalidateView();
      r = TRUE;
      break;
    }
    case EM_GETCHARFORMAT: {
      auto* cf = reinterpret_cast<CHARFORMAT2W*>(lp);
      if (!cf) break;
      const CharFmt& f = formats_[wp == SCF_DEFAULT ? defaultFmt_
                                  : selMin_ == selMax_ ? (insertFmtSet_ ? insertFmt_ : FmtAt(selMin_))
                                                       : cf_[size_t(selMin_)]];
      cf->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_COLOR | CFM_SIZE |
                   CFM_FACE | CFM_OFFSET;
      cf->dwEffects = f.effects;
      cf->crTextColor = f.color;
      cf->yHeight = f.twips;
      cf->yOffset = f.offset;
      std::wstring face = FromUtf16(f.face);
      std::wcsncpy(cf->szFaceName, face.c_str(), LF_FACESIZE - 1);
      cf->szFaceName[LF_FACESIZE - 1] = 0;
      r = cf->dwMask;
      break;
    }
    case EM_SETPARAFORMAT: {
      const auto* pf = reinterpret_cast<const PARAFORMAT2*>(lp);
      if (!pf) break;
      ParaFmt f;
      f.align = pf->wAlignment;
      f.startIndent = pf->dxStartIndent;
      f.rightIndent = pf->dxRightIndent;
      f.offset = pf->dxOffset;
      DWORD mask = pf->dwMask;
      if (pf->cbSize >= sizeof(PARAFORMAT2)) {
        f.spaceBefore = pf->dySpaceBefore;
        f.spaceAfter = pf->dySpaceAfter;
        f.lineSpacing = pf->dyLineSpacing;
        f.rule = pf->bLineSpacingRule;
      } else {
        mask &= ~(PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING);
      }
      ApplyParaFormat(selMin_, selMax_, mask, f);
      r = TRUE;
      break;
    }
    case EM_GETPARAFORMAT: {
      auto* pf = reinterpret_cast<PARAFORMAT2*>(lp);
      if (!pf) break;
      ParaFmt f = ParaFormatAt(selMin_);
      pf->dwMask = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET;
      pf->wAlignment = f.align;
      pf->dxStartIndent = f.startIndent;
      pf->dxRightIndent = f.rightIndent;
      pf->dxOffset = f.offset;
      if (pf->cbSize >= sizeof(PARAFORMAT2)) {
        pf->dwMask |= PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING;
        pf->dySpaceBefore = f.spaceBefore;
        pf->dySpaceAfter = f.spaceAfter;
        pf->dyLineSpacing = f.lineSpacing;
        pf->bLineSpacingRule = f.rule;
      }
      r = pf->dwMask;
      break;
    }
    case EM_GETLINECOUNT:
      r = LineCount();
      break;
    case EM_LINEINDEX: {
      int line = int(INT_PTR(wp)) < 0 ? LineFromChar(active_) : int(wp);
      int ls = 0, ll = 0;
      r = LineSpan(line, &ls, &ll) ? ls : -1;
      break;
    }
    case EM_LINELENGTH: {
      int cp = int(INT_PTR(wp)) < 0 ? selMin_ : int(wp);
      int ls = 0, ll = 0;
      r = LineSpan(LineFromChar(cp), &ls, &ll) ? ll : 0;
      break;
    }
    case EM_EXLINEFROMCHAR:
      r = LineFromChar(int(lp));
      break;
    case EM_LINEFROMCHAR:
      r = LineFromChar(int(INT_PTR(wp)) < 0 ? selMin_ : int(wp));
      break;
    case EM_GETFIRSTVISIBLELINE: {
      RECT v = host_->TxGetViewRect();
      r = LineFromChar(CharFromPoint(v.left, v.top));
      break;
    }
    case EM_CHARFROMPOS: {
      const auto* pt = reinterpret_cast<const POINTL*>(lp);
      r = pt ? CharFromPoint(pt->x, pt->y) : 0;
      break;
    }
    case EM_POSFROMCHAR: {
      auto* pt = reinterpret_cast<POINTL*>(wp);
      if (!pt) break;
      long x = 0, y = 0;
      PointOf(long(lp), tomStart | TA_TOP | TA_LEFT | tomAllowOffClient, false, long(lp), &x, &y);
      pt->x = x;
      pt->y = y;
      break;
    }
    case EM_EXLIMITTEXT:
      limit_ = lp <= 0 ? 65536 : int(std::min<LPARAM>(lp, 0x7FFFFFFF));
      break;
    case EM_LIMITTEXT:
      limit_ = wp == 0 ? 65536 : int(std::min<WPARAM>(wp, 0x7FFFFFFF));
      break;
    case EM_GETLIMITTEXT:
      r = limit_;
      break;
    case EM_SETREADONLY:
      readOnly_ = wp != 0;
      r = TRUE;
      break;
    case EM_SETOPTIONS: {
      DWORD opts = (readOnly_ ? ECO_READONLY : 0) | (autoWordSel_ ? ECO_AUTOWORDSELECTION : 0) |
                   (wantReturn_ ? ECO_WANTRETURN : 0);
      DWORD v = DWORD(lp);
      switch (wp) {
        case ECOOP_SET: opts = v; break;
        case ECOOP_OR: opts |= v; break;
        case ECOOP_AND: opts &= v; break;
        case ECOOP_XOR: opts ^= v; break;
        default: break;
      }
      readOnly_ = opts & ECO_READONLY;
      autoWordSel_ = opts & ECO_AUTOWORDSELECTION;
      wantReturn_ = opts & ECO_WANTRETURN;
      r = opts;
      break;
    }
    case EM_GETOPTIONS:
      r = (readOnly_ ? ECO_READONLY : 0) | (autoWordSel_ ? ECO_AUTOWORDSELECTION : 0) |
          (wantReturn_ ? ECO_WANTRETURN : 0);
      break;
    case EM_EMPTYUNDOBUFFER:
      undo_.clear();
      break;
    case EM_CANUNDO:
      r = !undo_.empty();
      break;
    case EM_UNDO:
    case WM_UNDO: {
      if (undo_.empty() || readOnly_) break;
      Undo u = std::move(undo_.back());
      undo_.pop_back();
      Replace(u.pos, u.pos + u.inserted, u.removed, false, false, defaultFmt_);
      for (size_t i = 0; i < u.removedFmt.size(); ++i) {
        cf_[size_t(u.pos) + i] = u.removedFmt[i];
        pf_[size_t(u.pos) + i] = u.removedPf[i];
      }
      InvalidateAllLayouts();
      SetSel(u.pos + int(u.removed.size()), u.pos + int(u.removed.size()));
      r = TRUE;
      break;
    }
    case EM_SETEVENTMASK:
      r = eventMask_;
      eventMask_ = DWORD(lp);
      break;
    case EM_GETEVENTMASK:
      r = eventMask_;
      break;
    case EM_SETBKGNDCOLOR:
      r = bkColor_;
      bkColorSet_ = wp == 0;
      bkColor_ = COLORREF(lp);
      host_->TxInvalidate();
      break;
    case EM_GETOLEINTERFACE: {
      auto** out = reinterpret_cast<IRichEditOle**>(lp);
      if (!out) break;
      *out = this;
      AddRef();
      r = TRUE;
      break;
    }
    case EM_SETOLECALLBACK: {
      auto* cb = reinterpret_cast<IRichEditOleCallback*>(lp);
      if (cb) cb->AddRef();
      if (callback_) callback_->Release();
      callback_ = cb;
      r = TRUE;
      break;
    }
    case EM_SELECTIONTYPE: {
      if (selMin_ == selMax_) {
        r = SEL_EMPTY;
        break;
      }
      bool text = false;
      int objs = 0;
      for (int i = selMin_; i < selMax_; ++i)
        if (text_[size_t(i)] == kObj) ++objs; else text = true;
      r = (text ? SEL_TEXT : 0) | (objs ? 0x0002 : 0) | (selMax_ - selMin_ > 1 ? SEL_MULTICHAR : 0) |
          (objs > 1 ? 0x0008 : 0);
      break;
    }
    case EM_SCROLLCARET:
      ScrollCaretIntoView();
      break;
    case WM_COPY:
      CopySelection(RECO_COPY);
      break;
    case WM_CUT:
      Cut();
      break;
    case WM_PASTE:
    case EM_PASTESPECIAL: {
      IDataObject* d = nullptr;
      if (SUCCEEDED(OleGetClipboard(&d)) && d) {
        PasteFrom(d, msg == EM_PASTESPECIAL ? CLIPFORMAT(wp) : 0, RECO_PASTE);
        d->Release();
      }
      break;
    }
    case EM_CANPASTE: {
      IDataObject* d = nullptr;
      if (readOnly_ || FAILED(OleGetClipboard(&d)) || !d) break;
      CLIPFORMAT f = CLIPFORMAT(wp);
      HRESULT q = callback_ ? callback_->QueryAcceptData(d, &f, RECO_PASTE, FALSE, nullptr) : S_OK;
      FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      r = SUCCEEDED(q) && (q == S_FALSE || d->QueryGetData(&fe) == S_OK);
      d->Release();
      break;
    }
    case WM_CHAR:
      r = OnChar(uint32_t(wp));
      break;
    case WM_KEYDOWN:
      r = OnKeyDown(UINT(wp));
      break;
    case WM_LBUTTONDOWN: {
      int cp = CharFromPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      if (wp & MK_SHIFT)
        MoveCaret(cp, true);
      else
        SetSel(cp, cp);
      capture_ = true;
      host_->TxSetCapture(true);
      break;
    }
    case WM_MOUSEMOVE:
      if (capture_) {
        int cp = CharFromPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        MoveCaret(cp, true);
      }
      break;
    case WM_LBUTTONUP:
      if (capture_) {
        capture_ = false;
        host_->TxSetCapture(false);
      }
      break;
    case WM_LBUTTONDBLCLK: {
      int cp = CharFromPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      auto word = [&](int i) {
        char16_t c = text_[size_t(i)];
        return c != u' ' && c != kCR && c != u'\t' && c != kObj;
      };
      int a = cp, b = cp;
      while (a > 0 && word(a - 1)) --a;
      while (b < Length() && word(b)) ++b;
      SetSel(a, b);
      break;
    }
    case WM_VSCROLL: {
      RECT v = host_->TxGetViewRect();
      int page = v.bottom - v.top;
      int y = scrollY_;
      switch (LOWORD(wp)) {
        case SB_LINEUP: y -= 20; break;
        case SB_LINEDOWN: y += 20; break;
        case SB_PAGEUP: y -= page; break;
        case SB_PAGEDOWN: y += page; break;
        case SB_TOP: y = 0; break;
        case SB_BOTTOM: y = contentHeight_; break;
        // Thumb positions in pixels come in lParam (past the 16 bits of
        // the word), else in the high word.
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: y = lp ? int(lp) : int(HIWORD(wp)); break;
        default: break;
      }
      ScrollTo(y);
      UpdateCaret();
      break;
    }
    default:
      hr = S_FALSE;
      break;
  }
  if (result) *result = r;
  return hr;
}

// ---------------------------------------------------------------------------
// Ranges and paragraphs

EngineRange::EngineRange(TextEngine* e, long a, long b)
    : e_(e), a_(std::min(a, b)), b_(std::max(a, b)) {
  e_->AddRef();
}
EngineRange::~EngineRange() { e_->Release(); }

HRESULT EngineRange::SetRange(long active, long other) {
  long a = e_->Clamp(active), b = e_->Clamp(other);
  a_ = std::min(a, b);
  b_ = std::max(a, b);
  return S_OK;
}

HRESULT EngineRange::GetPoint(long type, long* x, long* y) {
  if (!x || !y) return E_INVALIDARG;
  bool end = (type & tomStart) == 0;
  return e_->PointOf(end ? b_ : a_, type, end, a_, x, y) ? S_OK : S_FALSE;
}

HRESULT EngineRange::SetPara(ITextPara* para) {
  if (!para) return E_INVALIDARG;
  long align = 0;
  float first = 0, left = 0, right = 0, before = 0, after = 0;
  para->GetAlignment(&align);
  para->GetFirstLineIndent(&first);
  para->GetLeftIndent(&left);
  para->GetRightIndent(&right);
  para->GetSpaceBefore(&before);
  para->GetSpaceAfter(&after);
  EnginePara mine(e_, a_, b_);
  mine.AddRef();  // lives on the stack: never deleted by its count
  mine.SetAlignment(align);
  mine.SetIndents(first, left, right);
  mine.SetSpaceBefore(before);
  mine.SetSpaceAfter(after);
  return S_OK;
}

EnginePara::EnginePara(TextEngine* e, long a, long b) : e_(e), a_(a), b_(b) { e_->AddRef(); }
EnginePara::~EnginePara() { e_->Release(); }

ParaFmt EnginePara::First() const { return e_->ParaFormatAt(int(a_)); }

HRESULT EnginePara::Apply(DWORD mask, const ParaFmt& f) {
  e_->ApplyParaFormat(int(a_), int(b_), mask, f);
  return S_OK;
}

HRESULT EnginePara::GetAlignment(long* value) {
  if (!value) return E_INVALIDARG;
  WORD a = First().align;
  *value = a == PFA_RIGHT ? tomAlignRight : a == PFA_CENTER ? tomAlignCenter : tomAlignLeft;
  return S_OK;
}
HRESULT EnginePara::SetAlignment(long value) {
  ParaFmt f;
  f.align = value == tomAlignRight ? PFA_RIGHT : value == tomAlignCenter ? PFA_CENTER : PFA_LEFT;
  return Apply(PFM_ALIGNMENT, f);
}
// The object model speaks points; the paragraph keeps twips. Its left
// indent is where wrapped lines start, the first-line indent is relative.
HRESULT EnginePara::GetFirstLineIndent(float* value) {
  if (!value) return E_INVALIDARG;
  ParaFmt f = First();
  *value = float(-f.offset) / 20.0f;
  return S_OK;
}
HRESULT EnginePara::GetLeftIndent(float* value) {
  if (!value) return E_INVALIDARG;
  ParaFmt f = First();
  *value = float(f.startIndent + f.offset) / 20.0f;
  return S_OK;
}
HRESULT EnginePara::GetRightIndent(float* value) {
  if (!value) return E_INVALIDARG;
  *value = float(First().rightIndent) / 20.0f;
  return S_OK;
}
HRESULT EnginePara::SetIndents(float first, float left, float right) {
  ParaFmt f;
  LONG l = LONG(left * 20.0f + 0.5f), fi = LONG(first * 20.0f + (first < 0 ? -0.5f : 0.5f));
  f.startIndent = l + fi;
  f.offset = -fi;
  f.rightIndent = LONG(right * 20.0f + 0.5f);
  return Apply(PFM_STARTINDENT | PFM_OFFSET | PFM_RIGHTINDENT, f);
}
HRESULT EnginePara::GetSpaceBefore(float* value) {
  if (!value) return E_INVALIDARG;
  *value = float(First().spaceBefore) / 20.0f;
  return S_OK;
}
HRESULT EnginePara::SetSpaceBefore(float value) {
  ParaFmt f;
  f.spaceBefore = LONG(value * 20.0f + 0.5f);
  return Apply(PFM_SPACEBEFORE, f);
}
HRESULT EnginePara::GetSpaceAfter(float* value) {
  if (!value) return E_INVALIDARG;
  *value = float(First().spaceAfter) / 20.0f;
  return S_OK;
}
HRESULT EnginePara::SetSpaceAfter(float value) {
  ParaFmt f;
  f.spaceAfter = LONG(value * 20.0f + 0.5f);
  return Apply(PFM_SPACEAFTER, f);
}

void LoadFont(const CharFmt& f) {
  PangoLayout* l = pango_layout_new(Context());
  PangoFontDescription* d = DescOf(f);
  pango_layout_set_font_description(l, d);
  // Han with its punctuation, Latin and digits: each script's font found
  // and shaped once.
  pango_layout_set_text(l, "中文，：Aa0", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  // An empty paragraph's height is the font's own.
  pango_layout_set_text(l, "", 0);
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  // The metrics an embedded object stands on.
  pango_font_metrics_unref(pango_context_get_metrics(Context(), d, nullptr));
  pango_font_description_free(d);
}

ITextServices* CreateTextServices(ITextHost* host) { return new TextEngine(host); }
TextEngine* EngineOf(ITextServices* ts) { return static_cast<TextEngine*>(ts); }
const LayoutStats& StatsOf(ITextServices* ts) { return EngineOf(ts)->Stats(); }
void SetLongParagraph(ITextServices* ts, int units) { EngineOf(ts)->SetLongParagraph(units); }

}  // namespace winui::richtext
