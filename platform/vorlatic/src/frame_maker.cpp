/*
 * Builds one BGRA frame at a time, by drawing a pattern, decoding an image file or copying from
 * the composed screen, and presents frames to windows while counting them. A frame without pixels
 * means there is nothing to show, and presenting it clears the window. The last decoded picture
 * and the counts per window outlive the calls, and one mutex guards both.
 */
#include "frame_maker.h"

#include <algorithm>
#include <map>
#include <mutex>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "winbase/paths.h"
#include "winui/layer.h"

namespace vorlatic {
namespace {

std::mutex g_mu;
std::map<HWND, uint64_t> g_counts;
// The last decoded picture: a picture source shows the same file every frame.
std::string g_picturePath;
MadeFrame g_picture;

// Colour bars (white, yellow, cyan, green, magenta, red, blue, black) with a
// grey band moving down; the camera id shifts the tint so two cameras differ.
MadeFrame Pattern(int w, int h, int id, uint64_t frameNo) {
  static const uint32_t bars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                  0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
  MadeFrame f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  auto* p = reinterpret_cast<uint32_t*>(f.pixels.data());
  // 480 rows give a band of 41; the + 1 keeps it visible at heights below 12.
  const int band = h / 12 + 1;
  // Eight rows down per frame, wrapping at the bottom: at height 480, frame 61 gives 488 % 480 =
  // 8. The height must not be zero.
  const int bandTop = int((frameNo * 8) % uint64_t(h));
  // Ids 0 to 3 add 0, 0x10, 0x20 and 0x30 to blue; id 5 looks like id 1.
  const uint32_t tint = uint32_t(id % 4) * 0x10;
  for (int y = 0; y < h; ++y) {
    // Adding h keeps the difference from going negative, so the band wraps: at height 480 with
    // bandTop 470, row 5 gives 15 and lies inside.
    bool inBand = ((y - bandTop + h) % h) < band;
    for (int x = 0; x < w; ++x) {
      uint32_t c = inBand ? 0x808080 : bars[std::min(7, x * 8 / w)];
      // Capped so the tint can't carry into green. Bars with full blue therefore stay the same.
      uint32_t b = std::min<uint32_t>(0xFF, (c & 0xFF) + tint);
      p[size_t(y) * w + x] = 0xFF000000u | (c & 0xFFFF00) | (inBand ? (c & 0xFF) : b);
    }
  }
  return f;
}

bool Decode(const std::string& path, MadeFrame* out) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lk(g_mu);
  // The cache is keyed by path alone, so a file rewritten under the same name keeps its earlier
  // picture while it is cached.
  if (path == g_picturePath && !g_picture.pixels.empty()) {
    *out = g_picture;
    return true;
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* rgba = stbi_load(winbase::NativePath(path).c_str(), &w, &h, &n, 4);
  if (!rgba) return false;
  MadeFrame f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  // stb_image delivers RGBA, so red and blue trade places. Alpha is forced to opaque, and
  // transparent parts show their stored colour.
  for (size_t i = 0, count = size_t(w) * h; i < count; ++i) {
    f.pixels[i * 4 + 0] = rgba[i * 4 + 2];
    f.pixels[i * 4 + 1] = rgba[i * 4 + 1];
    f.pixels[i * 4 + 2] = rgba[i * 4 + 0];
    f.pixels[i * 4 + 3] = 255;
  }
  stbi_image_free(rgba);
  g_picturePath = path;
  g_picture = f;
  *out = std::move(f);
  return true;
}

MadeFrame Screen(const Source& s) {
  winui::ScreenImage screen;
  winui::ComposeScreen(&screen);
  // The corner is clamped first and the size then cut to what is left: x 1800 and width 400 on a
  // 1920-wide screen leave 120 columns. A rectangle starting past the edge gives an empty frame.
  int x = std::clamp(s.rect.x, 0, screen.width), y = std::clamp(s.rect.y, 0, screen.height);
  int w = s.rect.w > 0 ? s.rect.w : screen.width, h = s.rect.h > 0 ? s.rect.h : screen.height;
  w = std::min(w, screen.width - x);
  h = std::min(h, screen.height - y);
  if (w <= 0 || h <= 0) return {};
  MadeFrame f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  // Copied row by row, because the screen's rows may be longer than the frame's.
  for (int row = 0; row < h; ++row)
    std::copy_n(
        reinterpret_cast<const uint8_t*>(&screen.pixels[size_t(y + row) * screen.width + x]),
        size_t(w) * 4, f.pixels.data() + size_t(row) * w * 4);
  return f;
}

}  // namespace

int FrameWidth(const Source& s) { return s.videoWidth > 0 ? s.videoWidth : 640; }
int FrameHeight(const Source& s) { return s.videoHeight > 0 ? s.videoHeight : 480; }
uint64_t FrameIntervalMs(const Source& s) {
  // The rate is capped at 60, so the interval is at least 16 ms; with no rate it is 1000 / 15 =
  // 66.
  return 1000 / uint64_t(s.frameRate > 0 ? std::min(s.frameRate, 60) : 15);
}

MadeFrame MakeFrame(const Source& s, bool silent, uint64_t frameNo,
                    const std::string& mutePicture) {
  MadeFrame f;
  // Silence wins over the source type. Without a usable mute picture the frame is empty.
  if (silent) {
    if (Decode(mutePicture, &f)) return f;
    return {};
  }
  switch (s.type) {
    case LiveMediaSrc_Screen:
      return Screen(s);
    case LiveMediaSrc_Picture:
      if (Decode(s.path, &f)) return f;
      return {};
    case LiveMediaSrc_Camera:
      return Pattern(FrameWidth(s), FrameHeight(s), s.id, frameNo);
    default:  // a media file, until a decoding engine exists
      return Pattern(FrameWidth(s), FrameHeight(s), 3, frameNo);
  }
}

void PresentFrame(HWND target, const MadeFrame* frame) {
  if (!target) return;
  if (!frame || frame->pixels.empty()) {
    winui::PresentVideoFrame(target, {});
    return;
  }
  winui::PresentVideoFrame(target,
                           {frame->pixels.data(), frame->width, frame->height, frame->width * 4});
  // Clearing has returned above and isn't counted. The lock is taken after presenting, so a slow
  // window doesn't hold up other users of the mutex.
  std::lock_guard<std::mutex> lk(g_mu);
  ++g_counts[target];
}

uint64_t FramesPresented(HWND target) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_counts.find(target);
  return it == g_counts.end() ? 0 : it->second;
}

// Also empties the picture cache, so the next Decode reads its file again.
void ForgetFrameCounts() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_counts.clear();
  g_picturePath.clear();
  g_picture = {};
}

}  // namespace vorlatic
