#include "winbase/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pulse_server.h"
#include "temp_home.h"
#include "wave_file.h"
#include "winbase/testing.h"

namespace {

using testsupport::PutLe;
using testsupport::WaveBytes;

// `seconds` of a 440 Hz tone at half scale, 16-bit, `channels` alike.
std::string Tone(int rate, int channels, double seconds) {
  std::string data;
  const int n = int(rate * seconds);
  for (int i = 0; i < n; ++i) {
    const auto v = int16_t(16000 * std::sin(2 * M_PI * 440 * i / rate));
    for (int c = 0; c < channels; ++c) PutLe(data, uint16_t(v), 2);
  }
  return data;
}

std::string Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

constexpr DWORD kAsyncFile = SND_ASYNC | SND_NODEFAULT | SND_FILENAME;

}  // namespace

// Wave files of every layout the call reads start; anything else fails, and
// only what started is recorded.
TEST(Sound, WaveFilesStartAndOtherFilesFail) {
  testsupport::TempHome home;
  const std::string dir = home.path() + "/";
  float f[2] = {0.5f, -0.25f};
  const std::string floats(reinterpret_cast<const char*>(f), sizeof f);
  struct Case {
    const char* name;
    std::string bytes;
    bool plays;
  } cases[] = {
      {"pcm16_stereo", WaveBytes(1, 2, 44100, 16, Tone(44100, 2, 0.05)), true},
      {"pcm8_mono", WaveBytes(1, 1, 8000, 8, std::string(400, '\x80')), true},
      {"pcm24_ext", WaveBytes(1, 1, 22050, 24, std::string(300, '\0'), true), true},
      {"float32", WaveBytes(3, 1, 16000, 32, floats), true},
      {"six_channels", WaveBytes(1, 6, 48000, 16, std::string(1200, '\0')), true},
      // A data chunk longer than the file: what is there plays.
      {"cut_short", WaveBytes(1, 1, 8000, 16, Tone(8000, 1, 0.1)).substr(0, 200), true},
      {"riff_only", "RIFF", false},
      {"not_wave",
       "RIFF\x10\x00\x00\x00"
       "AVI LIST",
       false},
      {"adpcm", WaveBytes(2, 1, 8000, 4, std::string(100, '\0')), false},
      {"twelve_bits", WaveBytes(1, 1, 8000, 12, std::string(100, '\0')), false},
      {"no_channels", WaveBytes(1, 0, 8000, 16, std::string(100, '\0')), false},
      {"no_data", WaveBytes(1, 1, 8000, 16, "").substr(0, 48), false},
  };
  winbase::ClearPlayedSounds();
  std::vector<std::string> started;
  for (const Case& c : cases) {
    const std::string path = Write(dir + c.name + ".wav", c.bytes);
    EXPECT_EQ(PlaySoundA(path.c_str(), nullptr, kAsyncFile), c.plays ? TRUE : FALSE) << c.name;
    if (c.plays) started.push_back(path);
  }
  const std::string missing = dir + "none.wav";
  EXPECT_FALSE(PlaySoundA(missing.c_str(), nullptr, kAsyncFile));
  // Stopping is no sound of its own.
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
  auto played = winbase::PlayedSounds();
  ASSERT_EQ(played.size(), started.size());
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].sound, started[i]);
    EXPECT_EQ(played[i].flags, kAsyncFile);
  }
  winbase::ClearPlayedSounds();
}

// On a sound server of the test's own: a looping sound is heard until a null
// sound stops it; a new sound replaces it; a synchronous sound returns once
// heard to its end. With no server, a synchronous sound reports it was not heard.
TEST(Sound, SoundsAreHeardOnTheSoundServer) {
  if (!testsupport::PulseServer::Installed()) GTEST_SKIP() << "PulseAudio is not installed";
  testsupport::TempHome home;
  const std::string tone =
      Write(home.path() + "/tone.wav", WaveBytes(1, 1, 22050, 16, Tone(22050, 1, 0.5)));
  const std::string quiet = Write(home.path() + "/quiet.wav",
                                  WaveBytes(1, 2, 44100, 16, std::string(44100 * 4 / 5, '\0')));
  {
    testsupport::PulseServer pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.log();
    ASSERT_TRUE(PlaySoundA(tone.c_str(), nullptr, kAsyncFile | SND_LOOP));
    // Half scale is 11300 RMS; let the stream start before listening.
    double loud = 0;
    for (int i = 0; i < 20 && loud < 5000; ++i) loud = pulse.OutputLoudness(0.2);
    EXPECT_GT(loud, 5000);
    // A silent sound replaces the tone.
    ASSERT_TRUE(PlaySoundA(quiet.c_str(), nullptr, kAsyncFile | SND_LOOP));
    pulse.OutputLoudness(0.3);  // what the server still held of the tone
    EXPECT_LT(pulse.OutputLoudness(0.2), 50);
    ASSERT_TRUE(PlaySoundA(tone.c_str(), nullptr, kAsyncFile | SND_LOOP));
    loud = 0;
    for (int i = 0; i < 20 && loud < 5000; ++i) loud = pulse.OutputLoudness(0.2);
    EXPECT_GT(loud, 5000);
    ASSERT_TRUE(PlaySoundA(nullptr, nullptr, 0));
    pulse.OutputLoudness(0.3);
    EXPECT_LT(pulse.OutputLoudness(0.2), 50);
    EXPECT_TRUE(PlaySoundA(tone.c_str(), nullptr, SND_SYNC | SND_FILENAME));
  }
  // No server answers: nobody hears the sound.
  const char* old = std::getenv("PULSE_SERVER");
  const std::string kept = old ? old : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/talvenor-no-server", 1);
  EXPECT_FALSE(PlaySoundA(tone.c_str(), nullptr, SND_SYNC | SND_FILENAME));
  if (old)
    ::setenv("PULSE_SERVER", kept.c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}
