/*
 * Turns names into objects and resources for the UI layer. Element names go through lower-cased
 * factory maps to create widgets and skins, and resource ids are split into type and name and
 * looked up in the providers. LoadUiDef ties these together: it reads a document through the
 * providers, fills the process-wide string, colour and font tables, then creates skins through the
 * factories. Parsed documents and decoded pictures are cached by the id as the caller wrote it.
 */
#include "DuiApp.h"

#include <cwctype>

#include "DuiWidgets.h"

namespace dui {

namespace {

// The application constructed last, or null when there is none; getSingleton dereferences it
// unchecked, so an application must exist by then.
SApplication* g_app = nullptr;

SStringW Lower(SStringW s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(c));
  return s;
}

}  // namespace

SApplication::SApplication(HINSTANCE module, const wchar_t* appName)
    : module_(module), appName_(appName ? appName : L"") {
  g_app = this;
  // The built-in classes go in first, so a program that later registers the same name replaces
  // them.
  RegisterWindowClass<SWindow>();
  RegisterWindowClass<SStatic>();
  RegisterWindowClass<SLink>();
  RegisterWindowClass<SImageWnd>();
  RegisterWindowClass<SButton>();
  RegisterWindowClass<SImageButton>();
  RegisterSkinClass<SSkinImgList>();
  RegisterSkinClass<SSkinImgFrame>();
  RegisterSkinClass<SSkinVScrollbar>();
}

SApplication::~SApplication() {
  // The font pool and the named tables are reached through Instance() and not owned by this
  // object, so they have to be emptied explicitly.
  skins_.Clear();
  builtinSkins_.Clear();
  images_.clear();
  SFontPool::Instance().Clear();
  SNamedTables::Instance().Clear();
  // A newer application may have taken the pointer over; then it stays.
  if (g_app == this) g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

void SApplication::RegisterWindowClass(const SStringW& name, WindowCreator fn) {
  // An empty name or an empty creator is ignored and leaves an earlier registration in place.
  if (!name.empty() && fn) windowClasses_[Lower(name)] = std::move(fn);
}

void SApplication::RegisterSkinClass(const SStringW& name, SkinCreator fn) {
  if (!name.empty() && fn) skinClasses_[Lower(name)] = std::move(fn);
}

bool SApplication::IsWindowClassRegistered(const SStringW& name) const {
  return windowClasses_.count(Lower(name)) != 0;
}

bool SApplication::IsSkinClassRegistered(const SStringW& name) const {
  return skinClasses_.count(Lower(name)) != 0;
}

SWindow* SApplication::CreateWindowByName(const SStringW& name) const {
  auto it = windowClasses_.find(Lower(name));
  // Each call runs the creator again, so the caller gets a new object every time.
  return it == windowClasses_.end() ? nullptr : it->second();
}

ISkinObj* SApplication::CreateSkinByName(const SStringW& name) const {
  auto it = skinClasses_.find(Lower(name));
  return it == skinClasses_.end() ? nullptr : it->second();
}

void SApplication::AddResProvider(std::unique_ptr<IResProvider> provider, const wchar_t* uidef) {
  if (!provider) return;
  // Front insertion makes the newest provider win: after adding A and then B, the search order is
  // B, A.
  providers_.insert(providers_.begin(), std::move(provider));
  // Cached documents may come from a provider that is now overridden. Clearing frees them, so
  // pointers obtained earlier from SharedXmlDocument must not be used after this.
  documents_.clear();
  if (uidef && *uidef) LoadUiDef(uidef);
}

bool SApplication::LoadRawBuffer(const SStringW& type, const SStringW& name,
                                 std::vector<uint8_t>* out) const {
  for (const auto& p : providers_)
    if (p->GetRawBuffer(type, name, out)) return true;
  return false;
}

bool SApplication::LoadXmlDocument(pugi::xml_document* doc, const SStringW& resId,
                                   const wchar_t* defType) const {
  SStringW type, name;
  SplitResId(resId, defType, &type, &name);
  std::vector<uint8_t> bytes;
  return LoadRawBuffer(type, name, &bytes) && ParseXml(bytes, doc);
}

const pugi::xml_document* SApplication::SharedXmlDocument(const SStringW& resId,
                                                          const wchar_t* defType) {
  auto it = documents_.find(resId);
  if (it == documents_.end()) {
    auto doc = std::make_unique<pugi::xml_document>();
    // A failure is cached as null, so a missing or broken document is not tried again until
    // AddResProvider clears the cache.
    if (!LoadXmlDocument(doc.get(), resId, defType)) doc.reset();
    it = documents_.emplace(resId, std::move(doc)).first;
  }
  return it->second.get();
}

std::shared_ptr<SBitmap> SApplication::LoadImage(const SStringW& resId) {
  auto it = images_.find(resId);
  if (it != images_.end()) return it->second;
  SStringW type, name;
  SplitResId(resId, L"IMG", &type, &name);
  std::vector<uint8_t> bytes;
  if (!LoadRawBuffer(type, name, &bytes)) return nullptr;
  auto bmp = SBitmap::Decode(bytes);
  // Only successes are cached; a picture that failed to load or decode is tried again on the next
  // call.
  if (bmp) images_[resId] = bmp;
  return bmp;
}

int SApplication::LoadSkins(pugi::xml_node node, SSkinPool& pool) {
  int n = 0;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    ISkinObj* skin = CreateSkinByName(Utf8ToWide(c.name()));
    if (!skin) continue;
    skin->InitFromXml(c);
    // A skin without a name is released instead of pooled, and it does not count in the result.
    if (skin->GetSkinName().empty()) {
      skin->Release();
      continue;
    }
    pool.Add(skin);
    ++n;
  }
  return n;
}

bool SApplication::LoadUiDef(const SStringW& resId) {
  pugi::xml_document doc;
  SStringW type, name;
  SplitResId(resId, L"uidef", &type, &name);
  // The type is put back in front because LoadXmlDocument would take a bare name as LAYOUT:
  // "xml_init" is passed on as "uidef:xml_init".
  if (!LoadXmlDocument(&doc, type + L":" + name)) return false;
  pugi::xml_node root = doc.document_element();
  SNamedTables& tables = SNamedTables::Instance();
  // Strings and colours first: skins and fonts may refer to them.
  for (const char* section : {"string", "color"}) {
    bool strings = section[0] == 's';
    for (pugi::xml_node sec : root.children(section)) {
      // First form: each attribute of the section is an entry. A colour that does not parse is
      // skipped, so an earlier value of that name stays.
      for (pugi::xml_attribute a : sec.attributes()) {
        uint32_t c = 0;
        if (strings)
          tables.SetString(Utf8ToWide(a.name()), Utf8ToWide(a.value()));
        else if (ParseColor(Utf8ToWide(a.value()), &c))
          tables.SetColor(Utf8ToWide(a.name()), c);
      }
      for (pugi::xml_node e : sec.children()) {
        if (e.type() != pugi::node_element) continue;
        // Second form: each child element is an entry, and its value attribute wins over its text.
        // Both <ok value="Yes"/> and <ok>Yes</ok> set "ok" to "Yes".
        SStringW v =
            Utf8ToWide(e.attribute("value") ? e.attribute("value").value() : e.text().get());
        uint32_t c = 0;
        if (strings)
          tables.SetString(Utf8ToWide(e.name()), v);
        else if (ParseColor(v, &c))
          tables.SetColor(Utf8ToWide(e.name()), c);
      }
    }
  }
  if (pugi::xml_node font = root.child("font"); font && font.attribute("face"))
    SFontPool::Instance().SetDefaultFace(Utf8ToWide(font.attribute("face").value()));
  for (pugi::xml_node skin : root.children("skin")) LoadSkins(skin, skins_);
  // True means the document was found and parsed; skipped colours or skins do not turn it into a
  // failure.
  return true;
}

}  // namespace dui
