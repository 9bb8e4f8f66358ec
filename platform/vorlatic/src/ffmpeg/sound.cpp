/*
 * Converts decoded audio to 44.1 kHz planar float stereo, queues it in a FIFO and hands it out in
 * blocks of the size the caller asks for, padded with silence. Init has to succeed before Put,
 * which uses the resampler and FIFO unchecked. The noise filter then rewrites such blocks in
 * place: it pushes them through an FFmpeg graph and collects the result in a second FIFO, because
 * the graph's block size need not match the caller's. Nothing here locks, so calls on one object
 * must not overlap.
 */
#include "sound.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "push_session.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

namespace vorlatic::av {

SoundConverter::~SoundConverter() {
  if (fifo_) av_audio_fifo_free(fifo_);
}

bool SoundConverter::Init(const AVCodecContext* decoder, int backlogMs) {
  // Multiplied in 64 bits before dividing, giving samples per channel: 200 ms at 44.1 kHz is 200 *
  // 44100 / 1000 = 8820.
  backlog_ = static_cast<int>(static_cast<int64_t>(backlogMs) * kAudioRate / 1000);
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, kAudioChannels);
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kAudioRate,
                          const_cast<AVChannelLayout*>(&decoder->ch_layout), decoder->sample_fmt,
                          decoder->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    // swr_free accepts a null context, so this branch serves a failed allocation as well as a
    // failed swr_init.
    swr_free(&swr);
    return false;
  }
  resampler_.reset(swr);
  // One second is just the starting capacity; av_audio_fifo_write grows the FIFO when more is
  // queued.
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, kAudioRate);
  return fifo_ != nullptr;
}

void SoundConverter::Put(const AVFrame* frame) {
  // An upper bound that includes samples the resampler still holds from earlier frames, so the
  // output planes are large enough for whatever swr_convert returns.
  int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (room <= 0) return;
  std::vector<float> left(room), right(room);
  uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()),
                     reinterpret_cast<uint8_t*>(right.data())};
  int n = swr_convert(resampler_.get(), out, room,
                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // A reader that falls behind by more than ten seconds loses the oldest sound.
  if (n > 0 && av_audio_fifo_size(fifo_) + n > 10 * kAudioRate)
    av_audio_fifo_drain(fifo_, av_audio_fifo_size(fifo_) + n - 10 * kAudioRate);
  if (n > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), n);
}

int SoundConverter::Buffered() const { return fifo_ ? av_audio_fifo_size(fifo_) : 0; }

int SoundConverter::Take(float* const* planes, int samples, float gain) {
  if (fifo_ && backlog_ > 0) {
    // Keeps what this read needs plus the backlog. With 20000 queued, 1024 asked for and a backlog
    // of 8820, 10156 are dropped and 8820 remain after the read.
    int excess = av_audio_fifo_size(fifo_) - samples - backlog_;
    if (excess > 0) av_audio_fifo_drain(fifo_, excess);
  }
  int n = fifo_ ? std::min(samples, av_audio_fifo_size(fifo_)) : 0;
  if (n > 0) av_audio_fifo_read(fifo_, reinterpret_cast<void**>(const_cast<float**>(planes)), n);
  n = std::max(n, 0);
  for (int c = 0; c < kAudioChannels; ++c) {
    if (gain != 1.0f)
      std::transform(planes[c], planes[c] + n, planes[c], [&](float s) { return s * gain; });
    std::fill(planes[c] + n, planes[c] + samples, 0.0f);
  }
  return n;
}

void SoundConverter::Reset() {
  if (fifo_) av_audio_fifo_reset(fifo_);
}

namespace {
// Sound held back before the first filtered sample goes out, so that the
// filter's block-wise output never runs dry.
constexpr int kFilterLead = 4096;
}  // namespace

NoiseFilter::~NoiseFilter() {
  // The graph owns source_ and sink_, so freeing it frees them too.
  avfilter_graph_free(&graph_);
  if (out_) av_audio_fifo_free(out_);
}

bool NoiseFilter::Init() {
  graph_ = avfilter_graph_alloc();
  out_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, kAudioRate);
  in_.reset(av_frame_alloc());
  // Whatever was allocated before a failure is released by the destructor.
  if (!graph_ || !out_ || !in_) return false;
  char args[128];
  std::snprintf(args, sizeof(args),
                "time_base=1/%d:sample_rate=%d:sample_fmt=fltp:channel_layout=stereo", kAudioRate,
                kAudioRate);
  AVFilterContext* denoise = nullptr;
  // Linked below as abuffer, afftdn, abuffersink. The arguments must describe exactly the frames
  // that Process builds.
  if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                   graph_) < 0 ||
      avfilter_graph_create_filter(&denoise, avfilter_get_by_name("afftdn"), "nr", "nr=24:nf=-40",
                                   nullptr, graph_) < 0 ||
      avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                   nullptr, graph_) < 0 ||
      avfilter_link(source_, 0, denoise, 0) < 0 || avfilter_link(denoise, 0, sink_, 0) < 0 ||
      avfilter_graph_config(graph_, nullptr) < 0)
    return false;
  return true;
}

void NoiseFilter::Process(float* const* planes, int samples) {
  if (samples <= 0) return;
  in_->format = AV_SAMPLE_FMT_FLTP;
  in_->sample_rate = kAudioRate;
  in_->nb_samples = samples;
  av_channel_layout_default(&in_->ch_layout, kAudioChannels);
  // The buffer size follows from the format, sample count and layout set above, so they come
  // first. On failure the planes keep their unfiltered sound.
  if (av_frame_get_buffer(in_.get(), 0) < 0) return;
  for (int c = 0; c < kAudioChannels; ++c)
    std::copy(planes[c], planes[c] + samples, reinterpret_cast<float*>(in_->data[c]));
  // With a time base of 1/kAudioRate, timestamps count samples: blocks of 1024 get 0, 1024, 2048.
  in_->pts = pts_;
  pts_ += samples;
  if (av_buffersrc_add_frame(source_, in_.get()) >= 0) {
    FramePtr filtered(av_frame_alloc());
    // One block in may yield no frame or several, so the sink is read until it has nothing more to
    // give.
    while (filtered && av_buffersink_get_frame(sink_, filtered.get()) >= 0) {
      av_audio_fifo_write(out_, reinterpret_cast<void**>(filtered->extended_data),
                          filtered->nb_samples);
      av_frame_unref(filtered.get());
    }
  }
  av_frame_unref(in_.get());
  // Until 4096 filtered samples are queued, about 93 ms at 44.1 kHz, the caller gets silence.
  // primed_ then stays set, so a later shortage pads the end of a block instead of starting the
  // wait again.
  if (!primed_) primed_ = av_audio_fifo_size(out_) >= kFilterLead;
  int n = primed_ ? std::min(samples, av_audio_fifo_size(out_)) : 0;
  if (n > 0) av_audio_fifo_read(out_, reinterpret_cast<void**>(const_cast<float**>(planes)), n);
  for (int c = 0; c < kAudioChannels; ++c) std::fill(planes[c] + n, planes[c] + samples, 0.0f);
}

}  // namespace vorlatic::av
