// The one place the PNG writer's implementation is compiled. Every snapshot
// of the screen goes through it, and its own way was slow: it tried all five
// line filters on every line, then compressed with a deflate of its own, many
// times slower than zlib's. Here the lines go unfiltered (a screen is mostly
// flat colour and text: the file comes out about the same size) and zlib
// compresses and checksums them, into the same PNG.
#include <zlib.h>

#include <cstdlib>

namespace {

unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(size);
  return out;
}

}  // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8 0
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STBIW_CRC32(buffer, length) static_cast<unsigned int>(crc32(0, buffer, length))
#include <stb/stb_image_write.h>

namespace {

// Filter type 0 (none) for every line.
[[maybe_unused]] const bool kUnfiltered = (stbi_write_force_png_filter = 0, true);

}  // namespace
