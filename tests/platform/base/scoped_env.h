/*
 * Saves the variable's former value and restores it on destruction, or unsets the variable if
 * there was none, so overlapping scopes for one name must end in reverse order.
 */
#pragma once
// Sets (or with null unsets) one environment variable for a scope.
#include <cstdlib>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object.
  const char* name_;
  std::string old_;
  bool had_ = false;
};
