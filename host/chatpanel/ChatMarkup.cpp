/*
 * Escapes or wraps plain strings for chat markup; no state is shared between calls, and Attribute
 * is AppendAttribute on a fresh string.
 */
#include "ChatMarkup.h"

#include "richedit/RichFormatConv.h"

namespace chatmarkup {

std::wstring CData(const std::wstring& text) {
  std::wstring out = L"<![CDATA[";
  size_t from = 0;
  // The cut falls between "]]" and ">", so neither section holds the full terminator: "a]]>b"
  // gives "<![CDATA[a]]]]><![CDATA[>b]]>".
  for (size_t at; (at = text.find(L"]]>", from)) != std::wstring::npos; from = at + 3)
    out += text.substr(from, at - from) + L"]]]]><![CDATA[>";
  out += text.substr(from);
  out += L"]]>";
  return out;
}

std::wstring Text(const std::wstring& text) { return EscapeXml(text); }

std::wstring Attribute(const std::wstring& value) {
  std::wstring out;
  AppendAttribute(&out, value);
  return out;
}

void AppendAttribute(std::wstring* out, const std::wstring& value) {
  if (!value.empty() && value[0] == L'$') *out += L'$';
  AppendEscapedXml(out, value);
}

std::wstring ShortName(const std::wstring& name) {
  return name.size() >= 8 ? name.substr(0, 7) + L"..." : name;
}

}  // namespace chatmarkup
