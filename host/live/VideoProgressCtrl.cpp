/*
 * Runs a playback bar whose position is counted by a timer instead of being read from the player.
 * ResetProgressState either clears the bar or starts it with a duration that was passed in or is
 * found in m_durations; failing both, a thread asks the engine. That thread works on copies and
 * replies with a posted message, so the members are touched on the window's thread alone.
 * OnMediaFileDuration files each reply and starts the count if its path is still the awaited one.
 */
#include "VideoProgressCtrl.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Ostrel.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "SourceDlgLook.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "winbase/clock.h"

namespace {

constexpr const char* kTag = "CVideoProgressCtrl";
constexpr COLORREF kBarFill = RGB(54, 50, 65);
constexpr UINT_PTR kTickTimer = 1;
constexpr int kButtonSide = 20;
constexpr int kSliderWidth = 340;
constexpr int kTimeWidth = 110;
constexpr int kVolumeSide = 16;
constexpr size_t kDurationTextSize = 30;

// The engine's duration text as whole seconds; anything but a plain decimal
// (or one out of range) counts as unknown, 0.
int ParseDurationText(const char* text) {
  // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // look out of range.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < 0 || v > 0x7FFFFFFF) return 0;
  while (*end == ' ' || *end == '\r' || *end == '\n') ++end;
  // "125\r\n" gives 125, while "12.5" stops at the point and gives 0.
  return *end ? 0 : static_cast<int>(v);
}

}  // namespace

// Ids above 65535 lose their upper bits in WM_COMMAND: the play button's 170013 arrives as 38941,
// hence the masks below.
BEGIN_MESSAGE_MAP(CVideoProgressCtrl, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(IDC_VIDEO_PROGRESS_PLAY & 0xFFFF, OnBnClickedPlay)
ON_STN_CLICKED(IDC_VIDEO_PROGRESS_VOLUME & 0xFFFF, OnVolumeClicked)
ON_MESSAGE(WM_MEDIA_FILE_DURATION, OnMediaFileDuration)
END_MESSAGE_MAP()

CVideoProgressCtrl::CVideoProgressCtrl() : m_volumeDlg(nullptr) {
  // The whole "hh:mm:ss/hh:mm:ss" has to fit the text's 110 pixels.
  CreateUiFont(m_font, 12);
  m_brushBack.CreateSolidBrush(kBarFill);
}

// The popup goes first because it was created with this bar as its parent. The bitmap goes last,
// after the static that shows it; a static control does not free a bitmap it was given.
CVideoProgressCtrl::~CVideoProgressCtrl() {
  if (m_volumeDlg.m_hWnd) m_volumeDlg.DestroyWindow();
  if (m_hWnd) DestroyWindow();
  if (m_hVolume) ::DeleteObject(m_hVolume);
}

BOOL CVideoProgressCtrl::CreateCtrl(CWnd* parent, const RECT& rect) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, IDC_VIDEO_PROGRESS_CTRL);
}

int CVideoProgressCtrl::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (m_btnPlay.Create(L"", WS_CHILD | WS_VISIBLE, CRect(5, 5, 5 + kButtonSide, 5 + kButtonSide),
                       this, IDC_VIDEO_PROGRESS_PLAY)) {
    m_btnPlay.SetBitmaps(IDB_PROGRESS_PLAY);
    sourcedlg::SetButtonBack(m_btnPlay, kBarFill);
    m_btnPlay.SetTooltipText(L"播放");
  }
  // The slider, volume icon and time text are created with empty rectangles; OnSize gives them
  // their places.
  m_slider.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, CRect(), this,
                  IDC_VIDEO_PROGRESS_SLIDER);
  m_slider.SetRange(0);
  m_staticVolume.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY,
                        CRect(), this, IDC_VIDEO_PROGRESS_VOLUME);
  m_hVolume = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_PROGRESS_VOLUME));
  if (m_hVolume) m_staticVolume.SetBitmap(m_hVolume);
  m_staticTime.Create(L"00:00:00/00:00:00", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                      CRect(), this, IDC_VIDEO_PROGRESS_TIME);
  m_staticTime.SetFont(m_font);
  return 0;
}

// From the left come the button, the slider from 29 to 369 and the icon from 371 to 387, while the
// time text holds the last 110 pixels. The bar needs 497 pixels before the text stops overlapping
// the icon. The handle checks cover a size message that comes before the children exist.
void CVideoProgressCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  const int sliderLeft = 5 + kButtonSide + 4;
  if (m_slider.m_hWnd) m_slider.MoveWindow(sliderLeft, (cy - 10) / 2, kSliderWidth, 10);
  if (m_staticTime.m_hWnd) m_staticTime.MoveWindow(cx - kTimeWidth, 0, kTimeWidth, cy);
  const int volumeLeft = sliderLeft + kSliderWidth + 2;
  if (m_staticVolume.m_hWnd)
    m_staticVolume.MoveWindow(volumeLeft, (cy - kVolumeSide) / 2, kVolumeSide, kVolumeSide);
}

void CVideoProgressCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kBarFill);
}

HBRUSH CVideoProgressCtrl::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && (wnd->m_hWnd == m_staticTime.m_hWnd || wnd->m_hWnd == m_staticVolume.m_hWnd)) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kBarFill);
    return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
  }
  return brush;
}

CString CVideoProgressCtrl::GetTimeText() const {
  CString text;
  if (m_staticTime.m_hWnd) m_staticTime.GetWindowText(text);
  return text;
}

void CVideoProgressCtrl::UpdateTimeText() {
  if (!m_staticTime.m_hWnd) return;
  CString text = FormatDurationText(m_slider.GetPos()) + L"/" + FormatDurationText(m_nDuration);
  m_staticTime.SetWindowText(text);
}

void CVideoProgressCtrl::ResetProgressState(bool playing, int duration, const CString& path) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ResetProgressState");
  if (!m_slider.m_hWnd) return;
  m_slider.ResetPos();
  // Stops waiting for an earlier file; its late reply is still stored but no longer starts the
  // count.
  m_bPending = false;
  if (!playing) {
    m_bPlaying = false;
    KillTimer(kTickTimer);
    m_btnPlay.SetBitmaps(IDB_PROGRESS_PLAY);
    m_nDuration = 0;
    m_slider.SetRange(0);
    if (m_staticTime.m_hWnd) m_staticTime.SetWindowText(L"00:00:00/00:00:00");
    return;
  }
  // A duration of 0 means unknown. The first stored entry for the path wins, and if that entry is
  // itself 0 the engine is asked again.
  if (duration == 0) {
    for (const auto& [known, knownPath] : m_durations)
      if (knownPath == path) {
        duration = known;
        break;
      }
  }
  if (duration != 0) {
    StartProgressTime(duration);
    return;
  }
  m_strPendingPath = path;
  m_bPending = true;
  CreateReadDurationThread(path);
}

// Does not move the slider back, which ResetProgressState has done by then. The duration and range
// are set before UpdateTimeText, which prints from them. Setting a timer id that is already
// running replaces it, so repeated calls do not double the ticks.
void CVideoProgressCtrl::StartProgressTime(int duration) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartProgressTime timeDuration = %d", duration);
  m_nDuration = duration;
  m_slider.SetRange(duration);
  m_bPlaying = true;
  UpdateTimeText();
  SetTimer(kTickTimer, 1000, nullptr);
  m_btnPlay.SetBitmaps(IDB_PROGRESS_PAUSE);
}

void CVideoProgressCtrl::CreateReadDurationThread(const CString& path) {
  HWND self = m_hWnd;
  std::wstring copy = path.GetString();
  // The thread captures the window handle and its own string, not `this`, because it is detached
  // and may outlast the control.
  std::thread([self, copy] {
    ::Sleep(500);
    char* cpath = CStringToAnsi(copy.c_str(), 10239);
    char text[kDurationTextSize] = {};
    CSaldenna::GetPlayingFileDuration(text, cpath);
    // Ends the text even if the engine filled all 30 bytes.
    text[kDurationTextSize - 1] = '\0';
    const int duration = ParseDurationText(text);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CreateReadDurationThread duration = %d, cpath = %s",
                   duration, cpath);
    delete[] cpath;
    // The answer names its file: the control may have moved on to another.
    wchar_t* answerPath = new wchar_t[copy.size() + 1];
    std::wmemcpy(answerPath, copy.c_str(), copy.size() + 1);
    // A successful post hands the path copy to OnMediaFileDuration, which frees it; if the post
    // fails, for example because the window is gone, it is freed here.
    if (!::PostMessageW(self, WM_MEDIA_FILE_DURATION, WPARAM(duration),
                        reinterpret_cast<LPARAM>(answerPath)))
      delete[] answerPath;
  }).detach();
}

LRESULT CVideoProgressCtrl::OnMediaFileDuration(WPARAM wp, LPARAM lp) {
  const wchar_t* answerPath = reinterpret_cast<const wchar_t*>(lp);
  CString path = answerPath ? answerPath : L"";
  delete[] answerPath;
  const int duration = static_cast<int>(wp);
  // Stored even when the bar has moved on, so reopening that file can skip the thread. If A is
  // asked for and then B, A's reply fails the comparison below and m_bPending stays set for B.
  m_durations.emplace_back(duration, path);
  if (m_bPending && path == m_strPendingPath) {
    m_bPending = false;
    StartProgressTime(duration);
  }
  return 0;
}

void CVideoProgressCtrl::OnTimer(UINT_PTR id) {
  if (id != kTickTimer) return CWnd::OnTimer(id);
  // The step comes before the text, since UpdateTimeText reads the slider's position.
  m_slider.StepIt();
  UpdateTimeText();
}

void CVideoProgressCtrl::OnBnClickedPlay() {
  if (m_bPlaying) {
    KillTimer(kTickTimer);
    m_btnPlay.SetBitmaps(IDB_PROGRESS_PLAY);
  } else {
    SetTimer(kTickTimer, 1000, nullptr);
    m_btnPlay.SetBitmaps(IDB_PROGRESS_PAUSE);
  }
  // Flipped before the calls below because the preview is told the new state. The engine call
  // takes no state and runs only when there is no view, no dialog window, or the preview returns
  // false.
  m_bPlaying = !m_bPlaying;
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  CVideoDocDlg* dlg = view ? view->GetVideoDocDlg() : nullptr;
  if (!(dlg && dlg->m_hWnd && dlg->PreviewPlayOrPause(m_bPlaying)))
    CSaldenna::MediaFilePlayOrPause();
}

void CVideoProgressCtrl::OnVolumeClicked() {
  CRect icon;
  m_staticVolume.GetWindowRect(&icon);
  m_volumeDlg.SetAnchor(icon.left, icon.top, icon.right, icon.bottom);
  // Created at the first click and then reused, as HideVolumePopup only hides it.
  if (!m_volumeDlg.m_hWnd) m_volumeDlg.Create(CMicroProgressDlg::IDD, this);
  m_volumeDlg.ShowAt();
}

void CVideoProgressCtrl::HideVolumePopup() {
  if (m_volumeDlg.m_hWnd && ::IsWindow(m_volumeDlg.m_hWnd)) m_volumeDlg.ShowWindow(SW_HIDE);
}

// Presses on the time text arrive here too, since a static without SS_NOTIFY lets the mouse
// through to its parent.
void CVideoProgressCtrl::OnLButtonDown(UINT flags, CPoint point) {
  HideVolumePopup();
  CWnd::OnLButtonDown(flags, point);
}
