#pragma once
// The window-less layer's object base: named attributes applied from XML in
// document order, the value readers every class shares (integers, colours,
// number lists, font descriptions, cursor names) and the string table that
// attribute values may refer to.
#include <cstdint>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "objbase.h"
#include "windef.h"

namespace dui {

using SStringW = std::wstring;

// Results of SetAttribute. Success codes: the value was taken; "relayout"
// also asks the owner to lay itself out again. Refused: the value was bad and
// the old one stays. Unknown: no class up the chain knows the name.
constexpr HRESULT kAttrDone = S_OK;
constexpr HRESULT kAttrRelayout = S_FALSE;
constexpr HRESULT kAttrRefused = E_INVALIDARG;
constexpr HRESULT kAttrUnknown = E_NOTIMPL;

// Deepest element nesting an object tree takes from XML; deeper elements are
// skipped with their content, so a hostile document cannot exhaust the stack.
constexpr int kMaxXmlDepth = 64;

bool EqualsNoCase(const wchar_t* a, const wchar_t* b);
inline bool EqualsNoCase(const SStringW& a, const wchar_t* b) { return EqualsNoCase(a.c_str(), b); }

SStringW Utf8ToWide(const char* s);
std::string WideToUtf8(const SStringW& s);

class SObjectImpl {
 public:
  virtual ~SObjectImpl() = default;
  // True when this object is of the class `name` or derives from it.
  virtual BOOL IsClass(const wchar_t* name) const;
  // The element name that makes an object of this class.
  virtual const wchar_t* GetObjectClass() const { return L"object"; }
  // The kind of object (window, skin, content, ...), for the factories.
  virtual int GetObjectType() const { return 0; }
  virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading);
  HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading);
  HRESULT SetAttribute(const char* name, const char* value, BOOL loading);
  virtual HRESULT AfterAttribute(const SStringW& name, const SStringW& value, BOOL loading,
                                 HRESULT hr);
  virtual int GetID() const { return 0; }
  virtual SStringW GetName() const { return SStringW(); }
  // Applies the element's attributes in document order (values through the
  // string table), then OnInitFinished.
  virtual BOOL InitFromXml(pugi::xml_node node);
  virtual HRESULT DefAttributeProc(const SStringW& name, const SStringW& value, BOOL loading);
  virtual void OnInitFinished(pugi::xml_node) {}
  virtual BOOL GetAttribute(const SStringW&, SStringW*) const { return FALSE; }

 protected:
  // Applies the attributes of `node` only; used by InitFromXml.
  void ApplyXmlAttributes(pugi::xml_node node);
};

// ---- value readers ----

// Decimal, or hexadecimal after "0x"; leading blanks allowed; what does not
// read as a number gives 0.
int ParseInt(const SStringW& value);
int64_t ParseInt64(const SStringW& value);
// Comma-separated integers; `out` gets as many as the text holds (at most
// `max`). Returns the count.
int ParseIntList(const SStringW& value, int* out, int max);
// Colours: "#rrggbb", "#rrggbbaa", "rgb(r,g,b)", "rgba(r,g,b,a)" and
// "@color/name" from the colour table. The result is 0xAABBGGRR (the red in
// the low byte, as COLORREF). False, and `out` untouched, for anything else.
bool ParseColor(const SStringW& value, uint32_t* out);
inline COLORREF ColorRgb(uint32_t color) { return color & 0xFFFFFF; }
inline BYTE ColorAlpha(uint32_t color) { return BYTE(color >> 24); }

struct FontDesc {
  SStringW face;  // empty: the layer's default face
  int size = 12;  // pixels at scale 100
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator<(const FontDesc& o) const;
};
// "face:微软雅黑,size:14,bold:1,italic:1,underline:1"; unknown keys are
// ignored and missing ones keep the defaults above.
FontDesc ParseFontDesc(const SStringW& value);
// "arrow", "hand", "ibeam", "wait", "cross", "sizewe", "sizens", "sizeall",
// "sizenwse", "sizenesw", "no"; null for other names.
HCURSOR LoadCursorByName(const SStringW& name);

// ---- string and colour tables ----

// The named strings and colours of the UI definition. An attribute value
// "$(name)" is replaced by the entry when there is one; a value that starts
// with "$$" reads with one "$" less (how a literal "$" is written); anything
// else stays as written. Nothing else in a value is ever interpreted.
class SNamedTables {
 public:
  static SNamedTables& Instance();
  void SetString(const SStringW& name, const SStringW& value) { strings_[name] = value; }
  void SetColor(const SStringW& name, uint32_t value) { colors_[name] = value; }
  bool GetColor(const SStringW& name, uint32_t* out) const;
  SStringW Translate(const SStringW& value) const;
  // Whether Translate may change `value`: only a value that starts with "$"
  // names an entry, and the rest need no copy.
  static bool MayName(const SStringW& value) { return !value.empty() && value[0] == L'$'; }
  void Clear();

 private:
  std::map<SStringW, SStringW> strings_;
  std::map<SStringW, uint32_t> colors_;
};

}  // namespace dui
