// Every change of the item lists runs as a signal record, whether it comes
// from this board's own mouse or from another presenter's board.
#include <cstring>
#include <memory>

#include "Drastelle.h"
#include "board_function.h"

namespace drastelle {

namespace {

enum : int32_t { kDeleteByIds = 0, kAdd = 1, kDeleteOne = 2, kReplace = 3, kDeleteByIds2 = 6 };

// The record part of a payload, copied out so that a short or unaligned
// payload is never read as a structure in place.
SITEM_DATA RecordOf(const SITEM_BLOB& payload) {
  SITEM_DATA r;
  std::memcpy(&r, payload.data, sizeof(r));
  return r;
}

}  // namespace

void CFunction::SetPageFull(int full) {
  // Each change is told once: the parent hears "full" when the first item is
  // refused and "room again" when a deletion follows.
  if (m_nPageFull == full) return;
  m_nPageFull = full;
  if (m_pWnd && m_pWnd->GetSafeHwnd()) m_pWnd->PostMessage(WM_BOARD_PAGE_FULL, WPARAM(full), 0);
}

void CFunction::DrawOnSurface(CBaseItem* item) {
  CSingleLock lock(&m_surface.m_cs, TRUE);
  if (m_surface.m_dc.GetSafeHdc()) item->Draw(&m_surface.m_dc);
}

std::unique_ptr<CBaseItem> CFunction::LoadFromSignal(const SITEM_BLOB& payload) {
  const SITEM_DATA record = RecordOf(payload);
  if (record.kind < kKindFirst || record.kind > kKindLast) return nullptr;
  std::unique_ptr<CBaseItem> item(CreateItemByKind(record.kind - kKindFirst));
  // A record the loader refuses would leave a blank item nobody can select
  // or delete: it is dropped here instead of reaching the page.
  if (!item || !LoadItemFromBuffer(item.get(), &payload)) return nullptr;
  return item;
}

int CFunction::AddLoaded(int page, bool current, std::unique_ptr<CBaseItem> item) {
  CBaseItem* added = item.get();
  if (!m_pages.AddItem(page, added)) {
    if (current) {
      SetPageFull(1);
      // The stroke's feedback is still on the window: the picture is made
      // again from the items the page really holds.
      UpdateDC(m_pWnd, TRUE);
    }
    return FALSE;
  }
  item.release();
  if (current) DrawOnSurface(added);
  return TRUE;
}

int CFunction::ViewerDoSignal(SITEM_ACTION* signal) {
  DrastelleDebugLog("DRASTELLE-SDK: CFunction::ViewerDoSignal(pSignal = %p)",
                    static_cast<void*>(signal));
  if (!signal || signal->page < 0 || signal->page >= kPageCount) return FALSE;
  const int page = signal->page;
  const bool current = page == m_pages.m_current;
  const SITEM_DATA record = RecordOf(signal->payload);
  int result = FALSE;
  std::unique_ptr<CBaseItem> item;
  switch (signal->type) {
    case kDeleteByIds:
    case kDeleteByIds2:
      result = m_pages.DeleteItemsByIds(page, &record);
      if (current) {
        if (result) SetPageFull(0);
        m_tracker.ClearSelection();
        UpdateDC(m_pWnd, TRUE);
      }
      return result;
    case kAdd:
      if (m_pages.ItemExists(page, &record)) return FALSE;
      item = LoadFromSignal(signal->payload);
      if (!item) return FALSE;
      result = AddLoaded(page, current, std::move(item));
      if (result && current && !m_pages.IsOwnerName(record.owner)) UpdateDC(m_pWnd, FALSE);
      return result;
    case kDeleteOne:
      if (current) {
        CSelectList found;
        if (m_pages.SelectById(&m_tracker, &found, record.ids[0]))
          m_tracker.RemoveFromSelection(&found);
      }
      result = m_pages.DeleteItem(page, &record);
      if (current) {
        if (result) SetPageFull(0);
        UpdateDC(m_pWnd, TRUE);
      }
      return result;
    case kReplace:
      if (m_pages.ItemIdentical(page, &record)) return FALSE;
      // The new version is loaded before the old one goes, so a record that
      // does not load leaves the item as it was.
      item = LoadFromSignal(signal->payload);
      if (!item) return FALSE;
      m_pages.DeleteItem(page, &record);
      result = AddLoaded(page, current, std::move(item));
      if (current) {
        Reselect();
        UpdateDC(m_pWnd, TRUE);
      }
      return result;
    default:
      return FALSE;
  }
}

BOOL CFunction::AddNewItem(CWnd* wnd, CBaseItem* item) {
  if (!item) {
    UpdateDC(wnd, FALSE);
    return FALSE;
  }
  std::memset(item->m_record.ids, 0, sizeof(item->m_record.ids));
  item->m_record.idCount = 1;
  item->m_record.ids[0] = m_record.ids[0]++;
  CViewTransform t;
  FillTransform(wnd, &t);
  item->ViewToDoc(&t);
  auto signal = std::make_unique<SITEM_ACTION>();
  std::memset(signal.get(), 0, sizeof(SITEM_ACTION));
  signal->type = kAdd;
  m_pages.GetPageState(&signal->page, &signal->scrollX, &signal->scrollY);
  SaveItemToBuffer(item, &signal->payload);
  return ViewerDoSignal(signal.get());
}

BOOL CFunction::DeleteSelection() {
  CSelectList copy;
  m_tracker.CopySelectionTo(&copy, nullptr);
  if (!copy.IsEmpty()) m_tracker.ClearSelection();
  if (m_pages.DeleteSelectedItems(&copy) == 0) return FALSE;
  StoreEditText();
  SetPageFull(0);
  return TRUE;
}

void CFunction::ClearCurrentPage() {
  if (!m_pWnd) return;
  // The ids are collected into a copy: the record's first id slot is the
  // next-id counter, and rewinding it would hand out ids again.
  auto ids = std::make_unique<SITEM_DATA>(m_record);
  std::memset(ids->ids, 0, sizeof(ids->ids));
  ids->idCount = 0;
  if (m_pages.CollectIds(ids.get()) == 0) return;
  ResetStroke();
  const int cleared = m_tracker.ClearSelection();
  m_pages.ClearPage(m_pages.m_current);
  (void)cleared;
  UpdateDC(m_pWnd, TRUE);  // the cleared items must leave the surface too
  SetPageFull(0);
}

BOOL CFunction::Reselect() {
  CSelectList copy;
  m_tracker.CopySelectionTo(&copy, nullptr);
  if (m_pages.RefreshSelection(&copy) == 0) {
    m_tracker.ClearSelection();
    return FALSE;
  }
  CSelectList present;
  for (INT_PTR i = 0; i < copy.GetSize(); ++i) {
    const RECT& r = copy[i].rect;
    if (r.left || r.top || r.right || r.bottom) present.Add(copy[i]);
  }
  m_tracker.ClearSelection();
  m_tracker.AddSelection(&present, nullptr);
  return TRUE;
}

}  // namespace drastelle
