#include "DirectShowPlay.h"

#include <algorithm>

#include "Ostrel.h"
#include "PathFunctions.h"
#include "winbase/codepage.h"
#include "winbase/module.h"

namespace {

constexpr const char* kTag = "DirectShowPlay";

// The playback filters, each a module beside the program answering its
// class id.
struct FilterModule {
  const wchar_t* file;
  CLSID clsid;
};
const FilterModule kFilters[] = {
    {L"LAVAudio.ax",
     {0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}}},
    {L"LAVSplitter.ax",
     {0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}}},
    {L"LAVVideo.ax",
     {0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}}},
};
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

std::string Narrow(const std::wstring& s) { return winbase::WideToUtf8(s); }

}  // namespace

CaptureSubtypeOrder SubtypeOrder(uint32_t subtype) {
  switch (subtype) {
    case mediapreview::kSubtypeI420:
      return kSubtypeOrderI420;
    case mediapreview::kSubtypeIYUV:
      return kSubtypeOrderIYUV;
    case mediapreview::kSubtypeYV12:
      return kSubtypeOrderYV12;
    case mediapreview::kSubtypeNV12:
      return kSubtypeOrderNV12;
    case mediapreview::kSubtypeYUY2:
      return kSubtypeOrderYUY2;
    case mediapreview::kSubtypeRGB24:
      return kSubtypeOrderRGB24;
    case mediapreview::kSubtypeMJPG:
      return kSubtypeOrderMJPG;
    default:
      return kSubtypeOther;
  }
}

// ---- device enumeration ----

HRESULT CCaptureDeviceEnum::EnumDeviceNames(std::list<std::wstring>& names) {
  std::vector<mediapreview::VideoCaptureDevice> devices = mediapreview::VideoCaptureDevices();
  if (devices.empty()) {
    m_strError = "Failed: CreateClassEnumerator";
    return E_FAIL;
  }
  for (const auto& d : devices) names.push_back(d.friendlyName);
  return S_OK;
}

bool CCaptureDeviceEnum::FindDeviceFilter(const char* name, mediapreview::VideoCaptureDevice* device) {
  if (!name) return false;
  std::vector<mediapreview::VideoCaptureDevice> devices = mediapreview::VideoCaptureDevices();
  if (devices.empty()) {
    m_strError = "Failed: CreateClassEnumerator";
    return false;
  }
  for (auto& d : devices) {
    if (Narrow(d.friendlyName) != name) continue;
    if (device) *device = std::move(d);
    return true;
  }
  return false;
}

HRESULT CCaptureDeviceEnum::EnumDeviceMediaTypes(const char* name,
                                                 std::vector<mediapreview::VideoMediaType>& types) {
  mediapreview::VideoCaptureDevice device;
  if (!FindDeviceFilter(name, &device)) return E_FAIL;
  types.insert(types.end(), device.types.begin(), device.types.end());
  return S_OK;
}

HRESULT EnumVideoCaptureResolutions(const char* cameraName, std::vector<CaptureFormat>& list) {
  CCaptureDeviceEnum devices;
  std::vector<mediapreview::VideoMediaType> types;
  HRESULT hr = devices.EnumDeviceMediaTypes(cameraName, types);
  if (FAILED(hr)) return hr;
  std::vector<CaptureFormat> found;
  for (const auto& t : types) {
    const bool usable = t.majorVideo && t.formatSize == mediapreview::kVideoInfoSize &&
                        t.height <= 1080 &&
                        (t.width == 320 || t.width == 640 || t.width == 1280 || t.width == 1920);
    if (!usable) continue;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const CaptureFormat& f) {
      return f.width == t.width && f.height == t.height;
    });
    if (seen) continue;
    CaptureFormat f;
    f.width = t.width;
    f.height = t.height;
    found.push_back(f);
  }
  std::stable_sort(found.begin(), found.end(), [](const CaptureFormat& a, const CaptureFormat& b) {
    return a.width != b.width ? a.width > b.width : a.height > b.height;
  });
  list.insert(list.end(), found.begin(), found.end());
  return S_OK;
}

// ---- the player ----

DirectShowPlay::DirectShowPlay()
    : m_player(std::make_unique<mediapreview::PreviewPlayer>()),
      m_strFilterFolder(GetExeDirectory() + L"LAVFilters\\") {
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr))
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CoInitialize Fail");
  else
    m_bComInit = true;
}

DirectShowPlay::~DirectShowPlay() {
  Stop();
  m_player.reset();
  if (m_bComInit) CoUninitialize();
}

void DirectShowPlay::SetWindows(HWND videoWindow, HWND ownerWindow) {
  m_hVideoWnd = videoWindow;
  m_hOwnerWnd = ownerWindow;
}

// The video shows in a child of the preview window that covers its client
// area; the preview window's own picture returns when it goes.
void DirectShowPlay::AttachVideoWindow() {
  if (!m_hVideoWnd || !::IsWindow(m_hVideoWnd)) return;
  RECT rc{};
  ::GetClientRect(m_hVideoWnd, &rc);
  if (!m_hVideoChild || !::IsWindow(m_hVideoChild))
    m_hVideoChild = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, rc.right,
                                      rc.bottom, m_hVideoWnd, nullptr, nullptr, nullptr);
  if (!m_hVideoChild) return;
  ::ShowWindow(m_hVideoChild, SW_HIDE);
  ::SetWindowPos(m_hVideoChild, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  m_player->SetWindow(m_hVideoChild);
  ::ShowWindow(m_hVideoChild, SW_SHOW);
}

void DirectShowPlay::DetachVideoWindow() {
  m_player->SetWindow(nullptr);
  if (m_hVideoChild && ::IsWindow(m_hVideoChild)) ::DestroyWindow(m_hVideoChild);
  m_hVideoChild = nullptr;
}

void DirectShowPlay::PreviewVideo(const char* name, int width, int height, int frameRate) {
  if (m_bRunning) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "PreviewVideo dev = %s, mWidth = %d, mHeight = %d, mFramerate = %d",
                 name ? name : "", width, height, frameRate);
  if (!m_pCaptureFilter) {
    CCaptureDeviceEnum devices;
    auto device = std::make_unique<mediapreview::VideoCaptureDevice>();
    if (!devices.FindDeviceFilter(name, device.get())) return;
    m_pCaptureFilter = std::move(device);
  }
  m_bFormatApplied = false;
  for (const auto& t : m_pCaptureFilter->types) {
    if (!t.majorVideo || SubtypeOrder(t.subtype) == kSubtypeOther ||
        t.formatSize != mediapreview::kVideoInfoSize || t.width != width || t.height != height)
      continue;
    m_appliedFormat = t;
    if (frameRate > 0) m_appliedFormat.avgTimePerFrame = 10000000 / frameRate;
    m_bFormatApplied = true;
    break;
  }
  if (!m_player->OpenCamera(*m_pCaptureFilter, m_bFormatApplied ? &m_appliedFormat : nullptr)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "PreviewVideo RenderStream Fail");
    m_pCaptureFilter.reset();
    return;
  }
  AttachVideoWindow();
  m_player->Run();
  m_bRunning = true;
}

bool DirectShowPlay::LoadFilters() {
  for (const FilterModule& f : kFilters) {
    HMODULE module = ::LoadLibraryW((m_strFilterFolder + f.file).c_str());
    auto getClass =
        module
            ? reinterpret_cast<DllGetClassObjectFn>(::GetProcAddress(module, "DllGetClassObject"))
            : nullptr;
    IClassFactory* factory = nullptr;
    if (!getClass ||
        FAILED(getClass(f.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        !factory)
      return false;
    factory->Release();
  }
  return true;
}

void DirectShowPlay::PreviewMidea(const char* path) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "PreviewMidea file = %s", path ? path : "");
  if (!LoadFilters()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadLibrary Fail");
    return;
  }
  // A failed build leaves nothing behind for the next one.
  if (!path || !m_player->OpenFile(path)) {
    m_player->Close();
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RenderFile Fail");
    return;
  }
  AttachVideoWindow();
  m_player->Run();
  m_bRunning = true;
}

int DirectShowPlay::GetDuration() {
  if (!m_bRunning) return 0;
  return static_cast<int>(m_player->Duration() / 10000000);
}

bool DirectShowPlay::Seek(int percent) {
  if (!m_bRunning) return false;
  m_player->SetPosition(m_player->Duration() * percent / 100);
  return true;
}

bool DirectShowPlay::PlayOrPause(bool play) {
  if (!m_bRunning) return false;
  if (play)
    m_player->Run();
  else
    m_player->Pause();
  return true;
}

void DirectShowPlay::Stop() {
  if (!m_bRunning) return;
  m_player->SetPosition(0);
  m_player->Close();
  m_bRunning = false;
  DetachVideoWindow();
  m_pCaptureFilter.reset();
  m_bFormatApplied = false;
}
