#pragma once
// Skins: named pictures drawn by state. The base keeps a reference count;
// the pools hold one reference to each skin they list.
#include <map>
#include <memory>
#include <vector>

#include "DuiObject.h"
#include "DuiRender.h"

namespace dui {

enum { OT_WINDOW = 1, OT_SKIN = 2, OT_CONTENT = 3 };

class ISkinObj : public SObjectImpl {
 public:
  int GetObjectType() const override { return OT_SKIN; }
  const wchar_t* GetObjectClass() const override { return L"skin"; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;

  // Draws state `state` into `rc`, at `alpha` times the skin's own alpha.
  virtual void DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) = 0;
  virtual int GetStates() const { return 1; }
  virtual SIZE GetSkinSize() const { return SIZE{0, 0}; }
  BYTE GetAlpha() const { return alpha_; }
  const SStringW& GetSkinName() const { return name_; }
  SStringW GetName() const override { return name_; }

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  int RefCount() const { return refs_; }

 protected:
  ~ISkinObj() override = default;
  SStringW name_;
  BYTE alpha_ = 255;
  int refs_ = 1;
};

// A strip of equal pictures, one per state, side by side (or stacked when
// "vertical" is set). "src" names a picture resource ("IMG:name" or a bare
// name of type IMG); "states" the count.
class SSkinImgList : public ISkinObj {
 public:
  static constexpr const wchar_t* kClassName = L"imglist";
  const wchar_t* GetObjectClass() const override { return kClassName; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  void DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
  int GetStates() const override { return states_; }
  SIZE GetSkinSize() const override;
  void SetImage(std::shared_ptr<SBitmap> bmp) { bmp_ = std::move(bmp); }
  const std::shared_ptr<SBitmap>& GetImage() const { return bmp_; }

 protected:
  RECT StateRect(int state) const;
  std::shared_ptr<SBitmap> bmp_;
  int states_ = 1;
  bool vertical_ = false;
};

// A picture drawn as a frame: the "margin" (left, top, right, bottom) edges
// keep their size, the middle stretches.
class SSkinImgFrame : public SSkinImgList {
 public:
  static constexpr const wchar_t* kClassName = L"imgframe";
  const wchar_t* GetObjectClass() const override { return kClassName; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  void DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;

 private:
  RECT margin_{0, 0, 0, 0};
};

// The scroll bar's skin ("sbSkin" of the rich edits): a picture of the bar's
// parts in rows (arrow up, arrow down, thumb, rail), each row holding the
// four states normal, hover, pressed, disabled.
class SSkinVScrollbar : public SSkinImgList {
 public:
  static constexpr const wchar_t* kClassName = L"scrollbar";
  enum Part { kLineUp = 0, kLineDown = 1, kThumb = 2, kRail = 3, kParts = 4 };
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  void DrawPart(SRenderTarget* rt, const RECT& rc, int part, int state, BYTE alpha = 255);
  // State = part * 4 + state.
  void DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
  int GetStates() const override { return kParts * 4; }
  SIZE GetSkinSize() const override;
  int Width() const { return width_; }

 private:
  int width_ = 0;  // 0: the picture's width / 4
};

// Named skins. The built-in pool is asked first, then the program's.
class SSkinPool {
 public:
  ~SSkinPool() { Clear(); }
  // Takes the caller's reference. An existing skin of that name is replaced.
  void Add(ISkinObj* skin);
  ISkinObj* Find(const SStringW& name) const;  // no reference added
  void Clear();
  size_t Count() const { return skins_.size(); }

 private:
  std::map<SStringW, ISkinObj*> skins_;
};

// Looks a skin up by name at scale 100 (built-in pool first); null when none.
ISkinObj* GetSkin(const SStringW& name, int scale = 100);

}  // namespace dui
