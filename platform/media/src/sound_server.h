#pragma once
// The sound server's levels: the microphones' volume and mute switch and the
// default output's volume, read and set through libpulse. Each call is one
// short exchange with the server; nothing when no server answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winmedia::server {

struct Level {
  std::string name;          // the server's name of the source or output
  std::wstring description;  // what the presenter reads
  uint32_t volume = 0;       // the loudest channel; 0x10000 is full volume
  bool muted = false;
};

// Full volume on the server's scale.
constexpr uint32_t kFullVolume = 0x10000;

// The sources that are microphones (monitors of outputs are not), the
// server's default source first.
std::optional<std::vector<Level>> Microphones();
std::optional<Level> Microphone(const std::string& name);
bool SetMicrophoneVolume(const std::string& name, uint32_t volume);
bool SetMicrophoneMute(const std::string& name, bool muted);

// The default output; a level without a name when the server has none.
std::optional<Level> DefaultOutput();
std::optional<Level> Output(const std::string& name);
bool SetOutputVolume(const std::string& name, uint32_t volume);

}  // namespace winmedia::server
