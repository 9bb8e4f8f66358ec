// The stored form of the items: sizes, offsets, round trips and the records
// a load must refuse.
#include <gtest/gtest.h>

#include "helpers.h"

namespace drastelle {
namespace {

using namespace testing;

// Copies the bytes out instead of casting the pointer, since an offset into the blob need not suit
// T's alignment.
template <class T>
T At(const SITEM_BLOB& b, size_t offset) {
  T v;
  std::memcpy(&v, b.data + offset, sizeof(v));
  return v;
}

// The pen points include a negative x, and the plain shapes run from 50,60 back to 10,20. Storing
// must not reorder such corners: a later test expects left to be 50 after a load.
std::unique_ptr<CBaseItem> Sample(int kind) {
  switch (kind) {
    case kKindPen:
    case kKindAlphaPen:
    case kKindArrow:
      return Pen(kind, {{10, 20}, {30, 40}, {-5, 60}});
    case kKindText:
      return Text(u"Tafel", {10, 10, 90, 40});
    default:
      return Item(kind, {50, 60, 10, 20});
  }
}

// The fixed record takes 4192 bytes and the extra block follows. Three pen points add 4 + 3 * 8 =
// 28, giving 4220; "Tafel" adds 104 + (5 + 1) * 2 = 116, terminator included, giving 4308.
TEST(ItemRecord, SaveSizesAndFieldOffsets) {
  struct Case {
    int kind;
    int32_t size;
  } cases[] = {
      {kKindAlphaPen, 4220}, {kKindPen, 4220},  {kKindEllipse, 4192}, {kKindRectangle, 4192},
      {kKindArrow, 4220},    {kKindLine, 4192}, {kKindText, 4308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto item = Sample(c.kind);
    SITEM_BLOB blob{};
    SaveItemToBuffer(item.get(), &blob);
    EXPECT_EQ(blob.size, c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data)), "gray");
    EXPECT_EQ(At<int32_t>(blob, 52), 4711);
    EXPECT_EQ(At<int32_t>(blob, 4148), 1);
    EXPECT_EQ(At<int32_t>(blob, 4152), 800);
    EXPECT_EQ(At<int32_t>(blob, 4156), 600);
    EXPECT_EQ(At<uint32_t>(blob, 4160), c.kind == kKindText ? kBlue : kRed);
    EXPECT_EQ(At<int32_t>(blob, 4180), c.kind);
    // Byte 4188 holds the length of the extra block: 28 for three points, 116 for the text, 0 for
    // the other shapes.
    EXPECT_EQ(At<int32_t>(blob, 4188), c.size - 4192);
  }
}

TEST(ItemRecord, ExtraBlocksAreLaidOutByteForByte) {
  SITEM_BLOB blob{};
  SaveItemToBuffer(Sample(kKindPen).get(), &blob);
  EXPECT_EQ(At<int32_t>(blob, 4164), -5);  // left of the points' bounding box
  EXPECT_EQ(At<int32_t>(blob, 4192), 3);
  EXPECT_EQ(At<int32_t>(blob, 4196), 10);
  EXPECT_EQ(At<int32_t>(blob, 4200), 20);
  // Points take 8 bytes each from 4196 on, so the third starts at 4196 + 16 = 4212.
  EXPECT_EQ(At<int32_t>(blob, 4212), -5);

  SaveItemToBuffer(Sample(kKindText).get(), &blob);
  const size_t text = 4192;
  EXPECT_EQ(At<int32_t>(blob, text), 20);          // font height of a new text tag
  EXPECT_EQ(At<char16_t>(blob, text + 28), u'F');  // face "Fixedsys"
  // The font's 92 bytes come first, its face name at 28, followed by length, format and rotation
  // at 92, 96 and 100 and the characters at 104.
  EXPECT_EQ(At<int32_t>(blob, text + 92), 5);
  // DT_LEFT and DT_TOP are 0, so of the three flags set by Text only this one shows.
  EXPECT_EQ(At<uint32_t>(blob, text + 96), UINT(DT_SINGLELINE));
  EXPECT_EQ(At<int32_t>(blob, text + 100), 1);
  EXPECT_EQ(At<char16_t>(blob, text + 104), u'T');
  EXPECT_EQ(At<char16_t>(blob, text + 112), u'l');
  // Five characters of two bytes end at 114, where a terminator is stored although the length of 5
  // leaves it out.
  EXPECT_EQ(At<char16_t>(blob, text + 114), 0);
}

// Whole blobs are compared, so unused ids and the bytes after the owner's name must come out the
// same as well, after a load and after CopyTo.
TEST(ItemRecord, EveryKindRoundTripsToTheSameBytes) {
  for (int kind :
       {kKindAlphaPen, kKindPen, kKindEllipse, kKindRectangle, kKindArrow, kKindLine, kKindText}) {
    SCOPED_TRACE(kind);
    SITEM_BLOB first{}, second{};
    SaveItemToBuffer(Sample(kind).get(), &first);
    std::unique_ptr<CBaseItem> loaded(CreateItemByKind(kind - kKindFirst));
    ASSERT_TRUE(LoadItemFromBuffer(loaded.get(), &first));
    SaveItemToBuffer(loaded.get(), &second);
    ASSERT_EQ(first.size, second.size);
    EXPECT_EQ(std::memcmp(first.data, second.data, size_t(first.size)), 0);
    // A copy carries the extra block as well.
    std::unique_ptr<CBaseItem> copy(CreateItemByKind(kind - kKindFirst));
    loaded->CopyTo(copy.get());
    SaveItemToBuffer(copy.get(), &second);
    EXPECT_EQ(std::memcmp(first.data, second.data, size_t(first.size)), 0);
  }
}

// Index 6 yields no item, while 5, 9 and -1 yield a line, so an index outside the table does not
// give null. An arrow is a CItemPen.
TEST(ItemRecord, FactoryFollowsTheKindTable) {
  EXPECT_EQ(CreateItemByKind(6), nullptr);
  for (int index : {5, 9, -1}) {
    std::unique_ptr<CBaseItem> item(CreateItemByKind(index));
    EXPECT_NE(dynamic_cast<CItemLine*>(item.get()), nullptr) << index;
  }
  std::unique_ptr<CBaseItem> arrow(CreateItemByKind(4));
  EXPECT_NE(dynamic_cast<CItemPen*>(arrow.get()), nullptr);
  // The factory leaves the kind unset until a record is given. The default colour is blue, as a
  // COLORREF keeps red in its low byte.
  EXPECT_EQ(arrow->m_record.kind, kKindUnset);
  EXPECT_EQ(arrow->m_record.color, 0x00FF0000u);
  EXPECT_EQ(arrow->m_record.lineWidth, 3);
}

// Saved bytes of a sample, changed by `mutate`, then loaded into an item of `kind`.
BOOL LoadMutated(int kind, void (*mutate)(SITEM_BLOB&), int loadAs = 0) {
  SITEM_BLOB blob{};
  SaveItemToBuffer(Sample(kind).get(), &blob);
  mutate(blob);
  // loadAs 0 stands for the kind that was saved; another value offers the record to an item of a
  // different class.
  std::unique_ptr<CBaseItem> item(CreateItemByKind((loadAs ? loadAs : kind) - kKindFirst));
  return LoadItemFromBuffer(item.get(), &blob);
}

template <class T>
void Put(SITEM_BLOB& b, size_t offset, T v) {
  std::memcpy(b.data + offset, &v, sizeof(v));
}

// Each case alters a good sample. 4152 and 4156 hold the board's size, 4172 the right edge, 4180
// the kind, 4184 the line width and 4188 the extra length; at 4192 a pen keeps its point count.
// Where a count is raised, 4188 is set to match: 2049 points need 4 + 8 * 2049 bytes, and a text
// of 94 characters 104 + 95 * 2 = 294.
TEST(ItemRecord, LoadRefusesBadRecords) {
  struct Case {
    const char* what;
    int kind;
    void (*mutate)(SITEM_BLOB&);
    int loadAs;
  } cases[] = {
      {"empty", kKindLine, [](SITEM_BLOB& b) { b.size = 0; }, 0},
      {"short record", kKindLine, [](SITEM_BLOB& b) { b.size = 4191; }, 0},
      {"size past the buffer", kKindLine, [](SITEM_BLOB& b) { b.size = kItemBlobMax + 1; }, 0},
      {"negative size", kKindLine, [](SITEM_BLOB& b) { b.size = -1; }, 0},
      {"kind of another class", kKindLine, [](SITEM_BLOB&) {}, kKindRectangle},
      {"kind outside the table", kKindLine, [](SITEM_BLOB& b) { Put(b, 4180, 32761); }, 0},
      {"zero width", kKindLine, [](SITEM_BLOB& b) { Put(b, 4152, 0); }, 0},
      {"negative height", kKindLine, [](SITEM_BLOB& b) { Put(b, 4156, -600); }, 0},
      {"far coordinate", kKindLine, [](SITEM_BLOB& b) { Put(b, 4172, 0x7FFFFFFF); }, 0},
      {"huge line width", kKindLine, [](SITEM_BLOB& b) { Put(b, 4184, 1 << 30); }, 0},
      {"shape with extra", kKindLine, [](SITEM_BLOB& b) { Put(b, 4188, 4); }, 0},
      {"pen count oversize", kKindPen,
       [](SITEM_BLOB& b) { Put(b, 4188, 4 + 8 * 2049), Put(b, 4192, 2049), b.size = kItemBlobMax; },
       0},
      {"pen count negative", kKindPen, [](SITEM_BLOB& b) { Put(b, 4192, -1); }, 0},
      {"pen count and length disagree", kKindPen, [](SITEM_BLOB& b) { Put(b, 4192, 2); }, 0},
      {"pen extra short", kKindPen, [](SITEM_BLOB& b) { Put(b, 4188, 2); }, 0},
      {"pen points cut off", kKindPen, [](SITEM_BLOB& b) { b.size -= 1; }, 0},
      {"pen point far away", kKindArrow, [](SITEM_BLOB& b) { Put(b, 4196, -(1 << 22)); }, 0},
      {"text too long", kKindText, [](SITEM_BLOB& b) { Put(b, 4192 + 92, 94), Put(b, 4188, 294); },
       0},
      {"text negative length", kKindText, [](SITEM_BLOB& b) { Put(b, 4192 + 92, -1); }, 0},
      {"text length and block disagree", kKindText, [](SITEM_BLOB& b) { Put(b, 4192 + 92, 4); }, 0},
  };
  for (const Case& c : cases) EXPECT_FALSE(LoadMutated(c.kind, c.mutate, c.loadAs)) << c.what;
  // The untouched samples load.
  for (int kind : {kKindLine, kKindPen, kKindText})
    EXPECT_TRUE(LoadMutated(kind, [](SITEM_BLOB&) {}));
}

TEST(ItemRecord, LoadNeedsBinaryModeAndDataLeft) {
  SITEM_BLOB blob{};
  SaveItemToBuffer(Sample(kKindEllipse).get(), &blob);
  CMemFile file(blob.data, UINT(blob.size));
  CItemEllipse item;
  // The refused mode must not use up the record, because the binary load after it reads from the
  // same file.
  EXPECT_FALSE(item.Load(&file, 't'));
  EXPECT_TRUE(item.Load(&file, 'b'));
  EXPECT_FALSE(item.Load(&file, 'b'));  // at the end
  // A refused record leaves the item as it was.
  EXPECT_EQ(item.m_record.rect.left, 50);
}

// A bad owner or id count is mended, not refused: the name is cut to kOwnerChars and terminated,
// 5000 ids become kMaxIds and -3 becomes 0.
TEST(ItemRecord, LoadBoundsOwnerAndIdCount) {
  SITEM_BLOB blob{};
  SaveItemToBuffer(Sample(kKindRectangle).get(), &blob);
  std::memset(blob.data, 'x', kOwnerSize);  // no terminator at all
  Put(blob, 4148, 5000);
  CItemRectangle item;
  ASSERT_TRUE(LoadItemFromBuffer(&item, &blob));
  EXPECT_EQ(std::strlen(item.m_record.owner), size_t(kOwnerChars));
  EXPECT_EQ(item.m_record.idCount, kMaxIds);
  Put(blob, 4148, -3);
  ASSERT_TRUE(LoadItemFromBuffer(&item, &blob));
  EXPECT_EQ(item.m_record.idCount, 0);
}

}  // namespace
}  // namespace drastelle
