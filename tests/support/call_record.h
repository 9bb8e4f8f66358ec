#pragma once
// A record of calls for the tests: what a test records is kept only while a
// test binary has asked for it, in order, and can be read back and counted.
#include <cstddef>
#include <string>
#include <vector>

namespace callrecord {
void KeepCalls(bool keep);
void Record(const std::string& call);
std::vector<std::string> Calls();
void ClearCalls();
// How many recorded calls start with `prefix`.
size_t CountCalls(const std::string& prefix);
}  // namespace callrecord
