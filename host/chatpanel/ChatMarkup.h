#pragma once
// Values made safe for the RichEditContent markup of the chat rich edits, so
// that no received text, name or id can add or change markup.
#include <string>

namespace chatmarkup {
// Text inside a CDATA section, "]]>" split across two sections.
std::wstring CData(const std::wstring& text);
// Element text, XML-escaped ("&" first, then "<", ">", "'" and the quote).
std::wstring Text(const std::wstring& text);
// An attribute value, XML-escaped; a leading "$" is doubled, so that the
// layer does not read the value as a string-table reference.
std::wstring Attribute(const std::wstring& value);
// The same, written at the end of `out`.
void AppendAttribute(std::wstring* out, const std::wstring& value);
// A name cut to its first 7 characters and "..." when it has 8 or more.
std::wstring ShortName(const std::wstring& name);
}  // namespace chatmarkup
