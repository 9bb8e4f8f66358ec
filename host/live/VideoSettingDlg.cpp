/*
 * Lets the presenter choose microphone, camera, picture size and frame rate, and try the
 * microphone. A menu choice goes to the m_sel members, and OnBnClickedOk copies them to the
 * globals, updates a live camera and saves the result. The name maps are keyed by menu command,
 * which for devices is the id plus a base, so lookups add the base and selections subtract it.
 * ReInitDevice refills the maps from the engine and corrects selections that are gone. A
 * microphone test runs from the button through two timers, StopMicTest and then EndMicTest.
 */
#include "VideoSettingDlg.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "DeviceMenu.h"
#include "DirectShowPlay.h"
#include "Ostrel.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "SourceDlgLook.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "device_selection.h"
#include "winbase/codepage.h"

namespace {

constexpr const char* kTag = "CVideoSettingDlg";
constexpr COLORREF kBarFill = RGB(245, 245, 245);
constexpr COLORREF kBarText = RGB(51, 51, 51);
constexpr COLORREF kBarLine = RGB(230, 230, 230);
constexpr COLORREF kSeparator = RGB(204, 204, 204);

constexpr int kTitleHeight = 44;
constexpr int kHeadLeft = 24;
constexpr int kLabelLeft = 40;
constexpr int kFieldLeft = 110;
constexpr int kFieldRight = 380;
constexpr int kRowHeight = 32;
constexpr int kAudioHeadTop = 52;
constexpr int kMicTop = 84;
constexpr int kVolumeTop = 124;
constexpr int kTestTop = 158;
constexpr int kAudioLine = 198;
constexpr int kVideoHeadTop = 206;
constexpr int kCameraTop = 238;
constexpr int kRatioTop = 278;
constexpr int kVideoLine = 322;
constexpr int kRatioRight = 250;
constexpr int kRateLeft = 316;

// CreateControls places the values inside these rectangles and OnPaint frames them, so a moved
// field stays in one piece. The microphone field, for one, spans 110 to 380 across and 84 to 116
// down.
const CRect kMicField(kFieldLeft, kMicTop, kFieldRight, kMicTop + kRowHeight);
const CRect kCameraField(kFieldLeft, kCameraTop, kFieldRight, kCameraTop + kRowHeight);
const CRect kRatioField(kFieldLeft, kRatioTop, kRatioRight, kRatioTop + kRowHeight);
const CRect kRateField(kRateLeft, kRatioTop, kFieldRight, kRatioTop + kRowHeight);

// A null name becomes empty text instead of reaching the converter.
std::wstring Wide(const char* s) { return winbase::Utf8ToWide(s ? s : ""); }
std::string Narrow(const std::wstring& s) { return winbase::WideToUtf8(s); }

// Uses find because operator[] would add an empty entry, which would then count as a listed
// device. A missing key gives empty text, which callers show as a blank field.
std::wstring NameOf(const std::map<int, std::wstring>& map, int key) {
  auto it = map.find(key);
  return it == map.end() ? std::wstring() : it->second;
}

// A selection still listed stays; one that is gone becomes the last entry,
// -1 when nothing is listed.
int KeepOrLast(const std::map<int, std::wstring>& map, int base, int selected) {
  if (map.empty()) return -1;
  if (map.count(selected + base)) return selected;
  // The map is ordered, so the last entry has the highest id. With ids 0 and 2 listed and 1
  // selected, the result is 2.
  return map.rbegin()->first - base;
}

}  // namespace

// Returns the index Windows uses for a recording device, or -1 for an empty or unknown name.
// WAVEINCAPS holds at most 31 characters of a name, so the wanted one is cut to that length first;
// uncut, a longer name would never match. Of two devices that share those 31 characters, the first
// is taken.
int FindWaveInputByName(const std::wstring& name) {
  if (name.empty()) return -1;
  const std::wstring wanted = name.substr(0, MAXPNAMELEN - 1);
  const UINT count = waveInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEINCAPSW caps{};
    // A device that cannot be queried is passed over and the search goes on.
    if (waveInGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR) continue;
    if (wanted == caps.szPname) return int(i);
  }
  return -1;
}

// ---------------------------------------------------------------- caption bar

BEGIN_MESSAGE_MAP(CVideoSettingTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
// Command ids travel in 16 bits: the close button's 130002 arrives as 64466.
ON_BN_CLICKED(IDC_SETTING_TITLE_CLOSE & 0xFFFF, OnCloseClicked)
END_MESSAGE_MAP()

CVideoSettingTitleView::CVideoSettingTitleView() : m_look(kBarFill, kBarText, kBarLine) {
  CreateUiFont(m_font, 20);
}

CVideoSettingTitleView::~CVideoSettingTitleView() {
  if (m_hWnd) DestroyWindow();
}

BOOL CVideoSettingTitleView::CreateBar(CWnd* owner, const RECT& rect) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, owner, IDC_SETTING_TITLE_VIEW);
}

// The text takes effect only once CreateBar has made the static. The owner is kept as a plain
// pointer, so it has to outlive the bar's use of it.
void CVideoSettingTitleView::SetTitle(const CString& title, CDialog* owner) {
  if (m_staticTitle.m_hWnd) m_staticTitle.SetWindowText(title);
  m_pOwner = owner;
}

int CVideoSettingTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION, 0);
  // The title lets presses through to the bar, which drags the dialog.
  m_staticTitle.Create(L"提示", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, CRect(), this,
                       IDC_SETTING_TITLE_TEXT);
  m_staticTitle.SetFont(m_font);
  // The caption is cleared once the picture is set; the tooltip given in OnSize then names the
  // button.
  if (m_btnClose.Create(L"关闭", WS_CHILD | WS_VISIBLE, CRect(), this, IDC_SETTING_TITLE_CLOSE)) {
    m_btnClose.SetBitmaps(IDB_SETTING_CLOSE);
    m_look.DressButton(m_btnClose);
    m_btnClose.SetWindowText(L"");
  }
  return 0;
}

void CVideoSettingTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // Positions follow the bar's size: the title keeps the left side, and the 12-pixel close button
  // ends 14 pixels from the right edge. At a height of 43, both run from 12 to 31.
  if (m_staticTitle.m_hWnd) m_staticTitle.MoveWindow(CRect(15, 12, 165, cy - 12));
  if (m_btnClose.m_hWnd) {
    m_btnClose.MoveWindow(CRect(cx - 26, 12, cx - 14, cy - 12));
    m_btnClose.SetTooltipText(L"关闭", TRUE);
  }
}

void CVideoSettingTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CVideoSettingTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->m_hWnd == m_staticTitle.m_hWnd) return m_look.ColorText(dc);
  return brush;
}

void CVideoSettingTitleView::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  // Windows treats a press on HTCAPTION as the start of a window move, which lets this child bar
  // drag its owner. The message is posted, so this handler returns before the move loop begins.
  if (m_pOwner && m_pOwner->m_hWnd)
    m_pOwner->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

// Does by itself what the dialog's Hide does: the main frame is enabled first, so that activation
// has an enabled window to go to.
void CVideoSettingTitleView::OnCloseClicked() {
  sourcedlg::EnableMainFrame();
  if (m_pOwner && m_pOwner->m_hWnd) m_pOwner->ShowWindow(SW_HIDE);
}

// ---------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(CVideoSettingDlg, CDialogEx)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_MESSAGE(WM_MICRO_LEVEL, OnMicroLevel)
END_MESSAGE_MAP()

CVideoSettingDlg::CVideoSettingDlg(CWnd* parent)
    : CDialogEx((RegisterSettingDialogTemplate(), IDD), parent),
      m_strConfigPath(DeviceConfigPath()) {
  m_brushWhite.CreateSolidBrush(sourcedlg::kPage);
  CreateUiFont(m_font, 18);
  m_fontHead.CreateFont(20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS,
                        L"微软雅黑");
}

// The meter stops while the window it reports to still exists. The bitmaps are deleted last
// because the dialog's statics display them until the window is destroyed.
CVideoSettingDlg::~CVideoSettingDlg() {
  m_meter.Stop();
  if (m_hWnd) DestroyWindow();
  for (HBITMAP b : {m_hArrow, m_hUp, m_hDown})
    if (b) ::DeleteObject(b);
}

BOOL CVideoSettingDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  m_selMic = g_nMicIndex;
  m_selCamera = g_nCameraIndex;
  m_selWidth = g_nVideoWidth;
  m_selHeight = g_nVideoHeight;
  // The engine's microphone ids and the wave input indexes are separate numberings, so the test
  // device is found by name.
  g_nMicTestIndex = FindWaveInputByName(NameOf(g_mapMicNames, m_selMic + kMicMenuBase));
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);
  CreateControls();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");
  GotoDlgCtrl(&m_btnOk);
  // FALSE keeps the focus just given to the OK button; TRUE would let Windows move it to the first
  // control in tab order.
  return FALSE;
}

// Can run again on a live dialog, since a control that already has a window is not created twice.
// The denoise box is the exception to leaving things alone: each run dresses it anew and unchecks
// it.
void CVideoSettingDlg::CreateControls() {
  auto text = [this](CStatic& s, const wchar_t* caption, const CRect& r, UINT id, CFont& font) {
    if (s.m_hWnd) return;
    s.Create(caption, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, r, this, id);
    s.SetFont(font);
  };
  auto bitmap = [this](CStatic& s, HBITMAP bmp, const CRect& r, UINT id) {
    if (s.m_hWnd) return;
    // SS_NOTIFY is what makes a static send STN_CLICKED; without it OnCommand would never hear of
    // presses on the values and arrows.
    s.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY, r, this, id);
    if (bmp) s.SetBitmap(bmp);
  };
  // A value with its arrow inside the field's rounded frame.
  auto value = [&](CHandStatic& v, UINT id, CHandStatic& arrow, UINT arrowId, const CRect& f) {
    // Text and arrow share the field without touching: in the microphone field the text runs from
    // 118 to 354 and the arrow from 356 to 376. A long device name ends in an ellipsis instead of
    // running under the arrow.
    if (!v.m_hWnd) {
      v.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOTIFY | SS_ENDELLIPSIS,
               CRect(f.left + 8, f.top + 1, f.right - 26, f.bottom - 1), this, id);
      v.SetFont(m_font);
    }
    bitmap(arrow, m_hArrow, CRect(f.right - 24, f.top + 1, f.right - 4, f.bottom - 1), arrowId);
  };
  auto load = [](HBITMAP& h, UINT id) {
    if (!h) h = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
  };
  // The bitmaps have to be loaded before the statics are made, because the `bitmap` helper skips a
  // null handle and does not come back to it.
  load(m_hArrow, IDB_SETTING_ARROW);
  load(m_hUp, IDB_SETTING_RATE_UP);
  load(m_hDown, IDB_SETTING_RATE_DOWN);

  if (!m_titleView.m_hWnd) m_titleView.CreateBar(this, CRect(1, 1, kWidth - 1, kTitleHeight));
  m_titleView.SetTitle(L"设置", this);

  text(m_staticAudioHead, L"音频", CRect(kHeadLeft, kAudioHeadTop, 160, kAudioHeadTop + 26),
       IDC_SETTING_AUDIO_HEAD, m_fontHead);
  text(m_staticMicLabel, L"麦克风", CRect(kLabelLeft, kMicTop, kFieldLeft - 6, kMicTop + kRowHeight),
       IDC_SETTING_MIC_LABEL, m_font);
  value(m_staticMic, IDC_SETTING_MIC, m_staticMicArrow, IDC_SETTING_MIC_ARROW, kMicField);
  // The check box already exists in the dialog template, so it is taken over rather than created.
  if (!m_checkDenoise.m_hWnd) m_checkDenoise.SubclassDlgItem(IDC_SETTING_DENOISE, this);
  if (m_checkDenoise.m_hWnd) {
    m_checkDenoise.SetColors(RGB(51, 51, 51), sourcedlg::kPage);
    m_checkDenoise.SetTextSize(18);
    m_checkDenoise.MoveWindow(CRect(kFieldRight + 20, kMicTop + 4, kFieldRight + 96, kMicTop + 28));
    m_checkDenoise.SetCheck(BST_UNCHECKED);
    m_checkDenoise.ShowWindow(SW_SHOW);
  }

  text(m_staticVolumeLabel, L"音量",
       CRect(kLabelLeft, kVolumeTop, kFieldLeft - 6, kVolumeTop + 24), IDC_SETTING_VOLUME_LABEL,
       m_font);
  if (!m_sliderVolume.m_hWnd &&
      m_sliderVolume.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE,
                            CRect(kFieldLeft, kVolumeTop + 2, kFieldRight, kVolumeTop + 22), this,
                            IDC_SETTING_VOLUME)) {
    // The slider starts where the recording volume stands: opening the
    // dialog changes no setting of the machine.
    const int volume = GetMicrophoneVolume();
    m_sliderVolume.SetRange(100);
    m_sliderVolume.SetBkColor(sourcedlg::kPage);
    m_sliderVolume.SetMode(1);
    // A negative reading has no place on the slider and shows as 100; a reading of 40 shows as 40.
    m_sliderVolume.SetPos(volume < 0 ? 100 : volume);
  }
  if (!m_btnTest.m_hWnd) {
    m_btnTest.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                     CRect(kFieldLeft, kTestTop, kFieldLeft + 74, kTestTop + 30), this,
                     IDC_SETTING_MIC_TEST);
    m_btnTest.SetBitmaps(IDB_SETTING_TEST);
  }
  if (!m_progressLevel.m_hWnd) {
    m_progressLevel.Create(WS_CHILD | WS_VISIBLE,
                           CRect(kFieldLeft + 90, kTestTop + 11, kFieldRight, kTestTop + 19), this,
                           IDC_SETTING_MIC_LEVEL);
    // An empty range keeps the level bar blank until a test gives it a real one.
    m_progressLevel.SetRange32(0, 0);
    m_progressLevel.SetPos(0);
  }

  text(m_staticVideoHead, L"视频", CRect(kHeadLeft, kVideoHeadTop, 160, kVideoHeadTop + 26),
       IDC_SETTING_VIDEO_HEAD, m_fontHead);
  text(m_staticCameraLabel, L"摄像头",
       CRect(kLabelLeft, kCameraTop, kFieldLeft - 6, kCameraTop + kRowHeight),
       IDC_SETTING_CAMERA_LABEL, m_font);
  value(m_staticCamera, IDC_SETTING_CAMERA, m_staticCameraArrow, IDC_SETTING_CAMERA_ARROW,
        kCameraField);
  text(m_staticRatioLabel, L"分辨率",
       CRect(kLabelLeft, kRatioTop, kFieldLeft - 6, kRatioTop + kRowHeight),
       IDC_SETTING_RATIO_LABEL, m_font);
  value(m_staticRatio, IDC_SETTING_RATIO, m_staticRatioArrow, IDC_SETTING_RATIO_ARROW,
        kRatioField);
  text(m_staticRateLabel, L"帧率", CRect(kRatioRight + 20, kRatioTop, kRateLeft - 4,
                                        kRatioTop + kRowHeight),
       IDC_SETTING_RATE_LABEL, m_font);
  if (!m_editRate.m_hWnd) {
    m_editRate.Create(WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL,
                      CRect(kRateLeft + 8, kRatioTop + 6, kFieldRight - 24, kRatioTop + 26), this,
                      IDC_SETTING_RATE);
    m_editRate.SetFont(m_font);
    // The field starts at 15 and from then on keeps what was typed, as ShowSettingDlg does not
    // rewrite it.
    m_editRate.SetWindowText(L"15");
  }
  // The two arrows share the field's right end and meet at y 294: up covers 280 to 294, down 294
  // to 308.
  bitmap(m_staticRateUp, m_hUp,
         CRect(kFieldRight - 22, kRatioTop + 2, kFieldRight - 6, kRatioTop + 16),
         IDC_SETTING_RATE_UP);
  bitmap(m_staticRateDown, m_hDown,
         CRect(kFieldRight - 22, kRatioTop + 16, kFieldRight - 6, kRatioTop + 30),
         IDC_SETTING_RATE_DOWN);

  if (!m_btnOk.m_hWnd) {
    m_btnOk.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                   sourcedlg::OkButtonRect(kWidth, kHeight), this, IDC_SETTING_OK);
    m_btnOk.SetBitmaps(IDB_SETTING_OK);
  }
}

CString CVideoSettingDlg::GetItemText(UINT id) const {
  CString text;
  if (CWnd* item = const_cast<CVideoSettingDlg*>(this)->GetDlgItem(int(id))) item->GetWindowText(text);
  return text;
}

bool CVideoSettingDlg::IsItemEnabled(UINT id) const {
  CWnd* item = const_cast<CVideoSettingDlg*>(this)->GetDlgItem(int(id));
  return item && item->IsWindowEnabled();
}

// The list may open only while the selected camera is still listed and has at least one size.
bool CVideoSettingDlg::ResolutionListOpens() const {
  return m_selCamera >= 0 && g_mapCameraNames.count(m_selCamera + kCameraMenuBase) &&
         !g_mapResolutionNames.empty();
}

// Reads m_selCamera and both maps through ResolutionListOpens, so callers update those first. The
// value and its arrow are switched together: a disabled static sends no clicks, so an empty list
// cannot be opened from either.
void CVideoSettingDlg::ShowResolution(const std::wstring& text) {
  if (!m_staticRatio.m_hWnd) return;
  m_staticRatio.SetWindowText(text.c_str());
  const BOOL opens = ResolutionListOpens() ? TRUE : FALSE;
  m_staticRatio.EnableWindow(opens);
  m_staticRatioArrow.EnableWindow(opens);
}

void CVideoSettingDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  sourcedlg::PaintPage(dc, client, {kMicField, kCameraField, kRatioField, kRateField});
  CPen pen(PS_SOLID, 1, kSeparator);
  CPen* old = dc.SelectObject(&pen);
  for (int y : {kAudioLine, kVideoLine}) {
    dc.MoveTo(kHeadLeft, y);
    dc.LineTo(client.right - kHeadLeft, y);
  }
  // The old pen goes back before `pen` is destroyed, because GDI does not delete an object that is
  // still selected into a device context.
  dc.SelectObject(old);
}

HBRUSH CVideoSettingDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_STATIC && ctlColor != CTLCOLOR_EDIT) return brush;
  dc->SetTextColor(sourcedlg::kLabel);
  dc->SetBkColor(sourcedlg::kPage);
  return static_cast<HBRUSH>(m_brushWhite.GetSafeHandle());
}

// Reloads the selections from the globals, so picks made earlier but never confirmed with OK are
// normally dropped. It does nothing until the window has been created.
void CVideoSettingDlg::ShowSettingDlg() {
  if (!m_hWnd) return;
  sourcedlg::SetAsPopup(this);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);
  EnableWindow(TRUE);
  // The microphone in use (the saved one when it is there), else the first
  // one listed, the machine's default.
  if (!g_mapMicNames.empty()) {
    // With ids 1 and 3 listed, a g_nMicIndex of 3 is kept, while 2 is not listed and gives 1.
    m_selMic = g_mapMicNames.count(g_nMicIndex + kMicMenuBase)
                   ? g_nMicIndex
                   : g_mapMicNames.begin()->first - kMicMenuBase;
    const std::wstring mic = NameOf(g_mapMicNames, m_selMic + kMicMenuBase);
    m_staticMic.SetWindowText(mic.c_str());
    g_nMicTestIndex = FindWaveInputByName(mic);
  }
  // When cameras are listed but the one in use is not among them, neither branch runs, and the
  // earlier selection and text stay.
  if (g_nCameraIndex >= 0 && g_mapCameraNames.count(g_nCameraIndex + kCameraMenuBase)) {
    m_selCamera = g_nCameraIndex;
    m_staticCamera.SetWindowText(NameOf(g_mapCameraNames, g_nCameraIndex + kCameraMenuBase).c_str());
    // The list offers this camera's sizes (the camera dialog may have listed
    // another's).
    FillResolutions(m_selCamera);
    // Comes after FillResolutions, whose list decides whether the field is enabled. The size in
    // use is shown even if the list lacks it.
    ShowResolution(FormatResolutionText(g_nVideoWidth, g_nVideoHeight));
    m_selWidth = g_nVideoWidth;
    m_selHeight = g_nVideoHeight;
  } else if (g_mapCameraNames.empty()) {
    // No camera: nothing is selected, so OK applies none.
    m_selCamera = -1;
    m_staticCamera.SetWindowText(L"");
    ShowResolution(L"");
  }
  ShowWindow(SW_SHOW);
  SetActiveWindow();
}

void CVideoSettingDlg::OnDestroy() {
  // The recording must not outlive the window its levels go to.
  KillTimer(VIDEOSETTING_MIC_TEST_TIMER);
  KillTimer(VIDEOSETTING_MIC_TEST_END_TIMER);
  m_meter.Stop();
  CDialogEx::OnDestroy();
}

// Does not stop a running microphone test: a hidden window still gets its timers, so the test ends
// as usual.
void CVideoSettingDlg::Hide() {
  sourcedlg::EnableMainFrame();
  ShowWindow(SW_HIDE);
}

BOOL CVideoSettingDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const UINT id = LOWORD(wp), code = HIWORD(wp);
  // The id in wp has only 16 bits, while the control ids here can be larger, so both sides are
  // compared in 16.
  auto is = [id](UINT control) { return id == (control & 0xFFFF); };
  if (code == STN_CLICKED || code == BN_CLICKED) {
    if (is(IDC_SETTING_MIC) || is(IDC_SETTING_MIC_ARROW)) {
      PopupMenu(kMicMenu, &m_staticMic);
      return TRUE;
    }
    if (is(IDC_SETTING_CAMERA) || is(IDC_SETTING_CAMERA_ARROW)) {
      PopupMenu(kCameraMenu, &m_staticCamera);
      return TRUE;
    }
    if (is(IDC_SETTING_RATIO) || is(IDC_SETTING_RATIO_ARROW)) {
      PopupMenu(kResolutionMenu, &m_staticRatio);
      return TRUE;
    }
    if (is(IDC_SETTING_RATE_UP)) {
      OnFrameRateUp();
      return TRUE;
    }
    if (is(IDC_SETTING_RATE_DOWN)) {
      OnFrameRateDown();
      return TRUE;
    }
    if (is(IDC_SETTING_DENOISE)) {
      OnBnClickedCheckDenoise();
      return TRUE;
    }
    if (is(IDC_SETTING_MIC_TEST)) {
      OnBnClickedMicTest();
      return TRUE;
    }
    if (is(IDC_SETTING_OK)) {
      OnBnClickedOk();
      return TRUE;
    }
  }
  return CDialogEx::OnCommand(wp, lp);
}

BOOL CVideoSettingDlg::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // While a device menu is open, its drawing messages come to this window as the menu's owner, so
  // the menu gets the first chance at each message.
  if (ForwardMenuDraw(m_pOpenMenu, msg, lp, result)) return TRUE;
  return CDialogEx::OnWndMsg(msg, wp, lp, result);
}

// The chosen command comes back from the menu itself and is matched against
// the map of that menu only.
void CVideoSettingDlg::PopupMenu(MenuKind kind, CWnd* under) {
  const auto& map = kind == kMicMenu      ? g_mapMicNames
                    : kind == kCameraMenu ? g_mapCameraNames
                                          : g_mapResolutionNames;
  // A result of 0 means the menu was closed without a choice, and nothing changes.
  if (const UINT chosen = TrackDeviceMenu(map, under, this, &m_pOpenMenu))
    OnMenuCommand(kind, chosen);
}

// Clears the shared list before asking, so a camera without a name or without formats leaves it
// empty and the result is false. The formats are queried by camera name, and each size is filed
// under its position in the answer.
bool CVideoSettingDlg::FillResolutions(int cameraId) {
  g_mapResolutionNames.clear();
  std::vector<CaptureFormat> formats;
  const std::wstring camera = NameOf(g_mapCameraNames, cameraId + kCameraMenuBase);
  if (!camera.empty()) EnumVideoCaptureResolutions(Narrow(camera).c_str(), formats);
  for (size_t i = 0; i < formats.size(); ++i)
    AddResolutionName(int(i), formats[i].width, formats[i].height);
  return !g_mapResolutionNames.empty();
}

void CVideoSettingDlg::OnMenuCommand(MenuKind menu, UINT id) {
  const int key = int(id);
  if (menu == kMicMenu) {
    auto it = g_mapMicNames.find(key);
    // The map is looked up again instead of trusting the command, so a key that is no longer there
    // changes nothing.
    if (it == g_mapMicNames.end()) return;
    m_staticMic.SetWindowText(it->second.c_str());
    m_selMic = key - kMicMenuBase;
    g_nMicTestIndex = FindWaveInputByName(it->second);
  } else if (menu == kCameraMenu) {
    auto it = g_mapCameraNames.find(key);
    if (it == g_mapCameraNames.end()) return;
    m_staticCamera.SetWindowText(it->second.c_str());
    m_selCamera = key - kCameraMenuBase;
    // A new camera starts with its first listed size, because the size chosen for the former
    // camera may not exist on this one.
    if (FillResolutions(m_selCamera)) {
      const std::wstring first = g_mapResolutionNames.begin()->second;
      ParseResolutionText(first, &m_selWidth, &m_selHeight);
      ShowResolution(first);
    } else {
      // With no sizes to offer, the shown text is written back unchanged; the call is made for its
      // other effect, disabling the field and its arrow.
      ShowResolution(GetItemText(IDC_SETTING_RATIO).GetString());
    }
  } else {
    auto it = g_mapResolutionNames.find(key);
    if (it == g_mapResolutionNames.end()) return;
    m_staticRatio.SetWindowText(it->second.c_str());
    ParseResolutionText(it->second, &m_selWidth, &m_selHeight);
  }
}

// Reads the leading number and ignores what follows: "25fps" gives 25. Text without a number gives
// 0, and only `ok` tells that apart from a typed 0.
int CVideoSettingDlg::FrameRateNumber(bool* ok) const {
  CString text;
  if (m_editRate.m_hWnd) m_editRate.GetWindowText(text);
  const wchar_t* p = text.GetString();
  wchar_t* end = nullptr;
  const long v = std::wcstol(p, &end, 10);
  if (ok) *ok = end != p;
  // The limits keep the cast to int and the later + 5 from overflowing: a typed 99999999999 comes
  // back as 100000.
  return end == p ? 0 : int(std::max(-100000L, std::min(v, 100000L)));
}

void CVideoSettingDlg::SetFrameRateText(int rate) {
  CString s;
  s.Format(L"%d", rate);
  m_editRate.SetWindowText(s);
}

void CVideoSettingDlg::OnFrameRateUp() {
  if (!m_editRate.m_hWnd) return;
  // 12 becomes 17 and 28 becomes 30. An empty field counts as 0 and becomes 5.
  SetFrameRateText(std::min(FrameRateNumber() + 5, 30));
}

void CVideoSettingDlg::OnFrameRateDown() {
  if (!m_editRate.m_hWnd) return;
  const int n = FrameRateNumber();
  // Steps down only from above 5, so the result is at least 1: 7 becomes 2, and 5 stays.
  if (n > 5) SetFrameRateText(n - 5);
}

// Takes effect at once, without waiting for OK. A state that is neither checked nor unchecked
// makes no engine call and logs 0.
void CVideoSettingDlg::OnBnClickedCheckDenoise() {
  const int state = m_checkDenoise.GetCheck();
  int ret = 0;
  if (state == BST_UNCHECKED) ret = CSaldenna::EnableAudioNS(false);
  if (state == BST_CHECKED) ret = CSaldenna::EnableAudioNS(true);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnBnClickedCheckDenoise state = %d, ret = %d", state, ret);
}

void CVideoSettingDlg::OnBnClickedMicTest() {
  if (m_meter.IsRunning()) return;
  // Testing the microphone is the presenter's own act: it may unmute it.
  UnmuteMicrophone();
  m_btnTest.EnableWindow(FALSE);
  m_btnTest.SetBitmaps(IDB_SETTING_TESTING);
  m_btnTest.Invalidate();
  // An end timer left from an earlier test would otherwise enable the button and blank the level
  // bar in the middle of this one.
  KillTimer(VIDEOSETTING_MIC_TEST_END_TIMER);
  m_meter.Start(m_hWnd);
  // Set without regard to how Start went, so a test with no sound also ends through StopMicTest
  // and EndMicTest and gives the button back.
  SetTimer(VIDEOSETTING_MIC_TEST_TIMER, kMicTestMs, nullptr);
  m_progressLevel.SetRange32(0, kMicLevelMax);
  m_progressLevel.SetPos(0);
}

LRESULT CVideoSettingDlg::OnMicroLevel(WPARAM, LPARAM level) {
  if (m_progressLevel.m_hWnd) m_progressLevel.SetPos(int(level));
  return 0;
}

// First half of the ending: recording stops, but the button stays disabled and the last level
// stays visible until the second timer calls EndMicTest. ReInitDevice also calls this to cut a
// test short.
void CVideoSettingDlg::StopMicTest() {
  KillTimer(VIDEOSETTING_MIC_TEST_TIMER);
  m_meter.Stop();
  SetTimer(VIDEOSETTING_MIC_TEST_END_TIMER, kMicTestEndMs, nullptr);
}

// Second half of the ending. Windows timers repeat, so the timer is killed here to make this run
// once per test.
void CVideoSettingDlg::EndMicTest() {
  KillTimer(VIDEOSETTING_MIC_TEST_END_TIMER);
  m_btnTest.EnableWindow(TRUE);
  m_btnTest.SetBitmaps(IDB_SETTING_TEST);
  m_btnTest.Invalidate();
  m_progressLevel.SetRange32(0, 0);
  m_progressLevel.SetPos(0);
}

void CVideoSettingDlg::OnTimer(UINT_PTR id) {
  if (id == VIDEOSETTING_MIC_TEST_TIMER)
    StopMicTest();
  else if (id == VIDEOSETTING_MIC_TEST_END_TIMER)
    EndMicTest();
  else
    CDialogEx::OnTimer(id);
}

void CVideoSettingDlg::OnBnClickedOk() {
  // Without a camera nothing at all is applied or saved, and that includes a changed microphone or
  // frame rate.
  if (m_selCamera < 0) {
    Hide();
    return;
  }
  g_nCameraIndex = m_selCamera;
  g_nVideoWidth = m_selWidth;
  g_nVideoHeight = m_selHeight;
  // A rate below 1 (empty, not a number, 0, negative) keeps the one in use.
  bool ok = false;
  const int rate = FrameRateNumber(&ok);
  // 60 is stored as 30, while an empty field or 0 leaves g_nVideoFrameRate alone.
  if (ok && rate >= 1) g_nVideoFrameRate = std::min(rate, 30);

  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  // The broadcast is touched only when its source type is 1 and no screen is being shared. In
  // other cases the camera, size and rate wait in the globals, and the microphone choice is not
  // taken over.
  if (view && view->GetLiveSrcInfo().srcType == 1 && !view->IsScreenSharing()) {
    SwitchToChosenCamera(view);
    CSaldenna::SetLiveWebcastRenderStatus(true, 1);
    if (m_selMic >= 0) {
      g_nMicIndex = m_selMic;
      CSaldenna::SetAudioCaptureDevice(m_selMic);
    }
  }
  Hide();
  // Names and a formatted size are saved, not ids. The microphone is looked up through
  // g_nMicIndex, so one that was picked but not applied above is not written.
  WriteSavedDeviceChoice({NameOf(g_mapCameraNames, g_nCameraIndex + kCameraMenuBase),
                          FormatResolutionText(g_nVideoWidth, g_nVideoHeight),
                          NameOf(g_mapMicNames, g_nMicIndex + kMicMenuBase)},
                         m_strConfigPath);
}

// Can run before the dialog's window exists. It then refills the maps and may already adjust the
// global picture size, but the device globals and the engine's microphone change only once the
// matching controls are there.
void CVideoSettingDlg::ReInitDevice() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReInitDevice");
  // The test stops before the list is rebuilt, since the device it records from may be the one
  // that has gone.
  if (m_meter.IsRunning()) StopMicTest();

  std::vector<CaptureSrc_Info> mics;
  CSaldenna::EnumerationLiveCaptureSrc(mics, LiveCaptureSrc_Microphone);
  g_mapMicNames.clear();
  for (const CaptureSrc_Info& m : mics) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReInitDevice microName = %s", m.name);
    AddMicName(m.id, Wide(m.name));
  }
  if (m_selMic < 0 && !g_mapMicNames.empty())
    m_selMic = g_mapMicNames.begin()->first - kMicMenuBase;
  if (m_staticMic.m_hWnd) {
    // The selection is settled first because the shown name, the globals and the engine call all
    // follow from it. With no microphone listed it is -1, and the field goes blank.
    m_selMic = KeepOrLast(g_mapMicNames, kMicMenuBase, m_selMic);
    const std::wstring name = NameOf(g_mapMicNames, m_selMic + kMicMenuBase);
    m_staticMic.SetWindowText(name.c_str());
    g_nMicIndex = m_selMic;
    g_nMicTestIndex = FindWaveInputByName(name);
    CSaldenna::SetAudioCaptureDevice(m_selMic);
  }

  std::vector<CaptureSrc_Info> cameras;
  CSaldenna::EnumerationLiveCaptureSrc(cameras, LiveCaptureSrc_Camera);
  g_mapCameraNames.clear();
  // Read before the field is rewritten below. A camera that returns under a new id is recognised
  // by the name still on screen, and m_selCamera follows it to that id.
  const CString shown = GetItemText(IDC_SETTING_CAMERA);
  for (const CaptureSrc_Info& c : cameras) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReInitDevice cameraName = %s", c.name);
    if (AddCameraName(c.id, Wide(c.name)) && Wide(c.name) == shown.GetString()) m_selCamera = c.id;
  }
  if (m_staticCamera.m_hWnd) {
    m_selCamera = KeepOrLast(g_mapCameraNames, kCameraMenuBase, m_selCamera);
    m_staticCamera.SetWindowText(NameOf(g_mapCameraNames, m_selCamera + kCameraMenuBase).c_str());
    g_nCameraIndex = m_selCamera;
  }

  bool listed = false;
  if (m_selCamera >= 0 && FillResolutions(m_selCamera)) {
    const std::wstring current = FormatResolutionText(g_nVideoWidth, g_nVideoHeight);
    // The size in use stays if the camera lists it, otherwise the first listed one replaces it:
    // 1280 by 720 gives way to 640 by 480 when only the latter is offered.
    for (const auto& [key, text] : g_mapResolutionNames) listed |= text == current;
    if (!listed)
      ParseResolutionText(g_mapResolutionNames.begin()->second, &g_nVideoWidth, &g_nVideoHeight);
  } else {
    g_mapResolutionNames.clear();
  }
  if (!listed && g_mapResolutionNames.empty()) {
    // With no camera, or one that reports no sizes, the globals still get a size above zero.
    g_nVideoWidth = 100;
    g_nVideoHeight = 100;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RatioWidth = %d, RatioHeight = %d", g_nVideoWidth,
                 g_nVideoHeight);
  if (m_staticRatio.m_hWnd) {
    // Runs after the camera and its list are final, because ShowResolution reads both to enable
    // the field. Copying the size into the selection below makes an immediate OK confirm what is
    // shown.
    ShowResolution(m_selCamera < 0 ? std::wstring()
                                   : FormatResolutionText(g_nVideoWidth, g_nVideoHeight));
    m_selWidth = g_nVideoWidth;
    m_selHeight = g_nVideoHeight;
  }
}
