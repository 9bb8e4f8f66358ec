#pragma once
// The layer's application object: one per program, made at start-up. It
// holds the class factories (widgets and skins by element name), the
// resource providers, the skin pools and the UI definition (skins, fonts,
// strings, colours) it loads from them.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DuiRes.h"
#include "DuiSkin.h"
#include "windef.h"

namespace dui {

class SWindow;

class SApplication {
 public:
  SApplication(HINSTANCE module, const wchar_t* appName);
  ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  static SApplication* getSingletonPtr();
  static SApplication& getSingleton() { return *getSingletonPtr(); }

  const SStringW& GetAppName() const { return appName_; }
  HINSTANCE GetModule() const { return module_; }

  // ---- factories ----
  using WindowCreator = std::function<SWindow*()>;
  using SkinCreator = std::function<ISkinObj*()>;
  // A later registration of the same name replaces the earlier one.
  void RegisterWindowClass(const SStringW& name, WindowCreator fn);
  void RegisterSkinClass(const SStringW& name, SkinCreator fn);
  template <class T>
  void RegisterWindowClass(const SStringW& name = T::kClassName) {
    RegisterWindowClass(name, [] { return static_cast<SWindow*>(new T); });
  }
  template <class T>
  void RegisterSkinClass(const SStringW& name = T::kClassName) {
    RegisterSkinClass(name, [] { return static_cast<ISkinObj*>(new T); });
  }
  bool IsWindowClassRegistered(const SStringW& name) const;
  bool IsSkinClassRegistered(const SStringW& name) const;
  SWindow* CreateWindowByName(const SStringW& name) const;  // null when unknown
  ISkinObj* CreateSkinByName(const SStringW& name) const;

  // ---- resources ----
  // Takes the provider; later providers are asked first. With `uidef` (as
  // "uidef:xml_init") the UI definition is loaded from it.
  void AddResProvider(std::unique_ptr<IResProvider> provider, const wchar_t* uidef = nullptr);
  bool LoadRawBuffer(const SStringW& type, const SStringW& name, std::vector<uint8_t>* out) const;
  // "TYPE:name" or a bare name of `defType`.
  bool LoadXmlDocument(pugi::xml_document* doc, const SStringW& resId,
                       const wchar_t* defType = L"LAYOUT") const;
  // The same document parsed once and kept for what builds many windows from
  // one layout; a provider added later drops what was kept. Null when there
  // is no such resource or it does not parse.
  const pugi::xml_document* SharedXmlDocument(const SStringW& resId,
                                              const wchar_t* defType = L"LAYOUT");
  // A picture by "TYPE:name" (a bare name is of type IMG), decoded once.
  std::shared_ptr<SBitmap> LoadImage(const SStringW& resId);
  // The UI definition: <skin> (skins by class), <font face= size=>, <string>
  // and <color> (name="value" pairs or elements with a value).
  bool LoadUiDef(const SStringW& resId);

  SSkinPool& Skins() { return skins_; }
  SSkinPool& BuiltinSkins() { return builtinSkins_; }
  // Creates skins from the element children of `node` into `pool`.
  int LoadSkins(pugi::xml_node node, SSkinPool& pool);

 private:
  HINSTANCE module_ = nullptr;
  SStringW appName_;
  std::map<SStringW, WindowCreator> windowClasses_;
  std::map<SStringW, SkinCreator> skinClasses_;
  std::vector<std::unique_ptr<IResProvider>> providers_;
  std::map<SStringW, std::shared_ptr<SBitmap>> images_;
  std::map<SStringW, std::unique_ptr<pugi::xml_document>> documents_;
  SSkinPool builtinSkins_;
  SSkinPool skins_;
};

}  // namespace dui
