/*
 * Lets the presenter choose one picture file and hand it to the video view. A press on the select
 * button goes through OnCommand to the file dialog and on to TakePicture, which stores a path only
 * once the library has accepted the file. OK runs ApplyPictureSource on that stored path and then
 * CloseDialog. Closing only hides the window, so the path and the picture are still there at the
 * next ShowDialog.
 */
#include "VideoImageDlg.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "SourceDlgLook.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "afxdlgs.h"

namespace {

constexpr const char* kTag = "CVideoImageDlg";
constexpr int kPathShown = 30;

// ".png" at the end of the path, in any case.
bool EndsWithPng(const CString& path) {
  std::wstring p = path.GetString();
  // A shorter path has no four-character tail, and size() - 4 would wrap round to a huge unsigned
  // offset.
  if (p.size() < 4) return false;
  std::wstring tail = p.substr(p.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](wchar_t c) { return std::towlower(c); });
  return tail == L".png";
}

}  // namespace

BEGIN_MESSAGE_MAP(CVideoImageDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CVideoImageDlg::CVideoImageDlg(CWnd* parent) : CDialogEx(IDD, parent) {
  RegisterSourceDialogTemplates();
  m_brushWhite.CreateSolidBrush(sourcedlg::kPage);
  CreateUiFont(m_font, 16);
}

// Both OnInitDialog and OnPaint take the field from here, so the painted frame and the path text
// stay together. The width is the 284 pixels of text plus 6 on each side: the field runs from 86
// to 382, the text from 92 to 376.
CRect CVideoImageDlg::PathFieldRect() const {
  const int top = kVideoDlgTitleHeight + sourcedlg::kPreviewHeight + 30;
  return CRect(86, top, 86 + 284 + 12, top + 32);
}

BOOL CVideoImageDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);

  m_titleView.CreateBar(this, CRect(1, 1, kWidth - 1, kVideoDlgTitleHeight));
  m_titleView.SetTitle(L"图片", this, CVideoDlgTitleView::kPicture);
  m_titleView.SetIcon(IDB_IMAGE_DLG_ICON);

  m_imageStatic.Create(
      L"", WS_CHILD | WS_VISIBLE,
      CRect(1, kVideoDlgTitleHeight, kWidth - 1, kVideoDlgTitleHeight + sourcedlg::kPreviewHeight),
      this, IDC_IMAGE_DLG_PICTURE);
  m_imageStatic.SetImagePath((GetExeDirectory() + L"res\\picture\\video_doc_person.bmp").c_str());

  const CRect field = PathFieldRect();
  m_staticLabel.Create(L"图片", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE,
                       CRect(40, field.top, 84, field.bottom), this, IDC_IMAGE_DLG_LABEL);
  m_staticLabel.SetFont(m_font);
  m_staticPath.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE,
                      CRect(field.left + 6, field.top + 1, field.left + 6 + 284, field.bottom - 1),
                      this, IDC_IMAGE_DLG_PATH);
  m_staticPath.SetFont(m_font);
  if (m_btnSelect.Create(L"", WS_CHILD | WS_VISIBLE,
                         CRect(field.right + 10, field.top, field.right + 10 + 70, field.bottom),
                         this, IDC_IMAGE_DLG_SELECT)) {
    m_btnSelect.SetBitmaps(IDB_IMAGE_DLG_SELECT);
    sourcedlg::SetButtonBack(m_btnSelect, sourcedlg::kPage);
  }
  m_btnOk.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                 sourcedlg::OkButtonRect(kWidth, kHeight), this, sourcedlg::IDC_SOURCE_OK);
  m_btnOk.SetBitmaps(sourcedlg::IDB_SOURCE_OK);
  m_toolTip.Create(this);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");
  return TRUE;
}

BOOL CVideoImageDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    switch (LOWORD(wp)) {
      // WM_COMMAND carries only 16 bits of the id, so 180004 arrives as 48932 and has to be masked
      // to match.
      case IDC_IMAGE_DLG_SELECT & 0xFFFF:
        OnBnClickedZvBtnSelect();
        return TRUE;
      case sourcedlg::IDC_SOURCE_OK:
        OnBnClickedOk();
        return TRUE;
      default:
        break;
    }
  }
  return CDialogEx::OnCommand(wp, lp);
}

void CVideoImageDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  sourcedlg::PaintPage(dc, client, {PathFieldRect()});
}

HBRUSH CVideoImageDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetTextColor(sourcedlg::kLabel);
    dc->SetBkColor(sourcedlg::kPage);
    return static_cast<HBRUSH>(m_brushWhite.GetSafeHandle());
  }
  return brush;
}

void CVideoImageDlg::ShowDialog() {
  sourcedlg::SetAsPopup(this);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);
  EnableWindow(TRUE);
}

// The main frame is enabled before this window hides, because Windows cannot activate a disabled
// one and would pass the focus elsewhere.
void CVideoImageDlg::CloseDialog() {
  sourcedlg::EnableMainFrame();
  m_toolTip.HideTooltip();
  ShowWindow(SW_HIDE);
}

void CVideoImageDlg::OnBnClickedZvBtnSelect() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                  L"图片 (*.jpeg; *.jpg; *.png) |*.jpeg; *.jpg; *.png||", this);
  dlg.m_ofn.lpstrTitle = L"打开文件";
  if (dlg.DoModal() != IDOK) return;
  TakePicture(dlg.GetPathName());
}

void CVideoImageDlg::TakePicture(const CString& path) {
  char* narrow = CStringToAnsi(path.GetString(), int(kPathBufferSize - 1));
  // An empty conversion, a missing file and a file of zero bytes all end here without a balloon,
  // and the picture taken before stays.
  const bool readable = narrow[0] && GetLocalFileSize(narrow) > 0;
  if (!readable) {
    delete[] narrow;
    return;
  }
  // The kind comes from the file name alone: "a.PNG" is checked as PNG, and whatever else was
  // picked or typed is checked as JPEG.
  const _live_webcast_Image_Type kind =
      EndsWithPng(path) ? LiveWebcastImage_Png : LiveWebcastImage_Jpeg;
  const bool ok = CSaldenna::CheckImageFormatAndIntegrity(narrow, kind);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnBnClickedZvBtnSelect check = %d, path = %s", ok ? 1 : 0,
                 narrow);
  delete[] narrow;
  if (!ok) {
    CRect r;
    m_btnSelect.GetWindowRect(&r);
    CPoint pt(r.left + r.Width() / 2, r.bottom);
    m_toolTip.ShowHelpTooltip(&pt, L"图片格式错误或图片损坏！");
    return;
  }
  // Reached only by an accepted file, so a refused one leaves path, text and preview as they were.
  m_strImagePath = path;
  // Only the label is shortened: a path of 45 characters shows its first 30 and "...", one of
  // exactly 30 shows whole. GetPathText therefore returns the short form and GetChosenPath the
  // full one.
  CString shown = path.GetLength() > kPathShown ? path.Left(kPathShown) + L"..." : path;
  m_staticPath.SetWindowText(shown);
  m_imageStatic.SetImagePath(path);
}

CString CVideoImageDlg::GetPathText() const {
  CString text;
  if (m_staticPath.m_hWnd) m_staticPath.GetWindowText(text);
  return text;
}

void CVideoImageDlg::ApplyPictureSource() {
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  if (!view || m_strImagePath.IsEmpty() || !IsFileExist(m_strImagePath.GetString())) return;
  char* narrow = CStringToAnsi(m_strImagePath.GetString(), int(kPathBufferSize - 1));
  std::memset(m_szImagePath, 0, sizeof m_szImagePath);
  // strncpy writes no terminator when the source fills the count; stopping one short of the
  // cleared buffer keeps its last zero.
  std::strncpy(m_szImagePath, narrow, kPathBufferSize - 1);
  delete[] narrow;
  _live_captureSrc_info info{};
  info.srcType = 3;
  info.filePath = m_szImagePath;
  _live_captureSrc_info p = view->SwitchVideo(info, false);
  // The view records what SwitchVideo returned, not the request, which held just a type and a
  // path.
  view->SetLiveSrcInfo(p.srcType, p.srcId, p.srcFlag, p.x, p.y, p.w, p.h, p.videoWidth,
                       p.videoHeight, p.frameRate, p.filePath);
  view->SetSourceBtnImage(IDB_SOURCE_PICTURE);
}

void CVideoImageDlg::OnBnClickedOk() {
  ApplyPictureSource();
  CloseDialog();
}
