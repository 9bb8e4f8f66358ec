#pragma once
// What the engine learns from a file itself, without the script: the duration
// of a media file from its header, and whether a picture really decodes.
#include <string>

namespace vorlatic {

// Duration in milliseconds from an MP4/MOV movie header or a WAV header;
// -1 when the file cannot be read or its header does not tell.
long long ProbeMediaDurationMs(const std::string& path);

// True when the file is a JPEG the engine's decoder takes whole.
bool IsDecodableJpeg(const std::string& path);

// True when the file is a picture of a kind the engine decodes (JPEG, PNG,
// BMP, GIF, ...) and decodes without error within the size bound.
bool IsDecodablePicture(const std::string& path);

// Largest picture the engine decodes, in pixels per side.
constexpr int kMaxPictureSide = 8192;

}  // namespace vorlatic
