// The video capture devices: V4L2 cameras with the formats, sizes and frame
// intervals they report, then the synthetic ones.
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture_state.h"
#include "v4l2_nodes.h"
#include "winbase/codepage.h"

namespace mediapreview {

// Builds a fresh device list on each query by asking the kernel about each capture node through
// V4L2 ioctls. A node yields pixel formats, a format yields sizes, and a size yields a frame time;
// each such combination becomes one VideoMediaType. The synthetic list is the state shared between
// callers, so its lock must be held around every use of it.
std::mutex& SyntheticCameraLock() {
  static std::mutex mu;
  return mu;
}

std::vector<VideoCaptureDevice>& SyntheticCameras() {
  static std::vector<VideoCaptureDevice> cameras;
  return cameras;
}

namespace {

using vorlatic::av::V4l2Ioctl;

// V4L2 gives the YUY2 layout the code YUYV, so it needs translating; a format without a case here
// keeps its V4L2 code as the subtype.
uint32_t SubtypeOf(uint32_t pixelformat) {
  switch (pixelformat) {
    case V4L2_PIX_FMT_YUYV:
      return kSubtypeYUY2;
    case V4L2_PIX_FMT_MJPEG:
      return kSubtypeMJPG;
    case V4L2_PIX_FMT_YUV420:
      return kSubtypeI420;
    case V4L2_PIX_FMT_YVU420:
      return kSubtypeYV12;
    case V4L2_PIX_FMT_NV12:
      return kSubtypeNV12;
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
      return kSubtypeRGB24;
    default:
      return pixelformat;
  }
}

// The first frame interval of the size, in 100-nanosecond units.
int64_t FirstInterval(int fd, uint32_t pixelformat, uint32_t width, uint32_t height) {
  v4l2_frmivalenum iv{};
  iv.pixel_format = pixelformat;
  iv.width = width;
  iv.height = height;
  if (V4l2Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) return 333333;
  const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
  if (f.denominator == 0) return 333333;
  // The interval is a fraction of a second: 1/30 gives 333333, and 1001/30000 gives 333666 after
  // truncation. The 64-bit factor keeps the product from overflowing 32 bits.
  return int64_t(10000000) * f.numerator / f.denominator;
}

void AddTypes(int fd, VideoCaptureDevice& device) {
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_fmtdesc fmt{};
    fmt.index = i;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (V4l2Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) != 0) break;
    for (uint32_t j = 0; j < 256; ++j) {
      v4l2_frmsizeenum size{};
      size.index = j;
      size.pixel_format = fmt.pixelformat;
      if (V4l2Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      VideoMediaType t;
      t.subtype = SubtypeOf(fmt.pixelformat);
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        t.width = int(size.discrete.width);
        t.height = int(size.discrete.height);
      } else {
        // A stepwise or continuous range arrives as one record, so its largest size stands for it
        // and the loop ends below.
        t.width = int(size.stepwise.max_width);
        t.height = int(size.stepwise.max_height);
      }
      t.avgTimePerFrame = FirstInterval(fd, fmt.pixelformat, uint32_t(t.width), uint32_t(t.height));
      device.types.push_back(t);
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
}

std::vector<VideoCaptureDevice> V4l2Cameras() {
  std::vector<VideoCaptureDevice> out;
  vorlatic::av::ForEachV4l2CaptureNode([&](const vorlatic::av::V4l2Node& node, int fd) {
    VideoCaptureDevice device;
    device.friendlyName = winbase::Utf8ToWide(node.card);
    device.node = node.path;
    AddTypes(fd, device);
    out.push_back(std::move(device));
  });
  return out;
}

}  // namespace

std::vector<VideoCaptureDevice> VideoCaptureDevices() {
  std::vector<VideoCaptureDevice> out = V4l2Cameras();
  // Taken after the cameras were probed, so no device call runs under the lock; held until the
  // copies are made.
  std::lock_guard<std::mutex> lock(SyntheticCameraLock());
  const auto& synthetic = SyntheticCameras();
  out.insert(out.end(), synthetic.begin(), synthetic.end());
  return out;
}

}  // namespace mediapreview
