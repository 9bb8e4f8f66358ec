#pragma once
// Looking at what a receiver recorded with the ffmpeg tools: its streams as
// ffprobe lists them, the times its pictures and sound are stamped with, the
// loudness of its sound and the colour of a part of its picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The times (ms) a recording's packets of one stream ("v" pictures, "a"
// sound) are stamped to be presented at, in order.
inline std::vector<double> PacketTimesMs(const std::string& path, const std::string& stream) {
  std::istringstream out(Run("ffprobe -v error -select_streams " + stream +
                             ":0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
  std::vector<double> times;
  for (std::string line; std::getline(out, line);) {
    char* end = nullptr;
    const double seconds = std::strtod(line.c_str(), &end);
    if (end != line.c_str()) times.push_back(seconds * 1000);
  }
  std::sort(times.begin(), times.end());
  return times;
}

// How the pictures of a recording are stamped, against a frame rate. A live
// stream's pictures are one frame time apart; one the sender had no time for
// leaves a gap of whole frame times. The count of pictures depends on how
// busy the machine was; the times they carry do not.
struct PictureTimes {
  std::vector<double> pictures, sound;  // the packets' times, ms
  double frameMs = 0;
  // Steps between pictures that are no whole number of frame times (the
  // container keeps whole ms: one ms either way is on the grid).
  std::vector<double> offRate;
  // Steps by their length in frame times.
  std::map<long, size_t> steps;

  long CommonestStep() const {
    auto most = std::max_element(steps.begin(), steps.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == steps.end() ? 0 : most->first;
  }
  // How far apart the pictures' and the sound's first and last times are.
  double StartGapMs() const { return std::abs(pictures.front() - sound.front()); }
  double EndGapMs() const { return std::abs(pictures.back() - sound.back()); }
  std::string Text() const {
    std::string t = std::to_string(pictures.size()) + " pictures, steps in frames:";
    for (const auto& [frames, count] : steps)
      t += " " + std::to_string(frames) + "x" + std::to_string(count);
    if (!pictures.empty() && !sound.empty())
      t += "; pictures " + std::to_string(pictures.front()) + "-" +
           std::to_string(pictures.back()) + " ms, sound " + std::to_string(sound.front()) + "-" +
           std::to_string(sound.back()) + " ms";
    return t;
  }
};

inline PictureTimes TimePictures(const std::string& path, double fps) {
  PictureTimes t;
  t.pictures = PacketTimesMs(path, "v");
  t.sound = PacketTimesMs(path, "a");
  t.frameMs = 1000.0 / fps;
  for (size_t i = 1; i < t.pictures.size(); ++i) {
    const double step = t.pictures[i] - t.pictures[i - 1];
    const long frames = std::lround(step / t.frameMs);
    if (frames < 1 || std::abs(step - double(frames) * t.frameMs) > 1.0) t.offRate.push_back(step);
    ++t.steps[frames];
  }
  return t;
}

}  // namespace testsupport
