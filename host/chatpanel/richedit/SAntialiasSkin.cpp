/*
 * Decodes a picture, turns it upright, scales it down if asked to and draws it stretched into a
 * rectangle. Both loaders end in Decode, which fixes size_, the frame count and the delays. A
 * still picture is rendered at once; an animation keeps its decoded image in source_, and GetFrame
 * renders a frame when it is first asked for, until all exist and the source is dropped. The size
 * limit acts during decoding, so it has to be set before loading.
 */
#include "SAntialiasSkin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DuiApp.h"
#include "winui/controls.h"

using dui::SStringW;

HRESULT SAntialiasSkin::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (dui::EqualsNoCase(name, L"src")) {
    // Only "type:name": a bare value names nothing to load.
    size_t colon = value.find(L':');
    // The value is split at its first colon, so the name may contain more of them. A missing
    // colon, a failed load and undecodable bytes all refuse the attribute.
    dui::SApplication* app = dui::SApplication::getSingletonPtr();
    std::vector<uint8_t> bytes;
    if (colon == SStringW::npos || !app ||
        !app->LoadRawBuffer(value.substr(0, colon), value.substr(colon + 1), &bytes) ||
        LoadFromMemory(bytes.data(), bytes.size()) == 0)
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (dui::EqualsNoCase(name, L"maxSize")) {
    int s[2] = {0, 0};
    // Both numbers are required. The new limit acts on the next Decode and leaves a loaded picture
    // as it is.
    if (dui::ParseIntList(value, s, 2) != 2)
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    maxSize_ = SIZE{s[0], s[1]};
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

bool SAntialiasSkin::LoadFromFile(const wchar_t* path) {
  if (!path) return false;
  return Decode(std::unique_ptr<Gdiplus::Image>(Gdiplus::Image::FromFile(path)));
}

// Returns the number of frames, 1 for a still picture, and 0 on failure.
int SAntialiasSkin::LoadFromMemory(const void* bytes, size_t length) {
  if (!bytes || length == 0) return 0;
  // The picture is decoded from a copy in a block of its own, never from the
  // caller's buffer.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, length);
  void* p = block ? GlobalLock(block) : nullptr;
  if (!p) {
    if (block) GlobalFree(block);
    return 0;
  }
  std::memcpy(p, bytes, length);
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromMemory(p, length));
  GlobalUnlock(block);
  GlobalFree(block);
  return Decode(std::move(image)) ? frameCount_ : 0;
}

bool SAntialiasSkin::Decode(std::unique_ptr<Gdiplus::Image> image) {
  // Checked before anything is cleared, so a failed load keeps the former picture.
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 ||
      image->GetHeight() == 0)
    return false;
  frames_.clear();
  source_.reset();

  // Upright as the camera meant it.
  if (UINT n = image->GetPropertyItemSize(Gdiplus::PropertyTagOrientation)) {
    std::vector<uint8_t> buf(n);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (image->GetPropertyItem(Gdiplus::PropertyTagOrientation, n, item) == Gdiplus::Ok &&
        item->length >= 2) {
      // The value is the index into the table: 6 turns by 90 degrees, so 400x300 becomes 300x400.
      // 0, 1 and values above 8 change nothing.
      WORD o = 0;
      std::memcpy(&o, item->value, 2);
      static constexpr Gdiplus::RotateFlipType kTurn[9] = {
          Gdiplus::RotateNoneFlipNone, Gdiplus::RotateNoneFlipNone, Gdiplus::RotateNoneFlipX,
          Gdiplus::Rotate180FlipNone,  Gdiplus::RotateNoneFlipY,    Gdiplus::Rotate90FlipX,
          Gdiplus::Rotate90FlipNone,   Gdiplus::Rotate270FlipX,     Gdiplus::Rotate270FlipNone};
      if (o >= 2 && o <= 8) image->RotateFlip(kTurn[o]);
    }
  }

  // Read after the turn, since a quarter turn swaps width and height.
  int w = int(image->GetWidth()), h = int(image->GetHeight());
  if (fitToMax_) {
    // Starting at 1 means nothing is enlarged, and the smaller ratio wins to keep the proportions:
    // 4000x3000 under a limit of 1000x1000 gives 0.25 and 1000x750. A limit of 0 leaves that side
    // free.
    double s = 1.0;
    if (w > maxSize_.cx && maxSize_.cx > 0) s = std::min(s, double(maxSize_.cx) / w);
    if (h > maxSize_.cy && maxSize_.cy > 0) s = std::min(s, double(maxSize_.cy) / h);
    // A very long strip keeps one pixel across rather than vanishing.
    w = std::max(1, int(w * s));
    h = std::max(1, int(h * s));
  }
  size_ = SIZE{w, h};

  frameCount_ = 0;
  current_ = 0;
  if (image->GetFrameDimensionsCount() >= 1 &&
      image->GetFrameDimensionsList(&dimension_, 1) == Gdiplus::Ok)
    frameCount_ = int(image->GetFrameCount(&dimension_));
  // An image that reports no frames counts as one.
  frameCount_ = std::max(1, frameCount_);

  std::vector<uint32_t> delays;
  if (UINT n = image->GetPropertyItemSize(Gdiplus::PropertyTagFrameDelay)) {
    std::vector<uint8_t> buf(n);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (image->GetPropertyItem(Gdiplus::PropertyTagFrameDelay, n, item) == Gdiplus::Ok) {
      // Each delay takes four bytes; an incomplete last entry is cut off.
      delays.resize(item->length / 4);
      std::memcpy(delays.data(), item->value, delays.size() * 4);
    }
  }

  // A still picture needs no source_, so the decoded image is freed on return.
  if (frameCount_ == 1) {
    frames_[0].bitmap = Render(image.get());
    return true;
  }
  // Each frame gets an entry now, still without a bitmap, which ReleaseSourceWhenDone reads as
  // work left to do. Frames beyond the list of delays get 0.
  for (int i = 0; i < frameCount_; ++i)
    frames_[i].delay = size_t(i) < delays.size() ? int(delays[i]) : 0;
  source_ = std::move(image);
  return true;
}

std::unique_ptr<Gdiplus::Bitmap> SAntialiasSkin::Render(Gdiplus::Image* image) const {
  auto bmp = std::make_unique<Gdiplus::Bitmap>(size_.cx, size_.cy, Gdiplus::PixelFormat32bppPARGB);
  if (bmp->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Graphics g(bmp.get());
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.DrawImage(image, 0, 0, size_.cx, size_.cy);
  return bmp;
}

void SAntialiasSkin::ReleaseSourceWhenDone() {
  for (auto& [i, f] : frames_)
    if (!f.bitmap) return;
  source_.reset();
}

Gdiplus::Bitmap* SAntialiasSkin::GetFrame(int index) {
  // An index out of range keeps the current frame, and a still picture ignores the index, so it
  // looks the same in every state.
  if (frameCount_ > 1 && index >= 0 && index < frameCount_) current_ = index;
  auto it = frames_.find(current_);
  if (it == frames_.end()) return nullptr;
  // If selecting the frame fails, its bitmap stays null and source_ is kept, so a later call tries
  // again.
  if (!it->second.bitmap && source_) {
    if (source_->SelectActiveFrame(&dimension_, UINT(current_)) == Gdiplus::Ok)
      it->second.bitmap = Render(source_.get());
    ReleaseSourceWhenDone();
  }
  return it->second.bitmap.get();
}

// An index of -1 means the frame GetFrame last chose; a result of -1 means no animation or no such
// frame.
int SAntialiasSkin::GetFrameDelay(int index) const {
  if (frameCount_ < 2) return -1;
  if (index == -1) index = current_;
  auto it = frames_.find(index);
  return it == frames_.end() ? -1 : it->second.delay;
}

void SAntialiasSkin::DrawByState(dui::SRenderTarget* rt, const RECT& rc, int state, BYTE) {
  if (!rt) return;
  Gdiplus::Bitmap* bmp = GetFrame(state);
  if (!bmp || size_.cx <= 0 || size_.cy <= 0) return;
  int rw = rc.right - rc.left, rh = rc.bottom - rc.top;
  if (rw <= 0 || rh <= 0) return;
  // s only chooses the drawing mode, as the picture is stretched to the full rectangle. 1000x500
  // into 200x200 gives 0.2, and since its size lies between the two limits below, the default mode
  // stays.
  double s = std::min({1.0, double(rw) / size_.cx, double(rh) / size_.cy});
  // Shrinking a lot smooths; huge pictures are drawn the quick way.
  Gdiplus::InterpolationMode mode = Gdiplus::InterpolationModeDefault;
  if (s <= 0.9) {
    if (size_.cx < 800 && size_.cy < 800)
      mode = Gdiplus::InterpolationModeHighQuality;
    else if (size_.cx >= 3000 || size_.cy >= 2000)
      mode = Gdiplus::InterpolationModeNearestNeighbor;
  }
  Gdiplus::Graphics g(rt->GetDC());
  g.SetInterpolationMode(mode);
  g.DrawImage(bmp, rc.left, rc.top, rw, rh);
}
