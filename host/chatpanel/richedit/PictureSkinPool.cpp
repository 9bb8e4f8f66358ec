/*
 * Stores and looks up named picture skins in the application's built-in pool. The pool is fetched
 * anew on each call; without an application object, lookups find nothing and adding fails.
 */
#include "PictureSkinPool.h"

#include "DuiApp.h"

namespace {
dui::SSkinPool* BuiltinPool() {
  dui::SApplication* app = dui::SApplication::getSingletonPtr();
  return app ? &app->BuiltinSkins() : nullptr;
}
}  // namespace

bool HasPictureSkin(const wchar_t* name) {
  dui::SSkinPool* pool = BuiltinPool();
  return name && pool && pool->Find(name) != nullptr;
}

bool AddPictureSkin(const wchar_t* name, dui::ISkinObj* skin) {
  dui::SSkinPool* pool = BuiltinPool();
  if (!name || !skin || !pool) return false;
  // Add receives no name of its own, so the skin must carry it beforehand.
  skin->SetAttribute(dui::SStringW(L"name"), dui::SStringW(name), FALSE);
  skin->AddRef();
  pool->Add(skin);
  return true;
}

dui::ISkinObj* FindPictureSkin(const dui::SStringW& name) {
  dui::SSkinPool* pool = BuiltinPool();
  return pool ? pool->Find(name) : nullptr;
}
