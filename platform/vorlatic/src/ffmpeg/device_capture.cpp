/*
 * Reads one capture device on a thread of its own and keeps the newest picture, or the buffered
 * sound, for another thread to take. Open must succeed before Start, since the reader uses the
 * input and decoder unchecked. Pictures and sound pass under one mutex; the stop flag and the time
 * of the last data are atomic.
 */
#include "device_capture.h"

#include <chrono>

namespace vorlatic::av {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DeviceCapture::~DeviceCapture() { Stop(); }

// FFmpeg polls this during blocking calls; a nonzero result makes the call give up, so Stop need
// not wait for the device.
int DeviceCapture::Interrupt(void* self) {
  return static_cast<DeviceCapture*>(self)->stop_.load() ? 1 : 0;
}

bool DeviceCapture::Open(const char* format, const std::string& url, AVDictionary** options) {
  const AVInputFormat* fmt = av_find_input_format(format);
  AVFormatContext* ctx = avformat_alloc_context();
  if (!fmt || !ctx) {
    avformat_free_context(ctx);
    av_dict_free(options);
    return false;
  }
  ctx->interrupt_callback.callback = &DeviceCapture::Interrupt;
  ctx->interrupt_callback.opaque = this;
  int rc = avformat_open_input(&ctx, url.c_str(), fmt, options);
  av_dict_free(options);
  if (rc < 0) return false;
  input_.reset(ctx);
  // The first video or audio stream decides: with data, video and audio in that order, index 1 is
  // taken. If that one cannot be decoded the open fails, and later streams are not tried.
  for (unsigned i = 0; i < ctx->nb_streams && stream_ < 0; ++i) {
    AVMediaType type = ctx->streams[i]->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    decoder_ = OpenDecoder(ctx->streams[i]);
    if (!decoder_) return false;
    sound_ = type == AVMEDIA_TYPE_AUDIO;
    if (sound_ && !converter_.Init(decoder_.get(), kLiveBacklogMs)) return false;
    stream_ = static_cast<int>(i);
  }
  // Silence is counted from the opening; a start value of 0 would look like a device long silent.
  lastData_ = SteadyMs();
  return stream_ >= 0;
}

void DeviceCapture::Start() {
  stop_ = false;
  reader_ = std::thread([this] { ReadMain(); });
}

void DeviceCapture::Stop() {
  stop_ = true;
  // Stop may be called again or before Start, as there is then no thread to join.
  if (reader_.joinable()) reader_.join();
}

void DeviceCapture::ReadMain() {
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return;
  while (!stop_) {
    // A read error, the interrupt's included, ends the thread; the last picture stays available
    // while the last-data time stands still.
    if (av_read_frame(input_.get(), packet.get()) < 0) break;
    if (packet->stream_index == stream_ && avcodec_send_packet(decoder_.get(), packet.get()) >= 0) {
      while (avcodec_receive_frame(decoder_.get(), frame.get()) >= 0) {
        lastData_ = SteadyMs();
        std::lock_guard<std::mutex> lk(mu_);
        if (sound_) {
          converter_.Put(frame.get());
        } else {
          // The clone is a new reference to the same pixels, so they outlive the unref below.
          picture_.reset(av_frame_clone(frame.get()));
        }
        av_frame_unref(frame.get());
      }
    }
    av_packet_unref(packet.get());
  }
}

FramePtr DeviceCapture::Picture() {
  std::lock_guard<std::mutex> lk(mu_);
  // The caller gets its own reference, which stays valid when the reader replaces the picture.
  return picture_ ? FramePtr(av_frame_clone(picture_.get())) : nullptr;
}

int DeviceCapture::TakeSound(float* const* planes, int samples, float gain) {
  std::lock_guard<std::mutex> lk(mu_);
  return converter_.Take(planes, samples, gain);
}

}  // namespace vorlatic::av
