#pragma once
// Internal model of the GDI layer: the handle table, the objects behind the
// handles, device contexts and the pixel targets they draw on.
#include <cairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wingdi.h"

typedef struct _PangoContext PangoContext;

namespace winui::gdi {

enum class Kind : uint8_t { Pen = 1, Brush, Font, Bitmap, DC, Icon };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
  bool dcPen = false;  // DC_PEN: the colour comes from the DC
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  int style = BS_SOLID;
  COLORREF color = 0;
  bool dcBrush = false;
  // A pattern brush keeps its own copy of the pattern (BGRx rows).
  int patW = 0, patH = 0;
  std::vector<uint32_t> pattern;
};

struct FontImpl;  // text.cpp
struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override;
  LOGFONTW lf{};
  FontImpl* impl = nullptr;  // created on first use
};

// A bitmap is a Cairo image surface. A DIB section whose rows Cairo can use
// as they are (32 bpp) is drawn in place; a 24-bpp DIB keeps its own rows for
// the caller and a 32-bit shadow surface for Cairo, copied across around
// every drawing call.
struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
  int bpp = 32;                // what GetObject reports
  bool hasAlpha = false;       // ARGB32 surface (32-bit DIB) rather than RGB24
  uint8_t* dibBits = nullptr;  // caller-visible memory of a DIB section
  int dibStride = 0;           // bytes per row of dibBits
  bool topDown = true;
  bool shadowed = false;  // 24-bpp DIB: surface is a copy of dibBits
  std::vector<uint8_t> storage;
  Object* selectedIn = nullptr;  // the DC holding it
  // dibBits -> surface and back, for the whole bitmap or a device area.
  void PullFromBits(const RECT* area = nullptr);
  void PushToBits(const RECT* area = nullptr);
};

struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  ~Icon() override;
  HBITMAP color = nullptr;  // 32-bit, straight alpha
};

using RectList = std::vector<RECT>;

struct DCState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF dcBrushColor = RGB(255, 255, 255);
  COLORREF dcPenColor = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  int arcDirection = AD_COUNTERCLOCKWISE;
  UINT textAlign = TA_LEFT | TA_TOP;
  POINT viewportOrg{0, 0};
  POINT windowOrg{0, 0};
  POINT brushOrg{0, 0};
  POINT pos{0, 0};
  std::optional<RectList> clip;  // device coordinates; none = unclipped
};

struct DC : Object {
  DC() : Object(Kind::DC) {}
  ~DC() override;
  DCState st;
  std::vector<DCState> saved;
  // A DC over pixels owned by someone else (a window's backing store).
  cairo_surface_t* outside = nullptr;
  RectList outsideClip;  // device coordinates; always applies
  POINT outsideOrigin{0, 0};
  // The box of what drawing calls may have written on the outside pixels
  // (device coordinates): what a window DC changed on the screen.
  RECT drawn{};
};

// ---- handle table ----
std::recursive_mutex& Lock();
void* AddObject(std::unique_ptr<Object> obj);
Object* Find(const void* handle, Kind kind);
Object* FindAny(const void* handle);
void RemoveObject(const void* handle);
size_t LiveObjectCount();
bool IsSelectedAnywhere(const void* handle);
HGDIOBJ StockObject(int which);
// A solid brush that lives as long as the process (system colour brushes).
HBRUSH MakeStockSolidBrush(COLORREF c);
void InitState(DCState& st);  // a fresh DC's state with the stock objects
template <class T>
T* As(const void* handle, Kind kind) {
  return static_cast<T*>(Find(handle, kind));
}
inline DC* GetDCObj(HDC h) { return As<DC>(h, Kind::DC); }
inline Bitmap* GetBitmapObj(const void* h) { return As<Bitmap>(h, Kind::Bitmap); }

// A bitmap object over fresh memory; bpp 24 or 32 with DIB rows, else a
// compatible bitmap (RGB24, no caller memory).
std::unique_ptr<Bitmap> MakeBitmap(int w, int h, int bpp, bool dib, bool topDown);

// ---- rectangle lists ----
RectList IntersectList(const RectList& list, const RECT& r);
RectList SubtractFromList(const RectList& list, const RECT& r);
RECT BoundsOf(const RectList& list);

// ---- drawing targets ----
// The surface a DC draws on, with its full device clip. Construct it for the
// length of one call: it brings a shadowed DIB up to date and writes drawing
// back when `write` is set. `area` (device coordinates) limits that copying
// to what the call touches; kNoPixels when it only asks about the clip.
inline constexpr RECT kNoPixels{0, 0, 0, 0};
class Target {
 public:
  Target(DC* dc, bool write, const RECT* area = nullptr);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  bool ok() const { return surface_ != nullptr; }
  cairo_surface_t* surface() const { return surface_; }
  uint8_t* data() const { return data_; }
  int stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool alpha() const { return alpha_; }
  const RectList& clip() const { return clip_; }  // device rects inside the surface
  RECT ClipBox() const;
  void Narrow(const RECT& r) { clip_ = IntersectList(clip_, r); }  // for this call only
  void Done();  // marks the surface dirty after direct pixel writes

 private:
  DC* dc_;
  Bitmap* bmp_ = nullptr;
  bool write_;
  bool whole_ = true;
  RECT area_{};
  cairo_surface_t* surface_ = nullptr;
  uint8_t* data_ = nullptr;
  int stride_ = 0, width_ = 0, height_ = 0;
  bool alpha_ = false;
  RectList clip_;
};

// Applies the DC's clip and origin to a Cairo context over the target.
void ApplyClip(cairo_t* cr, const Target& t);
POINT ToDevice(const DC* dc, int x, int y);
RECT ToDevice(const DC* dc, const RECT& r);

// ---- colours ----
inline uint32_t ToPixel(COLORREF c) {
  return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
         GetBValue(c);
}
inline COLORREF FromPixel(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst);

// ---- pixel painting (drawing.cpp) ----
// What a fill or a stroke paints with: a colour, or a brush pattern anchored
// at the brush origin.
struct Paint {
  uint32_t color = 0xFF000000u;
  const Brush* pattern = nullptr;
  POINT org{0, 0};
  uint32_t At(int x, int y) const;
};
void PaintRects(Target& t, const RectList& rects, const Paint& p, int rop2);

// ---- text (text.cpp) ----
// A Pango context over a font map of its own (a map serves one thread's
// text), with the process's font configuration (the system's and the face
// aliases, made current once before any font map, whatever the font mode)
// and the layer's font options at 96 dpi. The layer's text and the rich text
// engine each take one.
PangoContext* NewTextContext();
struct TextMetricsPx {
  int ascent = 0, descent = 0, height = 0, externalLeading = 0, internalLeading = 0;
  int aveWidth = 0, maxWidth = 0;
};
Font* CurrentFont(DC* dc);
TextMetricsPx MetricsOf(Font* f);
int TextWidth(Font* f, const std::wstring& s);
// Draws one line with its top-left at device (x, y); `underline` is a
// character index to underline (prefix), -1 for none.
// Lines of a text block: paragraphs split at line breaks, '&' prefixes
// resolved, words wrapped to `width` when `wrap` is set (wide characters
// break anywhere; a word wider than the line overflows unless `breakWords`).
struct TextLine {
  std::wstring text;
  int underline = -1;  // index of the prefix-underlined character
};
struct LineRules {
  bool singleLine = false;
  bool wrap = false;
  bool breakWords = false;
  bool prefix = true;      // '&' marks the next character
  bool showPrefix = true;  // underline it
  bool ellipsis = false;
  bool expandTabs = false;
};
std::vector<TextLine> BreakLines(Font* f, const std::wstring& text, int width, const LineRules& r);
// Shows one line with the context's current source, top-left at (x, y).
void ShowLine(cairo_t* cr, Font* f, double x, double y, const std::wstring& s, int underline);
// The family fontconfig picks for the font's face (after the aliases).
std::string ResolvedFamily(Font* f);
void DrawLine(Target& t, Font* f, double x, double y, const std::wstring& s, uint32_t color,
              int underline);

// ---- images (image.cpp) ----
struct DecodedImage {
  int width = 0, height = 0;
  bool hasAlpha = false;
  std::vector<uint8_t> bgra;  // straight alpha, top-down, 4 bytes per pixel
};
bool DecodeFile(const std::string& path, DecodedImage& out);
bool DecodeMemory(const uint8_t* data, size_t size, DecodedImage& out);
// The decoder's own pixels, straight RGBA: for a caller that converts them
// once into its own form (a big picture costs one pass less).
struct DecodedRgba {
  int width = 0, height = 0;
  bool hasAlpha = false;
  std::unique_ptr<uint8_t, void (*)(void*)> rgba{nullptr, [](void*) {}};
};
bool DecodeMemoryRgba(const uint8_t* data, size_t size, DecodedRgba& out);
// The eighths of a JPEG of width x height that DecodeJpegSurface decodes
// when asked for at least minWidth x minHeight (8: all of it).
unsigned JpegEighths(unsigned width, unsigned height, int minWidth, int minHeight);
// A JPEG (grey or colour) as an opaque ARGB32 surface, decoded at the
// least of an eighth, a quarter, a half or all of its size that is not below
// minWidth x minHeight (full size when those are 0 or the picture is smaller). Null for anything else,
// a damaged picture, or one too big: the stb_image path then decides. The
// picture's whole size goes to `whole` when given.
// `refused` tells a picture past the bounds below (or past `maxPixels`
// decoded) from one of another kind or damaged.
cairo_surface_t* DecodeJpegSurface(const uint8_t* data, size_t size, int minWidth = 0,
                                   int minHeight = 0, SIZE* whole = nullptr,
                                   int64_t maxPixels = int64_t(1) << 26, bool* refused = nullptr);
// What a JPEG may cost its decoder: the scans it reads (each goes over the
// whole picture again) and the memory its coefficients take. A progressive
// picture holds all of its coefficients, at full size whatever size it is
// decoded at, until its last scan: 64 MiB keeps a 4096 x 4096 colour
// picture (4:2:0, 48 MiB) or a grey one of 5,800 x 5,800, and refuses the
// 192 MiB of an 8192 x 8192 one before anything is taken.
inline constexpr int kJpegMaxScans = 64;
inline constexpr uint64_t kJpegDecoderBytes = 64u << 20;
// The pixels a picture shown in a view may be decoded into: 4096 x 4096.
inline constexpr int64_t kShownPicturePixels = int64_t(1) << 24;
// The factor a PNG of width x height is reduced by when asked for at least
// minWidth x minHeight: the greatest that keeps both (1: all of it; 0 or
// less asks for the whole side).
unsigned PngFactor(unsigned width, unsigned height, int minWidth, int minHeight);
bool IsPng(const uint8_t* data, size_t size);
struct PngDecode {
  SIZE whole{0, 0};
  unsigned factor = 1;
  bool hasAlpha = false;
  bool refused = false;  // past the bounds, not damaged
};
// A PNG decoded row by row, each factor x factor box of pixels reduced to
// one as the rows come (premultiplied ARGB32), so the picture is never held
// whole (but for an interlaced one, which must fit in `maxPixels` whole).
// Null for anything else, a damaged picture, or one past the bounds: more
// than 2^26 pixels in the file or `maxPixels` decoded.
cairo_surface_t* DecodePngSurface(const uint8_t* data, size_t size, int minWidth, int minHeight,
                                  int64_t maxPixels, PngDecode* result);
// An uncompressed 24-bit BMP (the common form of a page picture) as an
// opaque ARGB32 surface, the pixels the stb_image path gives; null for any
// other picture, which that path decides.
cairo_surface_t* DecodeBmpSurface(const uint8_t* data, size_t size);
// A picture file's bytes, read in one piece where its size is known; reading
// stops once more than `limit` bytes came (the decoder refuses those). False
// when it cannot be opened.
bool ReadImageFile(const std::string& path, size_t limit, std::vector<uint8_t>* out);
// Paints all of `src` smoothly scaled over all of `dst`, replacing it.
void ScaleInto(cairo_surface_t* dst, cairo_surface_t* src);
// Writes a 32-bit premultiplied (or RGB24) surface as PNG or BMP.
bool SavePng(cairo_surface_t* s, const std::string& path);

}  // namespace winui::gdi
