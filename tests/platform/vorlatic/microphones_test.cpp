// The microphone list's fallback to plain ALSA devices when no sound server
// answers, read from the kernel's PCM listing.
#include "ffmpeg/microphones.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixtures.h"
#include "temp_home.h"

namespace {

using vorlatic::mic::Microphone;

// As a laptop's kernel lists its PCM devices, with an HDMI output, a
// capture-only device on a second card and lines that name no device.
constexpr const char* kPcmListing =
    "00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1\n"
    "00-02: ALC3246 Alt Analog : ALC3246 Alt Analog : capture 1\n"
    "00-03: HDMI 0 : HDMI 0 : playback 1\n"
    "01-00: USB Audio : USB Mic : capture 1\n"
    "10-07: : : capture 2\n"
    "garbage line : capture 1\n"
    "0x-00: Bad : Bad : capture 1\n"
    "02-01: Short : capture 1\n";

TEST(Microphones, AlsaListingNamesOnlyCaptureDevices) {
  std::vector<Microphone> mics = vorlatic::mic::ParseAlsaPcmList(kPcmListing);
  struct Expected {
    const char* device;
    const char* description;
  } expected[] = {{"plughw:0,0", "ALC3246 Analog"},
                  {"plughw:0,2", "ALC3246 Alt Analog"},
                  {"plughw:1,0", "USB Mic"},
                  {"plughw:10,7", "plughw:10,7"}};
  ASSERT_EQ(mics.size(), std::size(expected));
  for (size_t i = 0; i < mics.size(); ++i) {
    EXPECT_EQ(mics[i].format, "alsa");
    EXPECT_EQ(mics[i].device, expected[i].device);
    EXPECT_EQ(mics[i].description, expected[i].description);
  }
  EXPECT_TRUE(vorlatic::mic::ParseAlsaPcmList("").empty());
}

TEST(Microphones, WithoutASoundServerTheAlsaDevicesAreTheList) {
  testsupport::TempHome home;
  vorlatic_test::ScopedEnv noSound("PULSE_SERVER", "unix:" + home.path() + "/no-such-socket");
  EXPECT_TRUE(vorlatic::mic::List(home.path() + "/no-asound-pcm").empty());

  std::string listing = home.path() + "/pcm";
  std::ofstream(listing) << kPcmListing;
  std::vector<Microphone> mics = vorlatic::mic::List(listing);
  ASSERT_EQ(mics.size(), 4u);
  EXPECT_EQ(mics[0].format, "alsa");
  EXPECT_EQ(mics[0].device, "plughw:0,0");
}

}  // namespace
