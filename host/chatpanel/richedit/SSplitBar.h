#pragma once
// A bar the user drags to resize it (a vertical bar sideways, a horizontal
// one up and down), within its minimum and maximum, or to resize the host
// window itself.
#include "DuiWindow.h"

class SSplitBar : public dui::SWindow {
 public:
  static constexpr const wchar_t* kClassName = L"splitbar";
  SSplitBar() = default;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  // "vertical", "minSize", "maxSize", "resizeHostWnd".
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;
  LRESULT SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  bool IsDragging() const { return dragging_; }
  // Moves closer together than this after the last one taken (by any bar)
  // are dropped.
  static constexpr DWORD kMoveInterval = 30;

 protected:
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  BOOL OnSetCursor(POINT pt) override;

 private:
  void OnDragMove(POINT pt);
  // +1 when the bar's place counts from the near edge, -1 from the far one.
  int Direction() const;
  int LayoutSize() const;
  void ApplyToLayout(int size);

  bool vertical_ = false;
  int minSize_ = 0;
  int maxSize_ = 0x7FFFFFFF;
  bool resizeHost_ = false;
  bool dragging_ = false;
  POINT down_{0, 0};
  int recorded_ = -1;  // the size at the start of the drag
  int current_ = 0;    // the size last taken
};
