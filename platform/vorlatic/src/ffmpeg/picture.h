#pragma once
// Pictures as video: a PNG, JPEG or BMP file decoded once and scaled to the
// stream's size.
#include <string>

#include "av_util.h"

namespace vorlatic::av {

// Decodes the picture at `path` and scales it to width x height in yuv420p
// (a size of 0 takes the picture's own, made even). Null when the file does
// not open or decode, or breaks the size bound.
FramePtr LoadPicture(const std::string& path, int width, int height);

// Scales `src` (any pixel format) into a new frame of the given size and format.
FramePtr ScaleFrame(const AVFrame* src, int width, int height, AVPixelFormat format);

}  // namespace vorlatic::av
