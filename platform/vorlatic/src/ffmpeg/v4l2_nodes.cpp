/*
 * Finds the numbered video nodes in /dev, opens each in turn and passes those that can capture to
 * the visitor. Nodes that can't be opened are skipped.
 */
#include "v4l2_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorlatic::av {

int V4l2Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

void ForEachV4l2CaptureNode(const std::function<void(const V4l2Node& node, int fd)>& visit) {
  DIR* dir = opendir("/dev");
  if (!dir) return;
  std::vector<int> ids;
  while (dirent* e = readdir(dir)) {
    int n = 0;
    char tail = 0;
    // The %c catches trailing text: "video0" fills one field and is taken, "video0x" fills two and
    // is not.
    if (std::sscanf(e->d_name, "video%d%c", &n, &tail) == 1) ids.push_back(n);
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  for (int id : ids) {
    V4l2Node node;
    node.id = id;
    node.path = "/dev/video" + std::to_string(id);
    int fd = ::open(node.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    // device_caps describes this node, capabilities the whole device, so the latter counts just
    // when the former is empty.
    const bool capture =
        V4l2Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
        ((cap.device_caps ? cap.device_caps : cap.capabilities) & V4L2_CAP_VIDEO_CAPTURE);
    if (capture) {
      // One byte longer than the driver's field, so the name stays terminated even when that is
      // full.
      char card[sizeof cap.card + 1] = {};
      std::memcpy(card, cap.card, sizeof cap.card);
      node.card = card;
      visit(node, fd);
    }
    ::close(fd);
  }
}

}  // namespace vorlatic::av
