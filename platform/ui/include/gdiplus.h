#pragma once
// The GDI+ subset the program draws with, over Cairo. Coordinates follow the
// default pixel offset: pixel centres lie at integer coordinates, so a
// one-pixel aliased line at y = 5 covers row 5. Without a smoothing mode
// shapes are aliased; SmoothingModeAntiAlias/HighQuality antialias them.
// Bitmaps keep straight (not premultiplied) ARGB for LockBits.
#include <memory>
#include <vector>

#include "objbase.h"
#include "wingdi.h"

namespace Gdiplus {

class Graphics;
typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x8 = 5,
};

enum PixelOffsetMode {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};

enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

enum Unit {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6,
};

enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};

enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum StringFormatFlags {
  StringFormatFlagsNoWrap = 0x00001000,
  StringFormatFlagsNoClip = 0x00004000,
  StringFormatFlagsLineLimit = 0x00002000,
};

enum StringTrimming {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum LineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };

enum ImageLockMode {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
  ImageLockModeUserInputBuf = 4,
};

constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// ---- start-up ----
struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
  GdiplusStartupInput(void* debug = nullptr, BOOL suppressThread = FALSE,
                      BOOL suppressCodecs = FALSE)
      : DebugEventCallback(debug),
        SuppressBackgroundThread(suppressThread),
        SuppressExternalCodecs(suppressCodecs) {}
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// Counted: each start-up needs its shutdown; the library and the program
// may both start it.
WINUI_API Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                GdiplusStartupOutput* output);
WINUI_API void GdiplusShutdown(ULONG_PTR token);

// ---- values ----
class Color {
 public:
  Color() : argb_(0xFF000000u) {}
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  Color(ARGB argb) : argb_(argb) {}
  BYTE GetA() const { return BYTE(argb_ >> 24); }
  BYTE GetR() const { return BYTE(argb_ >> 16); }
  BYTE GetG() const { return BYTE(argb_ >> 8); }
  BYTE GetB() const { return BYTE(argb_); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  ARGB GetValue() const { return argb_; }
  void SetValue(ARGB v) { argb_ = v; }
  void SetFromCOLORREF(COLORREF c) {
    argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c));
  }
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
  }
  enum : ARGB {
    Black = 0xFF000000u,
    White = 0xFFFFFFFFu,
    Red = 0xFFFF0000u,
    Green = 0xFF008000u,
    Blue = 0xFF0000FFu,
    Transparent = 0x00FFFFFFu,
  };

 private:
  ARGB argb_;
};

struct Point {
  INT X = 0, Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};
struct PointF {
  REAL X = 0, Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Size {
  INT Width = 0, Height = 0;
};
struct SizeF {
  REAL Width = 0, Height = 0;
  SizeF() = default;
  SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
  INT GetLeft() const { return X; }
  INT GetTop() const { return Y; }
  INT GetRight() const { return X + Width; }
  INT GetBottom() const { return Y + Height; }
};
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
  REAL GetLeft() const { return X; }
  REAL GetTop() const { return Y; }
  REAL GetRight() const { return X + Width; }
  REAL GetBottom() const { return Y + Height; }
};

struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  INT PixelFormat = 0;
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// ---- brushes and pens ----
class WINUI_API Brush {
 public:
  virtual ~Brush() = default;
  virtual Brush* Clone() const = 0;
  Status GetLastStatus() const { return Ok; }
  Color color_;  // what a solid brush paints with

 protected:
  Brush() = default;
};

class WINUI_API SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& c) { color_ = c; }
  Brush* Clone() const override { return new SolidBrush(color_); }
  Status GetColor(Color* c) const {
    if (!c) return InvalidParameter;
    *c = color_;
    return Ok;
  }
  Status SetColor(const Color& c) {
    color_ = c;
    return Ok;
  }
};

class WINUI_API Pen {
 public:
  Pen(const Color& c, REAL width = 1.0f) : color_(c), width_(width) {}
  Pen(const Brush* b, REAL width = 1.0f) : color_(b ? b->color_ : Color()), width_(width) {}
  Pen* Clone() const { return new Pen(*this); }
  Status SetWidth(REAL w) {
    width_ = w;
    return Ok;
  }
  REAL GetWidth() const { return width_; }
  Status SetColor(const Color& c) {
    color_ = c;
    return Ok;
  }
  Status GetColor(Color* c) const {
    if (!c) return InvalidParameter;
    *c = color_;
    return Ok;
  }
  Status SetLineCap(LineCap start, LineCap end, int) {
    startCap_ = start, endCap_ = end;
    return Ok;
  }
  Status SetStartCap(LineCap c) {
    startCap_ = c;
    return Ok;
  }
  Status SetEndCap(LineCap c) {
    endCap_ = c;
    return Ok;
  }
  Status SetLineJoin(LineJoin j) {
    join_ = j;
    return Ok;
  }
  LineCap GetStartCap() const { return startCap_; }
  LineJoin GetLineJoin() const { return join_; }
  Status GetLastStatus() const { return Ok; }

 private:
  friend struct Painter;
  Color color_;
  REAL width_;
  LineCap startCap_ = LineCapFlat, endCap_ = LineCapFlat;
  LineJoin join_ = LineJoinMiter;
};

// ---- paths ----
class WINUI_API GraphicsPath {
 public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) : fillMode_(mode) {}
  GraphicsPath* Clone() const { return new GraphicsPath(*this); }
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2));
  }
  Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLine(const Point& a, const Point& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLines(const PointF* pts, INT count);
  Status AddLines(const Point* pts, INT count);
  // An arc of the ellipse in the box, from `start` degrees sweeping `sweep`
  // degrees, clockwise on screen from the +x axis.
  Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
  Status AddArc(INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
    return AddArc(REAL(x), REAL(y), REAL(w), REAL(h), start, sweep);
  }
  Status AddArc(const RectF& r, REAL start, REAL sweep) {
    return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep);
  }
  Status AddArc(const Rect& r, REAL start, REAL sweep) {
    return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep);
  }
  Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status AddRectangle(const RectF& r);
  Status AddRectangle(const Rect& r) {
    return AddRectangle(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)));
  }
  Status AddEllipse(REAL x, REAL y, REAL w, REAL h);
  Status AddEllipse(INT x, INT y, INT w, INT h) {
    return AddEllipse(REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status AddPolygon(const PointF* pts, INT count);
  Status StartFigure();
  Status CloseFigure();
  Status CloseAllFigures();
  Status Reset();
  Status SetFillMode(FillMode m) {
    fillMode_ = m;
    return Ok;
  }
  FillMode GetFillMode() const { return fillMode_; }
  INT GetPointCount() const;
  Status GetBounds(RectF* bounds) const;
  Status GetLastStatus() const { return Ok; }

  // Path elements, in order.
  enum class Op : uint8_t { Move, Line, Curve, Close };
  struct Element {
    Op op;
    REAL pts[6];
  };
  const std::vector<Element>& Elements() const { return elements_; }

 private:
  void ConnectTo(REAL x, REAL y);
  std::vector<Element> elements_;
  bool figureOpen_ = false;
  FillMode fillMode_;
};

// ---- frames and properties of images ----
// An animated GIF has its frames on the time dimension; every other picture
// has one frame on the page dimension.
inline constexpr GUID FrameDimensionTime = {
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
inline constexpr GUID FrameDimensionPage = {
    0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};
typedef ULONG PROPID;
// The properties pictures carry here: the EXIF orientation of a JPEG (one
// SHORT) and the frame delays of a GIF (one LONG per frame, hundredths of a
// second).
constexpr PROPID PropertyTagOrientation = 0x0112;
constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;
struct PropertyItem {
  PROPID id;
  ULONG length;  // bytes at value
  WORD type;
  void* value;  // inside the caller's buffer, right after the item
};
// Rotations are clockwise; the flip (X: left to right) follows the rotation.
enum RotateFlipType {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
  RotateNoneFlipY = Rotate180FlipX,
  Rotate90FlipY = Rotate270FlipX,
  Rotate180FlipY = RotateNoneFlipX,
  Rotate270FlipY = Rotate90FlipX,
  RotateNoneFlipXY = Rotate180FlipNone,
  Rotate90FlipXY = Rotate270FlipNone,
  Rotate180FlipXY = RotateNoneFlipNone,
  Rotate270FlipXY = Rotate90FlipNone,
};

// ---- encoders ----
// What an encoder is: only "image/png" is offered here.
struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};
inline constexpr CLSID kPngEncoder = {
    0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// The count of encoders and the bytes their descriptions take.
WINUI_API Status GetImageEncodersSize(UINT* count, UINT* size);
// Fills `encoders` (at least `size` bytes, from GetImageEncodersSize).
WINUI_API Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

// ---- images ----
struct ImageData;  // pixels: a premultiplied 32-bit (or RGB24) surface

class WINUI_API Image {
 public:
  explicit Image(const WCHAR* file, BOOL useEmbeddedColorManagement = FALSE);
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  static Image* FromFile(const WCHAR* file, BOOL useEmbeddedColorManagement = FALSE);
  // The picture decoded at the smallest size its format offers that is not
  // below minWidth x minHeight: a JPEG at an eighth, a quarter or a half of
  // its size, a PNG reduced by a whole factor as its rows come, any other at
  // full size. For a picture shown in a view: within what such a picture may
  // cost to decode (its pixels decoded, a JPEG's scans and memory); one past
  // that is refused with ValueOverflow.
  static Image* FromFileAtLeast(const WCHAR* file, UINT minWidth, UINT minHeight);
  // Whether FromFileAtLeast(minWidth, minHeight) of the same file gives
  // these very pixels: a picture of a format decoded whole always does, a
  // JPEG or PNG when that asks for the same part of its size. False without
  // pixels.
  bool ServesAtLeast(UINT minWidth, UINT minHeight) const;
  // Decodes a PNG, JPEG, GIF or BMP held in memory (the stream form).
  static Image* FromMemory(const void* data, size_t size);
  UINT GetWidth() const;
  UINT GetHeight() const;
  PixelFormat GetPixelFormat() const;
  Status GetLastStatus() const { return status_; }
  // A smoothly scaled copy; the caller deletes it.
  Image* GetThumbnailImage(UINT w, UINT h, void* callback = nullptr, void* data = nullptr);
  Image* Clone() const;
  ImageData* data() const { return data_.get(); }
  // Frames: one dimension per picture (time for a GIF, page otherwise);
  // selecting a frame makes it the picture that is drawn and locked.
  UINT GetFrameDimensionsCount() const;
  Status GetFrameDimensionsList(GUID* ids, UINT count) const;
  UINT GetFrameCount(const GUID* dimension) const;
  Status SelectActiveFrame(const GUID* dimension, UINT index);
  // The bytes an item needs (0 when the picture lacks it); the item is
  // written into `buffer`, its value after it.
  UINT GetPropertyItemSize(PROPID id) const;
  Status GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const;
  // Turns every frame.
  Status RotateFlip(RotateFlipType type);
  // Writes the shown frame as a file of the encoder's format (only the PNG
  // encoder is offered); the file is created or replaced.
  Status Save(const WCHAR* file, const CLSID* encoder, const void* params = nullptr);

 protected:
  Image();
  std::unique_ptr<ImageData> data_;
  mutable Status status_ = Ok;
};

class WINUI_API Bitmap : public Image {
 public:
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  // Copies the rows at scan0 (32-bit ARGB or PARGB, 24-bit RGB).
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
  explicit Bitmap(const WCHAR* file, BOOL useEmbeddedColorManagement = FALSE);
  Bitmap(HBITMAP bmp, HPALETTE pal);
  // A device-independent bitmap: the header (with its colour table or masks)
  // and the rows apart, as large as the header says. Opaque.
  Bitmap(const BITMAPINFO* info, void* bits);
  static Bitmap* FromFile(const WCHAR* file, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap* FromHBITMAP(HBITMAP bmp, HPALETTE pal) { return new Bitmap(bmp, pal); }
  static Bitmap* FromMemory(const void* data, size_t size);
  // Straight ARGB (or PARGB / 24-bit RGB) rows of `rect`; writes come back
  // into the bitmap at UnlockBits when locked for writing.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* out);
  Status UnlockBits(BitmapData* data);
  Status GetPixel(INT x, INT y, Color* c) const;
  Status SetPixel(INT x, INT y, const Color& c);
  // A 32-bit DIB section with the bitmap over `background`.
  Status GetHBITMAP(const Color& background, HBITMAP* out);
  ~Bitmap() override;

 private:
  Bitmap();
  friend class Image;
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

class WINUI_API ImageAttributes {
 public:
  Status GetLastStatus() const { return Ok; }
};

// ---- text ----
class WINUI_API FontFamily {
 public:
  FontFamily() = default;
  FontFamily(const WCHAR* name, void* collection = nullptr);
  Status GetFamilyName(WCHAR* name, WORD language = 0) const;
  Status GetLastStatus() const { return Ok; }
  BOOL IsAvailable() const { return !name_.empty(); }
  const std::wstring& Name() const { return name_; }
  static const FontFamily* GenericSansSerif();

 private:
  std::wstring name_;
};

struct FontData;  // the GDI font behind it

class WINUI_API Font {
 public:
  Font(const WCHAR* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
       void* collection = nullptr);
  Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(HDC dc, HFONT font);
  Font(HDC dc, const LOGFONTW* lf);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  REAL GetSize() const { return size_; }
  INT GetStyle() const { return style_; }
  Unit GetUnit() const { return unit_; }
  REAL GetHeight(REAL dpi = 96) const;
  Status GetLogFontW(const Graphics* g, LOGFONTW* lf) const;
  Status GetLastStatus() const { return Ok; }
  FontData* data() const { return data_.get(); }

 private:
  void Build(const std::wstring& family);
  std::unique_ptr<FontData> data_;
  REAL size_ = 0;
  INT style_ = 0;
  Unit unit_ = UnitPoint;
};

class WINUI_API StringFormat {
 public:
  StringFormat(INT flags = 0, WORD language = 0) : flags_(flags) { (void)language; }
  Status SetAlignment(StringAlignment a) {
    align_ = a;
    return Ok;
  }
  Status SetLineAlignment(StringAlignment a) {
    lineAlign_ = a;
    return Ok;
  }
  Status SetFormatFlags(INT f) {
    flags_ = f;
    return Ok;
  }
  Status SetTrimming(StringTrimming t) {
    trimming_ = t;
    return Ok;
  }
  StringAlignment GetAlignment() const { return align_; }
  StringAlignment GetLineAlignment() const { return lineAlign_; }
  INT GetFormatFlags() const { return flags_; }
  StringTrimming GetTrimming() const { return trimming_; }
  static const StringFormat* GenericDefault();
  static const StringFormat* GenericTypographic();

 private:
  INT flags_;
  StringAlignment align_ = StringAlignmentNear;
  StringAlignment lineAlign_ = StringAlignmentNear;
  StringTrimming trimming_ = StringTrimmingCharacter;
};

// ---- drawing ----
struct Canvas;  // where a Graphics draws: a DC or a bitmap

class WINUI_API Graphics {
 public:
  explicit Graphics(HDC dc);
  explicit Graphics(Image* image);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }
  Status GetLastStatus() const { return status_; }

  Status SetSmoothingMode(SmoothingMode m);
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  Status SetPixelOffsetMode(PixelOffsetMode m);
  PixelOffsetMode GetPixelOffsetMode() const { return pixelOffset_; }
  Status SetInterpolationMode(InterpolationMode m);
  InterpolationMode GetInterpolationMode() const { return interpolation_; }
  Status SetTextRenderingHint(TextRenderingHint h);
  TextRenderingHint GetTextRenderingHint() const { return textHint_; }
  Status TranslateTransform(REAL dx, REAL dy);
  Status ResetTransform();
  Status SetClip(const Rect& r);
  Status SetClip(const RectF& r);
  Status ResetClip();

  Status Clear(const Color& c);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
  }
  Status DrawLine(const Pen* pen, const Point& a, const Point& b) {
    return DrawLine(pen, a.X, a.Y, b.X, b.Y);
  }
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
    return DrawLine(pen, a.X, a.Y, b.X, b.Y);
  }
  Status DrawLines(const Pen* pen, const Point* pts, INT count);
  Status DrawLines(const Pen* pen, const PointF* pts, INT count);
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status DrawRectangle(const Pen* pen, const Rect& r) {
    return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
  }
  Status DrawRectangle(const Pen* pen, const RectF& r) {
    return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
  }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status FillRectangle(const Brush* brush, const Rect& r) {
    return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
  }
  Status FillRectangle(const Brush* brush, const RectF& r) {
    return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
  }
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawEllipse(pen, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillEllipse(brush, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep);
  Status DrawBezier(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                    REAL y4);
  Status DrawPolygon(const Pen* pen, const Point* pts, INT count);
  Status FillPolygon(const Brush* brush, const Point* pts, INT count);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);
  Status FillPath(const Brush* brush, const GraphicsPath* path);

  Status DrawImage(Image* image, INT x, INT y);
  Status DrawImage(Image* image, INT x, INT y, INT w, INT h);
  Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h);
  Status DrawImage(Image* image, const Rect& dest) {
    return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
  }
  Status DrawImage(Image* image, const RectF& dest) {
    return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
  }
  // A part of the image (source rectangle in pixels) into `dest`.
  Status DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit,
                   const ImageAttributes* attrs = nullptr, void* callback = nullptr,
                   void* data = nullptr);
  Status DrawImage(Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                   const ImageAttributes* attrs = nullptr, void* callback = nullptr,
                   void* data = nullptr);

  Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                    const StringFormat* format, const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                    const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                    const StringFormat* format, const Brush* brush);
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                       const StringFormat* format, RectF* bounds, INT* codepoints = nullptr,
                       INT* lines = nullptr) const;

 private:
  std::unique_ptr<Canvas> canvas_;
  mutable Status status_ = Ok;
  SmoothingMode smoothing_ = SmoothingModeDefault;
  PixelOffsetMode pixelOffset_ = PixelOffsetModeDefault;
  InterpolationMode interpolation_ = InterpolationModeDefault;
  TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
  REAL dx_ = 0, dy_ = 0;
  bool hasClip_ = false;
  RectF clip_;
  friend struct Painter;
};

}  // namespace Gdiplus
