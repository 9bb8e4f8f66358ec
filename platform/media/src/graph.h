#pragma once
// The filters of a media graph, as the library's own modules hand them out.
#include "dshow.h"

namespace winmedia {

enum class FilterKind {
  Capture,        // a camera's capture filter (bound from its moniker)
  Splitter,       // opens a file: an output pin per stream
  VideoDecoder,   // coded pictures in, pictures out
  AudioDecoder,   // coded sound in, sound out
  VideoRenderer,  // pictures to the graph's video window
  AudioRenderer,  // sound to the sound server
};

// What flows through a pin.
enum class Stream { Camera, CodedPicture, Picture, CodedSound, Sound };

// The class factory of a file-playback filter (splitter or decoder).
IClassFactory* FilterFactory(FilterKind kind);

}  // namespace winmedia
