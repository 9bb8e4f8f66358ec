/*
 * Keeps the whiteboard's items page by page and answers questions about them: adding, finding,
 * deleting, hit testing and selection upkeep. A record is looked up in two steps: its owner picks
 * the page's own or others list, then its first id and exact owner text pick the item in it. Pages
 * hold their items by unique_ptr, so removal destroys the item and selection lists with raw
 * pointers must be checked or cleaned. Public methods call each other with the lock already held,
 * which works only because a critical section may be entered again by its own thread.
 */
#include "board_pages.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace drastelle {

namespace {

// Owner texts come from records that may lack their NUL; never read past the field.
bool SameOwnerNoCase(const char* a, const char* b) { return ::strncasecmp(a, b, kOwnerSize) == 0; }
// Case counts here: "Anna" and "anna" choose the same list through SameOwnerNoCase, yet they are
// different owners when a single item is matched.
bool SameOwner(const char* a, const char* b) { return std::strncmp(a, b, kOwnerSize) == 0; }

// Only these four fields decide whether a replacement would change anything. RECT is four integers
// without padding, so memcmp compares it exactly.
bool SameShape(const SITEM_DATA& a, const SITEM_DATA& b) {
  return std::memcmp(&a.rect, &b.rect, sizeof(RECT)) == 0 && a.kind == b.kind &&
         a.color == b.color && a.lineWidth == b.lineWidth;
}

}  // namespace

// The page index is not checked here; callers test Valid first.
bool CBoardPages::OwnOwner(int page, const char* owner) const {
  return SameOwnerNoCase(m_pages[page].owner, owner);
}

SBOARD_PAGE::List& CBoardPages::ListFor(int page, const char* owner) {
  return OwnOwner(page, owner) ? m_pages[page].own : m_pages[page].others;
}

SBOARD_PAGE::List::iterator CBoardPages::Find(SBOARD_PAGE::List& list, const SITEM_DATA& record) {
  return std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<CBaseItem>& i) {
    return i->m_record.ids[0] == record.ids[0] && SameOwner(i->m_record.owner, record.owner);
  });
}

void CBoardPages::SetOwnerName(const char* name, int length) {
  if (!name || length <= 0) return;
  CSingleLock lock(&m_cs, TRUE);
  // The shortest bound wins: "anna" with length 2 stores "an", with length 10 it stores all four
  // characters.
  size_t n = std::min<size_t>(std::min(length, kOwnerChars), ::strnlen(name, kOwnerChars));
  for (SBOARD_PAGE& p : m_pages) {
    std::memset(p.owner, 0, sizeof(p.owner));
    std::memcpy(p.owner, name, n);
  }
}

BOOL CBoardPages::IsOwnerName(const char* name) {
  CSingleLock lock(&m_cs, TRUE);
  // Compares with the current page's owner, so with no current page (-1) nobody is the owner.
  return name && Valid(m_current) && OwnOwner(m_current, name);
}

BOOL CBoardPages::IsOwnItem(CBaseItem* item) {
  return item ? IsOwnerName(item->m_record.owner) : FALSE;
}

int CBoardPages::ItemCount(int page) {
  CSingleLock lock(&m_cs, TRUE);
  if (!Valid(page)) return 0;
  return int(m_pages[page].own.size() + m_pages[page].others.size());
}

BOOL CBoardPages::AddItem(int page, CBaseItem* item) {
  CSingleLock lock(&m_cs, TRUE);
  // The limit counts both lists together: with 256 items on the page the next one is refused, and
  // the caller still has to free it.
  if (!item || !Valid(page) || ItemCount(page) >= kMaxPageItems) return FALSE;
  (IsOwnItem(item) ? m_pages[page].own : m_pages[page].others).emplace_back(item);
  return TRUE;
}

BOOL CBoardPages::ItemExists(int page, const SITEM_DATA* record) {
  CSingleLock lock(&m_cs, TRUE);
  if (!record || !Valid(page)) return FALSE;
  auto& list = ListFor(page, record->owner);
  return Find(list, *record) != list.end();
}

BOOL CBoardPages::ItemIdentical(int page, const SITEM_DATA* record) {
  CSingleLock lock(&m_cs, TRUE);
  if (!record || !Valid(page)) return FALSE;
  auto& list = ListFor(page, record->owner);
  auto it = Find(list, *record);
  return it != list.end() && SameShape((*it)->m_record, *record);
}

BOOL CBoardPages::DeleteItem(int page, const SITEM_DATA* record) {
  CSingleLock lock(&m_cs, TRUE);
  if (!record || !Valid(page)) return FALSE;
  auto& list = ListFor(page, record->owner);
  auto it = Find(list, *record);
  if (it == list.end()) return FALSE;
  // Erasing destroys the item, so a selection entry that points to it must be dropped beforehand.
  list.erase(it);
  return TRUE;
}

BOOL CBoardPages::DeleteItemsByIds(int page, const SITEM_DATA* record) {
  CSingleLock lock(&m_cs, TRUE);
  if (!record || !Valid(page)) return FALSE;
  // The page's lock is taken after m_cs, in the same order as in ClearPage; reversing it in one
  // place could deadlock two threads.
  CSingleLock pageLock(&m_pages[page].cs, TRUE);
  // The count comes from the record, so it is bounded before it serves as a pointer offset: -1
  // becomes 0 and removes nothing.
  const int count = std::clamp<int>(record->idCount, 0, kMaxIds);
  const int32_t* ids = record->ids;
  // An id is unique only per owner: another presenter's item with the same
  // number is not the one the record names.
  auto named = [&](const std::unique_ptr<CBaseItem>& i) {
    return SameOwner(i->m_record.owner, record->owner) &&
           std::find(ids, ids + count, i->m_record.ids[0]) != ids + count;
  };
  size_t removed = std::erase_if(m_pages[page].own, named);
  removed += std::erase_if(m_pages[page].others, named);
  return removed > 0;
}

void CBoardPages::ClearPage(int page) {
  CSingleLock lock(&m_cs, TRUE);
  if (!Valid(page)) return;
  CSingleLock pageLock(&m_pages[page].cs, TRUE);
  m_pages[page].others.clear();
  m_pages[page].own.clear();
}

int CBoardPages::CollectIds(SITEM_DATA* record) {
  if (!record) return 0;
  int n = 0;
  // Own items come first, so when a page has more than kMaxIds items, the ids at the end of the
  // others list are left out.
  ForEachCurrent([&](CBaseItem* i) {
    if (n < kMaxIds) record->ids[n++] = i->m_record.ids[0];
  });
  record->idCount = n;
  return n;
}

void CBoardPages::GetPageState(int* page, int* scrollX, int* scrollY) {
  CSingleLock lock(&m_cs, TRUE);
  if (page) *page = m_current;
  const bool ok = Valid(m_current);
  if (scrollX) *scrollX = ok ? m_pages[m_current].scrollX : 0;
  if (scrollY) *scrollY = ok ? m_pages[m_current].scrollY : 0;
}

BOOL CBoardPages::HitTestSelect(CItemTracker* tracker, CSelectList* selection, int x, int y,
                                int width, int height) {
  CBaseItem* hit = nullptr;
  ForEachCurrent([&](CBaseItem* i) {
    // The walk cannot stop early, so the first hit is kept: an own item wins over another owner's,
    // and an earlier one over a later one in the same list.
    if (!hit && i->HitTest(x, y, width, height)) hit = i;
  });
  if (!hit || !tracker || !selection) return FALSE;
  const RECT& r = hit->m_record.rect;
  tracker->AddToList(selection, hit, r.left, r.top, r.right, r.bottom);
  return TRUE;
}

BOOL CBoardPages::SelectById(CItemTracker* tracker, CSelectList* selection, int id) {
  CBaseItem* hit = nullptr;
  ForEachCurrent([&](CBaseItem* i) {
    if (!hit && i->m_record.ids[0] == id) hit = i;
  });
  if (!hit || !tracker || !selection) return FALSE;
  const RECT& r = hit->m_record.rect;
  tracker->AddToList(selection, hit, r.left, r.top, r.right, r.bottom);
  return TRUE;
}

// Takes no lock itself: callers hold m_cs, and must keep it while they use the item.
bool CBoardPages::Contains(CBaseItem* item) {
  if (!Valid(m_current)) return false;
  for (auto* list : {&m_pages[m_current].own, &m_pages[m_current].others})
    for (auto& i : *list)
      if (i.get() == item) return true;
  return false;
}

int CBoardPages::RefreshSelection(CSelectList* selection) {
  CSingleLock lock(&m_cs, TRUE);
  if (!selection) return 0;
  int present = 0;
  for (INT_PTR k = 0; k < selection->GetSize(); ++k) {
    SSELECT_ITEM& e = (*selection)[k];
    if (!e.item) continue;
    // The entry's pointer is compared, never followed, until it is known to be alive.
    if (Contains(e.item)) {
      CRect r(e.item->m_record.rect);
      // A line's corners carry its direction: (10,50) to (40,20) normalized would become (10,20)
      // to (40,50), the other diagonal.
      if (e.item->Kind() != kKindLine) r.NormalizeRect();
      e.rect = r;
      ++present;
    } else {
      // The all-zero rectangle marks an entry whose item is gone; Reselect drops such entries.
      e.rect = RECT{0, 0, 0, 0};
    }
  }
  return present;
}

int CBoardPages::DeleteSelectedItems(CSelectList* selection) {
  CSingleLock lock(&m_cs, TRUE);
  if (!selection || !Valid(m_current)) return 0;
  int deleted = 0;
  for (INT_PTR k = 0; k < selection->GetSize(); ++k) {
    SSELECT_ITEM& e = (*selection)[k];
    if (!e.item || !Contains(e.item)) continue;
    // The key is a copy because DeleteItem destroys the item that holds the original record.
    SITEM_DATA key = e.item->m_record;
    // Cleared before the delete so that the caller's list keeps no dangling pointer. If the same
    // item is listed twice, Contains no longer finds it the second time and it is counted once.
    e.item = nullptr;
    deleted += DeleteItem(m_current, &key) ? 1 : 0;
  }
  return deleted;
}

}  // namespace drastelle
