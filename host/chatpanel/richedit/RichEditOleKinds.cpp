/*
 * Turns chat content elements such as pictures, file cards, bars, reminders and metafiles into OLE
 * objects that lay themselves out inside the rich edit. Registration ties each tag to a factory
 * and a class ID. An object then takes its attributes, gets a host through LoadOleLayout, fills
 * the children of its layout, and reports clicks and hovering back through NotifyHost. Attributes
 * that a kind does not know go up to its base class. Pictures differ from the rest: they share
 * decoded skins through a pool and put off building their window until it is needed.
 */
#include "RichEditOleKinds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <typeinfo>

#include "DuiRender.h"
#include "ImageDownloader.h"
#include "PathFunctions.h"
#include "PictureSkinPool.h"
#include "RichEditOleCallback.h"
#include "RichFormatConv.h"
#include "SAntialiasSkin.h"
#include "SImageView.h"
#include "winbase/codepage.h"

using dui::EqualsNoCase;
using dui::SStringW;

// The header declares these extern, and that is what gives the constants external linkage; a const
// object in C++ is otherwise local to its source.
const CLSID CLSID_ImageOle = {
    0x9A7A5798, 0xAB0E, 0x4083, {0xAE, 0x09, 0xF2, 0x1F, 0x4C, 0xC5, 0x74, 0x86}};
const CLSID CLSID_FileOle = {
    0xE0ED3FC5, 0x1645, 0x4B7F, {0xA0, 0xE2, 0x86, 0xF5, 0x28, 0x8F, 0x40, 0x7B}};
const CLSID CLSID_FileHBOle = {
    0x35AAF80D, 0x6441, 0x4B65, {0x8D, 0x1F, 0x59, 0x05, 0xAB, 0x00, 0xEE, 0x78}};
const CLSID CLSID_FetchMoreOle = {
    0xC0402A65, 0x5BBF, 0x4BEF, {0x98, 0x61, 0xC5, 0x5C, 0xD3, 0xA0, 0x72, 0x01}};
const CLSID CLSID_SeparatorBar = {
    0x8D5E6EF1, 0x2A36, 0x4930, {0x91, 0xE7, 0x11, 0x49, 0x30, 0x39, 0x94, 0xBF}};
const CLSID CLSID_ReminderOle = {
    0xA5D897A6, 0x4533, 0x4E15, {0x9A, 0x33, 0xA5, 0x81, 0x4F, 0x92, 0x77, 0x68}};
const CLSID CLSID_MetaFileOle = {
    0x3AAFAC01, 0x0C3D, 0x447A, {0xAE, 0xDB, 0x8C, 0x88, 0xFA, 0x1C, 0xF7, 0xB5}};

namespace {

// Attribute values: strings go through the string table, numbers are read
// as decimal or hexadecimal.
std::wstring Str(const std::wstring& v) { return dui::SNamedTables::Instance().Translate(v); }

// Attributes read into fields: text through the string table, numbers as
// they are. Whether `name` was one of them.
struct TextAttr {
  const wchar_t* name;
  std::wstring* field;
};
struct IntAttr {
  const wchar_t* name;
  int* field;
};
// The text list is searched before the number list, without regard to case, and the first match
// ends the search. False means that nothing was written, and the callers then hand the attribute
// to their base class.
bool TakeAttr(const std::wstring& name, const std::wstring& value,
              std::initializer_list<TextAttr> texts, std::initializer_list<IntAttr> ints = {}) {
  for (const TextAttr& a : texts)
    if (EqualsNoCase(name, a.name)) {
      // Only a value that may be a name in the table pays for the look-up; other text is copied as
      // it stands.
      if (dui::SNamedTables::MayName(value))
        *a.field = Str(value);
      else
        *a.field = value;
      return true;
    }
  for (const IntAttr& a : ints)
    if (EqualsNoCase(name, a.name)) {
      *a.field = dui::ParseInt(value);
      return true;
    }
  return false;
}

// The numbers are read into a copy, so the two targets change together or not at all: unless two
// are read, both keep their old values.
bool ReadPair(const std::wstring& v, int* a, int* b) {
  int m[2] = {*a, *b};
  if (dui::ParseIntList(v, m, 2) != 2) return false;
  *a = m[0];
  *b = m[1];
  return true;
}

// The part of a path after its last separator; the whole path when there is
// none or it is the first character.
std::wstring LastComponent(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  // "C:\a\b.txt" gives "b.txt", and a path that ends in a separator gives an empty name.
  return slash == std::wstring::npos || slash == 0 ? path : path.substr(slash + 1);
}

// The one-pixel target is there just to measure with, so no window is needed and an object can
// learn its size before its layout exists. The former font goes back in before the target is
// destroyed.
SIZE MeasureWithFont(const std::wstring& font, const std::wstring& text, int scale = 100) {
  dui::SRenderTarget rt(1, 1);
  HFONT old = rt.SelectFont(dui::SFontPool::Instance().GetFont(font, scale));
  SIZE s = rt.MeasureText(text);
  rt.SelectFont(old);
  return s;
}

// This and the helpers below accept a null window, so callers can pass the result of FindChild
// straight in and a layout may leave a child out.
void SetText(dui::SWindow* w, const std::wstring& text) {
  if (w) w->SetWindowText(text);
}

void Show(dui::SWindow* w, bool show) {
  if (w) w->SetVisible(show ? TRUE : FALSE);
}

// Raised on the window's command event (a link's click).
void OnClick(dui::SWindow* w, std::function<void()> fn) {
  if (!w) return;
  // The window keeps the function. Callers here capture their object by plain pointer, so the
  // window must not raise this event after the object is gone.
  w->SubscribeEvent(dui::EventCmd::EventID, [fn = std::move(fn)](dui::EventArgs*) {
    fn();
    return true;
  });
}

// Moves a layout child to (x, y) with the size (w, h).
void Place(dui::SWindow* win, int x, int y, int w, int h) {
  if (!win) return;
  wchar_t buf[64];
  // Callers may work out a negative size when space runs short; it becomes 0 here, which collapses
  // the child.
  swprintf(buf, 64, L"%d,%d,@%d,@%d", x, y, std::max(0, w), std::max(0, h));
  win->SetAttribute(L"pos", buf, FALSE);
}

// The width of a window's text in its own font.
int TextWidth(dui::SWindow* win) {
  if (!win) return 0;
  dui::SRenderTarget rt(1, 1);
  dui::SWindow::PaintState st;
  // BeforePaint puts the window's font and paint settings into the target, so the width is the one
  // that will be drawn. AfterPaint must follow to undo it.
  win->BeforePaint(&rt, st);
  int w = rt.MeasureText(win->GetWindowText()).cx;
  win->AfterPaint(&rt, st);
  return w;
}

// These macros keep the sign, so a point left of or above the origin stays negative and does not
// turn into a large positive coordinate.
POINT PointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

// Lets a caller find out an object's kind by asking for its class ID as an interface. The pointer
// handed out is the IOleObject one and carries a reference that the caller must release. S_FALSE,
// also given for a null `out`, tells the caller to try the base class.
template <class T>
HRESULT AnswerOwnClass(T* self, const CLSID& clsid, REFIID iid, void** out) {
  if (!out || !IsEqualIID(iid, clsid)) return S_FALSE;
  *out = static_cast<IOleObject*>(self);
  self->AddRef();
  return S_OK;
}

}  // namespace

void RegisterRichEditOleKinds(dui::SApplication* app) {
  struct Kind {
    const wchar_t* tag;
    const CLSID* clsid;
    RichEditObj* (*make)();
  };
  // The casts are needed: a lambda returning a derived pointer would not convert to a function
  // pointer that returns RichEditObj*. A new kind needs a row here, which serves both the factory
  // and the list of admitted class IDs.
  static const Kind kKinds[] = {
      {L"img", &CLSID_ImageOle, [] { return static_cast<RichEditObj*>(new RichEditImageOle); }},
      {L"file", &CLSID_FileOle, [] { return static_cast<RichEditObj*>(new RichEditFileOle); }},
      {L"fileHB", &CLSID_FileHBOle,
       [] { return static_cast<RichEditObj*>(new RichEditFileHBOle); }},
      {L"fetchmore", &CLSID_FetchMoreOle,
       [] { return static_cast<RichEditObj*>(new RichEditFetchMoreOle); }},
      {L"split", &CLSID_SeparatorBar,
       [] { return static_cast<RichEditObj*>(new RichEditSeparatorBar); }},
      {L"remainder", &CLSID_ReminderOle,
       [] { return static_cast<RichEditObj*>(new RichEditReminderOle); }},
      {L"metafile", &CLSID_MetaFileOle,
       [] { return static_cast<RichEditObj*>(new RichEditMetaFileOle); }},
  };
  for (const Kind& k : kKinds) {
    RegisterRichEditObj(k.tag, k.make);
    RegisterOleClassId(*k.clsid);
  }
  // Without an application the kinds are still registered; just the label class and the resource
  // folder are left out.
  if (!app) return;
  app->RegisterWindowClass<SBorderLabel>();
  // The objects' pictures are drawn into the program folder by the artwork
  // generator; the skins that name them come with the UI definition.
  std::string folder = winbase::WideToUtf8(GetExeDirectory());
  // A folder "C:\App\" ends up as "C:/App/res/dui": the trailing slash is dropped so that the join
  // does not double it.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  app->AddResProvider(std::make_unique<dui::SFolderResProvider>(folder + "/res/dui"), nullptr);
}

// ---- SBorderLabel ----

HRESULT SBorderLabel::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"colorBorder")) {
    uint32_t c = 0;
    // A colour that cannot be read is refused and the former border colour stays.
    if (!dui::ParseColor(value, &c)) return AfterAttribute(name, value, loading, dui::kAttrRefused);
    border_ = c;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (EqualsNoCase(name, L"margin")) {
    // The order is left, top, right, bottom. A side that the list does not fill becomes 0 and does
    // not keep its former value.
    int m[4] = {0, 0, 0, 0};
    dui::ParseIntList(value, m, 4);
    margin_ = RECT{m[0], m[1], m[2], m[3]};
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SBorderLabel::SetColors(uint32_t text, uint32_t bkgnd, uint32_t border) {
  textColor_ = text;
  bkColor_ = bkgnd;
  border_ = border;
  Invalidate();
}

void SBorderLabel::SetBorder(int width, const RECT& margin) {
  borderWidth_ = std::max(0, width);
  margin_ = margin;
  Invalidate();
}

void SBorderLabel::SetFontDesc(const SStringW& font) {
  font_ = dui::ParseFontDesc(font);
  fontSet_ = true;
  Invalidate();
}

// The base class paints first, so the border lies over the background.
void SBorderLabel::DrawBackground(dui::SRenderTarget* rt) {
  SWindow::DrawBackground(rt);
  int b = borderWidth_;
  if (b <= 0 || !dui::ColorAlpha(border_)) return;
  RECT r = rect_;
  // The top and bottom strips take the full width and the side strips fit between them, so no
  // corner is painted twice. For a label 30 high with a border of 2, the sides run from 2 to 28.
  rt->FillSolidRect(RECT{r.left, r.top, r.right, r.top + b}, border_);
  rt->FillSolidRect(RECT{r.left, r.bottom - b, r.right, r.bottom}, border_);
  rt->FillSolidRect(RECT{r.left, r.top + b, r.left + b, r.bottom - b}, border_);
  rt->FillSolidRect(RECT{r.right - b, r.top + b, r.right, r.bottom - b}, border_);
}

void SBorderLabel::DrawText(dui::SRenderTarget* rt) {
  if (text_.empty()) return;
  RECT r = GetClientRect();
  r.left += margin_.left;
  r.top += margin_.top;
  r.right -= margin_.right;
  r.bottom -= margin_.bottom;
  // DT_NOPREFIX makes an "&" in the text appear as itself and not as an underline mark.
  rt->DrawText(text_, &r, textAlign_ | DT_NOPREFIX);
}

// ---- RichEditImageOle ----

namespace {
// The type the chat gives its face and emoji pictures.
constexpr wchar_t kFaceType[] = L"smiley_img";
}  // namespace

RichEditImageOle::RichEditImageOle()
    : RichEditOleBase(CLSID_ImageOle, L"LAYOUT:ImageOleLayout", 22, 22) {}

RichEditImageOle::~RichEditImageOle() {
  // Gives back the reference that FitSkin took; the pool's own reference is a separate one.
  if (skin_) skin_->Release();
}

// What it sets, and what the classes below it set, CloneLeaf copies.
HRESULT RichEditImageOle::SetAttribute(const std::wstring& name, const std::wstring& value,
                                       BOOL loading) {
  HRESULT hr = dui::kAttrDone;
  // This clears the mark alone; the name itself is stored by the chain below. With the mark left
  // on, GetSkinName would go on answering with the face key.
  if (EqualsNoCase(name, L"skin")) faceSkin_ = false;  // named outright
  if (EqualsNoCase(name, L"max-size"))
    hr = ReadPair(value, &maxW_, &maxH_) ? dui::kAttrDone : dui::kAttrRefused;
  else if (!TakeAttr(name, value,
                     {{L"path", &path_},
                      {L"skin", &skinName_},
                      {L"type", &type_},
                      {L"encoding", &encoding_},
                      {L"subid", &subid_},
                      {L"imgcursor", &imgcursor_},
                      {L"imgname", &imgname_}},
                     {{L"show-magnifier", &showMagnifier_}, {L"imgidx", &imgidx_}}))
    return RichEditOleBase::SetAttribute(name, value, loading);
  // Done closes the attributes taken here, refused ones included. The others have already returned
  // through the base class.
  return Done(name, value, loading, hr);
}

// Null means that the object cannot be copied this way. The copy gets attributes only: the skin
// reference, player and window flags keep their starting values, and the copy obtains its own when
// its layout loads.
RichEditObj* RichEditImageOle::CloneLeaf() const {
  // Only one read and not yet shown, and of this very kind.
  if (host_ || typeid(*this) != typeid(RichEditImageOle)) return nullptr;
  auto* c = new RichEditImageOle;
  c->CopyAttributesFrom(*this);
  c->selectable_ = selectable_;
  using Self = RichEditImageOle;
  // An attribute field added to this class must join one of these two lists, or copies will
  // silently lose it.
  for (std::wstring Self::*text : {&Self::path_, &Self::skinName_, &Self::type_, &Self::encoding_,
                                   &Self::subid_, &Self::imgcursor_, &Self::imgname_})
    c->*text = this->*text;
  for (int Self::*number : {&Self::maxW_, &Self::maxH_, &Self::showMagnifier_, &Self::imgidx_})
    c->*number = this->*number;
  c->faceSkin_ = faceSkin_;
  return c;
}

HRESULT RichEditImageOle::QueryInterface(REFIID iid, void** out) {
  if (AnswerOwnClass(this, CLSID_ImageOle, iid, out) == S_OK) return S_OK;
  return RichEditOleBase::QueryInterface(iid, out);
}

// On success `local` holds a file path, though nothing here checks that the file exists; the
// decoder finds that out. On failure `local` may still have been overwritten and must not be used.
bool RichEditImageOle::ResolvePicturePath(const std::wstring& path, std::wstring* local) {
  if (path.empty()) return false;
  std::wstring& p = *local;  // worked on where it is wanted
  p = path;
  // The prefixes are lower-case ASCII letters.
  auto startsNoCase = [&](const wchar_t* prefix) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form: "H" is 0x48 and
    // becomes 0x68, "h". A path shorter than the prefix does not match.
    for (size_t i = 0; prefix[i]; ++i)
      if (i >= p.size() || (p[i] != prefix[i] && (p[i] >= 0x80 || (p[i] | 0x20) != prefix[i])))
        return false;
    return true;
  };
  // Secure addresses are not fetched.
  if (startsNoCase(L"https")) return false;
  // This test has to come after the one for "https", which begins with the same four letters.
  if (startsNoCase(L"http")) {
    std::wstring folder = GetPictureFolder();
    if (folder.empty()) return false;
    // The fresh name keeps downloads from overwriting each other. Nothing is put between folder
    // and name, so the folder must come with its trailing separator.
    std::wstring file = folder + NewGuidName() + L".tmp";
    ImageDownloader down;
    int status = 0;
    // Any answer other than 200 counts as a failure, and no file has been created by then.
    if (down.OpenUrl(p.c_str()) != 0 || !down.GetStatusCode(status) || status != 200) return false;
    TrackPictureFile(file);
    if (down.SaveToFile(file.c_str()) != 0) {
      // Nothing half-written stays behind.
      std::error_code ec;
      // The error-code form reports a failed delete through `ec` instead of throwing; the result
      // is false either way.
      std::filesystem::remove(winbase::WideToUtf8(file), ec);
      return false;
    }
    p = file;
  }
  FileUrlToPath(p);
  return true;
}

namespace {
// The pool's name of the program's own picture at `path`: "face:" and the
// path, made in one buffer that each look-up writes over.
const std::wstring& FaceSkinKey(const std::wstring& path) {
  // The returned reference is good only until the next call on the same thread; whoever needs the
  // name longer must copy it.
  thread_local std::wstring key;
  key.assign(L"face:").append(path);
  return key;
}
}  // namespace

// Returned by value, so the result survives later uses of the shared key buffer.
std::wstring RichEditImageOle::GetSkinName() const {
  return faceSkin_ ? FaceSkinKey(path_) : skinName_;
}

// Resolves the path, picks the pool name, finds or decodes the skin, then sizes the object to it.
// When it returns false the path is empty, so ToContentXml writes nothing for the object.
bool RichEditImageOle::LoadPicture(const std::wstring& path, const std::wstring& skinName) {
  // The path is worked out in a buffer kept for the next picture: one that is
  // a plain path already costs no copy of its own.
  thread_local std::wstring local;
  if (!ResolvePicturePath(path, &local)) {
    path_.clear();
    return false;
  }
  // LoadOleLayout passes path_ itself as `path`, so the argument must not be read from here on.
  path_ = local;
  // The program's own faces and emoji are decoded once and shared by every
  // line that shows them (a still one: an animation keeps its own frames);
  // any other picture is a skin of its own. A shared one is named by its
  // path, which the object holds already.
  dui::ISkinObj* skin = nullptr;
  if (skinName.empty() && type_ == kFaceType) {
    skin = FindPictureSkin(FaceSkinKey(path_));
    // The mark is also set when nothing is pooled yet, since the frame count is unknown before
    // decoding. The first object to show an animated face therefore pools it under the face key;
    // the next one finds more than one state there and takes a name of its own.
    faceSkin_ = !(skin && skin->GetStates() > 1);
    skinName_ = faceSkin_ ? std::wstring() : NewGuidName();
    // Dropping the shared animation forces a fresh decode below, which gives this object separate
    // frames.
    if (!faceSkin_) skin = nullptr;
  } else {
    faceSkin_ = false;
    skinName_ = skinName.empty() ? NewGuidName() : skinName;
    skin = FindPictureSkin(skinName_);
  }
  if (!skin) {
    auto* fresh = new SAntialiasSkin();
    // A skin that fails to load has not reached the pool, so releasing it here is all the clean-up
    // it needs.
    if (!fresh->LoadFromFile(path_.c_str())) {
      fresh->Release();
      path_.clear();  // no picture: a later save drops it
      faceSkin_ = false;
      return false;
    }
    // GetSkinName gives the face key or the private name, according to the mark set above, so the
    // skin is stored under the name that later look-ups will use.
    AddPictureSkin(GetSkinName().c_str(), fresh);
    fresh->Release();  // the pool holds it
    skin = fresh;
  }
  FitSkin(skin);
  return true;
}

// Shrinks to fit both bounds in proportion and never enlarges, because the scale starts at 1. A
// skin of 88 by 44 within 22 by 22 gets the scale 0.25 and the size 22 by 11. A skin without a
// real size changes nothing.
void RichEditImageOle::FitSkin(dui::ISkinObj* skin) {
  if (!skin) return;
  SIZE s = skin->GetSkinSize();
  if (s.cx <= 0 || s.cy <= 0) return;
  double scale = 1.0;
  if (s.cx > maxW_) scale = std::min(scale, double(maxW_) / s.cx);
  if (s.cy > maxH_) scale = std::min(scale, double(maxH_) / s.cy);
  SetSize(int(s.cx * scale), int(s.cy * scale));
  if (skin != skin_) {
    // The new skin is held before the old one is let go, and the same skin given twice is not
    // counted twice.
    skin->AddRef();
    if (skin_) skin_->Release();
    skin_ = skin;
  }
  // Without a player there is nothing to update yet; EnsureWindow shows the skin once it has built
  // one.
  if (player_) ShowSkin();
  // Has to be asked before Reposition, because the new size can move the end of the text out of
  // view.
  bool atBottom = host_ && host_->IsScrollAtBottom();
  Reposition();
  // A picture that grows while the view follows the newest line keeps it
  // in view.
  if (atBottom && IsAttached()) host_->ScrollToBottom();
}

// The player must exist; both callers check. A skin of another class is not cast, and the player
// is given null instead.
void RichEditImageOle::ShowSkin() {
  auto* picture = skin_ && skin_->IsClass(SAntialiasSkin::kClassName)
                      ? static_cast<SAntialiasSkin*>(skin_)
                      : nullptr;
  player_->SetSkin(picture);
  // Delayed drawing is switched on just for a skin with several states, that is, an animation.
  SetWindowDelayDraw(skin_ && skin_->GetStates() > 1);
}

void RichEditImageOle::ShowMagnifier(bool show) {
  // The wish is kept even when there is no window yet, and EnsureWindow applies it later.
  showMagnifier_ = show ? 1 : 0;
  if (windowBuilt_) Show(FindChild(L"BtnManifier"), show);
}

// May still return null: when the object has no host, or when the layout has no image view called
// "player".
SImageView* RichEditImageOle::GetPlayer() {
  EnsureWindow();
  return player_;
}

// A picture's window (its player and magnifier) is made when the picture is
// first drawn, pointed at or asked for: a page of pictures costs their sizes
// only, and those out of view never make one.
void RichEditImageOle::EnsureWindow() {
  if (windowBuilt_ || !host_) return;
  // Set before the layout loads, so a call that comes back in meanwhile does not build the window
  // a second time.
  windowBuilt_ = true;
  RichEditOleBase::LoadOleLayout(host_);
  dui::SWindow* p = FindChild(L"player");
  player_ = p && p->IsClass(SImageView::kClassName) ? static_cast<SImageView*>(p) : nullptr;
  Show(FindChild(L"BtnManifier"), showMagnifier_ != 0);
  if (player_ && skin_) ShowSkin();
}

// Settles host, size and skin but does not load the layout as the other kinds do; EnsureWindow
// does that later. With neither a pooled skin nor a path it succeeds and keeps its present size.
BOOL RichEditImageOle::LoadOleLayout(IRichEditObjHost* host) {
  SetWindowHost(host);
  SetExtentFromSize();
  dui::ISkinObj* pooled = faceSkin_            ? FindPictureSkin(FaceSkinKey(path_))
                          : skinName_.empty() ? nullptr
                                              : FindPictureSkin(skinName_);
  if (pooled && pooled->GetStates() > 1) {
    // Each animation keeps its own frame counter: a pooled animated picture
    // is decoded again under a name of its own.
    if (path_.empty()) return FALSE;
    // Passing a new name also turns off face sharing in LoadPicture, so the decoded copy belongs
    // to this object alone.
    return LoadPicture(path_, NewGuidName()) ? TRUE : FALSE;
  }
  if (pooled) {
    FitSkin(pooled);
    return TRUE;
  }
  if (!path_.empty()) return LoadPicture(path_, skinName_) ? TRUE : FALSE;
  return TRUE;
}

LRESULT RichEditImageOle::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  EnsureWindow();
  POINT pt = PointOf(lp);
  // Outside the picture the host is told that the pointer has left, and the message goes no
  // further; `handled` stays as the caller set it.
  if (!PtInRect(&rect_, pt)) {
    if (host_) host_->NotifyHost(this, NOTIFY_LINK_OUT, 0, 0);
    return 0;
  }
  LRESULT r = RichEditOleBase::HandleMessage(msg, wp, lp, handled);
  if (msg == WM_LBUTTONDOWN) {
    if (host_) host_->NotifyHost(this, NOTIFY_PICTURE_CLICKED, 0, 0);
    handled = TRUE;
  } else if (msg == WM_MOUSEMOVE) {
    if (HCURSOR cur = dui::LoadCursorByName(imgcursor_)) ::SetCursor(cur);
    if (host_) host_->NotifyHost(this, NOTIFY_LINK_OVER, 0, 0);
  }
  return r;
}

// Pauses the animation and keeps the object usable: the mark set here makes the next Draw resume
// it.
HRESULT RichEditImageOle::Close(DWORD) {
  if (player_) {
    player_->Pause();
    paused_ = true;
  }
  return S_OK;
}

HRESULT RichEditImageOle::Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice,
                               HDC targetDC, HDC dc, const RECTL* bounds, const RECTL* window,
                               BOOL (*cont)(ULONG_PTR), ULONG_PTR contArg) {
  EnsureWindow();
  HRESULT hr = RichEditOleBase::Draw(aspect, index, aspectInfo, targetDevice, targetDC, dc, bounds,
                                     window, cont, contArg);
  if (paused_ && player_) {
    paused_ = false;
    player_->Resume();
  }
  return hr;
}

// A shared face is written with its "face:" key as the skin name. On reading back, that name leads
// to the same pool entry if it is still there, and otherwise the picture is loaded from the path
// under that name.
std::wstring RichEditImageOle::ToContentXml() {
  if (path_.empty()) return L"";
  // Every value is escaped: a path with "&" or a quote must read back.
  return L"<img id=\"" + EscapeXml(id_) + L"\" subid=\"" + EscapeXml(subid_) + L"\" type=\"" +
         EscapeXml(type_) + L"\" skin=\"" + EscapeXml(GetSkinName()) + L"\" path=\"" +
         EscapeXml(path_) + L"\" encoding=\"" + EscapeXml(encoding_) + L"\" show-magnifier=\"" +
         std::to_wstring(showMagnifier_) + L"\" imgidx=\"" + std::to_wstring(imgidx_) + L"\" />";
}

// ---- RichEditFileOle ----

namespace {
struct LinkBit {
  const wchar_t* name;
  int bit;
};
// The bits add up in the "links" attribute: 9 is 1 + 8 and shows LnkSaveFile and LnkOpenFile. The
// click handler sends the same bit to the host, so the host must use the same values.
constexpr LinkBit kFileLinks[] = {
    {L"LnkSaveFile", 1},     {L"LnkSaveFileAs", 2},    {L"LnkCancelFile", 4},   {L"LnkOpenFile", 8},
    {L"LnkOpenFileDir", 16}, {L"LnkContinueFile", 32}, {L"LnkForwardFile", 64},
};
}  // namespace

// ---- the file cards ----

HRESULT RichEditFileCardOle::SetAttribute(const std::wstring& name, const std::wstring& value,
                                          BOOL loading) {
  if (!TakeAttr(name, value,
                {{L"file-path", &path_},
                 {L"file-size", &size_},
                 {L"file-state", &state_},
                 {L"file-url", &url_}},
                {{L"links", &links_}}))
    return RichEditOleBase::SetAttribute(name, value, loading);
  return Done(name, value, loading, dui::kAttrDone);
}

LRESULT RichEditFileCardOle::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  LRESULT r = RichEditOleBase::HandleMessage(msg, wp, lp, handled);
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) handled = TRUE;
  return r;
}

RichEditFileOle::RichEditFileOle()
    : RichEditFileCardOle(CLSID_FileOle, L"LAYOUT:FileOleLayout", 295, 65) {}

HRESULT RichEditFileOle::SetAttribute(const std::wstring& name, const std::wstring& value,
                                      BOOL loading) {
  if (!TakeAttr(name, value, {}, {{L"isdownload", &isDownload_}}))
    return RichEditFileCardOle::SetAttribute(name, value, loading);
  return Done(name, value, loading, dui::kAttrDone);
}

std::wstring RichEditFileOle::FormatFileSize(long long bytes) {
  static const wchar_t* kUnits[] = {L"B", L"KB", L"MB", L"GB"};
  double v = double(bytes);
  const wchar_t* unit = L"KB";
  // Small sizes are given as a fraction of a KB: 512 bytes read "0.50 KB".
  if (bytes < 1024) {
    v /= 1024;
  } else {
    int count = 0;
    // 1536 bytes are divided once and read "1.50 KB". The limit of 3 keeps the index inside
    // kUnits, so five terabytes read "5120.00 GB".
    while (v > 1024 && count < 3) {
      v /= 1024;
      ++count;
    }
    unit = kUnits[count];
  }
  wchar_t buf[64];
  swprintf(buf, 64, L"%.2f %ls", v, unit);
  return buf;
}

std::wstring RichEditFileOle::ShortFileName(const std::wstring& path) {
  std::wstring name = LastComponent(path);
  size_t dot = name.rfind(L'.');
  size_t stem = dot == std::wstring::npos ? name.size() : dot;
  // Just the part before the last dot is measured, but the cut drops the extension too:
  // "archive.tar.gz" has a stem of 11 characters and becomes "archive.ta...", while "report.docx"
  // stays whole.
  return stem > 10 ? name.substr(0, 10) + L"..." : name;
}

BOOL RichEditFileOle::LoadOleLayout(IRichEditObjHost* host) {
  BOOL ok = RichEditOleBase::LoadOleLayout(host);
  SetText(FindChild(L"LblFileSize"), FormatFileSize(dui::ParseInt64(size_)));
  SetText(FindChild(L"LblFileName"), ShortFileName(path_));
  for (const LinkBit& l : kFileLinks) {
    dui::SWindow* link = FindChild(l.name);
    if (!link) continue;
    Show(link, (links_ & l.bit) != 0);
    int bit = l.bit;
    // The bit is captured by value because the loop moves on. The host gets a pointer into path_,
    // so it should copy the text if it needs it after the call.
    OnClick(link, [this, bit] {
      if (host_)
        host_->NotifyHost(this, NOTIFY_FILE_LINK, WPARAM(bit),
                          reinterpret_cast<LPARAM>(path_.c_str()));
    });
  }
  // Runs after the loop so that it has the last word: a downloaded file shows its open link even
  // when bit 8 is not set.
  if (isDownload_) {
    dui::SWindow* check = FindChild(L"LnkCheckFile");
    Show(check, false);
    SetText(check, L"");
    localFile_ = path_;
    dui::SWindow* open = FindChild(L"LnkOpenFile");
    Show(open, true);
    SetText(open, L"查看");
  }
  // The links have changed visibility and text by now, so their container is laid out again.
  if (dui::SWindow* links = FindChild(L"WndLinksContainer")) RelayoutWindow(links);
  return ok;
}

LRESULT RichEditFileOle::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  LRESULT r = RichEditFileCardOle::HandleMessage(msg, wp, lp, handled);
  dui::SWindow* name = FindChild(L"LblFileName");
  if (!name || !host_) return r;
  RECT nr = name->GetWindowRect();
  // The name's rectangle is relative to the card; adding the card's corner puts it in the same
  // coordinates as the pointer.
  OffsetRect(&nr, rect_.left, rect_.top);
  POINT pt = PointOf(lp);
  bool over = PtInRect(&nr, pt) != FALSE;
  host_->NotifyHost(this, over ? NOTIFY_LINK_OVER : NOTIFY_LINK_OUT, 0, 0);
  return r;
}

RichEditFileHBOle::RichEditFileHBOle()
    : RichEditFileCardOle(CLSID_FileHBOle, L"LAYOUT:FileHBOleLayout", 295, 60) {}

BOOL RichEditFileHBOle::LoadOleLayout(IRichEditObjHost* host) {
  BOOL ok = RichEditOleBase::LoadOleLayout(host);
  SetText(FindChild(L"LblFileName"), path_);
  // The state fills up to three lines of 10 characters; the card grows by
  // 20 pixels a line past the first and its icon moves down by half that.
  size_t len = state_.size();
  int lines = len <= 10 ? 1 : len <= 20 ? 2 : len <= 30 ? 3 : 0;
  static const wchar_t* kLines[] = {L"LblFileText1", L"LblFileText2", L"LblFileText3"};
  for (int i = 0; i < lines; ++i) SetText(FindChild(kLines[i]), state_.substr(size_t(i) * 10, 10));
  if (lines >= 2) {
    // A state of 25 characters takes three lines: grow is 40, so a card 60 high becomes 100 and
    // the icon moves down by 20.
    int grow = (lines - 1) * 20;
    SetSize(width_, height_ + grow);
    if (dui::SWindow* icon = FindChild(L"ImgFileIcon")) {
      RECT r = icon->GetWindowRect();
      wchar_t buf[64];
      swprintf(buf, 64, L"%d,%d,@%d,@%d", int(r.left), int(r.top) + grow / 2, int(r.right - r.left),
               int(r.bottom - r.top));
      icon->SetAttribute(L"pos", buf, FALSE);
    }
    Reposition();
  }
  return ok;
}

// ---- the bars as wide as the host ----

void RichEditHostWideOle::FitToHost() {
  if (!host_ || !IsAttached()) return;
  // As wide as the text area leaves room for, border included, so the bar
  // takes its own line without running past the edge.
  RECT tr{0, 0, 0, 0};
  if (!host_->GetTextRect(&tr)) return;
  // A text area 300 wide gives a bar of 298. The lower limit of 1 keeps the width positive in a
  // very narrow host.
  int w = std::max<int>(1, (tr.right - tr.left) - 2);
  if (w == width_) return;
  // The size comes first because LayoutBar places the children from width_; Reposition then
  // follows with the final layout.
  SetSize(w, height_);
  LayoutBar();
  Reposition();
}

BOOL RichEditHostWideOle::LoadOleLayout(IRichEditObjHost* host) {
  BOOL ok = RichEditOleBase::LoadOleLayout(host);
  // Calls the version of the actual kind, so the children are placed even if FitToHost later finds
  // the width unchanged.
  LayoutBar();
  return ok;
}

RichEditFetchMoreOle::RichEditFetchMoreOle()
    : RichEditHostWideOle(CLSID_FetchMoreOle, L"LAYOUT:FetchMoreOleLayout", 95, 25) {}

void RichEditFetchMoreOle::LayoutBar() {
  // The tip and its link side by side in the middle, the loading picture
  // in the middle too.
  dui::SWindow* tip = FindChild(L"LblHistoryTip");
  dui::SWindow* link = FindChild(L"LnkOpenHistory");
  int tw = TextWidth(tip), lw = TextWidth(link);
  // In a bar 95 wide, a tip of 40 and a link of 30 start at 12 and 52. Texts wider than the bar
  // start at 0.
  int x = std::max(0, (width_ - tw - lw) / 2);
  Place(tip, x, 0, tw, height_);
  Place(link, x + tw, 0, lw, height_);
  Place(FindChild(L"ImgLoadingMore"), (width_ - 16) / 2, (height_ - 16) / 2, 16, 16);
}

BOOL RichEditFetchMoreOle::LoadOleLayout(IRichEditObjHost* host) {
  BOOL ok = RichEditHostWideOle::LoadOleLayout(host);
  Show(FindChild(L"WndFetchMore"), true);
  Show(FindChild(L"WndOpenHistory"), false);
  Show(FindChild(L"ImgLoadingMore"), false);
  OnClick(FindChild(L"LnkFetchMore"), [this] { FetchMore(); });
  OnClick(FindChild(L"LnkOpenHistory"), [this] { OpenHistory(); });
  return ok;
}

void RichEditFetchMoreOle::FetchMore() {
  state_ = kLoading;
  Show(FindChild(L"WndFetchMore"), false);
  Show(FindChild(L"WndOpenHistory"), false);
  dui::SWindow* w = FindChild(L"ImgLoadingMore");
  if (w && w->IsClass(SImageView::kClassName)) {
    auto* loading = static_cast<SImageView*>(w);
    dui::ISkinObj* s = dui::GetSkin(L"skin.richedit.loading", 100);
    if (s && s->IsClass(SAntialiasSkin::kClassName))
      loading->SetSkin(static_cast<SAntialiasSkin*>(s));
    Show(loading, true);
    loading->Resume();
  }
  // Sent last, so the bar is already in its loading state when the host reacts.
  if (host_) host_->NotifyHost(this, NOTIFY_FETCH_MORE, 0, 0);
}

void RichEditFetchMoreOle::OpenHistory() {
  state_ = kHistory;
  Show(FindChild(L"WndFetchMore"), false);
  Show(FindChild(L"WndOpenHistory"), true);
  dui::SWindow* w = FindChild(L"ImgLoadingMore");
  // The class is checked before the cast, and the animation is stopped before its window is
  // hidden.
  if (w && w->IsClass(SImageView::kClassName)) static_cast<SImageView*>(w)->Pause();
  Show(w, false);
  if (host_) host_->NotifyHost(this, NOTIFY_OPEN_HISTORY, 0, 0);
}

RichEditSeparatorBar::RichEditSeparatorBar()
    : RichEditHostWideOle(CLSID_SeparatorBar, L"LAYOUT:SeperatorOleLayout", 95, 25) {}

void RichEditSeparatorBar::LayoutBar() {
  // The text in the middle, a thin line on each side of it.
  dui::SWindow* text = FindChild(L"LblSeparator");
  // The extra 16 leaves about 8 pixels between the text and the line on either side. With a text
  // of 40 in a bar of 95, the block is 56 wide and starts at 19; the left line runs from 8 to 19
  // and the right one from 75 to 87.
  int tw = TextWidth(text) + 16;
  int x = std::max(0, (width_ - tw) / 2);
  int mid = height_ / 2;
  Place(FindChild(L"LineLeft"), 8, mid, x - 8, 1);
  Place(text, x, 0, tw, height_);
  Place(FindChild(L"LineRight"), x + tw, mid, width_ - 8 - (x + tw), 1);
}

// ---- RichEditReminderOle ----

RichEditReminderOle::RichEditReminderOle()
    : RichEditOleBase(CLSID_ReminderOle, L"LAYOUT:RemainderOleLayout", 0, 0) {}

HRESULT RichEditReminderOle::SetAttribute(const std::wstring& name, const std::wstring& value,
                                          BOOL loading) {
  HRESULT hr = dui::kAttrDone;
  auto color = [&](uint32_t* out) {
    uint32_t c = 0;
    // An empty or unreadable colour is refused and leaves the field as it was.
    if (value.empty() || !dui::ParseColor(value, &c)) return dui::kAttrRefused;
    *out = c;
    return dui::kAttrDone;
  };
  if (EqualsNoCase(name, L"color-border"))
    hr = color(&border_);
  else if (EqualsNoCase(name, L"color-bkgnd"))
    hr = color(&bkgnd_);
  else if (EqualsNoCase(name, L"color-text"))
    hr = color(&textColor_);
  else if (EqualsNoCase(name, L"max-size"))
    hr = ReadPair(value, &maxW_, &maxH_) ? dui::kAttrDone : dui::kAttrRefused;
  else if (!TakeAttr(name, value, {{L"font", &font_}},
                     {{L"border-width", &borderWidth_}, {L"height", &fixedHeight_}}))
    return RichEditOleBase::SetAttribute(name, value, loading);
  return Done(name, value, loading, hr);
}

HRESULT RichEditReminderOle::QueryInterface(REFIID iid, void** out) {
  if (AnswerOwnClass(this, CLSID_ReminderOle, iid, out) == S_OK) return S_OK;
  return RichEditOleBase::QueryInterface(iid, out);
}

void RichEditReminderOle::TakeElementText(pugi::xml_node node) { text_ = ElementText(node); }

BOOL RichEditReminderOle::LoadOleLayout(IRichEditObjHost* host) {
  // The size is settled before the layout loads. A text of 80 by 16 with a border of 2 gives 84 by
  // 20; a fixed height of 30 replaces the 16 and gives 34. The maximum applies to the total,
  // border included.
  SIZE s = MeasureWithFont(font_, text_);
  if (fixedHeight_) s.cy = fixedHeight_;
  s.cx += 2 * borderWidth_;
  s.cy += 2 * borderWidth_;
  SetSize(std::min<int>(s.cx, maxW_), std::min<int>(s.cy, maxH_));
  BOOL ok = RichEditOleBase::LoadOleLayout(host);
  dui::SWindow* w = FindChild(L"LblText");
  if (w && w->IsClass(SBorderLabel::kClassName)) {
    auto* label = static_cast<SBorderLabel*>(w);
    label->SetWindowText(text_);
    label->SetFontDesc(font_);
    label->SetColors(textColor_, bkgnd_, border_);
    int b = borderWidth_;
    // The margin equals the border width, so the text starts just inside the frame.
    label->SetBorder(b, RECT{b, b, b, b});
  } else {
    SetText(w, text_);
  }
  return ok;
}

std::wstring RichEditReminderOle::ToContentXml() {
  // A "]]>" in the text ends one section and opens the next, so the text
  // reads back whole.
  std::wstring body;
  size_t pos = 0;
  // For "a]]>b" the first section holds "a]]" and the second ">b", so neither contains the closing
  // mark and a reader joins them to the original text.
  for (size_t hit; (hit = text_.find(L"]]>", pos)) != std::wstring::npos; pos = hit + 3)
    body += text_.substr(pos, hit - pos) + L"]]]]><![CDATA[>";
  body += text_.substr(pos);
  return L"<remainder ><![CDATA[" + body + L"]]></remainder>";
}

// ---- RichEditMetaFileOle ----

RichEditMetaFileOle::RichEditMetaFileOle()
    : RichEditOleBase(CLSID_MetaFileOle, L"LAYOUT:MetaFileOleLayout", 45, 65) {}

HRESULT RichEditMetaFileOle::SetAttribute(const std::wstring& name, const std::wstring& value,
                                          BOOL loading) {
  if (!TakeAttr(name, value, {{L"file", &file_}, {L"font", &font_}}))
    return RichEditOleBase::SetAttribute(name, value, loading);
  return Done(name, value, loading, dui::kAttrDone);
}

BOOL RichEditMetaFileOle::LoadOleLayout(IRichEditObjHost* host) {
  BOOL ok = RichEditOleBase::LoadOleLayout(host);
  std::wstring name = LastComponent(file_);
  dui::SWindow* label = FindChild(L"LblFileName");
  SetText(label, name);
  if (label) label->SetAttribute(L"font", font_, FALSE);
  int w = MeasureWithFont(font_, name).cx + 10;
  // Ten pixels are added to the name's width before the limits apply: a name of 30 gives 45, one
  // of 70 gives 80, one of 200 gives 120.
  SetSize(std::clamp(w, 45, 120), 65);
  // Uses the width just set: the icon starts at 4 in a card of 45 and at 42 in one of 120.
  Place(FindChild(L"ImgFileIcon"), (width_ - 36) / 2, 2, 36, 45);
  Reposition();
  return ok;
}

LRESULT RichEditMetaFileOle::HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  LRESULT r = RichEditOleBase::HandleMessage(msg, wp, lp, handled);
  if (msg == WM_LBUTTONDBLCLK) {
    if (host_) host_->NotifyHost(this, NOTIFY_METAFILE_DBLCLK, 0, 0);
    handled = TRUE;
  }
  return r;
}

std::wstring RichEditMetaFileOle::ToContentXml() {
  // A card without a file is left out of the saved content; for the others the file alone is
  // written, not the font.
  if (file_.empty()) return L"";
  return L"<metafile file=\"" + EscapeXml(file_) + L"\" />";
}
