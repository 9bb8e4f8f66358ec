#pragma once
// The board's drawing items and their stored form: a fixed 4192-byte record,
// followed for pens and texts by an extra block. Records travel between
// boards, so every field is a fixed-width little-endian integer and text is
// UTF-16.
#include <cstddef>
#include <cstdint>

#include "afxwin.h"
#include "view_transform.h"

namespace drastelle {

// Kind codes; the kind index is the code minus kKindFirst.
enum : int32_t {
  kKindAlphaPen = 32710,
  kKindPen = 32711,
  kKindEllipse = 32712,
  kKindRectangle = 32713,
  kKindArrow = 32714,
  kKindLine = 32715,
  kKindNone = 32716,
  kKindText = 32717,
  kKindFirst = kKindAlphaPen,
  kKindLast = kKindText,
  kKindUnset = 32761,  // what a new item carries until it gets a record
};

constexpr int kOwnerSize = 52;
constexpr int kOwnerChars = 49;
constexpr int kMaxIds = 1024;
constexpr int kMaxPoints = 2048;
constexpr int kMaxTextChars = 93;
constexpr int kTextRoom = kMaxTextChars + 1;
// Bounds on what a loaded record may carry: far beyond any board, small
// enough that no coordinate arithmetic or drawing overflows.
constexpr int kMaxCoord = 1 << 20;
constexpr int kMaxLineWidth = 512;

struct SITEM_DATA {
  char owner[kOwnerSize];  // ANSI, NUL-terminated, compared without regard to case
  int32_t ids[kMaxIds];    // an item's own id is ids[0]
  int32_t idCount;
  int32_t width;  // size of the board surface the item was drawn on
  int32_t height;
  uint32_t color;  // COLORREF
  RECT rect;       // not normalised for lines
  int32_t kind;
  int32_t lineWidth;
  int32_t extraLen;  // bytes of the extra block after the record
};
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(SITEM_DATA) == 4192);
static_assert(offsetof(SITEM_DATA, ids) == 52);
static_assert(offsetof(SITEM_DATA, idCount) == 4148);
static_assert(offsetof(SITEM_DATA, width) == 4152);
static_assert(offsetof(SITEM_DATA, color) == 4160);
static_assert(offsetof(SITEM_DATA, rect) == 4164);
static_assert(offsetof(SITEM_DATA, kind) == 4180);
static_assert(offsetof(SITEM_DATA, lineWidth) == 4184);
static_assert(offsetof(SITEM_DATA, extraLen) == 4188);

// LOGFONTW as stored: 32-bit fields and a UTF-16 face name.
struct SFONT_DATA {
  int32_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  uint8_t lfItalic, lfUnderline, lfStrikeOut, lfCharSet;
  uint8_t lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  char16_t lfFaceName[32];
};
static_assert(sizeof(SFONT_DATA) == 92);

struct SPEN_EXTRA {
  int32_t count;
  POINT points[kMaxPoints];
};
static_assert(sizeof(POINT) == 8);
static_assert(sizeof(SPEN_EXTRA) == 4 + 8 * kMaxPoints);

struct STEXT_EXTRA {
  SFONT_DATA font;
  int32_t length;    // characters, at most kMaxTextChars
  uint32_t format;   // DrawText flags
  int32_t rotation;  // a view rotation mode
  char16_t text[kTextRoom];
};
static_assert(offsetof(STEXT_EXTRA, text) == 104);
static_assert(sizeof(STEXT_EXTRA) == 292);
constexpr int PenExtraLen(int count) { return 4 + 8 * count; }
constexpr int TextExtraLen(int length) { return 106 + 2 * length; }

// An item's stored form with its size, as the signal records carry it.
constexpr int kItemBlobMax = int(sizeof(SITEM_DATA)) + PenExtraLen(kMaxPoints);
struct SITEM_BLOB {
  int32_t size;
  uint8_t data[kItemBlobMax];
};

struct SITEM_ACTION {
  int32_t type;  // 0 or 6 delete by ids, 1 add, 2 delete one, 3 replace
  int32_t page;
  int32_t scrollX;
  int32_t scrollY;
  SITEM_BLOB payload;
  SITEM_BLOB payload2;  // type 3
};
static_assert(sizeof(SITEM_BLOB) == 20584);
static_assert(offsetof(SITEM_ACTION, payload) == 16);
static_assert(offsetof(SITEM_ACTION, payload2) == 20600);
static_assert(sizeof(SITEM_ACTION) == 41184);

class CBaseItem : public CObject {
 public:
  ~CBaseItem() override = default;

  virtual void Save(CFile* file, char mode);
  virtual BOOL Load(CFile* file, char mode);
  virtual void SetRecord(const SITEM_DATA& record);
  virtual void CopyTo(CBaseItem* target);
  virtual void Draw(CDC* dc);
  virtual void DrawBody(CDC* dc) = 0;
  virtual void DrawScaled(CDC* dc, int width, int height);
  virtual RECT* GetBoundRect(RECT* out);
  virtual void SetItemRect(int left, int top, int right, int bottom);
  virtual void ViewToDoc(const CViewTransform* transform);

  // Whether the point of a surface of width x height falls in the bound
  // rectangle, the point first brought to the stored size when the surface
  // differs from it in both width and height.
  BOOL HitTest(int x, int y, int width, int height);

  int Kind() const { return m_kind; }
  SITEM_DATA m_record;

 protected:
  explicit CBaseItem(int kind);
  // The extra block: its length, writing, and reading `len` bytes with every
  // bound checked (false refuses the record).
  virtual int32_t ExtraLength() const { return 0; }
  virtual void SaveExtra(CFile*) const {}
  virtual bool LoadExtra(CFile*, int32_t len) { return len == 0; }
  bool StoredSizeUsable() const { return m_record.width > 0 && m_record.height > 0; }
  void ConvertCorners(const CViewTransform* t);

 private:
  int m_kind;
};

class CItemPen : public CBaseItem {
 public:
  CItemPen() : CItemPen(kKindPen) {}
  void CopyTo(CBaseItem* target) override;
  void DrawBody(CDC* dc) override;
  void SetItemRect(int left, int top, int right, int bottom) override;
  void ViewToDoc(const CViewTransform* transform) override;
  virtual void SetPoints(RECT* bounds, const int32_t* countAndPoints);

  SPEN_EXTRA m_pen{};

 protected:
  explicit CItemPen(int kind) : CBaseItem(kind) {}
  int32_t ExtraLength() const override { return PenExtraLen(m_pen.count); }
  void SaveExtra(CFile* file) const override;
  bool LoadExtra(CFile* file, int32_t len) override;
  void Polyline(CDC* dc, const POINT* points, int count) const;
};

class CItemAlphaPen : public CItemPen {
 public:
  CItemAlphaPen() : CItemPen(kKindAlphaPen) {}
  void DrawBody(CDC* dc) override;
  void DrawScaled(CDC* dc, int width, int height) override;
};

class CItemArrow : public CItemPen {
 public:
  CItemArrow() : CItemPen(kKindArrow) {}
  void DrawBody(CDC* dc) override;
};

class CItemLine : public CBaseItem {
 public:
  CItemLine() : CBaseItem(kKindLine) {}
  void DrawBody(CDC* dc) override;
};

class CItemRectangle : public CBaseItem {
 public:
  CItemRectangle() : CBaseItem(kKindRectangle) {}
  void DrawBody(CDC* dc) override;
};

class CItemEllipse : public CBaseItem {
 public:
  CItemEllipse() : CBaseItem(kKindEllipse) {}
  void DrawBody(CDC* dc) override;
};

class CItemTextTag : public CBaseItem {
 public:
  CItemTextTag();
  void CopyTo(CBaseItem* target) override;
  void DrawBody(CDC* dc) override;
  void ViewToDoc(const CViewTransform* transform) override;

  STEXT_EXTRA m_text{};

 protected:
  int32_t ExtraLength() const override { return TextExtraLen(m_text.length); }
  void SaveExtra(CFile* file) const override;
  bool LoadExtra(CFile* file, int32_t len) override;
};

// Index 0 to 7 as the kind table says; 6 gives no item, anything unknown a line.
CBaseItem* CreateItemByKind(int index);
void SaveItemToBuffer(CBaseItem* item, SITEM_BLOB* buffer);
// FALSE when the buffer's size is out of range or the item refuses the record.
BOOL LoadItemFromBuffer(CBaseItem* item, const SITEM_BLOB* buffer);

}  // namespace drastelle
