/*
 * Runs a media-file dialog around the list's playing row, whose file either goes to the live view
 * or plays in the local player. PlaySelectedFile chooses between the two by IsVideoFileSource,
 * where source type 2 means a file is live. Files enter the list through LoadPlaylist or
 * AddChosenFile, and the confirm button makes the playing row live through ApplyMediaFileSource.
 * When a file ends, OnPlayNextFile hands the next one to the live view. The playing row,
 * m_strCurrentFile and the progress bar describe the same file, so a change to one has to bring
 * the others along.
 */
#include "VideoDocDlg.h"

#include <cstring>
#include <list>
#include <memory>

#include "MediaFileList.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "SourceDlgLook.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "afxdlgs.h"
#include "winbase/codepage.h"

namespace {

constexpr const char* kTag = "CVideoDocDlg";
constexpr COLORREF kBandFill = RGB(245, 245, 245);
constexpr int kRowHeight = 40;
constexpr size_t kMaxNarrowPath = 255;  // bytes; this long or longer is refused

// Each band starts where the one above it ends, so a changed height shifts all that follows.
// kHeight is a separate number and has to leave room for them.
constexpr int kPreviewTop = kVideoDlgTitleHeight;
constexpr int kProgressTop = kPreviewTop + sourcedlg::kPreviewHeight;
constexpr int kBandTop = kProgressTop + kVideoProgressHeight;
constexpr int kBandHeight = 41;
constexpr int kListTop = kBandTop + kBandHeight;
constexpr int kListHeight = 120;

// Paths are UTF-8 in the rows and the live record but wide in the windows and file checks, and
// these two convert between them. A null path becomes an empty string.
CString Wide(const char* narrow) { return winbase::Utf8ToWide(narrow ? narrow : "").c_str(); }
std::string Narrow(const CString& wide) { return winbase::WideToUtf8(wide.GetString()); }

}  // namespace

BEGIN_MESSAGE_MAP(CVideoDocDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_MEDIA_FILE_PLAY_END, OnPlayNextFile)
END_MESSAGE_MAP()

CVideoDocDlg::CVideoDocDlg(CWnd* parent)
    : CDialogEx(IDD, parent), m_strPlaylistPath(MediaFileListPath()) {
  RegisterSourceDialogTemplates();
  m_brushWhite.CreateSolidBrush(sourcedlg::kPage);
  m_brushBand.CreateSolidBrush(kBandFill);
  CreateUiFont(m_font, 16);
}

CVideoDocDlg::~CVideoDocDlg() { m_player.Stop(); }

BOOL CVideoDocDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // A tool window without the app-window style gets no button on the taskbar.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);

  m_titleView.CreateBar(this, CRect(1, 1, kWidth - 1, kVideoDlgTitleHeight));
  m_titleView.SetTitle(L"视频", this, CVideoDlgTitleView::kMediaFile);
  m_titleView.SetIcon(IDB_DOC_DLG_ICON);
  m_btnOk.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                 sourcedlg::OkButtonRect(kWidth, kHeight), this, sourcedlg::IDC_SOURCE_OK);
  m_btnOk.SetBitmaps(sourcedlg::IDB_SOURCE_OK);
  m_previewStatic.Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                         CRect(1, kPreviewTop, kWidth - 1, kProgressTop), this,
                         IDC_DOC_DLG_PREVIEW);
  m_previewStatic.SetImagePath(
      (GetExeDirectory() + L"res/bitmap/" + std::to_wstring(sourcedlg::IDB_PREVIEW_IDLE) + L".png")
          .c_str());
  m_progress.CreateCtrl(this, CRect(1, kProgressTop, kWidth - 1, kBandTop));
  m_progress.EnableWindow(FALSE);

  // The band lies under the add and clear buttons. It clips its siblings and is sent to the bottom
  // of the z-order below, so that painting it does not cover them.
  m_staticBand.Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                      CRect(1, kBandTop, kWidth - 1, kBandTop + kBandHeight), this,
                      IDC_DOC_DLG_BAND);
  auto makeButton = [this](CButtonST& b, UINT id, UINT bitmap, const CRect& r, COLORREF back) {
    if (!b.Create(L"", WS_CHILD | WS_VISIBLE, r, this, id)) return;
    b.SetBitmaps(bitmap);
    sourcedlg::SetButtonBack(b, back);
  };
  makeButton(m_btnAdd, IDC_DOC_DLG_ADD, IDB_DOC_DLG_ADD,
             CRect(16, kBandTop + 7, 16 + 74, kBandTop + 7 + 28), kBandFill);
  makeButton(m_btnClear, IDC_DOC_DLG_CLEAR, IDB_DOC_DLG_CLEAR,
             CRect(kWidth - 16 - 74, kBandTop + 7, kWidth - 16, kBandTop + 7 + 28), kBandFill);
  ::SetWindowPos(m_staticBand.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  m_btnClear.EnableWindow(FALSE);

  // The hints are created hidden and share the list's area; ShowEmptyHint decides which of the two
  // is seen. Their last line ends 30 + 30 + 26 = 86 pixels below kListTop, inside the list's 120.
  const int hintTop = kListTop + 30;
  m_staticEmpty.Create(L"暂无内容", WS_CHILD | SS_CENTER, CRect(0, hintTop, kWidth, hintTop + 20),
                       this, IDC_DOC_DLG_HINT_EMPTY);
  const int lineTop = hintTop + 30, mid = kWidth / 2;
  m_staticGo.Create(L"快去", WS_CHILD | SS_RIGHT | SS_CENTERIMAGE,
                    CRect(mid - 80, lineTop, mid - 38, lineTop + 26), this, IDC_DOC_DLG_HINT_GO);
  makeButton(m_btnAddLink, IDC_DOC_DLG_ADD_LINK, IDB_DOC_DLG_ADD_LINK,
             CRect(mid - 34, lineTop, mid + 34, lineTop + 26), sourcedlg::kPage);
  m_staticEnd.Create(L"吧", WS_CHILD | SS_LEFT | SS_CENTERIMAGE,
                     CRect(mid + 38, lineTop, mid + 70, lineTop + 26), this, IDC_DOC_DLG_HINT_END);
  for (CStatic* s : {&m_staticEmpty, &m_staticGo, &m_staticEnd}) s->SetFont(m_font);

  m_listFile.Create(WS_CHILD, CRect(1, kListTop, kWidth - 1, kListTop + kListHeight), this,
                    IDC_DOC_DLG_LIST);
  m_listFile.SetOwnerDialog(this);
  m_listFile.SetHoverItemImage(L"ListCtrl\\listitem_even_wrod.png");
  m_listFile.SetSelectedItemImage(L"ListCtrl\\listitem_even_wrod.png");
  m_listFile.ShowHeader(FALSE);
  m_listFile.SetItemHeight(kRowHeight);
  m_listFile.InsertColumn(L"成员", nullptr, DT_LEFT, 464);
  m_listFile.InsertColumn(L"删除", nullptr, DT_LEFT, 24);

  m_toolTip.Create(this);
  // Loading needs the columns set up above. The hint is settled afterwards from the row count,
  // because AddFileRow hides it but nothing in LoadPlaylist shows it when no row is added.
  LoadPlaylist();
  m_player.SetWindows(m_previewStatic.m_hWnd, m_hWnd);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");
  ShowEmptyHint(m_listFile.GetItemCount() == 0);
  return TRUE;
}

void CVideoDocDlg::LoadPlaylist() {
  std::vector<std::string> paths;
  LoadMediaFileList(paths, m_strPlaylistPath);
  // Empty entries and files that are gone are skipped, and the row numbers count what was kept: of
  // three entries with the second missing, the rows read 1 and 2.
  for (const std::string& p : paths) {
    CString wide = Wide(p.c_str());
    if (!p.empty() && IsFileExist(wide.GetString()))
      AddFileRow(GetFileNameFromPath(wide.GetString()), p.c_str());
  }
}

void CVideoDocDlg::AddFileRow(const CString& name, const char* path) {
  CString label;
  label.Format(L"%d.%ls", m_listFile.GetItemCount() + 1, name.GetString());
  ShowEmptyHint(false);
  const CString icon((GetExeDirectory() + L"res\\png\\video_doc_delete.png").c_str());
  // The label is for display; the UTF-8 path goes along as the row's own text, which playing and
  // saving work from.
  m_listFile.AddItem(label, icon, FALSE, DT_LEFT, path);
  m_listFile.ScrollToBottom();
  m_btnClear.EnableWindow(TRUE);
  m_listFile.Invalidate();
}

void CVideoDocDlg::ShowEmptyHint(bool show) {
  for (CWnd* w :
       std::initializer_list<CWnd*>{&m_staticEmpty, &m_staticGo, &m_btnAddLink, &m_staticEnd})
    if (w->m_hWnd) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (m_listFile.m_hWnd) m_listFile.ShowWindow(show ? SW_HIDE : SW_SHOW);
}

bool CVideoDocDlg::IsHintShown() const {
  // The hint's own style bit is read, not IsWindowVisible, so the answer holds even while the
  // dialog itself is hidden.
  return m_staticEmpty.m_hWnd && (m_staticEmpty.GetStyle() & WS_VISIBLE);
}

BOOL CVideoDocDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    // A command carries 16 bits of the id, so the larger ids are masked to match: 170003 arrives
    // as 38931.
    switch (LOWORD(wp)) {
      case sourcedlg::IDC_SOURCE_OK:
        OnBnClickedOk();
        return TRUE;
      case IDC_DOC_DLG_ADD & 0xFFFF:
      case IDC_DOC_DLG_ADD_LINK & 0xFFFF:
        OnBnClickedZvBtnAdd();
        return TRUE;
      case IDC_DOC_DLG_CLEAR & 0xFFFF:
        OnBnClickedClearList();
        return TRUE;
      default:
        break;
    }
  }
  return CDialogEx::OnCommand(wp, lp);
}

BOOL CVideoDocDlg::PreTranslateMessage(MSG* msg) {
  // Enter and Escape are swallowed here, before the dialog's own key handling could turn them into
  // OK or Cancel.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    return TRUE;
  // A press anywhere in the dialog (a static's included, which comes as a
  // non-client press) but on the volume icon hides the volume popup.
  if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_NCLBUTTONDOWN) &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)) &&
      m_progress.GetVolumeIcon()->m_hWnd != msg->hwnd)
    m_progress.HideVolumePopup();
  return CDialogEx::PreTranslateMessage(msg);
}

void CVideoDocDlg::OnLButtonDown(UINT flags, CPoint point) {
  m_progress.HideVolumePopup();
  CDialogEx::OnLButtonDown(flags, point);
}

void CVideoDocDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  sourcedlg::PaintPage(dc, client, {});
}

HBRUSH CVideoDocDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (!wnd || ctlColor != CTLCOLOR_STATIC) return brush;
  // Handles are compared because `wnd` may be a temporary object. The brushes returned are
  // members, since Windows uses them after this call and does not free them.
  if (wnd->m_hWnd == m_staticBand.m_hWnd) {
    dc->SetBkColor(kBandFill);
    return static_cast<HBRUSH>(m_brushBand.GetSafeHandle());
  }
  dc->SetTextColor(sourcedlg::kHint);
  dc->SetBkColor(sourcedlg::kPage);
  return static_cast<HBRUSH>(m_brushWhite.GetSafeHandle());
}

// ---- showing and closing ----

void CVideoDocDlg::ShowDialog(int srcType) {
  sourcedlg::SetAsPopup(this);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);
  EnableWindow(TRUE);
  if (m_listFile.GetItemCount() > 0) m_btnClear.EnableWindow(TRUE);
  m_listFile.SelectPlayingItem();
  // With another source live, the file chosen earlier is previewed again, and its duration is read
  // after the player has opened it. With a file live (2), playback and the bar are left as they
  // are.
  if (!m_strCurrentFile.IsEmpty() && srcType != 2) {
    PreviewLocally(m_strCurrentFile);
    ResetPlayProgress(true, Narrow(m_strCurrentFile).c_str(), m_player.GetDuration());
  }
}

void CVideoDocDlg::CloseDialog() {
  // The main frame is enabled before the dialog hides; with its owner still disabled, Windows
  // could activate another program's window. The rows and the current file stay for the next
  // ShowDialog.
  sourcedlg::EnableMainFrame();
  m_progress.HideVolumePopup();
  m_toolTip.HideTooltip();
  m_player.Stop();
  ShowWindow(SW_HIDE);
}

void CVideoDocDlg::OnBnClickedOk() {
  m_player.Stop();
  if (!IsVideoFileSource()) {
    ApplyMediaFileSource();
  } else {
    // A file is live: a row selected since (a file just added) takes its place.
    const int selected = m_listFile.GetSelectedItem();
    // With row 0 live and row 2 selected, row 2 takes over. If the selected row is the live one,
    // or none is selected, the live file plays on without a restart.
    if (selected >= 0 && selected != m_listFile.GetPlayingItem()) {
      m_listFile.SetPlayingFromSelection(0);
      ApplyMediaFileSource();
    }
  }
  CloseDialog();
}

// ---- playing ----

bool CVideoDocDlg::IsVideoFileSource() const {
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  // Without a video view the answer is false, so files are then previewed locally.
  return view && view->GetLiveSrcInfo().srcType == 2;
}

void CVideoDocDlg::ResetPlayProgress(bool playing, const char* path, int duration) {
  if (!m_progress.m_hWnd) return;
  m_progress.EnableWindow(playing ? TRUE : FALSE);
  m_progress.ResetProgressState(playing, duration, Wide(path));
}

void CVideoDocDlg::SwitchLiveToFile(char* path, bool button) {
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  if (!view) return;
  // The caller may pass m_szLivePath itself, and clearing the buffer first would then wipe the
  // path. Other paths are cut to 1039 bytes, which keeps the last of the 1040 as the terminator.
  if (path != m_szLivePath) {
    std::memset(m_szLivePath, 0, sizeof m_szLivePath);
    std::strncpy(m_szLivePath, path, sizeof m_szLivePath - 1);
  }
  _live_captureSrc_info info{};
  info.srcType = 2;
  info.filePath = m_szLivePath;
  _live_captureSrc_info p = view->SwitchVideo(info, false);
  // What gets recorded is the description SwitchVideo returns, with its sizes and frame rate, not
  // the bare request in `info`.
  view->SetLiveSrcInfo(p.srcType, p.srcId, p.srcFlag, p.x, p.y, p.w, p.h, p.videoWidth,
                       p.videoHeight, p.frameRate, p.filePath);
  if (button) view->SetSourceBtnImage(IDB_SOURCE_FILE);
}

void CVideoDocDlg::PreviewLocally(const CString& path) {
  m_player.Stop();
  m_player.PreviewMidea(Narrow(path).c_str());
}

void CVideoDocDlg::PlaySelectedFile() {
  // The local player stops before the checks, so a row without a path or with a missing file ends
  // the preview but leaves m_strCurrentFile unchanged.
  m_player.Stop();
  const char* playing = m_listFile.GetPlayingItemText();
  if (!playing || !*playing) return;
  std::string path = playing;
  const CString wide = Wide(path.c_str());
  if (!IsFileExist(wide.GetString())) return;
  // The duration comes from the local player, so it stays 0 when the file goes to the live view.
  int duration = 0;
  if (IsVideoFileSource()) {
    SwitchLiveToFile(path.data(), true);
  } else {
    PreviewLocally(wide);
    duration = m_player.GetDuration();
  }
  m_strCurrentFile = wide;
  ResetPlayProgress(true, path.c_str(), duration);
}

void CVideoDocDlg::ApplyMediaFileSource() {
  const char* playing = m_listFile.GetPlayingItemText();
  if (!playing || !*playing) return;
  std::string path = playing;
  const CString wide = Wide(path.c_str());
  if (!IsFileExist(wide.GetString())) return;
  // Unlike PlaySelectedFile, this switches the live view whatever its present source is, which is
  // how a file first goes live.
  SwitchLiveToFile(path.data(), true);
  m_strCurrentFile = wide;
  ResetPlayProgress(true, path.c_str(), 0);
}

LRESULT CVideoDocDlg::OnPlayNextFile(WPARAM, LPARAM lp) {
  // The message hands over an array made with new[], and this owner frees it on each return path.
  // The sender must not touch it after posting. Its text serves as a check and a log entry; the
  // list decides what comes next.
  std::unique_ptr<char[]> ended(reinterpret_cast<char*>(lp));
  if (!ended || !ended[0]) return 0;
  const char* nextText = m_listFile.GetNextItemText();
  if (!nextText || !*nextText) return 0;
  std::string next = nextText;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnPlayNextFile endplayname = %s, filepath = %s",
                 ended.get(), next.c_str());
  if (!IsFileExist(Wide(next.c_str()).GetString())) return 0;
  // One file on the list is played again: the engine gets it anew, so that
  // it replays what the bar counts.
  SwitchLiveToFile(next.data(), false);
  // The current file and the bar follow the switch, then the selection moves to the row now
  // playing. The source button's image is left alone, as `button` was false.
  m_strCurrentFile = Wide(next.c_str());
  ResetPlayProgress(true, next.c_str(), 0);
  m_listFile.SelectPlayingItem();
  m_listFile.Invalidate();
  return 0;
}

bool CVideoDocDlg::SeekPreview(int percent) { return m_player.Seek(percent); }

bool CVideoDocDlg::PreviewPlayOrPause(bool play) { return m_player.PlayOrPause(play); }

// ---- the list ----

void CVideoDocDlg::GetFileList(std::vector<std::string>& out) const {
  out.clear();
  std::list<CString> texts;
  // The list gives wide texts; they are turned back into the UTF-8 that LoadPlaylist reads.
  m_listFile.GetAllItemTexts(texts);
  for (const CString& t : texts) out.push_back(Narrow(t));
}

void CVideoDocDlg::ShowBalloonAt(CWnd* anchor, LPCWSTR text) {
  CRect r;
  anchor->GetWindowRect(&r);
  // The balloon points at the middle of the anchor's lower edge, in screen coordinates: a 74-wide
  // button at x 100 gives x 137.
  CPoint pt(r.left + r.Width() / 2, r.bottom);
  m_toolTip.ShowHelpTooltip(&pt, text);
}

void CVideoDocDlg::OnBnClickedZvBtnAdd() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                  L"视频 (*.mp4)|*.mp4||", this);
  dlg.m_ofn.lpstrTitle = L"打开文件";
  if (dlg.DoModal() != IDOK) return;
  AddChosenFile(dlg.GetPathName());
}

void CVideoDocDlg::AddChosenFile(const CString& path) {
  // A refused file gets a balloon and leaves the list, the selection and the preview untouched.
  if (m_listFile.FindItemText(path)) {
    ShowBalloonAt(&m_btnAdd, L"文件已添加！");
    return;
  }
  const std::string narrow = Narrow(path);
  if (GetLocalFileSize(narrow.c_str()) <= 0) {
    ShowBalloonAt(&m_btnAdd, L"文件为空！");
    return;
  }
  // The limit counts UTF-8 bytes, not characters: 85 Chinese characters of three bytes each make
  // 255 and are refused, while 84 make 252 and pass.
  if (narrow.size() >= kMaxNarrowPath) {
    ShowBalloonAt(&m_btnAdd, L"文件路径太长！");
    return;
  }
  AddFileRow(GetFileNameFromPath(path.GetString()), narrow.c_str());
  // The added file is the one chosen: selected, and previewed as a clicked
  // row is unless a file is live (确定 then makes it the live one).
  m_listFile.SelectItem(m_listFile.GetItemCount() - 1);
  if (!IsVideoFileSource()) {
    m_listFile.SetPlayingFromSelection(0);
    PlaySelectedFile();
  }
}

void CVideoDocDlg::ShowPlayingDeleteTip(CPoint point) {
  // The point comes in the list's client coordinates, while the tooltip is placed on the screen.
  if (m_listFile.m_hWnd) m_listFile.ClientToScreen(&point);
  m_toolTip.ShowHelpTooltip(&point, L"正在播放文件，无法进行删除！");
}

void CVideoDocDlg::ResetIdle() {
  m_btnClear.EnableWindow(FALSE);
  // No row counts as playing from here on. The current file is emptied as well, or the next
  // ShowDialog would start previewing it again. Callers remove the rows themselves.
  m_listFile.SetPlayingFromSelection(-1);
  m_player.Stop();
  ResetPlayProgress(false, "");
  m_strCurrentFile.Empty();
}

void CVideoDocDlg::OnDeleteListFile(const CString& path, bool listEmpty) {
  if (listEmpty) {
    ShowEmptyHint(true);
    ResetIdle();
    return;
  }
  // Deleting a row other than the current file needs no change to playback. For the current file,
  // the player stops first, then the list's next file is previewed and the bar restarts with its
  // duration.
  if (path != m_strCurrentFile) return;
  m_player.Stop();
  const char* nextText = m_listFile.GetNextItemText();
  if (!nextText || !*nextText) return;
  std::string next = nextText;
  m_strCurrentFile = Wide(next.c_str());
  PreviewLocally(m_strCurrentFile);
  ResetPlayProgress(true, next.c_str(), m_player.GetDuration());
}

void CVideoDocDlg::OnBnClickedClearList() {
  // Clearing is refused when a row is playing and a file is the live source. A local preview does
  // not block it, because ResetIdle stops the player.
  if (m_listFile.GetPlayingItem() >= 0 && IsVideoFileSource()) {
    ShowBalloonAt(&m_btnClear, L"正在播放文件，无法进行清空操作！");
    return;
  }
  CTipInfoDlg box(this);
  box.InitDlgInfo(L"是否确定清空列表？", L"提示", 1);
  if (box.DoModal() != IDOK) return;
  // The rows go first, then the hint takes the list's place, and ResetIdle drops the playback
  // state that referred to them.
  m_listFile.DeleteAllItems();
  ShowEmptyHint(true);
  ResetIdle();
}
