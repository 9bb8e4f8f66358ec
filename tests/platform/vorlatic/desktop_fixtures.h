#pragma once
// A desktop for the capture tests: drawing on a virtual X screen (the sound
// server is testsupport::PulseServer).
#include <string>

namespace vorlatic_test {

// A client of an X server that draws on it: while it is connected the server
// keeps what it drew.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  // Fills the whole screen with one colour (0xRRGGBB).
  bool Paint(unsigned rgb);
  // Shows a named top-level window of one colour; its X id, 0 on failure.
  unsigned long ShowWindow(const std::string& name, int x, int y, int w, int h, unsigned rgb);

 private:
  void* display_ = nullptr;
};

// The environment variable set for the life of the object, then restored.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace vorlatic_test
