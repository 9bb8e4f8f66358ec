#pragma once
// A window that shows one frame of a picture skin and plays the frames of an
// animated one on the container's timeline while it is shown.
#include "DuiWindow.h"
#include "SAntialiasSkin.h"

class SImageView : public dui::SWindow, public dui::ITimelineHandler {
 public:
  static constexpr const wchar_t* kClassName = L"image";
  SImageView() = default;
  ~SImageView() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  // "skin" (only an "antialias" skin is taken) and "autoPlay".
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;

  // Holds a reference to `skin` (null clears) and shows its first frame.
  void SetSkin(SAntialiasSkin* skin);
  SAntialiasSkin* GetSkin() const { return skin_; }
  int GetFrameCount() const { return skin_ ? skin_->GetStates() : 0; }
  int GetFrame() const { return frame_; }
  void Pause();
  void Resume();
  bool IsAutoPlay() const { return autoPlay_; }

  SIZE GetDesiredSize() override;
  void OnPaint(dui::SRenderTarget* rt) override;
  void OnNextFrame() override;

 protected:
  void OnDestroy() override;

 private:
  bool Animated() const { return skin_ && skin_->GetStates() > 1; }
  void StartTicks();
  void StopTicks();

  SAntialiasSkin* skin_ = nullptr;
  bool autoPlay_ = true;
  int frame_ = 0;
  int countdown_ = 0;  // ms before the next frame
  // Whether the last paint found the window shown; the first paint after it
  // was not is its showing.
  bool shown_ = false;
};
