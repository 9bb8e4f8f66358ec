#pragma once
// A skin made from one picture decoded with GDI+: turned upright by its EXIF
// orientation, bounded in size, every frame of an animated GIF with its delay,
// drawn smoothly. The state asked for when drawing is the frame.
#include <map>
#include <memory>

#include "DuiSkin.h"
#include "gdiplus.h"

class SAntialiasSkin : public dui::ISkinObj {
 public:
  static constexpr const wchar_t* kClassName = L"antialias";
  SAntialiasSkin() = default;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  // "src" ("type:name": the raw bytes of that resource are decoded) and
  // "maxSize" ("w,h").
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;

  // Either load replaces what the skin held; a picture that does not decode
  // leaves it as it was.
  bool LoadFromFile(const wchar_t* path);
  // Copies the bytes; returns the frame count, 0 when they do not decode.
  int LoadFromMemory(const void* bytes, size_t length);

  int GetStates() const override { return frameCount_; }
  SIZE GetSkinSize() const override { return size_; }
  // Hundredths of a second; `index` -1 is the current frame. -1 with fewer
  // than two frames or for an index out of range.
  int GetFrameDelay(int index = -1) const;
  void DrawByState(dui::SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;

  // The frame's picture, rendered on first use (null when it cannot be).
  Gdiplus::Bitmap* GetFrame(int index);
  int GetCurrentFrame() const { return current_; }
  // True while frames remain to be rendered from the decoded picture.
  bool HoldsSource() const { return source_ != nullptr; }
  SIZE GetMaxSize() const { return maxSize_; }

 protected:
  ~SAntialiasSkin() override = default;

 private:
  struct Frame {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    int delay = 0;  // hundredths of a second
  };
  bool Decode(std::unique_ptr<Gdiplus::Image> image);
  std::unique_ptr<Gdiplus::Bitmap> Render(Gdiplus::Image* image) const;
  void ReleaseSourceWhenDone();

  std::unique_ptr<Gdiplus::Image> source_;
  GUID dimension_{};
  std::map<int, Frame> frames_;
  int frameCount_ = 0;
  int current_ = 0;
  SIZE size_{0, 0};
  SIZE maxSize_{150, 150};
  bool fitToMax_ = true;
};
