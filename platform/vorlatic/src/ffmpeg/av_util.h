#pragma once
// Small ownership helpers over FFmpeg's C objects, the limits every untrusted
// file is opened with, and the route of FFmpeg's own log lines.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlatic::av {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// Bounds on files from outside: pixels a side and streams per file.
constexpr int kMaxSide = 8192;
constexpr int kMaxStreams = 16;

std::string ErrorText(int code);

// Opens a local file for demuxing with the limits above: only the file
// protocol (a file cannot make us open a network address or another file by
// reference), the stream bound, and `format` when given. `path` is a system
// path ("\\" as separator too). Null when it fails.
InputPtr OpenLocalInput(const std::string& path, const char* format);

// A decoder for `stream` with the pixel bound; null when there is none or the
// stream's own size breaks the bound.
CodecPtr OpenDecoder(const AVStream* stream);

// A fresh yuv420p frame of the size with its buffers.
FramePtr NewVideoFrame(int width, int height);

// FFmpeg's warnings and errors go to `sink` (null: nowhere), except lines that
// contain one of the secret pieces set with SetSecrets.
void RouteLog(std::function<void(const std::string&)> sink);
void SetSecrets(std::vector<std::string> pieces);
// True when `line` names one of the secret pieces or any RTMP address.
bool NamesSecret(const std::string& line);

}  // namespace vorlatic::av
