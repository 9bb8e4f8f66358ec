#pragma once
// The board's items, kept on four pages. Each page owns two ordered lists:
// items of the page's own owner and everybody else's. Every operation holds
// the pages' lock for its whole run so that a paint never sees half a change.
#include <memory>
#include <vector>

#include "afxmt.h"
#include "item_tracker.h"
#include "items.h"

namespace drastelle {

constexpr int kPageCount = 4;
constexpr int kMaxPageItems = 256;

struct SBOARD_PAGE {
  using List = std::vector<std::unique_ptr<CBaseItem>>;
  CCriticalSection cs;
  List others;
  List own;
  char owner[50] = {};
  int scrollX = 0;
  int scrollY = 0;
};

class CBoardPages {
 public:
  CBoardPages() = default;
  CBoardPages(const CBoardPages&) = delete;
  CBoardPages& operator=(const CBoardPages&) = delete;

  void SetOwnerName(const char* name, int length);
  BOOL IsOwnerName(const char* name);
  BOOL IsOwnItem(CBaseItem* item);
  // Takes ownership only when TRUE is returned.
  BOOL AddItem(int page, CBaseItem* item);
  BOOL ItemExists(int page, const SITEM_DATA* record);
  BOOL ItemIdentical(int page, const SITEM_DATA* record);
  BOOL DeleteItem(int page, const SITEM_DATA* record);
  BOOL DeleteItemsByIds(int page, const SITEM_DATA* record);
  void ClearPage(int page);
  int CollectIds(SITEM_DATA* record);
  void GetPageState(int* page, int* scrollX, int* scrollY);

  BOOL HitTestSelect(CItemTracker* tracker, CSelectList* selection, int x, int y, int width,
                     int height);
  BOOL SelectById(CItemTracker* tracker, CSelectList* selection, int id);
  int RefreshSelection(CSelectList* selection);
  int DeleteSelectedItems(CSelectList* selection);

  // The number of items a page holds, 0 for an index out of range.
  int ItemCount(int page);
  // Walks the current page, own items first, under the lock.
  template <class F>
  void ForEachCurrent(F&& f) {
    CSingleLock lock(&m_cs, TRUE);
    if (!Valid(m_current)) return;
    for (auto& i : m_pages[m_current].own) f(i.get());
    for (auto& i : m_pages[m_current].others) f(i.get());
  }

  int m_current = -1;

 private:
  static bool Valid(int page) { return page >= 0 && page < kPageCount; }
  bool OwnOwner(int page, const char* owner) const;
  SBOARD_PAGE::List& ListFor(int page, const char* owner);
  SBOARD_PAGE::List::iterator Find(SBOARD_PAGE::List& list, const SITEM_DATA& record);
  bool Contains(CBaseItem* item);

  SBOARD_PAGE m_pages[kPageCount];
  CCriticalSection m_cs;
};

}  // namespace drastelle
