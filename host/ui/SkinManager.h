#pragma once
// The installed skins and the cache of their images. One manager per
// process, made at start-up and destroyed at exit; user-interface thread
// only. Controls take an image with GetImage and hand the same pointer
// variable back to ReleaseSkinImage when they are done with it.
#include <map>
#include <vector>

#include "ImageEx.h"
#include "afx.h"

struct SkinInfo {
  int nID = 0;
  CString strName;
  CString strFolder;  // the skins folder followed by the configured SkinPath
};

struct SkinImageEntry {
  CImageEx* pImage = nullptr;
  int nRef = 0;
};

class CSkinManager {
 public:
  CSkinManager();
  ~CSkinManager();
  CSkinManager(const CSkinManager&) = delete;
  CSkinManager& operator=(const CSkinManager&) = delete;

  // The folder must end with a separator.
  void SetSkinFolder(LPCWSTR folder);
  // Reads SkinConfig.xml from the skins folder: 1 when it parsed (the skin
  // list and current id are then rebuilt), 0 when it did not (nothing
  // changes).
  int LoadSkinConfig();
  // One more reference to the named image, loaded on the first request. A
  // relative name is looked up in the current skin's folder only; a name
  // is loaded as given only when it is an absolute path of an existing file.
  CImageEx* GetImage(LPCWSTR name);
  // One reference less; frees the image with the last one and nulls the
  // slot. An image the cache does not hold leaves the slot as it is.
  void ReleaseImage(CImageEx** slot);
  CString GetCurSkinPath(LPCWSTR name);
  // Frees every cached image, whatever the counts.
  void ClearImages();

 private:
  // Skins and images go (at destruction); the names still held are logged.
  void Clear();

  std::vector<SkinInfo*> m_arrSkinInfo;
  std::map<CString, SkinImageEntry*> m_mapImages;  // case-sensitive names
  CString m_strSkinFolder;
  int m_nCurSkinID;
};

int CreateSkinManager();
CSkinManager* GetSkinManager();
void DestroySkinManager();
// The one way controls give an image back: with a manager it is released;
// without one (after DestroySkinManager) the image is already gone and only
// the slot is nulled.
void ReleaseSkinImage(CImageEx** slot);
