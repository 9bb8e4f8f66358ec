// Feeds arbitrary bytes to every item kind as a stored record, then draws,
// hit-tests and saves whatever loaded. The first byte picks a valid record to
// start from; the rest replaces it from the id count on (sizes, colour,
// rectangle, kind, line width, extra length and the extra block), so short
// inputs reach every check.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "items.h"
#include "mem_dc.h"

// The framework has a CMemDC of its own; the library's lives in its namespace.
using drastelle::CBaseItem;
using drastelle::SITEM_BLOB;
using drastelle::SITEM_DATA;

namespace {
void Seed(int index, SITEM_BLOB* blob) {
  std::unique_ptr<CBaseItem> item(drastelle::CreateItemByKind(index));
  if (!item) item.reset(drastelle::CreateItemByKind(5));
  SITEM_DATA r = item->m_record;
  r.idCount = 1, r.width = 64, r.height = 48, r.rect = RECT{4, 4, 40, 30};
  r.kind = drastelle::kKindFirst + (index == 6 ? 5 : index);
  item->SetRecord(r);
  if (auto* pen = dynamic_cast<drastelle::CItemPen*>(item.get())) {
    const int32_t pts[] = {3, 1, 2, 30, 20, 35, 22};
    RECT bounds;
    pen->SetPoints(&bounds, pts);
  }
  drastelle::SaveItemToBuffer(item.get(), blob);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static SITEM_BLOB blob;
  Seed(data[0] % 8, &blob);
  const size_t at = offsetof(SITEM_DATA, idCount);
  const size_t n = std::min(size - 1, sizeof(blob.data) - at);
  std::memcpy(blob.data + at, data + 1, n);
  blob.size = int32_t(std::max(size_t(blob.size), at + n));
  // Kept for the whole run and never destroyed: the platform's object table
  // may go first at exit.
  static drastelle::CMemDC* surface = [] {
    auto* s = new drastelle::CMemDC;
    s->Create(nullptr, 0xFFFFFF, RECT{0, 0, 64, 48});
    return s;
  }();
  for (int index = 0; index <= 7; ++index) {
    std::unique_ptr<CBaseItem> item(drastelle::CreateItemByKind(index));
    if (!item || !drastelle::LoadItemFromBuffer(item.get(), &blob)) continue;
    item->Draw(surface);
    item->HitTest(10, 10, 64, 48);
    static SITEM_BLOB out;
    drastelle::SaveItemToBuffer(item.get(), &out);
  }
  return 0;
}
