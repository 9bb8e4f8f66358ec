/*
 * Turns the text of XML attributes into values and applies them to objects. InitFromXml walks the
 * attributes of a node, replaces named strings through SNamedTables and hands each pair to
 * SetAttribute, which runs DefAttributeProc and then AfterAttribute. The readers for numbers,
 * lists, colours and fonts are lenient: bad input gives zero, a default or false. The tables are
 * one shared instance, so names must be loaded before the XML that uses them.
 */
#include "DuiObject.h"

#include <cstring>
#include <cwctype>

#include "winbase/codepage.h"
#include "winuser.h"

namespace dui {

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  // Null equals null and nothing else, not even an empty string.
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b) {
    if (*a == *b) continue;
    // Names and attributes are ASCII nearly always: the locale is asked
    // only for a pair that is not.
    wchar_t x = *a, y = *b;
    if (x < 0x80 && y < 0x80) {
      // Setting bit 0x20 folds case: 'A' (0x41) becomes 'a' (0x61). The letter test is needed
      // because the same bit also joins other pairs, such as '[' (0x5B) and '{' (0x7B).
      if ((x | 0x20) != (y | 0x20) || (x | 0x20) < L'a' || (x | 0x20) > L'z') return false;
    } else if (std::towlower(x) != std::towlower(y)) {
      return false;
    }
  }
  // Both must end together, so a name does not match a longer one that begins with it.
  return *a == *b;
}

SStringW Utf8ToWide(const char* s) {
  SStringW out;
  if (s) winbase::Utf8ToWide(s, std::strlen(s), &out);
  return out;
}
std::string WideToUtf8(const SStringW& s) { return winbase::WideToUtf8(s); }

BOOL SObjectImpl::IsClass(const wchar_t* name) const {
  return name && EqualsNoCase(GetObjectClass(), name);
}

HRESULT SObjectImpl::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  // DefAttributeProc runs first, as an argument; AfterAttribute then sees its result and decides
  // what the caller gets.
  return AfterAttribute(name, value, loading, DefAttributeProc(name, value, loading));
}

HRESULT SObjectImpl::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
  return SetAttribute(Utf8ToWide(name.c_str()), Utf8ToWide(value.c_str()), loading);
}

HRESULT SObjectImpl::SetAttribute(const char* name, const char* value, BOOL loading) {
  return SetAttribute(Utf8ToWide(name), Utf8ToWide(value), loading);
}

HRESULT SObjectImpl::AfterAttribute(const SStringW&, const SStringW&, BOOL, HRESULT hr) {
  return hr;
}

HRESULT SObjectImpl::DefAttributeProc(const SStringW&, const SStringW&, BOOL) {
  return kAttrUnknown;
}

void SObjectImpl::ApplyXmlAttributes(pugi::xml_node node) {
  const SNamedTables& tables = SNamedTables::Instance();
  // One buffer each for the names and the values of an element: a picture
  // of a chat line has seven attributes, and a page thousands of pictures.
  SStringW name, value;
  for (pugi::xml_attribute a : node.attributes()) {
    winbase::Utf8ToWide(a.name(), std::strlen(a.name()), &name);
    winbase::Utf8ToWide(a.value(), std::strlen(a.value()), &value);
    // MayName is asked first so that values which cannot hold a name skip the lookup and its copy.
    if (SNamedTables::MayName(value)) value = tables.Translate(value);
    SetAttribute(name, value, TRUE);
  }
}

BOOL SObjectImpl::InitFromXml(pugi::xml_node node) {
  if (!node) return FALSE;
  ApplyXmlAttributes(node);
  // Called after the attributes are applied, so an override can count on their values.
  OnInitFinished(node);
  return TRUE;
}

// ---- readers ----

namespace {

const wchar_t* SkipBlanks(const wchar_t* p) {
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// Reads a decimal or "0x" number at p; returns false when none is there.
bool ReadNumber(const wchar_t*& p, int64_t* out) {
  p = SkipBlanks(p);
  bool neg = false;
  if (*p == L'-' || *p == L'+') neg = *p++ == L'-';
  int base = 10;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    base = 16;
    p += 2;
  }
  int64_t v = 0;
  bool any = false;
  for (;; ++p) {
    int d;
    if (*p >= L'0' && *p <= L'9')
      d = *p - L'0';
    else if (base == 16 && *p >= L'a' && *p <= L'f')
      d = *p - L'a' + 10;
    else if (base == 16 && *p >= L'A' && *p <= L'F')
      d = *p - L'A' + 10;
    else
      break;
    any = true;
    // A value below 2^56 grows to less than 2^60 even in base 16, so neither this step nor the
    // negation overflows. Further digits are read but ignored.
    if (v < (int64_t(1) << 56)) v = v * base + d;  // saturates long before overflow
  }
  *out = neg ? -v : v;
  return any;
}

}  // namespace

int64_t ParseInt64(const SStringW& value) {
  const wchar_t* p = value.c_str();
  int64_t v = 0;
  // Text after the number is ignored: "12px" gives 12, and "px" gives 0.
  return ReadNumber(p, &v) ? v : 0;
}

int ParseInt(const SStringW& value) { return int(ParseInt64(value)); }

// Returns how many numbers were read and leaves the other slots of out alone, so callers fill in
// their defaults beforehand. Reading stops at the first gap: "4,,2" and "4 2" both give one
// number.
int ParseIntList(const SStringW& value, int* out, int max) {
  int n = 0;
  const wchar_t* p = value.c_str();
  while (n < max && *SkipBlanks(p)) {
    int64_t v = 0;
    if (!ReadNumber(p, &v)) break;
    out[n++] = int(v);
    p = SkipBlanks(p);
    if (*p != L',') break;
    ++p;
  }
  return n;
}

// Leaves out untouched when it returns false. The parsed colour has red in the lowest byte and
// alpha in the highest: "#d9e8f7" becomes 0xFFF7E8D9.
bool ParseColor(const SStringW& value, uint32_t* out) {
  SStringW v = value;
  while (!v.empty() && std::iswspace(v.back())) v.pop_back();
  size_t lead = 0;
  while (lead < v.size() && std::iswspace(v[lead])) ++lead;
  v = v.substr(lead);
  if (v.empty()) return false;
  if (v[0] == L'#') {
    if (v.size() != 7 && v.size() != 9) return false;
    uint32_t hex = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      wchar_t c = std::towlower(v[i]);
      int d = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
      if (d < 0) return false;
      hex = hex << 4 | uint32_t(d);
    }
    uint32_t a = 0xFF;
    // With eight digits the last two are the alpha; they are cut off so that the rest reads like
    // the six-digit form.
    if (v.size() == 9) {
      a = hex & 0xFF;
      hex >>= 8;
    }
    *out = (hex >> 16 & 0xFF) | (hex & 0xFF00) | (hex & 0xFF) << 16 | a << 24;
    return true;
  }
  if (v.rfind(L"@color/", 0) == 0) return SNamedTables::Instance().GetColor(v.substr(7), out);
  bool rgba = v.rfind(L"rgba(", 0) == 0;
  if (!rgba && v.rfind(L"rgb(", 0) != 0) return false;
  if (v.back() != L')') return false;
  int parts[4] = {0, 0, 0, 255};
  // Drops the prefix and the closing bracket: "rgb(1,2,3)" has 10 characters, so 5 are taken from
  // position 4, giving "1,2,3".
  SStringW inner = v.substr(rgba ? 5 : 4, v.size() - (rgba ? 6 : 5));
  if (ParseIntList(inner, parts, 4) != (rgba ? 4 : 3)) return false;
  // Out-of-range parts are clamped, so 300 counts as 255 and does not spill into the next channel.
  for (int& c : parts) c = c < 0 ? 0 : c > 255 ? 255 : c;
  *out = uint32_t(parts[0]) | uint32_t(parts[1]) << 8 | uint32_t(parts[2]) << 16 |
         uint32_t(parts[3]) << 24;
  return true;
}

bool FontDesc::operator<(const FontDesc& o) const {
  // A field left out of this comparison would make two different fonts count as the same key in an
  // ordered container.
  return std::tie(face, size, bold, italic, underline) <
         std::tie(o.face, o.size, o.bold, o.italic, o.underline);
}

// Reads a list such as "face:X,size:14,bold:1". Parts without a colon and unknown keys are
// skipped, and a size outside 1 to 400 keeps the default.
FontDesc ParseFontDesc(const SStringW& value) {
  FontDesc f;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(L',', pos);
    SStringW part = value.substr(pos, comma == SStringW::npos ? SStringW::npos : comma - pos);
    size_t colon = part.find(L':');
    if (colon != SStringW::npos) {
      SStringW key = part.substr(0, colon), val = part.substr(colon + 1);
      while (!key.empty() && key[0] == L' ') key.erase(0, 1);
      if (EqualsNoCase(key, L"face"))
        f.face = val;
      else if (EqualsNoCase(key, L"size")) {
        int s = ParseInt(val);
        if (s > 0 && s <= 400) f.size = s;
      } else if (EqualsNoCase(key, L"bold"))
        f.bold = ParseInt(val) != 0;
      else if (EqualsNoCase(key, L"italic"))
        f.italic = ParseInt(val) != 0;
      else if (EqualsNoCase(key, L"underline"))
        f.underline = ParseInt(val) != 0;
    }
    if (comma == SStringW::npos) break;
    pos = comma + 1;
  }
  return f;
}

HCURSOR LoadCursorByName(const SStringW& name) {
  static const struct {
    const wchar_t* name;
    LPCWSTR id;
  } kCursors[] = {{L"arrow", IDC_ARROW},
                  {L"hand", IDC_HAND},
                  {L"ibeam", IDC_IBEAM},
                  {L"wait", IDC_WAIT},
                  {L"cross", IDC_CROSS},
                  {L"sizewe", IDC_SIZEWE},
                  {L"sizens", IDC_SIZENS},
                  {L"sizeall", IDC_SIZEALL},
                  {L"sizenwse", IDC_SIZENWSE},
                  {L"sizenesw", IDC_SIZENESW},
                  {L"no", IDC_NO}};
  for (const auto& c : kCursors)
    if (EqualsNoCase(name, c.name)) return LoadCursorW(nullptr, c.id);
  // Null tells the caller that the name is unknown; no default cursor is put in its place.
  return nullptr;
}

// ---- tables ----

SNamedTables& SNamedTables::Instance() {
  static SNamedTables tables;
  return tables;
}

bool SNamedTables::GetColor(const SStringW& name, uint32_t* out) const {
  auto it = colors_.find(name);
  if (it == colors_.end()) return false;
  *out = it->second;
  return true;
}

SStringW SNamedTables::Translate(const SStringW& value) const {
  // A doubled "$" is the escape: "$$(ok)" gives the literal text "$(ok)".
  if (value.size() >= 2 && value[0] == L'$' && value[1] == L'$') return value.substr(1);
  if (value.size() >= 3 && value.compare(0, 2, L"$(") == 0 && value.back() == L')') {
    // The key is what stands between the brackets: "$(ok)" has 5 characters, so 2 are taken from
    // position 2. An unknown name returns the value as written, and a found string is not
    // translated again.
    auto it = strings_.find(value.substr(2, value.size() - 3));
    if (it != strings_.end()) return it->second;
  }
  return value;
}

// Strings and colours already handed out are copies and keep their old values.
void SNamedTables::Clear() {
  strings_.clear();
  colors_.clear();
}

}  // namespace dui
