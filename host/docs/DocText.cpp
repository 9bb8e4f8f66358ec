/*
 * Cuts text to byte limits without splitting a UTF-8 character and reads integers from its start
 * without overflow. CopyBounded and Value both rely on Cut for the limit.
 */
#include "DocText.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace doctext {

std::string Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte dropped; if it continues a character, that whole character goes.
  // Limit 1 on the bytes C3 A9 steps back to 0 and gives an empty string.
  size_t n = limit;
  // Step back over continuation bytes so no character is split.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void CopyBounded(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::string cut = Cut(text ? text : "", size - 1);
  std::memcpy(out, cut.data(), cut.size());
  out[cut.size()] = '\0';
}

std::string Value(const FlatMap& map, const char* key, size_t limit) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : Cut(it->second, limit);
}

int DecimalPrefix(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      // Stopping here keeps value from overflowing; one above INT_MAX is enough, since it clamps
      // to INT_MAX and its negative is exactly INT_MIN.
      value = INT_MAX + 1LL;
      break;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

}  // namespace doctext
