/*
 * Lists and changes a camera's settings through V4L2 ioctls. The opening function looks the node
 * up by number, opens a descriptor of its own and gives it to the returned object, which closes it
 * when destroyed. Values are not cached: each listing asks the driver again.
 */
#include "v4l2_controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cstring>

#include "v4l2_nodes.h"

namespace vorlatic::av {
namespace {

// Driver names sit in fixed-size arrays; strnlen stops at the array's end should the terminator be
// absent.
std::string Text(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

class V4l2Controls : public CameraControls {
 public:
  V4l2Controls(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~V4l2Controls() override { ::close(fd_); }

  std::string Name() const override { return name_; }

  std::vector<CameraControl> List() override {
    std::vector<CameraControl> out;
    v4l2_queryctrl q{};
    // The flag with no id asks for the first control; the driver writes the id it found back into
    // q.id.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (out.size() < kMaxCameraControls && V4l2Ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0) {
      const uint32_t id = q.id;
      // Set again before the `continue`s below: without the flag the next query would return this
      // same control, and a skipped one would repeat without end.
      q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
      if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE))
        continue;
      CameraControl c;
      switch (q.type) {
        case V4L2_CTRL_TYPE_INTEGER:
          c.type = CameraControl::Type::Integer;
          break;
        case V4L2_CTRL_TYPE_BOOLEAN:
          c.type = CameraControl::Type::Boolean;
          break;
        case V4L2_CTRL_TYPE_MENU:
          c.type = CameraControl::Type::Menu;
          break;
        default:
          continue;  // buttons, classes and compound controls have no place here
      }
      c.id = id;
      c.name = Text(q.name, sizeof q.name);
      c.minimum = q.minimum;
      c.maximum = q.maximum;
      c.step = q.step > 0 ? q.step : 1;
      c.defaultValue = q.default_value;
      v4l2_control value{};
      value.id = id;
      // A control whose current value can't be read is listed with its default.
      c.value = V4l2Ioctl(fd_, VIDIOC_G_CTRL, &value) == 0 ? value.value : q.default_value;
      if (c.type == CameraControl::Type::Menu) {
        // Menus may have gaps. An index the driver rejects is left out, and each name is stored
        // with its own index, which is the value Set expects.
        for (int i = q.minimum; i <= q.maximum && c.menu.size() < kMaxMenuEntries; ++i) {
          v4l2_querymenu m{};
          m.id = id;
          m.index = static_cast<uint32_t>(i);
          if (V4l2Ioctl(fd_, VIDIOC_QUERYMENU, &m) == 0)
            c.menu.emplace_back(i, Text(m.name, sizeof m.name));
        }
        if (c.menu.empty()) continue;
      }
      out.push_back(std::move(c));
    }
    return out;
  }

  bool Set(uint32_t id, int value) override {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return V4l2Ioctl(fd_, VIDIOC_S_CTRL, &c) == 0;
  }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<CameraControls> OpenV4l2Controls(int id) {
  std::string card;
  bool found = false;
  ForEachV4l2CaptureNode([&](const V4l2Node& node, int) {
    if (node.id != id) return;
    found = true;
    card = node.card;
  });
  if (!found) return nullptr;
  // Controls change on a node that another handle may be streaming from.
  const std::string path = "/dev/video" + std::to_string(id);
  // The scan's descriptor is read-only and closed after the visit, so this object needs its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<V4l2Controls>(fd, card);
}

}  // namespace vorlatic::av
