#pragma once
// The mark toolbar under the page view: the drawing tools, four colour
// swatches, clear, the page counter with previous and next, and zoom. It
// changes the page view's tool, colour and size, opens the colour picker
// over itself for the pen and the text tools, and turns pages through the
// document view manager.
#include <memory>
#include <vector>

#include "BtnST.h"
#include "ColorButton.h"
#include "QNColorSelectDlg.h"
#include "ToolsFunction.h"
#include "afxwin.h"

class CQNDocContentView;

class CQNDocMarkView : public CWnd {
 public:
  enum {
    IDC_PEN = 50001,
    IDC_RECTANGLE = 50002,
    IDC_ROUND = 50003,
    IDC_LINE = 50004,
    IDC_FONT = 50005,
    IDC_ERASE = 50006,
    IDC_CLEAR = 50007,
    IDC_PREV = 50008,
    IDC_NEXT = 50009,
    IDC_CURRENT_PAGE = 50010,
    IDC_PAGE_COUNT = 50011,
    IDC_ZOOM_IN = 50012,
    IDC_ZOOM_OUT = 50013,
    IDC_ZOOM_100 = 50014,
    IDC_RED = 50015,
    IDC_YELLOW = 50016,
    IDC_BLUE = 50017,
    IDC_GREEN = 50018,
  };
  static constexpr COLORREF kBackground = RGB(38, 43, 48);
  // The picker's palette: indexes 0 to 2 are the pen widths 2, 4 and 6.
  static constexpr int kPaletteSize = 19;
  static COLORREF PaletteColor(int index);

  CQNDocMarkView();
  ~CQNDocMarkView() override;
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  // A pushed "change" of the shown page: "docid", "page", "hasstroke". The
  // document view manager calls it on the GUI thread.
  void TurnShareFile(const FlatMap& action);
  // The counter from the toolbar's page and count, the page view's tool
  // pressed.
  void UpdatePageAndTools();
  // Page 1 of 1, no tool pressed, the page fitted again.
  void ResetPageInfo();
  // A choice of the picker: mode 0 pen, 1 text, 2 a font size (lParam the
  // size); otherwise lParam is a palette index.
  LRESULT OnColorSelected(WPARAM mode, LPARAM index);
  void ShowSmallSwatches(bool show);
  // The least width at which no two of its controls meet: the tools and
  // the swatches from the left, the page counter and zoom from the right,
  // a button's spacing between. `allSwatches`: the blue and green shown.
  static int LeastWidth(bool allSwatches);
  // A press in the document panes: the open text box of the page view's
  // canvas is committed and the title bar's popup hidden.
  static void CommitTextAndHidePopup();
  // The next mouse move over the toolbar activates its window.
  void RequestActivation() { m_bReactivate = 1; }

  void OnPicPenButtonClick();
  void OnPicRectangleButtonClick();
  void OnPicRoundButtonClick();
  void OnPicLineButtonClick();
  void OnPicFontButtonClick();
  void OnPicEraseButtonClick();
  void OnPicClearButtonClick();
  void OnPicPrevButtonClick();
  void OnPicNextButtonClick();
  void OnPicZoomInButtonClick();
  void OnPicZoomOutButtonClick();
  void OnPicZoom100ButtonClick();
  void OnRedButtonClick();
  void OnYellowButtonClick();
  void OnBlueButtonClick();
  void OnGreenButtonClick();

  // What the toolbar holds now (for its owners and tests).
  const char* GetMarkDocId() const { return m_markDocId.get(); }
  int GetCurrentPage() const { return m_currentDocPage; }
  int GetPageCount() const { return m_nPageCount; }
  bool WantsActivation() const { return m_bReactivate != 0; }
  CButtonST* ToolButton(UINT id);
  CColorButton* Swatch(UINT id);
  // The open picker, or null.
  CQNColorSelectDlg* Picker() const;
  const std::vector<CString>& PickerItems() const { return m_pickerItems; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  LRESULT OnShowDocContent(WPARAM, LPARAM docid);
  LRESULT OnMarkColorSelected(WPARAM mode, LPARAM index) { return OnColorSelected(mode, index); }
  DECLARE_MESSAGE_MAP()

 private:
  struct ButtonSpec;
  static const ButtonSpec kButtons[];
  void CreateControls();
  void BuildPickerItems();
  void Layout(int cx);
  void SelectTool(int tool, const char* handler);
  void UnselectTools();
  void OpenPicker(BYTE mode, int xOffset);
  void SelectSwatch(UINT id, const char* handler);
  void UpdateLabels();
  void TurnPage(int step, const char* handler);
  void Zoom(double step, const char* handler);
  static CQNDocContentView* PageView();

  CButtonST m_buttons[12];
  CStatic m_currentPageLabel;
  CStatic m_pageCountLabel;
  CColorButton m_swatches[4];
  std::unique_ptr<CQNColorSelectDlg> m_picker;
  std::vector<CString> m_pickerItems;
  std::unique_ptr<char[]> m_markDocId;
  int m_currentDocPage = 1;
  int m_nPageCount = 1;
  BYTE m_bReactivate = 1;
  CFont m_font;
  CBrush m_brush;
};
