#include "winbase/sound.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_home.h"
#include "winbase/testing.h"

TEST(Sound, FileSoundsAreRecordedAndAMissingFileFailsWithoutADefault) {
  testsupport::TempHome home;
  std::string ring = home.path() + "/ring.wav";
  std::ofstream(ring) << "RIFF";
  winbase::ClearPlayedSounds();
  EXPECT_TRUE(PlaySoundA(ring.c_str(), nullptr, SND_ASYNC | SND_NODEFAULT | SND_FILENAME));
  std::string missing = home.path() + "/none.wav";
  EXPECT_FALSE(PlaySoundA(missing.c_str(), nullptr, SND_ASYNC | SND_NODEFAULT | SND_FILENAME));
  // Stopping is no sound of its own.
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
  auto played = winbase::PlayedSounds();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].sound, ring);
  EXPECT_EQ(played[0].flags, SND_ASYNC | SND_NODEFAULT | SND_FILENAME);
  winbase::ClearPlayedSounds();
  EXPECT_TRUE(winbase::PlayedSounds().empty());
}
