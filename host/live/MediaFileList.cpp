#include "MediaFileList.h"

#include <tinyxml.h>

#include <cstdio>

#include "Ostrel.h"
#include "PathFunctions.h"
#include "winbase/codepage.h"

namespace {

constexpr const char* kTag = "MediaFileList";
constexpr const char* kItem = "filepath";
constexpr const char* kNewRoot = "mediafiles";

enum class Loaded { Ok, Missing, Broken };

std::string Native(const std::wstring& file) {
  std::string s = winbase::WideToUtf8(file);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

Loaded Load(TiXmlDocument& doc, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Loaded::Missing;
  const bool parsed = doc.LoadFile(f);
  std::fclose(f);
  return parsed && doc.RootElement() ? Loaded::Ok : Loaded::Broken;
}

void RemoveItems(TiXmlElement* root) {
  TiXmlElement* e = root->FirstChildElement(kItem);
  while (e) {
    TiXmlElement* next = e->NextSiblingElement(kItem);
    root->RemoveChild(e);
    e = next;
  }
}

void AppendItem(TiXmlElement* root, const std::string& path) {
  TiXmlElement item(kItem);
  item.InsertEndChild(TiXmlText(path.c_str()));
  root->InsertEndChild(item);
}

// The whole document into "<path>.tmp", then over the file.
bool Write(TiXmlDocument& doc, const std::string& path) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "cannot write %s", tmp.c_str());
    return false;
  }
  const bool saved = doc.SaveFile(f);
  const bool closed = std::fclose(f) == 0;
  if (!saved || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "cannot save %s", path.c_str());
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::wstring MediaFileListPath() { return GetExeDirectory() + L"config/mediafilelst.xml"; }

void LoadMediaFileList(std::vector<std::string>& out, const std::wstring& file) {
  TiXmlDocument doc;
  if (Load(doc, Native(file)) != Loaded::Ok) return;
  for (TiXmlElement* e = doc.RootElement()->FirstChildElement(kItem); e;
       e = e->NextSiblingElement(kItem))
    out.push_back(e->GetText() ? e->GetText() : "");
}

bool SaveMediaFileList(const std::vector<std::string>& paths, const std::wstring& file) {
  const std::string path = Native(file);
  TiXmlDocument doc;
  switch (Load(doc, path)) {
    case Loaded::Ok:
      break;
    case Loaded::Missing:
      doc = TiXmlDocument();
      doc.InsertEndChild(TiXmlDeclaration("1.0", "", ""));
      doc.InsertEndChild(TiXmlElement(kNewRoot));
      break;
    case Loaded::Broken:
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "SaveMediaFileList cannot read %s", path.c_str());
      return false;
  }
  TiXmlElement* root = doc.RootElement();
  RemoveItems(root);
  for (const std::string& p : paths) AppendItem(root, p);
  return Write(doc, path);
}

bool ClearMediaFileList(const std::wstring& file) {
  const std::string path = Native(file);
  TiXmlDocument doc;
  if (Load(doc, path) != Loaded::Ok) return false;
  RemoveItems(doc.RootElement());
  return Write(doc, path);
}

bool AppendMediaFileList(const char* item, const std::wstring& file) {
  const std::string path = Native(file);
  TiXmlDocument doc;
  if (!item || Load(doc, path) != Loaded::Ok) return false;
  AppendItem(doc.RootElement(), item);
  return Write(doc, path);
}
