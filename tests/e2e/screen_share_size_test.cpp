// A screen shared while the room broadcasts, as a teacher shares it: the
// program on the x11 display of an Xvfb of the run's own (its screen is what
// the engine captures), the broadcast started on the room's picture, then
// the source menu's 屏幕共享. What the receiver got is decoded picture by
// picture: the viewers' picture takes the screen's size at the switch, on
// the same stream, and keeps it over a reconnect.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "recording_checks.h"

namespace {

using namespace e2e;

// Each picture's size in a recording, in order, as ffmpeg decodes it.
std::vector<std::pair<int, int>> PictureSizes(const std::string& path) {
  std::string out = testsupport::Run(
      "ffprobe -v error -select_streams v:0 -show_entries frame=width,height -of csv=p=0 '" + path +
      "' 2>/dev/null");
  std::vector<std::pair<int, int>> sizes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    int w = 0, h = 0;
    if (std::sscanf(line.c_str(), "%d,%d", &w, &h) == 2) sizes.emplace_back(w, h);
  }
  return sizes;
}

std::string Describe(const std::vector<std::pair<int, int>>& sizes) {
  std::string text;
  std::pair<int, int> last{-1, -1};
  int run = 0;
  auto flush = [&] {
    if (run > 0)
      text += std::to_string(run) + " x " + std::to_string(last.first) + "x" +
              std::to_string(last.second) + "; ";
  };
  for (const auto& s : sizes) {
    if (s != last) {
      flush();
      last = s;
      run = 0;
    }
    ++run;
  }
  flush();
  return text;
}

class ProgramRunScreenShare : public ProgramRun {};

TEST_F(ProgramRunScreenShare, ShareDuringABroadcastReachesTheViewersAtTheScreensSize) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  if (!testsupport::Xvfb::Installed()) GTEST_SKIP() << testsupport::kNoXvfb;
  // The fixture starts the x11 display itself for the runs on it.
  const char* display = std::getenv("TALVENOR_E2E_DISPLAY");
  if (!display || std::string(display) != "x11") {
    ASSERT_TRUE(xvfb_.Start());
    programEnv_ = {"DISPLAY=" + xvfb_.display(), "TALVENOR_DISPLAY=x11"};
  }
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  const std::string room = localservice::DemoAccount().roomId;

  // The broadcast opens on the room's picture (640 x 360) ...
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 2000));
  const long long beforeShare = rtmp_->RecordedVideoMs(room);

  // ... and the screen is shared from the source menu while it runs.
  Json::Value applet;
  ASSERT_NO_FATAL_FAILURE(OpenShareApplet(frame, &applet));
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return rtmp_->RecordedVideoMs(room) >= beforeShare + 6000; }, kWaitMs))
      << rtmp_->log();

  // The receiver closed in order: its recording of that one connection is whole.
  rtmp_->Stop();
  const std::string recording = rtmp_->RecordingPath(room);
  const std::string switched = OutputFolder() + "/e2e_share_switch.flv";
  std::filesystem::copy_file(recording, switched,
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::pair<int, int>> sizes = PictureSizes(switched);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), std::make_pair(640, 360)) << Describe(sizes);
  EXPECT_EQ(sizes.back(), std::make_pair(1920, 1080)) << Describe(sizes);
  // Two sizes, one after the other, every picture of both decoded.
  size_t firstScreen = 0;
  while (firstScreen < sizes.size() && sizes[firstScreen] != std::make_pair(1920, 1080))
    ++firstScreen;
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(sizes[i], i < firstScreen ? std::make_pair(640, 360) : std::make_pair(1920, 1080))
        << "picture " << i << ": " << Describe(sizes);
  EXPECT_GE(sizes.size() - firstScreen, 5u) << Describe(sizes);
  // What the viewers saw of the screen last, for looking at: decoded from
  // the start (the new size's header is where the stream changed), at the
  // screen's size (the tool would scale it to the first picture's).
  testsupport::Run("ffmpeg -v error -y -i '" + switched + "' -vf scale=1920:1080 -update 1 '" +
                   OutputFolder() + "/e2e_share_frame.png'");
  // The recording of the next connection is a new file.
  std::filesystem::remove(recording);

  // The receiver back: the program connects anew on its own, at the
  // screen's size from the first picture on.
  ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return rtmp_->RecordedVideoMs(room) >= 2000; }, kWaitMs))
      << rtmp_->log();
  rtmp_->Stop();
  sizes = PictureSizes(recording);
  ASSERT_FALSE(sizes.empty());
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(sizes[i], std::make_pair(1920, 1080)) << "picture " << i << ": " << Describe(sizes);

  ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
  ASSERT_NO_FATAL_FAILURE(StopBroadcast(frame));
  rtmp_->Stop();
  CloseAndEnd(frame);
}

}  // namespace
