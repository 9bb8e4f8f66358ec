#pragma once
// Stand-in for the document page view until the documents work replaces it
// with the real window: a flat pane that registers itself, frees the replies
// and copies it is posted, keeps its zoom factor and deletes itself with its
// window. It holds no canvas yet.
#include "CanvasStatic.h"
#include "DocStandInPane.h"

class CQNDocContentView : public CDocStandInPane {
 public:
  CQNDocContentView();
  void CreateScrollBars();
  void ExpandRectForScrollBars(CRect& rect);
  void ExpandRectForHorzScrollBar(CRect& rect);
  void UpdateCanvasLayout();
  CCanvasStatic* GetCurrentCanvas() { return nullptr; }
  void ResetContent();
  void SetLayoutDirty() { m_layoutDirty = true; }
  bool IsLayoutDirty() const { return m_layoutDirty; }
  void ScaleZoomFactor(double factor) { m_zoom *= factor; }
  double GetZoomFactor() const { return m_zoom; }
  void RepositionSideButtons();
  void RefreshSharingPage();
  void ShowZoomScaleDoc(double zoom);

 protected:
  void OnPaneCreated() override;
  void PostNcDestroy() override { delete this; }
  LRESULT OnGetSharingDocMarks(WPARAM page, LPARAM reply);
  LRESULT CallBackTurnShareFile(WPARAM page, LPARAM reply);
  LRESULT OnShowDocContent(WPARAM, LPARAM docid);
  LRESULT OnDeleteDocContent(WPARAM, LPARAM docid);
  LRESULT OnShowMarkDraw(WPARAM, LPARAM mark);
  DECLARE_MESSAGE_MAP()

 private:
  double m_zoom = 1.0;
  bool m_layoutDirty = false;
};
