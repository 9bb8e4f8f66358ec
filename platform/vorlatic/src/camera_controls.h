#pragma once
// A camera's own settings, as its driver offers them (V4L2 controls): what
// the settings dialog lists and changes.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlatic {

struct CameraControl {
  enum class Type { Integer, Boolean, Menu };
  uint32_t id = 0;
  Type type = Type::Integer;
  std::string name;
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
  int value = 0;
  // A menu's entries: the value that picks each, and its name.
  std::vector<std::pair<int, std::string>> menu;
};

// The controls of one opened camera. Every call acts on the device at once.
class CameraControls {
 public:
  virtual ~CameraControls() = default;
  // The camera's name, for the dialog's caption.
  virtual std::string Name() const = 0;
  // Its controls with their current values.
  virtual std::vector<CameraControl> List() = 0;
  // False when the device refuses the value.
  virtual bool Set(uint32_t id, int value) = 0;
};

// A device is trusted no further than this: more controls, or more entries
// in one menu, are left out of the dialog.
constexpr size_t kMaxCameraControls = 32;
constexpr size_t kMaxMenuEntries = 64;

}  // namespace vorlatic
