#pragma once
// The sound server's capture sources (PulseAudio, or PipeWire through its
// PulseAudio interface), listed with libpulse. A monitor of an output is not
// a microphone and is left out.
#include <string>
#include <vector>

namespace vorlatic::pulse {

struct SourceInfo {
  std::string name;         // what the capture opens
  std::string description;  // what the presenter reads
};

// Empty when no sound server answers within a second, or it has no source.
std::vector<SourceInfo> Sources();

}  // namespace vorlatic::pulse
