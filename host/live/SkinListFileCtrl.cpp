// The media-file list: the hooks of CSkinListCtrl that make it differ.
#include "SkinListFileCtrl.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "ToolsFunction.h"
#include "VideoDocDlg.h"
#include "commctrl.h"

namespace {

// Keeps a two-column list of media files: column 0 holds the numbered label and, as its data, the
// file's path, and column 1 holds the icon that deletes the row. Two indexes run through the code,
// m_nSelectedItem for the selected row and m_nPlayingItem for the one being played, with -1 for
// none. Deleting a row shifts the rows after it, so DeleteItem corrects both indexes and the click
// handler then calls RenumberItems. The owner dialog does the actual playing and is told of clicks
// and deletions.
constexpr COLORREF kFileText = RGB(0x99, 0x99, 0x99);
constexpr int kIconSize = 11;
constexpr int kIconInset = 15;

const SkinListLook kFileLook = {
    20,
    RGB(0xFF, 0xFF, 0xFF),
    7,
    L"ScrollBar\\scrollbar_bkg_word.png",
    L"ScrollBar\\scrollbarg_word.png",
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

CSkinListFileCtrl::CSkinListFileCtrl() : m_nPlayingItem(-1), m_pOwnerDlg(nullptr) {}

const SkinListLook& CSkinListFileCtrl::Look() const { return kFileLook; }

int CSkinListFileCtrl::AddItem(LPCWSTR label, LPCWSTR imagePath, BOOL grey, int format,
                               const char* data) {
  return InsertItem(GetItemCount(), label, imagePath, grey, format, data);
}

int CSkinListFileCtrl::InsertItem(int index, LPCWSTR label, LPCWSTR imagePath, BOOL grey,
                                  int format, const char* data) {
  // An index equal to the row count appends. Both columns must exist first, since row[0] and
  // row[1] are filled without a further test.
  if (m_columns.size() < 2 || index < 0 || index > GetItemCount()) return -1;
  Row row = MakeRow();
  row[0]->strText = label ? label : L"";
  row[0]->nFormat = format;
  row[0]->pData = CopyData(data);
  row[1]->pImage = LoadCellImage(imagePath, grey);
  row[1]->nFormat = format;
  InsertRow(index, std::move(row));
  return index;
}

BOOL CSkinListFileCtrl::DeleteItem(int row) {
  if (!IsRow(row)) return FALSE;
  m_rows.erase(m_rows.begin() + row);
  const int count = GetItemCount();
  bool keepSelection = false;
  if (m_nPlayingItem >= row && m_nPlayingItem != -1) {
    // Playing index 0 means row is 0 too. With three files left the index becomes 2, from which
    // GetNextItemText wraps to 0.
    if (m_nPlayingItem == 0 && count > 0) {
      // The playing first file went: the next-file step must land on the
      // file that followed it, now at 0, so playing wraps round from the end.
      m_nPlayingItem = count - 1;
      m_nSelectedItem = 0;
      keepSelection = true;
    } else {
      // With four files and 2 playing, deleting row 1 gives 1, still the same file. Deleting row 2
      // itself also gives 1, so the next step reaches the file that followed it.
      m_nPlayingItem = std::max(m_nPlayingItem - 1, 0);
      m_nSelectedItem = m_nPlayingItem;
    }
  }
  // With nothing playing, the selection keeps its index and so passes to the following file; past
  // the end it drops to the last row, or to -1 in an empty list.
  if (m_nSelectedItem == row && !keepSelection) {
    if (m_nPlayingItem != -1)
      m_nSelectedItem = m_nPlayingItem;
    else if (m_nSelectedItem > count - 1)
      m_nSelectedItem = count - 1;
  }
  RepaintIfVisible();
  return TRUE;
}

const char* CSkinListFileCtrl::GetPlayingItemText() const {
  // After the only file is deleted while playing, the index stays 0 without a row; IsRow turns
  // that into null.
  return IsRow(m_nPlayingItem) ? GetItemData(m_nPlayingItem, 0) : nullptr;
}

// Moves the playing mark as well as returning its path, so each call advances one file: of three
// files, 2 is followed by 0.
const char* CSkinListFileCtrl::GetNextItemText() {
  const int count = GetItemCount();
  if (m_nPlayingItem == -1 || count == 0) return nullptr;
  if (count == 1 || m_nPlayingItem == count - 1)
    m_nPlayingItem = 0;
  else if (m_nPlayingItem > count - 1)
    return nullptr;
  else
    ++m_nPlayingItem;
  return GetItemData(m_nPlayingItem, 0);
}

// Compares the stored paths, not the labels, and case counts: a path differing only in case is not
// found.
bool CSkinListFileCtrl::FindItemText(const CString& path) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (DataText(GetItemData(i, 0)) == path) return true;
  return false;
}

void CSkinListFileCtrl::SetPlayingFromSelection(int how) {
  if (how == 0) {
    if (m_nSelectedItem != -1) m_nPlayingItem = m_nSelectedItem;
  } else if (how == -1) {
    m_nPlayingItem = -1;
  }
}

void CSkinListFileCtrl::SelectPlayingItem() {
  m_nSelectedItem = m_nPlayingItem != -1 ? m_nPlayingItem : 0;
}

void CSkinListFileCtrl::SelectItem(int row) {
  if (!IsRow(row)) return;
  const int before = m_nSelectedItem;
  m_nSelectedItem = row;
  MakeVisible(row);
  Invalidate();
  // The row is repainted in any case, but the notification goes out only on a real change.
  if (m_nSelectedItem != before) Notify(LVN_ITEMCHANGED);
}

void CSkinListFileCtrl::ScrollToBottom() {
  const int count = GetItemCount();
  if (!((m_vBar.IsVisible() && m_vBar.IsEnabled()) || count == 4)) return;
  // Ten rows of 30 in an area 200 high give 100. A list shorter than the area gives a negative
  // value, which the clamp makes 0; 64 bits keep the product from overflowing.
  const int64_t bottom = int64_t(count) * m_nItemHeight - RowsRect().Height();
  m_vBar.SetPosUnclamped(int(std::clamp<int64_t>(bottom, 0, INT_MAX)));
  m_nVOffset = -m_vBar.GetPos();
}

void CSkinListFileCtrl::RenumberItems() {
  for (int i = 0; i < GetItemCount(); ++i) {
    CString label;
    const CString name = GetFileNameFromPath(DataText(GetItemData(i, 0)));
    // Built from the stored path, not the old label, so a number is replaced and not prefixed
    // again: the first row becomes "1.a.mp4".
    label.Format(L"%d.%ls", i + 1, static_cast<LPCWSTR>(name));
    (*m_rows[size_t(i)])[0]->strText = label;
  }
  RepaintIfVisible();
}

void CSkinListFileCtrl::GetAllItemTexts(std::list<CString>& out) const {
  // Appends to the list; entries already in it stay.
  for (int i = 0; i < GetItemCount(); ++i) out.push_back(DataText(GetItemData(i, 0)));
}

void CSkinListFileCtrl::DrawCells(CDC& dc, Gdiplus::Graphics& g, int row, const CRect& rc) {
  const Row& cells = *m_rows[size_t(row)];
  const bool hovered = row == m_nHoverItem;
  const BYTE line = hovered ? 232 : 245;
  Gdiplus::Pen pen(Gdiplus::Color(255, line, line, line), 1.0f);
  int x = m_nHOffset;
  for (size_t c = 0; c < cells.size() && c < m_columns.size(); ++c) {
    const SkinListCell& cell = *cells[c];
    const CRect cellRc(x, rc.top, x + m_columns[c]->nWidth, rc.bottom);
    CRect image(0, 0, 0, 0);
    if (cell.pImage && hovered) {
      image = CRect(cellRc.left + kIconInset, rc.top + kIconInset,
                    cellRc.left + kIconInset + kIconSize, rc.top + kIconInset + kIconSize);
      g.DrawImage(cell.pImage, image.left, image.top, kIconSize, kIconSize);
    }
    CRect text = cellRc;
    if (cell.pImage) text.left = image.right + 2;
    text.left += 17;
    text.right -= 4;
    g.DrawLine(&pen, text.left, text.bottom - 1, text.right + 20, text.bottom - 1);
    DrawCellText(dc, cell, text, kFileText);
    x = cellRc.right;
  }
}

bool CSkinListFileCtrl::WantsHand(int row, int column) const { return IsRow(row) && column == 1; }

void CSkinListFileCtrl::OnRowsLButtonDown(CPoint pt) {
  const int before = m_nSelectedItem;
  const int r = HitRow(pt);
  if (r >= 0 && HitColumn(r, pt) == 1) {
    // The playing row is kept while the owner's source is the video file, and a tip is shown
    // instead.
    if (r != m_nPlayingItem || !m_pOwnerDlg || !m_pOwnerDlg->IsVideoFileSource()) {
      // Copied before the deletion, because the row's data goes with the row and the owner still
      // needs the path.
      const CString path = DataText(GetItemData(r, 0));
      DeleteItem(r);
      if (m_pOwnerDlg) m_pOwnerDlg->OnDeleteListFile(path, GetItemCount() == 0);
      RenumberItems();
    } else {
      m_pOwnerDlg->ShowPlayingDeleteTip(pt);
    }
  } else if (r >= 0) {
    m_nSelectedItem = r;
    MakeVisible(r);
    // Set before the owner is called, so GetPlayingItemText already returns the clicked file.
    m_nPlayingItem = m_nSelectedItem;
    if (m_pOwnerDlg) m_pOwnerDlg->PlaySelectedFile();
  }
  Invalidate();
  // Compared with the value on entry, so a selection moved by DeleteItem is notified as well.
  if (m_nSelectedItem != before) Notify(LVN_ITEMCHANGED);
}
