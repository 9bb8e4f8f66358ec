#include "QNVideoDocListView.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "CanvasStatic.h"
#include "Ostrel.h"
#include "QNDocContentView.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"
#include "ToolsFunction.h"
#include "afxdlgs.h"

namespace {

constexpr COLORREF kColumnFill = RGB(38, 43, 48);
constexpr COLORREF kColumnLine = RGB(55, 55, 55);
constexpr int kVideoHeight = 200;
// The document list's top, and the room left under it.
constexpr int kListTop = 244, kListBottomMargin = 20;
constexpr int kLineInset = 18;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

bool IsListedType(const std::wstring& ext) {
  for (const wchar_t* type : {L"jpg", L"jpeg", L"png", L"doc", L"docx", L"ppt", L"pptx", L"pdf"})
    if (ext == type) return true;
  return false;
}

// The dialog's path is native: read as it stands (a backslash in a name is
// no separator).
uint64_t FileSize(const CString& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path.ToUtf8()), ec);
  return ec ? UINT64_MAX : uint64_t(size);
}

// The name the service is sent must not carry line breaks (the line and
// paragraph separators among them) or other control characters into its
// records and logs, nor the controls of the writing direction, with which a
// name reads as another ("report\u202Efdp.exe" shows as "reportexe.pdf").
bool IsControlCharacter(wchar_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool HasControlCharacter(const std::wstring& name) {
  return std::any_of(name.begin(), name.end(), IsControlCharacter);
}

// A name on disk (the file's or a folder's) that is not UTF-8 reaches us with
// U+FFFD in place of its bytes: the file cannot be found under it, nor named
// to the service.
bool HasUnreadableName(const std::wstring& path) {
  return path.find(L'\xFFFD') != std::wstring::npos;
}

}  // namespace

std::wstring DocUploadRefusal(const DocUploadCheck& c) {
  if (c.rows > DOCLIST_MAX_DOC_COUNT) return L"上传的文档个数大于10！";
  if (c.busy) return L"正在更新文档列表，请稍后添加！";
  if (!c.chosen) return std::wstring();
  const std::wstring name = c.path.substr(c.path.rfind(L'/') + 1);
  if (HasControlCharacter(name)) return L"文件名不能含有控制字符！";
  if (HasUnreadableName(c.path)) return L"文件路径不是有效的UTF-8编码，请重命名后上传！";
  if (!IsListedType(c.extension)) return L"请选择正确的文档格式！";
  if (c.size == 0) return L"不能上传空文件！";
  if (!IsSupportedDocFile(c.path.c_str())) return L"文档格式不正确！";
  if (c.size >= DOCLIST_MAX_FILE_SIZE) return L"文档不能超过200MB！";
  return std::wstring();
}

BEGIN_MESSAGE_MAP(CQNVideoDocListView, CFlatColorPane)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_DOC_ADD_BUTTON, OnPicAddButtonClick)
END_MESSAGE_MAP()

void CQNVideoDocListView::OnPaneCreated() {
  Mgr()->SetVideoDocListView(this);
  m_brush.CreateSolidBrush(kColumnFill);
  m_labelFont.CreateFont(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                         L"微软雅黑");
  // The frame asks the registered video view before it closes, starts or
  // resumes a broadcast: the column brings it as its first child.
  if (!m_videoView.CreatePane(this, IDC_VIDEO_VIEW, CRect(0, 0, 250, kVideoHeight))) return;
  m_label.Create(L"文档", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(), this, IDC_DOC_LABEL);
  m_label.SetFont(static_cast<HFONT>(m_labelFont.GetSafeHandle()));
  m_addButton.Create(L"添加", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW, CRect(), this,
                     IDC_DOC_ADD_BUTTON);
  m_addButton.SetBitmaps(IDB_DOC_ADD);
  m_addButton.SetToolTipText(L"单个文件最大不超过200MB，最大上传10个文档，单个文档不超过200页");
  CRect c;
  GetClientRect(&c);
  if (!m_docList.CreatePane(this, IDC_DOC_LIST, CRect())) return;
  m_balloon.Create(this);
  Layout(c);
}

void CQNVideoDocListView::OnSize(UINT type, int cx, int cy) {
  CFlatColorPane::OnSize(type, cx, cy);
  Layout(CRect(0, 0, cx, cy));
}

void CQNVideoDocListView::Layout(const CRect& c) {
  if (m_videoView.m_hWnd) m_videoView.MoveWindow(c.left, c.top, c.Width(), kVideoHeight);
  // Wide enough for both characters in the 20-pixel font.
  if (m_label.m_hWnd) m_label.MoveWindow(CRect(c.left + 22, c.top + 207, c.left + 66, c.top + 231));
  if (m_addButton.m_hWnd)
    m_addButton.MoveWindow(CRect(c.right - 92, c.top + 214, c.right - 46, c.top + 228));
  if (m_docList.m_hWnd)
    m_docList.MoveWindow(c.left + 22, c.top + kListTop, c.Width() - 32,
                         c.Height() - kListTop - kListBottomMargin);
}

int CQNVideoDocListView::LeastHeight() { return kListTop + kDocRowHeight + kListBottomMargin; }

void CQNVideoDocListView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kColumnFill);
  const int y = c.top + kVideoHeight + 2;
  dc.FillSolidRect(CRect(c.left + kLineInset, y, c.right - kLineInset, y + 2), kColumnLine);
}

HBRUSH CQNVideoDocListView::OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
  if (wnd && wnd->GetDlgCtrlID() == int(IDC_DOC_LABEL)) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
  }
  return CFlatColorPane::OnCtlColor(dc, wnd, type);
}

BOOL CQNVideoDocListView::PreTranslateMessage(MSG* msg) {
  if (m_balloon.m_hWnd) m_balloon.RelayEvent(msg);
  if (msg->message == WM_LBUTTONDOWN) {
    // A click anywhere in the column ends a text being typed on the page
    // and closes the title bar's popup.
    if (CQNDocContentView* page = Mgr()->GetDocContentView())
      if (CCanvasStatic* canvas = page->GetCurrentCanvas()) canvas->EndTextInput();
    if (CQNTitleBtnView* buttons = Mgr()->GetTitleBtnView()) buttons->HidePopup();
  } else if (msg->message == WM_MOUSEMOVE && m_addButton.m_hWnd &&
             msg->hwnd == m_addButton.m_hWnd) {
    // The button's tooltip shows only in the active window.
    CWnd* top = GetTopLevelParent();
    if (top && ::GetActiveWindow() != top->m_hWnd) top->SetActiveWindow();
  }
  return CFlatColorPane::PreTranslateMessage(msg);
}

void CQNVideoDocListView::ShowRefusal(const std::wstring& text) {
  m_strRefusal = text.c_str();
  CRect r;
  m_addButton.GetWindowRect(&r);
  CPoint at = r.TopLeft();
  m_balloon.ShowHelpTooltip(&at, text.c_str());
}

void CQNVideoDocListView::OnPicAddButtonClick() {
  DocUploadCheck check;
  check.rows = m_docList.GetRowCount();
  check.busy = m_bBusy;
  if (std::wstring refusal = DocUploadRefusal(check); !refusal.empty()) return ShowRefusal(refusal);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNVideoDocListView", "OnPicAddButtonClick");
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT,
                  L"Files(*.pdf;*.docx;*.doc;*.ppt;*.pptx;*.png;*.jpg;*.jpeg)|*.pdf;*.docx;*.doc;"
                  L"*.ppt;*.pptx;*.png;*.jpg;*.jpeg||",
                  this);
  dlg.m_ofn.lpstrTitle = L"打开文件";
  if (dlg.DoModal() != IDOK) return;
  const CString path = dlg.GetPathName();
  const CString name = dlg.GetFileName();
  CString ext = dlg.GetFileExt();
  ext.MakeLower();
  // The list may have changed while the dialog was open.
  check.rows = m_docList.GetRowCount();
  check.busy = m_bBusy;
  check.chosen = true;
  check.path = path.GetString();
  check.extension = ext.GetString();
  check.size = FileSize(path);
  if (std::wstring refusal = DocUploadRefusal(check); !refusal.empty()) return ShowRefusal(refusal);
  m_docList.AddShareFileInList(path, name, ext);
  SetBusy(true);
}
