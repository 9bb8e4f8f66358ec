/*
 * Finds raw resource bytes by type and name, in memory or in a folder, and parses XML from bytes
 * or wide text. Both providers lower the type before the lookup, while names are used as given.
 * The folder provider checks both parts before it builds a path from them.
 */
#include "DuiRes.h"

#include <cwctype>
#include <fstream>

namespace dui {

namespace {

SStringW Lower(SStringW s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(c));
  return s;
}

// A resource name names one file in its type's folder: no separators, no
// parent references, no control characters.
bool SafeName(const SStringW& name) {
  if (name.empty() || name.size() > 200 || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c == L'/' || c == L'\\' || c < 0x20) return false;
  // Two dots in a row are refused anywhere, so "a..b" fails too.
  return name.find(L"..") == SStringW::npos;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  // The size is checked before the buffer grows to it.
  if (size < 0 || size_t(size) > kMaxResourceBytes) return false;
  f.seekg(0);
  out->resize(size_t(size));
  return size == 0 || bool(f.read(reinterpret_cast<char*>(out->data()), size));
}

constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;

}  // namespace

void SMemResProvider::Add(const SStringW& type, const SStringW& name, std::vector<uint8_t> bytes) {
  // Adding the same type and name again replaces the earlier bytes.
  items_[{Lower(type), name}] = std::move(bytes);
}

bool SMemResProvider::GetRawBuffer(const SStringW& type, const SStringW& name,
                                   std::vector<uint8_t>* out) {
  auto it = items_.find({Lower(type), name});
  if (it == items_.end()) return false;
  *out = it->second;
  return true;
}

bool SFolderResProvider::GetRawBuffer(const SStringW& type, const SStringW& name,
                                      std::vector<uint8_t>* out) {
  if (!SafeName(type) || !SafeName(name)) return false;
  std::string base = folder_ + "/" + WideToUtf8(Lower(type)) + "/" + WideToUtf8(name);
  // The exact name wins over the added extensions: "main" is tried first, then "main.xml", then
  // "main.png".
  for (const char* ext : {"", ".xml", ".png"})
    if (ReadFile(base + ext, out)) return true;
  return false;
}

void SplitResId(const SStringW& id, const wchar_t* defType, SStringW* type, SStringW* name) {
  // Later colons stay in the name: "img:a:b" gives type "img" and name "a:b". A leading colon
  // gives an empty type, not defType.
  size_t colon = id.find(L':');
  if (colon == SStringW::npos) {
    *type = defType;
    *name = id;
  } else {
    *type = id.substr(0, colon);
    *name = id.substr(colon + 1);
  }
}

bool ParseXml(const std::vector<uint8_t>& bytes, pugi::xml_document* doc) {
  return doc->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
}

bool ParseXml(const SStringW& text, pugi::xml_document* doc) {
  std::string utf8 = WideToUtf8(text);
  // load_buffer parses a private copy, so the local string may go once this returns.
  return doc->load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
}

}  // namespace dui
