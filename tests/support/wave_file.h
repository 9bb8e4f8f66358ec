#pragma once
// Wave files written by tests: the RIFF layout sounds are read from.
#include <cstdint>
#include <string>

namespace testsupport {

// `v`'s low `bytes` bytes, little-endian.
inline void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A wave file's bytes: a "fmt " chunk of the given layout (extensible when
// `extensible`), an odd-sized "LIST" chunk before the data, and `data`.
inline std::string WaveBytes(int format, int channels, int rate, int bits, const std::string& data,
                             bool extensible = false) {
  std::string fmt;
  PutLe(fmt, extensible ? 0xFFFE : uint32_t(format), 2);
  PutLe(fmt, uint32_t(channels), 2);
  PutLe(fmt, uint32_t(rate), 4);
  PutLe(fmt, uint32_t(rate * channels * bits / 8), 4);
  PutLe(fmt, uint32_t(channels * bits / 8), 2);
  PutLe(fmt, uint32_t(bits), 2);
  if (extensible) {
    PutLe(fmt, 22, 2);
    PutLe(fmt, uint32_t(bits), 2);
    PutLe(fmt, 3, 4);
    PutLe(fmt, uint32_t(format), 2);
    fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVE";
  body += "fmt ";
  PutLe(body, uint32_t(fmt.size()), 4);
  body += fmt;
  body += "LIST";
  PutLe(body, 3, 4);
  body += std::string("abc") + '\0';
  body += "data";
  PutLe(body, uint32_t(data.size()), 4);
  body += data;
  std::string file = "RIFF";
  PutLe(file, uint32_t(body.size()), 4);
  return file + body;
}

// A wave file of `ms` milliseconds of silence (16-bit mono, 8 kHz).
inline std::string SilentWave(int ms) {
  return WaveBytes(1, 1, 8000, 16, std::string(size_t(ms) * 16, '\0'));
}

}  // namespace testsupport
