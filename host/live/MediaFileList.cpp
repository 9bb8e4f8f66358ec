#include "MediaFileList.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The bounds hold only if they are counted in the tokens the parser reads.
// The check therefore takes the file in a strict form in which every byte
// means to TinyXML what it means here, and refuses anything else: no "<!"
// (comment, CDATA, DOCTYPE) and no "<?" but a plain declaration at the start
// (TinyXML ends those at places of its own: a "<?x" at the first ">"), no
// "<" that opens no element or end tag, only quoted attribute values, only
// character references that end at their own ";" (TinyXML looks for the
// next ";" wherever it is), and no byte that TinyXML would read as the lead
// of a character running over an ASCII byte or the end of the text.
class ShapeCheck {
 public:
  explicit ShapeCheck(const std::string& text)
      : t_(text.c_str()), n_(std::strlen(text.c_str())) {}  // TinyXML stops at a NUL

  std::string Fault() {
    if (!CharactersEndInText()) return "a character cut short";
    if (n_ >= 3 && std::memcmp(t_, "\xEF\xBB\xBF", 3) == 0) i_ = 3;
    SkipSpace();
    if (Takes("<?xml") && !Declaration()) return fault_;
    while (SkipSpace(), i_ < n_) {
      if (!Element()) return fault_;
    }
    return {};
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool Refuse(const char* why) {
    fault_ = why;
    return false;
  }
  char At(size_t k) const { return k < n_ ? t_[k] : '\0'; }
  void SkipSpace() {
    while (i_ < n_ && IsSpace(t_[i_])) ++i_;
  }
  bool Takes(const char* s) {
    const size_t len = std::strlen(s);
    if (n_ - i_ < len || std::memcmp(t_ + i_, s, len) != 0) return false;
    i_ += len;
    return true;
  }
  bool Name(std::string* name) {
    if (!IsNameStart(At(i_))) return Refuse("a name that is none");
    const size_t start = i_;
    while (IsNameChar(At(i_))) ++i_;
    if (name) name->assign(t_ + start, i_ - start);
    return true;
  }

  // In the UTF-8 reading TinyXML takes a lead byte and the bytes its table
  // gives it as one character, whatever they are.
  bool CharactersEndInText() const {
    for (size_t k = 0; k < n_; ++k) {
      const int len = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(t_[k])];
      for (int m = 1; m < len; ++m)
        if (k + m >= n_ || static_cast<unsigned char>(t_[k + m]) < 0x80) return false;
    }
    return true;
  }

  // "<?xml" taken: names with quoted values of letters, digits, '.', '_' and
  // '-' after a space each, then "?>".
  bool Declaration() {
    while (true) {
      const size_t before = i_;
      SkipSpace();
      if (Takes("?>")) return true;
      if (i_ == before) return Refuse("a declaration of another form");
      if (!Name(nullptr) || !Takes("=")) return Refuse("a declaration of another form");
      const char quote = At(i_);
      if (quote != '"' && quote != '\'') return Refuse("a declaration of another form");
      ++i_;
      while (IsNameChar(At(i_)) && At(i_) != ':') ++i_;
      if (At(i_) != quote) return Refuse("a declaration of another form");
      ++i_;
    }
  }

  // At a '&' of a text or a value.
  bool Reference() {
    if (At(i_ + 1) != '#') {
      ++i_;
      return true;
    }
    size_t k = i_ + 2;
    const bool hex = At(k) == 'x';
    if (hex) ++k;
    const size_t digits = k;
    while (hex ? IsHexDigit(At(k)) : IsDigit(At(k))) ++k;
    if (k == digits || At(k) != ';') return Refuse("a character reference of another form");
    i_ = k + 1;
    return true;
  }

  // An element at `i_` with all it holds, without recursion: `open` holds
  // the names of the elements not yet ended.
  bool Element() {
    std::vector<std::string> open;
    do {
      if (At(i_) != '<') {
        if (open.empty()) return Refuse("text outside the root");
        if (At(i_) == '&') {
          if (!Reference()) return false;
        } else {
          ++i_;
        }
        continue;
      }
      ++i_;
      if (At(i_) == '/') {
        ++i_;
        std::string name;
        if (open.empty() || !Name(&name) || name != open.back())
          return Refuse("an end tag of no open element");
        SkipSpace();
        if (!Takes(">")) return Refuse("an end tag of another form");
        open.pop_back();
        continue;
      }
      std::string name;
      if (!Name(&name)) return Refuse("markup other than elements");
      if (int(open.size()) >= kMaxDepth) return Refuse("elements nested too deep");
      int attributes = 0;
      while (true) {
        SkipSpace();
        if (Takes("/>")) break;
        if (Takes(">")) {
          open.push_back(std::move(name));
          break;
        }
        if (!Name(nullptr)) return Refuse("an attribute of another form");
        SkipSpace();
        if (!Takes("=")) return Refuse("an attribute of another form");
        SkipSpace();
        const char quote = At(i_);
        if (quote != '"' && quote != '\'') return Refuse("an attribute value without quotes");
        ++i_;
        while (i_ < n_ && t_[i_] != quote) {
          if (t_[i_] == '&') {
            if (!Reference()) return false;
          } else {
            ++i_;
          }
        }
        if (i_ >= n_) return Refuse("an attribute value without its end");
        ++i_;
        if (++attributes > kMaxAttributes) return Refuse("an element with too many attributes");
      }
    } while (!open.empty() && i_ < n_);
    // Elements still open at the end of the text: the parser finds the file
    // broken where this check has read it all.
    return true;
  }

  const char* t_;
  size_t n_;
  size_t i_ = 0;
  std::string fault_;
};

}  // namespace

std::string MediaFileListShapeFault(const std::string& text) { return ShapeCheck(text).Fault(); }

namespace {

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
    fault = MediaFileListShapeFault(text);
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

// The teacher's list, kept with the program's data; earlier versions kept it
// beside the program.
std::wstring MediaFileListPath() {
  return GetUserDataPath(L"mediafilelst.xml", L"config/mediafilelst.xml");
}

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
