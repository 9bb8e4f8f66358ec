#pragma once
// A media file played against a clock: demuxed and decoded ahead of the play
// position just far enough to show the picture due now and to hand out the
// sound due now, resampled to the push's format.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "av_util.h"
#include "sound.h"

namespace vorlatic::av {

class MediaReader {
 public:
  // Opens the file with the limits on untrusted files; false when it has no
  // stream we can decode.
  bool Open(const std::string& path);
  bool HasVideo() const { return videoIndex_ >= 0; }
  bool HasAudio() const { return audioIndex_ >= 0; }
  int width() const { return video_ ? video_->width : 0; }
  int height() const { return video_ ? video_->height : 0; }
  // Milliseconds from the container, -1 when it does not say.
  int64_t DurationMs() const;

  // Decodes until the picture of `positionMs` is known and `samples` of
  // sound are buffered, or the file ends.
  void FillTo(int64_t positionMs, int samples);
  // The latest picture at or before `positionMs` (null when none is decoded
  // yet); it stays valid until the next call.
  const AVFrame* PictureAt(int64_t positionMs);
  // Up to `samples` of planar float sound at 44.1 kHz stereo, scaled by
  // `gain`; the rest of each plane is silence. Returns how many came from the file.
  int TakeSound(float* const* planes, int samples, float gain);
  // True once the file is read and decoded to its end.
  bool Ended() const;
  // Moves to `positionMs`; what was decoded ahead is dropped.
  void Seek(int64_t positionMs);

 private:
  struct Picture {
    FramePtr frame;
    int64_t ms;
  };
  bool ReadOne();
  void Decode(AVCodecContext* decoder, int index, const AVPacket* packet);
  void TakeFrame(int index, AVFrame* frame);
  int64_t FrameMs(int index, const AVFrame* frame) const;

  InputPtr input_;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  CodecPtr video_;
  CodecPtr audio_;
  SoundConverter sound_;
  std::deque<Picture> ahead_;
  FramePtr shown_;
  int64_t skipBeforeMs_ = 0;  // after a seek: what lies before the target is not played
  bool readEnd_ = false;
  bool drained_ = false;
};

}  // namespace vorlatic::av
