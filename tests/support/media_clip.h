#pragma once
// Small media files for tests, made by the ffmpeg tool.
#include <cstdlib>
#include <string>

namespace testsupport {

// A clip made by the ffmpeg tool from a lavfi video source, with a tone:
// MPEG-4 video and AAC sound. True when the file was made.
inline bool MakeClip(const std::string& path, int seconds,
                     const std::string& video = "testsrc2=size=64x64:rate=1",
                     const std::string& videoCodec = "mpeg4") {
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i '" + video +
                          "' -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                          std::to_string(seconds) + " -c:v " + videoCodec +
                          " -c:a aac -shortest '" + path + "' </dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace testsupport
