/*
 * Opens local media files and decoders under fixed limits, allocates picture frames, and filters
 * FFmpeg's log lines on their way to one sink. A function that makes an object returns null on
 * failure and releases what it had built. The sink and the secret pieces are guarded by one mutex,
 * as FFmpeg may log from several threads.
 */
#include "av_util.h"

#include <mutex>

#include "winbase/paths.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace vorlatic::av {
namespace {
std::mutex g_logMutex;
std::function<void(const std::string&)> g_logSink;
std::vector<std::string> g_secrets;

bool NamesSecretLocked(const std::string& line) {
  if (line.find("rtmp://") != std::string::npos || line.find("rtmps://") != std::string::npos)
    return true;
  for (const auto& s : g_secrets)
    if (line.find(s) != std::string::npos) return true;
  return false;
}

void LogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  // FFmpeg's levels rise with detail: an error (16) passes, an info line (32) is dropped.
  if (level > AV_LOG_WARNING) return;
  // FFmpeg keeps here whether the next text begins a new line; one per thread, so threads logging
  // at once do not upset each other's prefixes.
  static thread_local int printPrefix = 1;
  char line[1024];
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof(line), &printPrefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  // The lock is held through the sink's call, so a sink must not call RouteLog, SetSecrets or
  // NamesSecret, which would lock it again.
  std::lock_guard<std::mutex> lk(g_logMutex);
  if (!g_logSink || NamesSecretLocked(text)) return;
  g_logSink("vorlatic: ffmpeg: " + text);
}
}  // namespace

std::string ErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof(buf));
  return buf;
}

InputPtr OpenLocalInput(const std::string& path, const char* format) {
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return nullptr;
  // Set before the open, because reading the header may already create streams.
  ctx->max_streams = kMaxStreams;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  // A picture's name is a name, never a numbered sequence pattern.
  if (format && std::string(format) == "image2") av_dict_set(&opts, "pattern_type", "none", 0);
  const AVInputFormat* fmt = format ? av_find_input_format(format) : nullptr;
  // The "file:" prefix keeps a name with a colon from naming a protocol; the
  // program hands over paths with either separator, as to every file call.
  std::string url = "file:" + winbase::NativePath(path);
  int rc = avformat_open_input(&ctx, url.c_str(), fmt, &opts);
  av_dict_free(&opts);
  if (rc < 0) return nullptr;  // ctx was freed by the failed open
  InputPtr input(ctx);
  // Probing can find streams the header did not list, so the count is checked again here. From
  // here on `input` closes the file on each early return.
  if (avformat_find_stream_info(ctx, nullptr) < 0 || ctx->nb_streams == 0 ||
      ctx->nb_streams > static_cast<unsigned>(kMaxStreams))
    return nullptr;
  return input;
}

CodecPtr OpenDecoder(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  // Only video has a size to check: a side of 8192 passes, while 8193 or an unknown size of 0 is
  // refused.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
      (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide))
    return nullptr;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return nullptr;
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return nullptr;
  // The stream's data may declare another size than its parameters did, so the decoder gets its
  // own bound on the area.
  ctx->max_pixels = static_cast<int64_t>(kMaxSide) * kMaxSide;
  ctx->pkt_timebase = stream->time_base;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

FramePtr NewVideoFrame(int width, int height) {
  FramePtr f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  // The format and both sides must be set before this call, which sizes the planes from them. Rows
  // may be padded, so step by linesize, not width; the pixels are not initialised.
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  return f;
}

void RouteLog(std::function<void(const std::string&)> sink) {
  // LogCallback holds this mutex while it calls the sink, so once RouteLog returns the previous
  // sink is no longer running. A null sink leaves the callback installed, and it then drops each
  // line.
  std::lock_guard<std::mutex> lk(g_logMutex);
  g_logSink = std::move(sink);
  av_log_set_callback(LogCallback);
}

void SetSecrets(std::vector<std::string> pieces) {
  std::lock_guard<std::mutex> lk(g_logMutex);
  g_secrets.clear();
  // An empty piece would be found in every line and silence the whole log.
  for (auto& p : pieces)
    if (!p.empty()) g_secrets.push_back(std::move(p));
}

bool NamesSecret(const std::string& line) {
  std::lock_guard<std::mutex> lk(g_logMutex);
  return NamesSecretLocked(line);
}

}  // namespace vorlatic::av
