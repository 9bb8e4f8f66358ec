#pragma once
// Small text helpers the document classes share.
#include <cstddef>
#include <string>

#include "ToolsFunction.h"

namespace doctext {

// Copies at most size - 1 bytes of `text` (cut at a character start) and a
// NUL into `out`; null text copies as empty.
void CopyBounded(char* out, size_t size, const char* text);
// `text` cut to at most `limit` bytes at a character start.
std::string Cut(const std::string& text, size_t limit);
// The value of `key` in the map, cut to limit bytes; empty when missing.
std::string Value(const FlatMap& map, const char* key, size_t limit = 10239);
// The decimal prefix of a text: leading blanks skipped, an optional sign,
// digits up to the first other character; 0 for none. Held to the int range.
int DecimalPrefix(const std::string& text);

}  // namespace doctext
