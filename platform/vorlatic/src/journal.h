#pragma once
// The scriptable engine's record of every call it receives, and the results a
// test forces on named functions.
#include <cstdarg>
#include <string>
#include <vector>

#include "vorlatic_control.h"

namespace vorlatic {

class Journal {
 public:
  // Oldest entries are dropped beyond this many.
  static constexpr size_t kCapacity = 4096;

  // Records the call; returns true and the forced code when the test forced one.
  bool Record(const char* function, const void* pointer, bool* forced, int* code,
              const char* format, ...) __attribute__((format(printf, 6, 7)));
  void Force(const std::string& function, int code);
  std::vector<control::Call> Calls();
  void Clear(bool alsoForced);
};

Journal& TheJournal();

}  // namespace vorlatic
