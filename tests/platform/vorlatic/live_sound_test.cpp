// Sound waiting for the push: a live device's backlog stays short, a file's
// reader may fill ahead.
#include <gtest/gtest.h>

#include <vector>

#include "ffmpeg/push_session.h"
#include "ffmpeg/sound.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

using namespace vorlatic::av;

constexpr int kBlock = kAudioRate / 100;  // 10 ms
constexpr int kBlocks = 200;              // two seconds

TEST(LiveSound, ALiveDeviceAheadOfTheClockLosesItsOldestSound) {
  struct Case {
    const char* name;
    int backlogMs;
    int firstBlockTaken;  // every sample of block n has the value n
    int leftAfter;
  };
  constexpr int kBacklog = kLiveBacklogMs * kAudioRate / 1000;
  const Case cases[] = {
      // Two seconds came while the push took none: only the newest backlog
      // is kept behind what the take needs.
      {"microphone", kLiveBacklogMs, kBlocks - 1 - kBacklog / kBlock, kBacklog},
      // A file's reader fills ahead: everything waits in order.
      {"file", 0, 0, (kBlocks - 1) * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodecPtr device(avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(device);
    device->sample_rate = kAudioRate;
    device->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&device->ch_layout, kAudioChannels);
    SoundConverter sound;
    ASSERT_TRUE(sound.Init(device.get(), c.backlogMs));
    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kAudioRate;
    frame->nb_samples = kBlock;
    av_channel_layout_default(&frame->ch_layout, kAudioChannels);
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (int b = 0; b < kBlocks; ++b) {
      for (int ch = 0; ch < kAudioChannels; ++ch) {
        float* samples = reinterpret_cast<float*>(frame->data[ch]);
        std::fill(samples, samples + kBlock, static_cast<float>(b) / 1000.0f);
      }
      sound.Put(frame.get());
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* planes[] = {left.data(), right.data()};
    ASSERT_EQ(sound.Take(planes, kBlock), kBlock);
    EXPECT_FLOAT_EQ(left.front(), c.firstBlockTaken / 1000.0f);
    EXPECT_FLOAT_EQ(right.back(), c.firstBlockTaken / 1000.0f);
    EXPECT_EQ(sound.Buffered(), c.leftAfter);
  }
}

}  // namespace
