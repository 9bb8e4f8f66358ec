#pragma once
// The microphones the engine offers: the sound server's sources, or, when no
// sound server answers, the plain ALSA capture devices the kernel lists.
#include <string>
#include <vector>

namespace vorlatic::mic {

struct Microphone {
  std::string format;       // the libavdevice input: "pulse" or "alsa"
  std::string device;       // what the capture opens
  std::string description;  // what the presenter reads
};

// Where the kernel lists its ALSA PCM devices.
inline constexpr const char* kAlsaPcmList = "/proc/asound/pcm";

// The sound server's microphones, else the ALSA capture devices named in
// `alsaPcmList`; empty when there are neither.
std::vector<Microphone> List(const std::string& alsaPcmList = kAlsaPcmList);

// The capture devices in the text of /proc/asound/pcm, one line a device:
// "CC-DD: id : name : playback N : capture N" (either direction may be
// missing). Each opens as "plughw:C,D", which converts to the rate and
// channels the engine asks for.
std::vector<Microphone> ParseAlsaPcmList(const std::string& text);

}  // namespace vorlatic::mic
