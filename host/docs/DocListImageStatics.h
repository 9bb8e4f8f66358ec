#pragma once
// The entries of the shared-document list and of the page thumbnails:
// statics that keep a picture, a document id and a place in their list, and
// that their list paints on its own DC.
#include <memory>
#include <string>

#include "PagePictures.h"
#include "afxwin.h"
#include "gdiplus.h"

constexpr size_t kDocIdBufferSize = 10240;

// The picture path, document id and place in the list that both list items
// keep.
class CListImageItem : public CStatic {
 public:
  CListImageItem();
  ~CListImageItem() override;
  void SetImagePath(CString path) { m_strImagePath = path; }
  // How often the picture file was decoded (for tests).
  int PictureLoads() const { return m_nPictureLoads; }
  // Null keeps the old id; longer ids are cut to the buffer, terminated.
  void SetDocId(const char* id);
  const char* GetDocId() const { return m_pDocId.get(); }
  void SetItemRect(int left, int top, int right, int bottom) {
    m_rcItem.SetRect(left, top, right, bottom);
  }
  CRect GetItemRect() const { return m_rcItem; }

 protected:
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnPaint();  // the list paints the item
  DECLARE_MESSAGE_MAP()

  // The item's picture drawn into the rectangle. The file is decoded once
  // (on a worker) and kept at the item's size (a page picture is megabytes;
  // the item is repainted at every hover and page turn) until it is replaced
  // on disk; until it is there, or when it cannot be shown, a placeholder
  // says so.
  void DrawItemPicture(HDC hdc, int left, int top, int width, int height);
  void DrawPicturePlaceholder(HDC hdc, int left, int top, int width, int height, bool refused);

  CString m_strImagePath;
  CFont m_font;
  bool m_bSelected = false;
  std::unique_ptr<char[]> m_pDocId;
  CRect m_rcItem;

 private:
  std::unique_ptr<Gdiplus::Bitmap> m_picture;
  CString m_pictureFile;
  CSize m_pictureSize;
  PictureStamp m_pictureStamp;
  int m_nPictureLoads = 0;
};

class CDocListImageStatic : public CListImageItem {
 public:
  void SetDocName(CString name) { m_strDocName = name; }
  // Stored lower-case.
  void SetDocType(CString type);
  void SetSelected(bool selected) { m_bSelected = selected; }
  // Only the picture, its corners and the selection frame.
  void SetDeleteHidden(bool hidden) { m_bPlainImage = hidden; }
  bool IsDeleteHidden() const { return m_bPlainImage; }
  void DrawItem(HDC hdc, int left, int top, int right, int bottom);
  // Asks, then has the document list delete the document.
  void DeleteDoc();

  // The name as the name bar shows it on `hdc`.
  CString GetDisplayName(HDC hdc);
  // The type icon file for the stored type.
  std::wstring TypeIconPath() const;

 protected:
  int OnCreate(LPCREATESTRUCT cs) { return CStatic::OnCreate(cs); }
  void OnSize(UINT type, int cx, int cy) { CStatic::OnSize(type, cx, cy); }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl) { return CStatic::OnCtlColor(dc, wnd, ctl); }
  DECLARE_MESSAGE_MAP()

  void DrawNameBar(HDC hdc, int left, int right, int bottom, int width);
  void DrawTypeIcon(HDC hdc, int left, int bottom);
  void DrawDeleteButton(HDC hdc, int right, int top);
  void DrawSelectionFrame(HDC hdc, int left, int top, int width, int height);

  CString m_strDocName;
  bool m_bPlainImage = false;
  CString m_strDocType;
};

class CThumblistImageStatic : public CListImageItem {
 public:
  void SetPageNumber(int page) { m_nPageNumber = page; }
  // Redraws the window.
  void SetSelected(bool selected);
  void SetCurrent(bool current) { m_bCurrent = current; }
  bool IsCurrent() const { return m_bCurrent; }
  void DrawItem(HDC hdc, int left, int top, int right, int bottom);

 protected:
  void DrawPageTag(HDC hdc, int left, int bottom);

  int m_nPageNumber = 0;
  bool m_bCurrent = false;
};
