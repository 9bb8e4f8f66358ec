#pragma once
// Local video preview of this machine's cameras and of media files, apart
// from the media engine: the video capture devices with the formats they
// offer (V4L2 cameras by the card names the engine lists; synthetic cameras
// only through the test control), and a player that shows a camera or a
// file in a window, by time stamp on the platform clock, on a thread of its
// own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windef.h"
#include "winmedia_export.h"

namespace mediapreview {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
// Subtypes as four-character codes; RGB24 has none of its own.
constexpr uint32_t kSubtypeI420 = MakeFourCC('I', '4', '2', '0');
constexpr uint32_t kSubtypeIYUV = MakeFourCC('I', 'Y', 'U', 'V');
constexpr uint32_t kSubtypeYV12 = MakeFourCC('Y', 'V', '1', '2');
constexpr uint32_t kSubtypeNV12 = MakeFourCC('N', 'V', '1', '2');
constexpr uint32_t kSubtypeYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kSubtypeRGB24 = 0xE436EB7Du;
constexpr uint32_t kSubtypeMJPG = MakeFourCC('M', 'J', 'P', 'G');

// The size of a video-info format block.
constexpr uint32_t kVideoInfoSize = 88;

// One format a capture device offers.
struct VideoMediaType {
  bool majorVideo = true;
  uint32_t subtype = kSubtypeYUY2;
  uint32_t formatSize = kVideoInfoSize;  // 88 for a video-info block
  int width = 0;
  int height = 0;
  int64_t avgTimePerFrame = 333333;  // 100-nanosecond units
};

struct VideoCaptureDevice {
  std::wstring friendlyName;
  std::string node;  // "/dev/videoN"; empty for a synthetic camera
  std::vector<VideoMediaType> types;
  // Besides its capture pin, a pin of the preview category (V4L2 cameras
  // have none).
  bool previewPin = false;
};

// The video capture devices now present: the machine's V4L2 cameras, then
// the synthetic ones a test plugged in.
WINMEDIA_API std::vector<VideoCaptureDevice> VideoCaptureDevices();

// Shows a camera or a media file in a window. Calls come from one thread.
class WINMEDIA_API PreviewPlayer {
 public:
  PreviewPlayer();
  ~PreviewPlayer();
  PreviewPlayer(const PreviewPlayer&) = delete;
  PreviewPlayer& operator=(const PreviewPlayer&) = delete;

  // The window the pictures are presented to (null: none), at most at the
  // size of its client area now; given again when that size changes.
  void SetWindow(HWND window);
  // Opens the camera in `format` (null: the device's own format).
  bool OpenCamera(const VideoCaptureDevice& device, const VideoMediaType* format);
  // Opens a local media file; false when it has no stream to decode. Its
  // sound goes to the sound server when `withSound` and a server answers.
  bool OpenFile(const std::string& path, bool withSound = true);
  bool IsOpen() const;
  // Starts or resumes presenting; pauses; closes what is open.
  void Run();
  void Pause();
  void Close();
  // The open file's duration in 100-nanosecond units; 0 for a camera.
  int64_t Duration() const;
  // The play position, in 100-nanosecond units.
  int64_t Position() const;
  bool SetPosition(int64_t position);
  // The level of the file's sound, 0 to 1 (1 at the start).
  void SetVolume(float volume);
  float Volume() const;
  // Whether the file's sound is being played on the sound server.
  bool PlaysSound() const;
  // Pictures presented since the player was made.
  uint64_t FramesPresented() const;
  // The size of the pictures the open source delivers.
  int Width() const;
  int Height() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mediapreview
