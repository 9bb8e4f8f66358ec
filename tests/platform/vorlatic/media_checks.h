#pragma once
// Looking at what reached the receiver with the ffmpeg tools, and the source
// records the tests hand the engine.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Vorlatic.h"

namespace vorlatic_test {

// The output of a shell command.
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  ::pclose(p);
  return out;
}

// The loudest sample ("max_volume") or the mean ("mean_volume") of a
// recording's sound, in dB (-91 for silence).
inline double Volume(const std::string& path, const std::string& which = "max_volume") {
  std::string out =
      Run("ffmpeg -hide_banner -nostats -i '" + path + "' -vn -af volumedetect -f null - 2>&1");
  size_t at = out.find(which + ":");
  return at == std::string::npos ? -1000 : std::atof(out.c_str() + at + which.size() + 1);
}
inline double MaxVolume(const std::string& path) { return Volume(path); }

// The average colour (0xRRGGBB) of a square of the recording's picture at
// `seconds`; 0xFFFFFFFF when no picture is there.
inline unsigned AverageColour(const std::string& path, double seconds, int x, int y, int side) {
  std::string out = Run("ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + path +
                        "' -frames:v 1 -vf crop=" + std::to_string(side) + ":" +
                        std::to_string(side) + ":" + std::to_string(x) + ":" + std::to_string(y) +
                        ",scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
  unsigned r, g, b;
  if (std::sscanf(out.c_str(), "%u %u %u", &r, &g, &b) != 3) return 0xFFFFFFFF;
  return (r << 16) | (g << 8) | b;
}

inline _liveMediaSrc_info PictureSource(char* path, int w, int h, int fps) {
  _liveMediaSrc_info s{};
  s.srcType = LiveMediaSrc_Picture;
  s.videoWidth = w;
  s.videoHeight = h;
  s.frameRate = fps;
  s.filePath = path;
  return s;
}

}  // namespace vorlatic_test
