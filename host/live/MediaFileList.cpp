#include "MediaFileList.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// A playlist is a flat list of a few hundred paths at most. The parser
// recurses once per level and compares each attribute with the element's
// others, so a file far beyond that (nested a hundred thousand deep, or with
// tens of thousands of attributes) is refused before it is parsed.
constexpr long kMaxFileBytes = 1 << 20;
constexpr int kMaxDepth = 4;
constexpr int kMaxAttributes = 32;

// Empty when the text has the shape of a playlist, else why not. A rough
// scan of the tags: the parser still judges the rest.
std::string ShapeFault(const std::string& t) {
  int depth = 0;
  size_t i = 0;
  auto skipPast = [&](const char* end) {
    size_t j = t.find(end, i);
    i = j == std::string::npos ? t.size() : j + std::strlen(end);
  };
  while ((i = t.find('<', i)) != std::string::npos) {
    if (t.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (t.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (t.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (t.compare(i, 2, "<!") == 0) {
      skipPast(">");
    } else if (t.compare(i, 2, "</") == 0) {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      int attributes = 0;
      char quote = 0;
      size_t j = i + 1;
      for (; j < t.size(); ++j) {
        const char c = t[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++attributes;
        } else if (c == '>') {
          break;
        }
      }
      if (attributes > kMaxAttributes) return "an element with too many attributes";
      if (j >= t.size() || t[j - 1] != '/') {
        if (++depth > kMaxDepth) return "elements nested too deep";
      }
      i = j + 1;
    }
  }
  return {};
}

// The file that cannot be a playlist goes aside under a name of its own, so
// the presenter keeps it and the program starts an empty list. False when no
// free name was found (the file then stays where it is).
bool PutAside(const std::string& path, std::string* aside) {
  for (int n = 1; n <= 99; ++n) {
    std::string candidate = path + ".refused" + (n == 1 ? "" : "." + std::to_string(n));
    if (FILE* taken = std::fopen(candidate.c_str(), "rb")) {
      std::fclose(taken);
      continue;
    }
    if (std::rename(path.c_str(), candidate.c_str()) != 0) return false;
    *aside = candidate;
    return true;
  }
  return false;
}

// A file refused for its shape is put aside and counts as missing (or, when
// it cannot be put aside, as broken: nothing is written over it).
Loaded Load(TiXmlDocument& doc, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Loaded::Missing;
  std::string text, fault;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && long(text.size()) <= kMaxFileBytes)
    text.append(buf, n);
  if (long(text.size()) > kMaxFileBytes)
    fault = "larger than a playlist";
  else
    fault = ShapeFault(text);
  if (!fault.empty()) {
    std::fclose(f);
    std::string aside;
    const bool moved = PutAside(path, &aside);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s is no playlist (%s): %s", path.c_str(),
                   fault.c_str(), moved ? aside.c_str() : "left where it is");
    return moved ? Loaded::Missing : Loaded::Broken;
  }
  std::rewind(f);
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
