/*
 * Lets the user pick a camera and a size, previews them and switches the live view to them.
 * InitDevice fills the global maps of cameras, sizes and microphones and sets defaults,
 * LoadDeviceConfig puts the saved choice over them, and the menus change the same globals, which
 * feed the preview and the saved file. Map keys are a menu base plus a device id, or plus a
 * position for sizes, so a chosen command finds its entry directly. OK applies the choice, hides
 * the dialog and saves the names.
 */
#include "VideoCameraDlg.h"

#include <cstdlib>
#include <vector>

#include "DeviceMenu.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "SourceDlgLook.h"
#include "UiFont.h"
#include "device_selection.h"
#include "winbase/codepage.h"

namespace {

constexpr const char* kTag = "CVideoCameraDlg";
constexpr int kPreviewFrameRate = 25;
constexpr long kDefaultPixels = 640 * 360;

// The rows start 22 pixels under the preview; rows of 32 at a step of 46 leave 14 pixels between
// them.
constexpr int kRowTop = kVideoDlgTitleHeight + sourcedlg::kPreviewHeight + 22;
constexpr int kRowStep = 46;
constexpr int kFieldLeft = 96;
constexpr int kFieldWidth = 300;
constexpr int kRowHeight = 32;

std::wstring Wide(const char* s) { return winbase::Utf8ToWide(s ? s : ""); }
std::string Narrow(const std::wstring& s) { return winbase::WideToUtf8(s); }

std::wstring NameOf(const std::map<int, std::wstring>& map, int key) {
  auto it = map.find(key);
  return it == map.end() ? std::wstring() : it->second;
}

// The camera's sizes under 6000 + position; the default is the one nearest
// 640 x 360 in pixels, the later one on a tie. False when it offers none.
bool ListResolutions(const std::wstring& camera, CaptureFormat* chosen) {
  g_mapResolutionNames.clear();
  std::vector<CaptureFormat> formats;
  EnumVideoCaptureResolutions(Narrow(camera).c_str(), formats);
  // -1 means no size seen yet. With 320 x 240 and 640 x 480 the distances from 230,400 pixels are
  // 153,600 and 76,800, so 640 x 480 is chosen. Without sizes `chosen` keeps what the caller put
  // there.
  long best = -1;
  for (size_t i = 0; i < formats.size(); ++i) {
    AddResolutionName(int(i), formats[i].width, formats[i].height);
    const long diff = std::labs(long(formats[i].width) * formats[i].height - kDefaultPixels);
    if (best < 0 || diff <= best) {
      best = diff;
      *chosen = formats[i];
    }
  }
  return !formats.empty();
}

}  // namespace

BEGIN_MESSAGE_MAP(CVideoCameraDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CVideoCameraDlg::CVideoCameraDlg(CWnd* parent)
    : CDialogEx(IDD, parent), m_strConfigPath(DeviceConfigPath()) {
  RegisterSourceDialogTemplates();
  m_brushWhite.CreateSolidBrush(sourcedlg::kPage);
  CreateUiFont(m_font, 16);
}

CVideoCameraDlg::~CVideoCameraDlg() {
  m_player.Stop();
  // The two arrow controls share this bitmap and do not own it, so it is deleted here, once.
  if (m_hArrow) ::DeleteObject(m_hArrow);
}

CRect CVideoCameraDlg::CameraFieldRect() const {
  return CRect(kFieldLeft, kRowTop, kFieldLeft + kFieldWidth, kRowTop + kRowHeight);
}

CRect CVideoCameraDlg::RatioFieldRect() const {
  return CRect(kFieldLeft, kRowTop + kRowStep, kFieldLeft + kFieldWidth,
               kRowTop + kRowStep + kRowHeight);
}

// The first camera and the first microphone become the defaults; with none found, the index keeps
// its former value.
void CVideoCameraDlg::InitDevice() {
  std::vector<CaptureSrc_Info> cameras;
  CSaldenna::EnumerationLiveCaptureSrc(cameras, LiveCaptureSrc_Camera);
  g_mapCameraNames.clear();
  if (cameras.empty()) ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Get Device video is null");
  for (size_t i = 0; i < cameras.size(); ++i) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "EnumerationLiveCaptureSrc video name = %s",
                   cameras[i].name);
    AddCameraName(cameras[i].id, Wide(cameras[i].name));
    if (i == 0) g_nCameraIndex = cameras[i].id;
  }
  // 100 x 100 when the first camera lists no size, or when there is none:
  // the size shown is never "0x0".
  CaptureFormat chosen;
  if (!cameras.empty()) ListResolutions(Wide(cameras.front().name), &chosen);
  g_nVideoWidth = chosen.width;
  g_nVideoHeight = chosen.height;
  std::vector<CaptureSrc_Info> mics;
  CSaldenna::EnumerationLiveCaptureSrc(mics, LiveCaptureSrc_Microphone);
  g_mapMicNames.clear();
  for (size_t i = 0; i < mics.size(); ++i) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "EnumerationLiveCaptureSrc audio name = %s",
                   mics[i].name);
    AddMicName(mics[i].id, Wide(mics[i].name));
    if (i == 0) g_nMicIndex = mics[i].id;
  }
}

BOOL CVideoCameraDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // The maps must be filled before the controls take their texts, and the controls must exist
  // before LoadDeviceConfig writes into them.
  InitDevice();
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);

  m_titleView.CreateBar(this, CRect(1, 1, kWidth - 1, kVideoDlgTitleHeight));
  m_titleView.SetTitle(L"摄像头", this, CVideoDlgTitleView::kCamera);
  m_titleView.SetIcon(IDB_CAMERA_DLG_ICON);
  m_previewStatic.Create(
      L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
      CRect(1, kVideoDlgTitleHeight, kWidth - 1, kVideoDlgTitleHeight + sourcedlg::kPreviewHeight),
      this, IDC_CAMERA_DLG_PREVIEW);
  m_previewStatic.SetImagePath(
      (GetExeDirectory() + L"res/bitmap/" + std::to_wstring(sourcedlg::IDB_PREVIEW_IDLE) + L".png")
          .c_str());

  m_hArrow = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_CAMERA_DLG_ARROW));
  // Builds one row inside its painted field: for a field from 96 to 396 the value runs from 104 to
  // 368 and the arrow from 370 to 392, both one pixel short at top and bottom, so the outline
  // stays visible. SS_NOTIFY is what makes a static send its clicks to OnCommand.
  auto row = [this](CStatic& label, UINT labelId, const wchar_t* text, CHandStatic& value,
                    UINT valueId, CStatic& arrow, UINT arrowId, const CRect& field) {
    label.Create(text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE,
                 CRect(30, field.top, field.left - 6, field.bottom), this, labelId);
    label.SetFont(m_font);
    value.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOTIFY,
                 CRect(field.left + 8, field.top + 1, field.right - 28, field.bottom - 1), this,
                 valueId);
    value.SetFont(m_font);
    arrow.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY,
                 CRect(field.right - 26, field.top + 1, field.right - 4, field.bottom - 1), this,
                 arrowId);
    if (m_hArrow) arrow.SetBitmap(m_hArrow);
  };
  row(m_staticDeviceLabel, IDC_CAMERA_DLG_DEVICE_LABEL, L"设备", m_staticDevice,
      IDC_CAMERA_DLG_DEVICE, m_staticDeviceArrow, IDC_CAMERA_DLG_DEVICE_ARROW, CameraFieldRect());
  row(m_staticRatioLabel, IDC_CAMERA_DLG_RATIO_LABEL, L"分辨率", m_staticRatio,
      IDC_CAMERA_DLG_RATIO, m_staticRatioArrow, IDC_CAMERA_DLG_RATIO_ARROW, RatioFieldRect());
  const CRect field = CameraFieldRect();
  if (m_btnSettings.Create(L"", WS_CHILD | WS_VISIBLE,
                           CRect(field.right + 12, field.top + 4, field.right + 36, field.top + 28),
                           this, IDC_CAMERA_DLG_SETTINGS)) {
    m_btnSettings.SetBitmaps(IDB_CAMERA_DLG_SETTINGS);
    sourcedlg::SetButtonBack(m_btnSettings, sourcedlg::kPage);
  }
  // Between the rows and OK, in the hint's grey of the source dialogs.
  const CRect ratio = RatioFieldRect();
  m_staticNoCamera.Create(L"未检测到摄像头", WS_CHILD | SS_CENTER | SS_CENTERIMAGE,
                          CRect(30, ratio.bottom + 4, kWidth - 30, ratio.bottom + 24), this,
                          IDC_CAMERA_DLG_NO_CAMERA);
  m_staticNoCamera.SetFont(m_font);
  UpdateNoCameraTip();
  m_btnOk.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                 sourcedlg::OkButtonRect(kWidth, kHeight), this, sourcedlg::IDC_SOURCE_OK);
  m_btnOk.SetBitmaps(sourcedlg::IDB_SOURCE_OK);
  if (!g_mapResolutionNames.empty())
    m_staticRatio.SetWindowText(g_mapResolutionNames.begin()->second.c_str());

  LoadDeviceConfig();
  m_player.SetWindows(m_previewStatic.m_hWnd, m_hWnd);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");
  // The focus starts on OK, not on the settings button, which would show its
  // focus frame.
  GotoDlgCtrl(&m_btnOk);
  // FALSE keeps the focus just set; TRUE would let the dialog manager move it to the first
  // control.
  return FALSE;
}

// Devices are found again by name, and the index is taken from the entry found. A saved camera
// that is absent leaves the defaults of InitDevice; the microphone is looked up either way.
void CVideoCameraDlg::LoadDeviceConfig() {
  const SavedDeviceChoice saved = ReadSavedDeviceChoice(m_strConfigPath);
  for (const auto& [key, name] : g_mapCameraNames) {
    if (name != saved.cameraName) continue;
    m_staticDevice.SetWindowText(name.c_str());
    g_nCameraIndex = key - kCameraMenuBase;
    // The list so far belongs to the first camera, and the saved size has to be sought among those
    // of this one.
    g_mapResolutionNames.clear();
    std::vector<CaptureFormat> formats;
    EnumVideoCaptureResolutions(Narrow(name).c_str(), formats);
    for (size_t i = 0; i < formats.size(); ++i)
      AddResolutionName(int(i), formats[i].width, formats[i].height);
    for (const auto& [rkey, text] : g_mapResolutionNames) {
      if (text != saved.resolution) continue;
      m_staticRatio.SetWindowText(text.c_str());
      ParseResolutionText(text, &g_nVideoWidth, &g_nVideoHeight);
      break;
    }
    break;
  }
  for (const auto& [key, name] : g_mapMicNames)
    if (name == saved.microphoneName) {
      g_nMicIndex = key - kMicMenuBase;
      break;
    }
}

// Empty when g_nCameraIndex matches no listed camera.
CString CVideoCameraDlg::CameraNameText() const {
  return NameOf(g_mapCameraNames, g_nCameraIndex + kCameraMenuBase).c_str();
}

void CVideoCameraDlg::UpdateNoCameraTip() {
  if (m_staticNoCamera.m_hWnd) m_staticNoCamera.ShowWindow(g_mapCameraNames.empty() ? SW_SHOW : SW_HIDE);
}

bool CVideoCameraDlg::ShowsNoCameraTip() const {
  return m_staticNoCamera.m_hWnd && m_staticNoCamera.IsWindowVisible();
}

CString CVideoCameraDlg::GetCameraText() const {
  CString text;
  if (m_staticDevice.m_hWnd) m_staticDevice.GetWindowText(text);
  return text;
}

CString CVideoCameraDlg::GetResolutionText() const {
  CString text;
  if (m_staticRatio.m_hWnd) m_staticRatio.GetWindowText(text);
  return text;
}

void CVideoCameraDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  sourcedlg::PaintPage(dc, client, {CameraFieldRect(), RatioFieldRect()});
}

HBRUSH CVideoCameraDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_STATIC) return brush;
  dc->SetTextColor(wnd && wnd->m_hWnd == m_staticNoCamera.m_hWnd ? sourcedlg::kHint
                                                                 : sourcedlg::kLabel);
  dc->SetBkColor(sourcedlg::kPage);
  // Windows paints with the returned brush but does not delete it, so it stays a member that lives
  // as long as the controls.
  return static_cast<HBRUSH>(m_brushWhite.GetSafeHandle());
}

BOOL CVideoCameraDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const UINT id = LOWORD(wp), code = HIWORD(wp);
  if (code == STN_CLICKED || code == BN_CLICKED) {
    // WM_COMMAND carries the low 16 bits of a control id, so the constants are cut to the same
    // width before they are compared.
    if (id == (IDC_CAMERA_DLG_DEVICE & 0xFFFF) || id == (IDC_CAMERA_DLG_DEVICE_ARROW & 0xFFFF)) {
      PopupMenu(kCameraMenu, &m_staticDevice);
      return TRUE;
    }
    if (id == (IDC_CAMERA_DLG_RATIO & 0xFFFF) || id == (IDC_CAMERA_DLG_RATIO_ARROW & 0xFFFF)) {
      PopupMenu(kResolutionMenu, &m_staticRatio);
      return TRUE;
    }
    if (id == (IDC_CAMERA_DLG_SETTINGS & 0xFFFF)) {
      OnBnClickedSettings();
      return TRUE;
    }
    if (id == sourcedlg::IDC_SOURCE_OK) {
      OnBnClickedOk();
      return TRUE;
    }
  }
  return CDialogEx::OnCommand(wp, lp);
}

BOOL CVideoCameraDlg::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  // This window is the owner handed to TrackDeviceMenu, which also gets the address of
  // m_pOpenMenu; menu measure and draw messages are therefore offered to the open menu before the
  // normal handling.
  if (ForwardMenuDraw(m_pOpenMenu, msg, lp, result)) return TRUE;
  return CDialogEx::OnWndMsg(msg, wp, lp, result);
}

// The chosen command is taken back from the menu itself, so it is matched
// against the map of this menu only.
void CVideoCameraDlg::PopupMenu(MenuKind kind, CWnd* under) {
  const auto& map = kind == kCameraMenu ? g_mapCameraNames : g_mapResolutionNames;
  const UINT chosen = TrackDeviceMenu(map, under, this, &m_pOpenMenu);
  if (chosen) OnMenuCommand(kind, chosen);
}

// Makes the new camera's sizes the current list and takes the first, at position 0, not the one
// nearest 640 x 360 that ListResolutions reports. A camera without sizes blanks the text and
// leaves the width and height as they were.
void CVideoCameraDlg::FillResolutionList(int cameraId) {
  CaptureFormat unused;
  if (!ListResolutions(NameOf(g_mapCameraNames, cameraId + kCameraMenuBase), &unused)) {
    m_staticRatio.SetWindowText(L"");
    return;
  }
  const std::wstring& first = g_mapResolutionNames.begin()->second;
  ParseResolutionText(first, &g_nVideoWidth, &g_nVideoHeight);
  m_staticRatio.SetWindowText(first.c_str());
}

// Stores the choice in the globals, then acts on it at once: with a live source of srcType 1 the
// view is switched, otherwise the dialog's preview restarts. An id that is not in the map, or a
// menu of another kind, changes nothing.
void CVideoCameraDlg::OnMenuCommand(MenuKind menu, UINT id) {
  if (menu == kCameraMenu) {
    auto it = g_mapCameraNames.find(int(id));
    if (it == g_mapCameraNames.end()) return;
    m_staticDevice.SetWindowText(it->second.c_str());
    g_nCameraIndex = it->first - kCameraMenuBase;
    FillResolutionList(g_nCameraIndex);
  } else if (menu == kResolutionMenu) {
    auto it = g_mapResolutionNames.find(int(id));
    if (it == g_mapResolutionNames.end()) return;
    m_staticRatio.SetWindowText(it->second.c_str());
    ParseResolutionText(it->second, &g_nVideoWidth, &g_nVideoHeight);
  } else {
    return;
  }
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  if (view && view->GetLiveSrcInfo().srcType == 1)
    ApplyCameraSource();
  else
    RestartPreview();
}

void CVideoCameraDlg::RestartPreview() {
  m_player.Stop();
  m_player.PreviewVideo(Narrow(CameraNameText().GetString()).c_str(), g_nVideoWidth, g_nVideoHeight,
                        kPreviewFrameRate);
}

void CVideoCameraDlg::OnBnClickedSettings() {
  if (g_mapCameraNames.count(g_nCameraIndex + kCameraMenuBase) == 0) return;
  CSaldenna::ShowVideoCaptureDeviceSettingDialog(g_nCameraIndex, m_hWnd, 0, 0);
}

// Sets the render status to false until CloseDialog sets it back to true, so the two must stay
// paired. Without a listed camera it returns before the texts and the preview; with srcType 1 the
// texts are set but no preview starts here.
void CVideoCameraDlg::ShowDialog(int srcType) {
  CSaldenna::SetLiveWebcastRenderStatus(false, 1);
  sourcedlg::SetAsPopup(this);
  sourcedlg::CentreOnMainFrame(this, kWidth, kHeight);
  EnableWindow(TRUE);
  UpdateNoCameraTip();
  if (g_mapCameraNames.count(g_nCameraIndex + kCameraMenuBase) == 0) return;
  m_staticDevice.SetWindowText(CameraNameText());
  m_staticRatio.SetWindowText(FormatResolutionText(g_nVideoWidth, g_nVideoHeight).c_str());
  if (srcType != 1)
    m_player.PreviewVideo(Narrow(CameraNameText().GetString()).c_str(), g_nVideoWidth,
                          g_nVideoHeight, kPreviewFrameRate);
}

void CVideoCameraDlg::CloseDialog() {
  CSaldenna::SetLiveWebcastRenderStatus(true, 1);
  // The frame takes input again before the dialog hides; with the frame still disabled, Windows
  // could activate some other window.
  sourcedlg::EnableMainFrame();
  m_player.Stop();
  // Hidden, not destroyed: the controls and the choice are kept for the next ShowDialog.
  ShowWindow(SW_HIDE);
}

void CVideoCameraDlg::ApplyCameraSource() {
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  if (!view || g_nCameraIndex < 0) return;
  SwitchToChosenCamera(view);
  view->SetSourceBtnImage(IDB_SOURCE_CAMERA);
}

void CVideoCameraDlg::OnBnClickedOk() {
  // The preview ends first, so it does not still run when the view switches to the chosen camera.
  m_player.Stop();
  // No camera: nothing to switch to, nothing chosen to keep; the source in
  // use stays.
  if (g_mapCameraNames.empty()) {
    CloseDialog();
    return;
  }
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  // -1 without a view; ApplyCameraSource then does nothing, and the dialog still closes and saves.
  const int srcType = view ? view->GetLiveSrcInfo().srcType : -1;
  if (srcType != 1) {
    ApplyCameraSource();
  } else if (m_bCameraChanged && !g_mapCameraNames.empty()) {
    // With srcType 1 OnMenuCommand has already applied what was picked, so a new switch is needed
    // only when ReInitDevice found the shown camera gone.
    m_bCameraChanged = false;
    ApplyCameraSource();
  }
  CloseDialog();
  // Names are saved, not ids, because LoadDeviceConfig compares names.
  WriteSavedDeviceChoice({NameOf(g_mapCameraNames, g_nCameraIndex + kCameraMenuBase),
                          FormatResolutionText(g_nVideoWidth, g_nVideoHeight),
                          NameOf(g_mapMicNames, g_nMicIndex + kMicMenuBase)},
                         m_strConfigPath);
}

// Rebuilds the camera list and stays with the camera shown, looked up by its name, since its id
// may now be another.
void CVideoCameraDlg::ReInitDevice() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReInitDevice");
  std::vector<CaptureSrc_Info> cameras;
  CSaldenna::EnumerationLiveCaptureSrc(cameras, LiveCaptureSrc_Camera);
  g_mapCameraNames.clear();
  for (const CaptureSrc_Info& c : cameras) AddCameraName(c.id, Wide(c.name));
  const std::wstring shown = GetCameraText().GetString();
  bool found = false;
  for (const auto& [key, name] : g_mapCameraNames)
    if (name == shown) {
      g_nCameraIndex = key - kCameraMenuBase;
      found = true;
      break;
    }
  // The index is kept and may now fit another camera: if "A" with id 0 is gone and "B" now has id
  // 0, the text becomes "B", and the flag makes OK switch to it even with srcType 1. With no
  // camera at that index the text becomes empty.
  if (!found) m_bCameraChanged = true;
  UpdateNoCameraTip();
  m_staticDevice.SetWindowText(CameraNameText());
  m_staticRatio.SetWindowText(FormatResolutionText(g_nVideoWidth, g_nVideoHeight).c_str());
}
