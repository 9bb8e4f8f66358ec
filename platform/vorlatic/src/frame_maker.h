#pragma once
// The scriptable engine's pictures: while the pipeline runs it makes frames
// of the current source at the source's size and rate and presents them to
// the display window and the source type's preview window.
#include <cstdint>
#include <string>
#include <vector>

#include "backend.h"
#include "windef.h"

namespace vorlatic {

// Where frames of a source type go now (api.cpp keeps the settings): the
// display window, and the preview window when its mode and flag are on.
struct FrameTargets {
  HWND display = nullptr;
  HWND preview = nullptr;
};
FrameTargets CurrentFrameTargets(int srcType);
std::string CurrentMutePicture();

struct MadeFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // opaque BGRA, top-down, stride width * 4
};

// 640x480 at 15 frames a second when the source names no size or rate.
int FrameWidth(const Source& s);
int FrameHeight(const Source& s);
uint64_t FrameIntervalMs(const Source& s);

// Camera: colour bars with a band that moves by frame, tinted by the camera
// id; picture: the decoded file; a silent source: the mute picture; screen:
// the composed screen inside the capture rectangle; media file: the pattern.
MadeFrame MakeFrame(const Source& s, bool silent, uint64_t frameNo, const std::string& mutePicture);

// Presents to `target` (counted per window) or, with an empty frame, clears it.
void PresentFrame(HWND target, const MadeFrame* frame);
uint64_t FramesPresented(HWND target);
void ForgetFrameCounts();

}  // namespace vorlatic
