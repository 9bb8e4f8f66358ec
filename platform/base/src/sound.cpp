// PlaySound over the sound server: the file is read as a wave file on the
// caller's thread (a file that is none fails at once), then one player
// thread of the process plays it. A new sound replaces the one playing;
// a null sound stops it. Without a server that answers, a sound is taken
// and nobody hears it.
#include "winbase/sound.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "testing_hooks.h"
#include "winbase/paths.h"
#include "winbase/sound_output.h"

namespace {

// Sounds bigger than this are refused: a notification sound is short.
constexpr std::streamoff kMaxFileBytes = 32 << 20;

struct Wave {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> frames;  // interleaved
};

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One sample of `bits` at `p` as 16 bits: integer PCM (8-bit unsigned, the
// rest signed) or, with `isFloat`, IEEE 32/64-bit in [-1, 1].
int16_t Sample(const unsigned char* p, int bits, bool isFloat) {
  if (isFloat) {
    double v;
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      v = f;
    } else {
      std::memcpy(&v, p, 8);
    }
    if (!(v >= -1.0)) v = -1.0;  // NaN included
    if (v > 1.0) v = 1.0;
    return int16_t(v * 32767.0);
  }
  if (bits == 8) return int16_t((int(p[0]) - 128) << 8);
  // The top 16 bits of a little-endian signed sample.
  return int16_t(Le(p + bits / 8 - 2, 2));
}

// A RIFF WAVE file of PCM (8 to 32-bit) or IEEE float samples, plain or in
// the extensible layout; more than two channels keep the first two. A data
// chunk cut short plays what is there.
std::optional<Wave> ReadWave(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 12 || size > kMaxFileBytes) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  int format = -1, channels = 0, rate = 0, bits = 0, align = 0;
  const unsigned char* data = nullptr;
  size_t dataBytes = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned char* chunk = bytes.data() + at;
    const size_t left = bytes.size() - at - 8;
    const size_t length = Le(chunk + 4, 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16 && length <= left) {
      format = int(Le(chunk + 8, 2));
      channels = int(Le(chunk + 10, 2));
      rate = int(Le(chunk + 12, 4));
      align = int(Le(chunk + 20, 2));
      bits = int(Le(chunk + 22, 2));
      // Extensible: the sub-format's first two bytes are the format code.
      if (format == 0xFFFE && length >= 40) format = int(Le(chunk + 32, 2));
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      dataBytes = std::min(length, left);
      break;
    }
    if (length > left) break;
    at += 8 + length + (length & 1);
  }
  const bool isFloat = format == 3;
  const bool bitsOk =
      isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!data || (format != 1 && !isFloat) || !bitsOk || channels < 1 || rate < 1 || rate > 384000 ||
      align != channels * bits / 8)
    return std::nullopt;
  Wave wave;
  wave.rate = rate;
  wave.channels = std::min(channels, 2);
  const size_t frames = dataBytes / size_t(align);
  wave.frames.reserve(frames * size_t(wave.channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < wave.channels; ++c)
      wave.frames.push_back(Sample(data + f * size_t(align) + size_t(c * bits / 8), bits, isFloat));
  return wave;
}

// The process's one player thread, started with the first sound.
class Player {
 public:
  ~Player() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      ++asked_;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Replaces what plays (null: stops it). Returns the request's number.
  uint64_t Play(std::shared_ptr<const Wave> wave, bool loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    wave_ = std::move(wave);
    loop_ = loop;
    const uint64_t asked = ++asked_;
    if (wave_ && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    return asked;
  }

  // Until request `asked` has ended (heard, replaced or not playable);
  // true when it was heard to its end.
  bool Wait(uint64_t asked) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return ended_ >= asked; });
    return heard_ >= asked;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t taken = 0;
    while (!quit_) {
      cv_.wait(lock, [&] { return quit_ || asked_ != taken; });
      if (quit_) break;
      taken = asked_;
      std::shared_ptr<const Wave> wave = std::move(wave_);
      const bool loop = loop_;
      const bool heard = wave && PlayOne(lock, *wave, loop, taken);
      if (heard) heard_ = taken;
      ended_ = taken;
      cv_.notify_all();
    }
    ended_ = asked_;
    cv_.notify_all();
  }

  // With the lock held on entry and exit; plays until the end (true), or
  // until a newer request or the end of the process (false).
  bool PlayOne(std::unique_lock<std::mutex>& lock, const Wave& wave, bool loop, uint64_t taken) {
    auto replaced = [&] { return quit_ || asked_ != taken; };
    lock.unlock();
    winbase::SoundOutput out;
    const bool opened = out.Open("Talvenor sound", wave.rate, wave.channels);
    lock.lock();
    if (!opened || wave.frames.empty()) return false;
    const size_t total = wave.frames.size() / size_t(wave.channels);
    size_t at = 0;
    while (!replaced()) {
      if (at == total) {
        if (!loop) break;
        at = 0;
      }
      lock.unlock();
      const int n = out.Write(wave.frames.data() + at * size_t(wave.channels),
                              int(std::min<size_t>(total - at, 1 << 16)));
      lock.lock();
      at += size_t(n);
      // The server's buffer is full: it takes more a few milliseconds on.
      if (n == 0) cv_.wait_for(lock, std::chrono::milliseconds(10), replaced);
    }
    const bool toTheEnd = !replaced();
    lock.unlock();
    if (toTheEnd)
      out.Drain();
    else
      out.Flush();
    out.Close();
    lock.lock();
    return toTheEnd;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
  std::shared_ptr<const Wave> wave_;
  bool loop_ = false;
  bool quit_ = false;
  uint64_t asked_ = 0;  // requests made
  uint64_t ended_ = 0;  // the last request that ended
  uint64_t heard_ = 0;  // the last request heard to its end
};

Player& ThePlayer() {
  static Player player;
  return player;
}

}  // namespace

BOOL PlaySoundA(LPCSTR sound, void* /*module*/, DWORD flags) {
  if (!sound) {
    ThePlayer().Play(nullptr, false);
    return TRUE;
  }
  if ((flags & SND_FILENAME) && (flags & SND_NODEFAULT) && !PathFileExistsA(sound)) return FALSE;
  std::optional<Wave> wave = ReadWave(sound);
  if (!wave) return FALSE;
  if (winbase_testing_sound_played) winbase_testing_sound_played(sound, flags);
  const uint64_t asked =
      ThePlayer().Play(std::make_shared<const Wave>(std::move(*wave)), (flags & SND_LOOP) != 0);
  // Synchronous: returns once the sound has ended, true when it was heard.
  if (!(flags & SND_ASYNC) && !(flags & SND_LOOP)) return ThePlayer().Wait(asked) ? TRUE : FALSE;
  return TRUE;
}
