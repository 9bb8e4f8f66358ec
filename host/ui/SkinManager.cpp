/*
 * Reads the list of installed skins from an XML file and serves images by name out of a
 * reference-counted cache. The skins folder has to be set before the configuration is read, and
 * both before a relative image name can resolve, since the path is built from the current skin's
 * folder. A repeated request for a name shares one decoded image, which is freed when its last
 * reference comes back. One global pointer holds the manager between its creation and destruction.
 */
#include "SkinManager.h"

#include <new>

#include "UiHost.h"
#include "XmlDocument.h"
#include "winbase/paths.h"

namespace {

CSkinManager* g_pSkinManager = nullptr;

bool IsAbsolutePath(LPCWSTR name) { return name[0] == L'/' || name[0] == L'\\'; }

// Leaves the map alone, so callers must erase or clear the entry themselves; the reference count
// is not consulted.
void FreeEntry(SkinImageEntry* entry) {
  if (!entry) return;
  if (entry->pImage) {
    entry->pImage->Destroy();
    delete entry->pImage;
  }
  delete entry;
}

}  // namespace

CSkinManager::CSkinManager() : m_nCurSkinID(0) {}

CSkinManager::~CSkinManager() { Clear(); }

void CSkinManager::SetSkinFolder(LPCWSTR folder) { m_strSkinFolder = folder; }

int CSkinManager::LoadSkinConfig() {
  CString path = m_strSkinFolder + L"SkinConfig.xml";
  CXmlDocument doc;
  if (!doc.Load(path)) return 0;

  // The old list goes only after the file has parsed. A document without a SkinList root still
  // returns 1, with no skins and current id 0.
  for (SkinInfo* info : m_arrSkinInfo) delete info;
  m_arrSkinInfo.clear();
  m_nCurSkinID = 0;

  CXmlNode root;
  if (doc.SelectSingleNode(L"/SkinList", root)) {
    CXmlNode skin;
    for (bool more = root.GetChild(L"Skin", skin); more;
         more = skin.GetNextSibling(L"Skin", skin)) {
      CXmlNode child;
      auto* info = new SkinInfo;
      info->nID = skin.GetChild(L"SkinID", child) ? child.GetInt() : 0;
      info->strName = skin.GetChild(L"SkinName", child) ? child.GetText() : std::wstring();
      // Plain concatenation here and in GetCurSkinPath, so SkinPath needs its own trailing
      // separator: "skins/" + "blue/" + "a.png" gives "skins/blue/a.png".
      info->strFolder =
          m_strSkinFolder + (skin.GetChild(L"SkinPath", child) ? child.GetText() : std::wstring());
      m_arrSkinInfo.push_back(info);
    }
    CXmlNode cur;
    m_nCurSkinID = root.GetChild(L"CurSkinID", cur) ? cur.GetInt() : 0;
  }
  return 1;
}

CImageEx* CSkinManager::GetImage(LPCWSTR name) {
  if (!name || !*name) return nullptr;
  CString key(name);
  auto it = m_mapImages.find(key);
  if (it != m_mapImages.end()) {
    if (!it->second || !it->second->pImage) return nullptr;
    ++it->second->nRef;
    return it->second->pImage;
  }

  auto* entry = new (std::nothrow) SkinImageEntry;
  auto* image = new (std::nothrow) CImageEx;
  if (!entry || !image) {
    delete entry;
    delete image;
    return nullptr;
  }
  // A relative name never reaches the working folder: a file planted where
  // the program was started must not be decoded in place of the skin's.
  CString file = IsAbsolutePath(name)
                     ? (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES ? key : CString())
                     : GetCurSkinPath(name);
  // An empty path means a missing absolute file or no current skin. Failures are not cached, so
  // the next request tries the load again.
  if (file.IsEmpty() || !image->LoadFromFile(file)) {
    delete image;
    delete entry;
    return nullptr;
  }
  entry->pImage = image;
  entry->nRef = 1;
  m_mapImages[key] = entry;
  return image;
}

// Searches by pointer because callers hand back no name. After two GetImage calls the first
// release leaves a count of 1 and the second frees the image.
void CSkinManager::ReleaseImage(CImageEx** slot) {
  if (!slot || !*slot) return;
  for (auto it = m_mapImages.begin(); it != m_mapImages.end(); ++it) {
    SkinImageEntry* entry = it->second;
    if (!entry || entry->pImage != *slot) continue;
    if (--entry->nRef <= 0) {
      FreeEntry(entry);
      m_mapImages.erase(it);
    }
    *slot = nullptr;
    // Must leave the loop here: the erase above may have invalidated the iterator.
    return;
  }
}

CString CSkinManager::GetCurSkinPath(LPCWSTR name) {
  for (SkinInfo* info : m_arrSkinInfo)
    if (info->nID == m_nCurSkinID) return info->strFolder + name;
  return CString();
}

void CSkinManager::ClearImages() {
  for (auto& [name, entry] : m_mapImages) FreeEntry(entry);
  m_mapImages.clear();
}

void CSkinManager::Clear() {
  for (SkinInfo* info : m_arrSkinInfo) delete info;
  m_arrSkinInfo.clear();
  // Whoever still holds one of these will find its slot nulled by
  // ReleaseSkinImage; the names say who forgot to give theirs back.
  for (auto& [name, entry] : m_mapImages)
    if (entry && entry->nRef > 0)
      UiLog(UiLogLevel::Warning, "CSkinManager", "image still referenced: %s (%d)",
            name.ToUtf8().c_str(), entry->nRef);
  // Has to follow the warnings, which read the entries freed here.
  ClearImages();
  m_strSkinFolder.Empty();
  m_nCurSkinID = 0;
}

int CreateSkinManager() {
  if (g_pSkinManager) return 1;
  g_pSkinManager = new (std::nothrow) CSkinManager;
  return g_pSkinManager ? 1 : 0;
}

CSkinManager* GetSkinManager() { return g_pSkinManager; }

void DestroySkinManager() {
  if (!g_pSkinManager) return;
  delete g_pSkinManager;
  g_pSkinManager = nullptr;
}

void ReleaseSkinImage(CImageEx** slot) {
  if (!slot) return;
  if (g_pSkinManager)
    g_pSkinManager->ReleaseImage(slot);
  else
    *slot = nullptr;
}
