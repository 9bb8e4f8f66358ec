/*
 * Turns a still picture file into one yuv420p frame. LoadPicture opens the file as a single video
 * stream, decodes until the first frame comes out, checks its size and passes it to ScaleFrame,
 * which converts size and pixel format in one step. Each failure returns null, and the smart
 * pointers release what was opened.
 */
#include "picture.h"

namespace vorlatic::av {

FramePtr ScaleFrame(const AVFrame* src, int width, int height, AVPixelFormat format) {
  SwsPtr sws(sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), width,
                            height, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!sws) return nullptr;
  FramePtr out(av_frame_alloc());
  if (!out) return nullptr;
  // av_frame_get_buffer sizes the planes from these three fields, so they must be set first.
  out->format = format;
  out->width = width;
  out->height = height;
  if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
  sws_scale(sws.get(), src->data, src->linesize, 0, src->height, out->data, out->linesize);
  return out;
}

FramePtr LoadPicture(const std::string& path, int width, int height) {
  InputPtr input = OpenLocalInput(path, "image2");
  if (!input || input->nb_streams != 1) return nullptr;
  AVStream* stream = input->streams[0];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return nullptr;
  CodecPtr decoder = OpenDecoder(stream);
  if (!decoder) return nullptr;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return nullptr;
  bool got = false;
  while (!got && av_read_frame(input.get(), packet.get()) >= 0) {
    int rc = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (rc < 0) return nullptr;
    got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
  }
  // A decoder may hold its frame back until the input ends; the null packet signals that end and
  // flushes it out.
  if (!got) {
    avcodec_send_packet(decoder.get(), nullptr);
    got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
  }
  if (!got || frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSide ||
      frame->height > kMaxSide)
    return nullptr;
  // If either side is missing, both come from the picture. Chroma is halved in yuv420p, so odd
  // sides round up: 641 becomes 642, while 640 stays.
  if (width <= 0 || height <= 0) {
    width = (frame->width + 1) & ~1;
    height = (frame->height + 1) & ~1;
  }
  return ScaleFrame(frame.get(), width, height, AV_PIX_FMT_YUV420P);
}

}  // namespace vorlatic::av
