/*
 * Reads a file's own bytes to tell how long a WAV or MP4 plays, or whether a picture decodes.
 * Durations come from header fields, without decoding sound or video; the first twelve bytes
 * choose the parser, and -1 means no duration was found. Pictures are loaded whole, decoded once
 * and thrown away, because a good header doesn't prove that the pixel data is intact.
 */
#include "media_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "winbase/paths.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>

namespace vorlatic {
namespace {

// Pictures are read whole; anything larger is not a picture we send.
constexpr long kMaxPictureBytes = 64L * 1024 * 1024;

// Owns the handle. Opening may leave f null, and Read and Seek don't check for that, so callers
// test f first.
struct File {
  FILE* f = nullptr;
  explicit File(const std::string& path) : f(winbase::OpenFile(path, "rb")) {}
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // All or nothing: a short read counts as failure.
  bool Read(void* out, size_t n) { return std::fread(out, 1, n, f) == n; }
  bool Seek(long long pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0; }
};

// MP4 stores numbers big-endian and WAV little-endian; putting them together by shifts works on a
// host of either order.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const unsigned char* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Leaves the position at the start, which callers rely on when they read straight afterwards.
long long FileSize(File& file) {
  if (fseeko(file.f, 0, SEEK_END) != 0) return -1;
  long long size = ftello(file.f);
  return file.Seek(0) ? size : -1;
}

// Walks the boxes of [begin, end) for `type`; returns its payload start and end.
bool FindBox(File& file, long long begin, long long end, const char* type, long long* payload,
             long long* payloadEnd) {
  long long pos = begin;
  // A file of nested empty boxes could otherwise keep us walking forever.
  for (int guard = 0; guard < 4096 && pos + 8 <= end; ++guard) {
    unsigned char head[16];
    if (!file.Seek(pos) || !file.Read(head, 8)) return false;
    // A box begins with a 32-bit size, header included, and a four-letter type. Size 1 means a
    // 64-bit size follows the type; size 0 means the box runs to the end of its range.
    uint64_t size = Be32(head);
    long long headerSize = 8;
    if (size == 1) {
      if (!file.Read(head + 8, 8)) return false;
      size = Be64(head + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(end - pos);
    }
    // A size smaller than the header could stall the walk, and one beyond `end` would leave the
    // enclosing box. Past this check the size also fits the signed casts below.
    if (size < static_cast<uint64_t>(headerSize) || size > static_cast<uint64_t>(end - pos))
      return false;
    if (std::memcmp(head + 4, type, 4) == 0) {
      *payload = pos + headerSize;
      *payloadEnd = pos + static_cast<long long>(size);
      return true;
    }
    pos += static_cast<long long>(size);
  }
  return false;
}

long long Mp4DurationMs(File& file, long long size) {
  long long moov, moovEnd, mvhd, mvhdEnd;
  if (!FindBox(file, 0, size, "moov", &moov, &moovEnd)) return -1;
  if (!FindBox(file, moov, moovEnd, "mvhd", &mvhd, &mvhdEnd)) return -1;
  unsigned char b[32];
  if (!file.Seek(mvhd) || !file.Read(b, 1)) return -1;
  uint64_t timescale, duration;
  if (b[0] == 1) {  // 64-bit times: version, flags, created, modified, scale, duration
    if (mvhdEnd - mvhd < 32 || !file.Read(b + 1, 31)) return -1;
    timescale = Be32(b + 20);
    duration = Be64(b + 24);
  } else {
    // Version 0 has 32-bit times: version and flags, created and modified take 12 bytes, then come
    // the scale at 12 and the duration at 16.
    if (mvhdEnd - mvhd < 20 || !file.Read(b + 1, 19)) return -1;
    timescale = Be32(b + 12);
    duration = Be32(b + 16);
  }
  // The upper bound keeps duration * 1000 within 64 bits, and a zero scale would divide by zero. A
  // duration of 3000 at scale 600 gives 5000 ms.
  if (timescale == 0 || duration == UINT64_MAX || duration > (uint64_t(1) << 50)) return -1;
  return static_cast<long long>(duration * 1000 / timescale);
}

long long WavDurationMs(File& file, long long size) {
  uint32_t byteRate = 0;
  // The first chunk follows the 12 bytes of "RIFF", size and "WAVE".
  long long pos = 12;
  for (int guard = 0; guard < 1024 && pos + 8 <= size; ++guard) {
    unsigned char head[16];
    if (!file.Seek(pos) || !file.Read(head, 8)) return -1;
    uint32_t chunk = Le32(head + 4);
    // The byte rate sits 8 bytes into this chunk, which has to come before "data". Reading reuses
    // head, so the chunk size was saved first.
    if (std::memcmp(head, "fmt ", 4) == 0 && chunk >= 16) {
      if (!file.Read(head, 16)) return -1;
      byteRate = Le32(head + 8);
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (byteRate == 0) return -1;
      // A streamed WAV leaves the size open: count what is there.
      uint64_t bytes = std::min<uint64_t>(chunk, static_cast<uint64_t>(size - pos - 8));
      // 882000 bytes at 176400 bytes a second give 5000 ms.
      return static_cast<long long>(bytes * 1000 / byteRate);
    }
    // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
    pos += 8 + static_cast<long long>(chunk) + (chunk & 1);
  }
  return -1;
}

bool ReadWhole(const std::string& path, std::vector<unsigned char>* out) {
  File file(path);
  if (!file.f) return false;
  long long size = FileSize(file);
  // Checked before the buffer is allocated; the limit also lets the length fit the int that
  // Decodes passes on.
  if (size <= 0 || size > kMaxPictureBytes) return false;
  out->resize(static_cast<size_t>(size));
  return file.Read(out->data(), out->size());
}

bool Decodes(const std::vector<unsigned char>& bytes) {
  int w = 0, h = 0, comp = 0;
  int len = static_cast<int>(bytes.size());
  // Reads just the header, so oversized pictures are turned down before memory for their pixels is
  // allocated.
  if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) return false;
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) return false;
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4);
  if (!pixels) return false;
  stbi_image_free(pixels);
  return true;
}

}  // namespace

long long ProbeMediaDurationMs(const std::string& path) {
  File file(path);
  if (!file.f) return -1;
  long long size = FileSize(file);
  unsigned char head[12];
  // Also catches the -1 of a failed FileSize.
  if (size < 12 || !file.Read(head, 12)) return -1;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
    return WavDurationMs(file, size);
  // Whatever isn't WAV is tried as MP4; without a "moov" box that gives -1.
  return Mp4DurationMs(file, size);
}

bool IsDecodableJpeg(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (!ReadWhole(path, &bytes) || bytes.size() < 3) return false;
  // Decodes accepts other formats too, so the JPEG start marker and the first byte of the next
  // marker are checked here.
  if (bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  return Decodes(bytes);
}

bool IsDecodablePicture(const std::string& path) {
  std::vector<unsigned char> bytes;
  return ReadWhole(path, &bytes) && Decodes(bytes);
}

}  // namespace vorlatic
