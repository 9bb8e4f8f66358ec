#pragma once
// What a preview graph adds to the media graph calls: the player behind a
// graph, and a device's formats as media types and back.
#include "dshow.h"
#include "winmedia/video_preview.h"

// The player that runs the graph's source (a camera or a file).
struct IPreviewGraph : IUnknown {
  virtual mediapreview::PreviewPlayer* Player() = 0;
  // The video window (null while the graph has none).
  virtual HWND VideoWindow() = 0;
};
inline constexpr IID IID_IPreviewGraph = WINMEDIA_GRAPH_GUID(0x300);

namespace mediapreview {

// A new media type record for the format (DeleteMediaType frees it).
WINMEDIA_API AM_MEDIA_TYPE* NewMediaType(const VideoMediaType& format);
// The format a media type describes; false for one that is not a picture
// format of a capture device.
WINMEDIA_API bool ReadMediaType(const AM_MEDIA_TYPE& type, VideoMediaType* format);

}  // namespace mediapreview
