// Feeds arbitrary bytes to every item kind as a stored record, then draws,
// hit-tests and saves whatever loaded.
#include <algorithm>
#include <cstring>
#include <memory>

#include "items.h"
#include "mem_dc.h"

using namespace drastelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SITEM_BLOB blob;
  blob.size = int32_t(std::min<size_t>(size, sizeof(blob.data)));
  std::memcpy(blob.data, data, size_t(blob.size));
  static CMemDC surface;
  if (!surface.m_hDC) surface.Create(nullptr, 0xFFFFFF, RECT{0, 0, 64, 48});
  for (int index = 0; index <= 7; ++index) {
    std::unique_ptr<CBaseItem> item(CreateItemByKind(index));
    if (!item || !LoadItemFromBuffer(item.get(), &blob)) continue;
    item->Draw(&surface);
    item->HitTest(10, 10, 64, 48);
    static SITEM_BLOB out;
    SaveItemToBuffer(item.get(), &out);
  }
  return 0;
}
