#pragma once
// The machine's V4L2 video capture nodes ("/dev/videoN" in number order),
// each with its card name: the one scan the engine's camera list and the
// local preview's device list share.
#include <functional>
#include <string>

namespace vorlatic::av {

struct V4l2Node {
  int id = 0;
  std::string path;  // "/dev/videoN"
  std::string card;  // the driver's card name
};

// Calls `visit` for every node that captures video, with the node's still
// open descriptor (read-only, non-blocking), closed after the call.
void ForEachV4l2CaptureNode(const std::function<void(const V4l2Node& node, int fd)>& visit);

// ioctl, repeated when a signal interrupts it.
int V4l2Ioctl(int fd, unsigned long request, void* arg);

}  // namespace vorlatic::av
