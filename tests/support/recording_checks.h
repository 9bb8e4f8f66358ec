#pragma once
// Looking at what a receiver recorded with the ffmpeg tools: its streams as
// ffprobe lists them, the loudness of its sound and the colour of a part of
// its picture.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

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

// What ffprobe says about a recording, one "key=value" per line.
struct Probe {
  std::string text;
  std::string Value(const std::string& section, const std::string& key) const {
    size_t at = text.find("[" + section + "]");
    while (at != std::string::npos) {
      size_t end = text.find("[/" + section + "]", at);
      size_t k = text.find("\n" + key + "=", at);
      if (k != std::string::npos && k < end) {
        size_t v = k + key.size() + 2;
        return text.substr(v, text.find('\n', v) - v);
      }
      at = text.find("[" + section + "]", end);
    }
    return "";
  }
  // The stream block of the given codec type, as its own probe.
  Probe Stream(const std::string& type) const {
    size_t at = 0;
    while ((at = text.find("[STREAM]", at)) != std::string::npos) {
      size_t end = text.find("[/STREAM]", at);
      std::string block = text.substr(at, end - at + 9);
      if (block.find("codec_type=" + type + "\n") != std::string::npos) return Probe{block};
      at = end;
    }
    return Probe{};
  }
};

// The recording's streams (codec, size, frames counted by decoding, sample
// rate, channels) and its duration.
inline Probe ProbeFile(const std::string& path) {
  return Probe{
      Run("ffprobe -v error -count_frames -show_entries "
          "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,"
          "channels:format=duration '" +
          path + "' 2>&1")};
}

}  // namespace testsupport
