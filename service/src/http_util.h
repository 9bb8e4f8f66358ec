#pragma once
// Text helpers of the HTTP kit: form encoding, URL pieces and the reply's code
// page, on growable strings.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using ParamMap = std::map<std::string, std::string>;

// Standard form encoding of UTF-8 bytes: letters, digits and "-._~" stay,
// every other byte becomes %XX (a blank is %20).
std::string formEncode(const std::string& utf8);
// "name=value&..." in map order, each name and value converted from the ANSI
// code page to UTF-8 and form-encoded, so no value can add or override a field.
std::string buildFormText(const ParamMap& params);
// Appends a query: directly after a trailing "?", after "?" when the URL has
// none, after "&" otherwise.
std::string appendQuery(const std::string& url, const std::string& query);
// The text before the first "?": what may be written to a log.
std::string withoutQuery(const std::string& text);
// Lower-case "http" or "https" of an absolute URL, empty for anything else.
std::string urlScheme(const std::string& url);
// Lower-case "host[:port]" of an absolute URL, empty when there is none.
std::string urlHost(const std::string& url);

std::string ansiToUtf8Text(const std::string& ansi);
std::string utf8ToAnsiText(const std::string& utf8);
// Reply text as the interface hands it on, made where it lies: the `*len`
// bytes in `buf` (of `size`) up to their first NUL, in the ANSI code page,
// escaped punctuation restored; `*len` becomes the new length. What the text
// gave up is cleared, so the buffer holds the text and zeros after it. False,
// the buffer cleared and `*len` 0, when the converted text would not fit
// with its NUL: such a reply is too long, never handed on cut.
bool replyToAnsiInPlace(char* buf, size_t* len, size_t size);

// The value of a reply's "errcode": a whole number in range, given as a
// number or as decimal text. Anything else is no code at all.
std::optional<int> errcodeFromText(std::string_view text);

// Bounded copy into a record's fixed buffer; false when the text was cut.
bool copyToBuffer(char* dst, size_t size, std::string_view text);

}  // namespace ostrel

namespace ostrel {
// libcurl's process-wide set-up, once, before the first handle.
void ensureCurlGlobal();
// The process-wide libcurl share object (connections and name lookups).
void* curlShare();
}  // namespace ostrel
