/*
 * Builds and runs one filter graph at a time, for a camera or a media file, and lists capture
 * devices with their sizes. The constructor makes the graph and its control interfaces;
 * PreviewVideo or PreviewMidea then adds filters, connects them, places the video window and calls
 * Run. m_bRunning is set last and gates seeking, pausing and Stop, while FailedBuild undoes a
 * build that broke off. Pin and device walks go through two enumerators that take a callback and
 * own the reference counting. SetWindows has to come before a preview for the picture to land in
 * the caller's window.
 */
#include "DirectShowPlay.h"

#include <algorithm>
#include <vector>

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
// PreviewMidea picks these by index: 0 is the audio decoder, 1 the splitter, 2 the video decoder.
// Reordering the table means changing the indices there.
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

// Takes the first 32 bits of the subtype GUID (Data1). PreviewVideo just tests the result against
// kSubtypeOther, so the order does not rank formats: the first match a camera offers wins.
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

// ---- graph helpers ----

template <class T>
void SafeRelease(T*& object) {
  // Nulling the pointer makes a repeated release harmless, which the destructor relies on when
  // Stop has already cleaned up.
  if (object) object->Release();
  object = nullptr;
}

// On success the caller holds one reference of its own besides whatever the graph keeps, and must
// release it. On failure `*filter` is null and nothing needs releasing.
HRESULT AddFilterByCLSID(IGraphBuilder* graph, REFCLSID clsid, IBaseFilter** filter,
                         LPCWSTR name) {
  if (!graph || !filter) return E_POINTER;
  *filter = nullptr;
  IBaseFilter* made = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(made, name);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *filter = made;
  return S_OK;
}

namespace {

// The pins of the direction, in order, each passed to `take` until it says stop.
template <class Take>
HRESULT ForEachPin(IBaseFilter* filter, PIN_DIRECTION direction, Take take) {
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  IPin* pin = nullptr;
  bool stop = false;
  while (!stop && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    // A callback that returns true takes over the pin's reference; for the others it is released
    // here. A callback must therefore not keep a pin and return false.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) stop = take(pin);
    if (!stop) pin->Release();
  }
  pins->Release();
  // E_FAIL means that no callback said stop, not that the walk went wrong. A caller that visits
  // the pins without stopping has to ignore the result.
  return stop ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  return ForEachPin(filter, direction, [&](IPin* p) {
    IPin* peer = nullptr;
    // ConnectedTo succeeds for a pin in use and hands out a counted reference to its peer, which
    // is dropped at once because just the fact matters.
    if (SUCCEEDED(p->ConnectedTo(&peer))) {
      peer->Release();
      return false;
    }
    *pin = p;
    return true;
  });
}

HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin) {
  if (!filter || !pin) return E_POINTER;
  *pin = nullptr;
  int index = 0;
  return ForEachPin(filter, direction, [&](IPin* p) {
    // The index advances for pins of the wanted direction alone, as ForEachPin has filtered the
    // rest. With n = 1 the first such pin is passed over and the second is returned.
    if (index++ != n) return false;
    *pin = p;
    return true;
  });
}

HRESULT ConnectFilters(IGraphBuilder* graph, IPin* output, IBaseFilter* destination) {
  if (!graph || !output || !destination) return E_POINTER;
  IPin* input = nullptr;
  HRESULT hr = GetUnconnectedPin(destination, PINDIR_INPUT, &input);
  if (FAILED(hr)) return hr;
  hr = graph->Connect(output, input);
  input->Release();
  return hr;
}

// The output is chosen by pin order, not by media type. Calling this twice with the same source
// therefore takes its next free output, which is how PreviewMidea feeds two decoders from one
// splitter.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination) {
  if (!graph || !source || !destination) return E_POINTER;
  IPin* output = nullptr;
  HRESULT hr = GetUnconnectedPin(source, PINDIR_OUTPUT, &output);
  if (FAILED(hr)) return hr;
  hr = ConnectFilters(graph, output, destination);
  output->Release();
  return hr;
}

HRESULT SetCaptureFormat(AM_MEDIA_TYPE* type, IBaseFilter* captureFilter) {
  if (!type || !captureFilter) return E_POINTER;
  IPin* pin = nullptr;
  if (FAILED(GetPin(captureFilter, PINDIR_OUTPUT, 0, &pin))) return E_FAIL;
  IAMStreamConfig* config = nullptr;
  HRESULT hr = pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
  // The configuration interface holds its own reference, so the pin can go before the query's
  // result is looked at, and no path leaks it.
  pin->Release();
  if (FAILED(hr)) return E_FAIL;
  hr = config->SetFormat(type);
  config->Release();
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

// ---- device enumeration ----

namespace {

// The devices of the category, each passed with its friendly name to
// `visit` until it says stop. The error text tells what failed.
template <class Visit>
HRESULT ForEachDevice(REFCLSID category, std::string& error, Visit visit) {
  ICreateDevEnum* devEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum));
  if (FAILED(hr)) {
    error = "Failed: CreateDevEnum";
    return hr;
  }
  IEnumMoniker* monikers = nullptr;
  hr = devEnum->CreateClassEnumerator(category, &monikers, 0);
  devEnum->Release();
  // An empty category gives S_FALSE and no enumerator, which SUCCEEDED would let through. A
  // machine without a camera thus ends here with E_FAIL and the error text.
  if (hr != S_OK || !monikers) {
    error = "Failed: CreateClassEnumerator";
    return E_FAIL;
  }
  IMoniker* moniker = nullptr;
  bool stop = false;
  while (!stop && monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                         reinterpret_cast<void**>(&bag)))) {
      VARIANT name;
      VariantInit(&name);
      // A device whose name cannot be read as a string is skipped and the walk goes on. The
      // callback gets a copy of the name, since VariantClear frees the BSTR right afterwards.
      if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
        stop = visit(moniker, std::wstring(name.bstrVal));
      VariantClear(&name);
      bag->Release();
    }
    moniker->Release();
  }
  monikers->Release();
  // S_OK says that the enumeration ran, whether or not a callback stopped it. A search has to look
  // at its own output to learn if it found something.
  return S_OK;
}

}  // namespace

HRESULT CCaptureDeviceEnum::EnumDeviceNames(std::list<std::wstring>& names, REFCLSID category) {
  // Returning false keeps the walk going to the last device. Names are appended in enumeration
  // order, and two devices of the same name give two entries.
  return ForEachDevice(category, m_strError, [&](IMoniker*, const std::wstring& name) {
    names.push_back(name);
    return false;
  });
}

HRESULT CCaptureDeviceEnum::FindDeviceFilter(const char* name, REFCLSID category,
                                             IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  return ForEachDevice(category, m_strError, [&](IMoniker* moniker, const std::wstring& friendly) {
    // The comparison is made on the output of WideToUtf8, so `name` must be in that encoding; a
    // name with accents in another code page would not match.
    if (Narrow(friendly) != name) return false;
    // A device that does not bind is passed over.
    return SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                           reinterpret_cast<void**>(filter))) &&
           *filter;
  });
}

HRESULT CCaptureDeviceEnum::EnumDeviceMediaTypes(const char* name, REFCLSID category,
                                                 std::vector<AM_MEDIA_TYPE*>& types) {
  IBaseFilter* filter = nullptr;
  HRESULT hr = FindDeviceFilter(name, category, &filter);
  if (FAILED(hr)) return hr;
  // The search succeeds even when no device matched, so the null filter is turned into an error
  // here.
  if (!filter) return E_FAIL;
  // The callback returns false for each pin in order to visit them all, so ForEachPin reports
  // E_FAIL and its result is not used. The collected types are separate allocations that outlive
  // the filter.
  ForEachPin(filter, PINDIR_OUTPUT, [&](IPin* pin) {
    IEnumMediaTypes* list = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&list))) {
      AM_MEDIA_TYPE* type = nullptr;
      while (list->Next(1, &type, nullptr) == S_OK) types.push_back(type);
      list->Release();
    }
    return false;
  });
  filter->Release();
  return S_OK;
}

void CCaptureDeviceEnum::FreeMediaType(AM_MEDIA_TYPE* type) { DeleteMediaType(type); }

HRESULT EnumVideoCaptureResolutions(const char* cameraName, std::vector<CaptureFormat>& list) {
  CCaptureDeviceEnum devices;
  std::vector<AM_MEDIA_TYPE*> types;
  HRESULT hr = devices.EnumDeviceMediaTypes(cameraName, CLSID_VideoInputDeviceCategory, types);
  if (FAILED(hr)) return hr;
  std::vector<CaptureFormat> found;
  for (AM_MEDIA_TYPE* type : types) {
    mediapreview::VideoMediaType t;
    // The size of the format block is checked before ReadMediaType runs, and the dimensions are
    // read only if that call succeeded. The order of these conditions matters.
    const bool usable = type->majortype == MEDIATYPE_Video &&
                        type->cbFormat == sizeof(VIDEOINFOHEADER) &&
                        mediapreview::ReadMediaType(*type, &t) && t.height <= 1080 &&
                        (t.width == 320 || t.width == 640 || t.width == 1280 || t.width == 1920);
    // Freed before the verdict is acted on, so that rejected and repeated types are released as
    // well. From here on the values already read out are used.
    CCaptureDeviceEnum::FreeMediaType(type);
    if (!usable) continue;
    // Cameras usually offer one size in several pixel formats. Offers of 640x480, 1280x720,
    // 1280x720 and 800x600 leave 640x480 and 1280x720; the sort below then puts 1280x720 first.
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
  // Entries already in `list` stay in front, unsorted and not compared with the new ones. The
  // frame rate of the new entries is the default of 20, not a rate the camera reported.
  list.insert(list.end(), found.begin(), found.end());
  return S_OK;
}

// ---- the player ----

DirectShowPlay::DirectShowPlay() : m_strFilterFolder(GetExeDirectory() + L"LAVFilters\\") {
  // Each failure returns early and leaves the later interfaces null; the methods test the ones
  // they need, so the object can still be used and simply previews nothing.
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CoInitialize Fail");
    return;
  }
  // Remembered because each successful CoInitialize, S_FALSE included, has to be matched by one
  // CoUninitialize on the same thread.
  m_bComInit = true;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        reinterpret_cast<void**>(&m_pGraph));
  if (FAILED(hr)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "IID_IGraphBuilder Fail");
    return;
  }
  if (FAILED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))) ||
      FAILED(m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent))) ||
      FAILED(m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow))) ||
      FAILED(m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking)))) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "IID_IMediaControl Fail");
    return;
  }
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                        IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&m_pCaptureGraphBuilder));
  if (FAILED(hr) || FAILED(m_pCaptureGraphBuilder->SetFiltergraph(m_pGraph))) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "IID_ICaptureGraphBuilder2 Fail");
    // A null builder makes PreviewVideo return early, while PreviewMidea does without it and can
    // still play files.
    SafeRelease(m_pCaptureGraphBuilder);
  }
}

DirectShowPlay::~DirectShowPlay() {
  // Stop does nothing unless a preview runs, hence the separate RemoveAllFilters. The interfaces
  // go before CoUninitialize, because COM objects must be released while COM is still up.
  Stop();
  RemoveAllFilters();
  SafeRelease(m_pCaptureGraphBuilder);
  SafeRelease(m_pMediaSeeking);
  SafeRelease(m_pVideoWindow);
  SafeRelease(m_pMediaEvent);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pGraph);
  if (m_bComInit) CoUninitialize();
}

void DirectShowPlay::SetWindows(HWND videoWindow, HWND ownerWindow) {
  // The handles are only stored. The video window is read when the next preview is attached, so a
  // running picture does not move.
  m_hVideoWnd = videoWindow;
  m_hOwnerWnd = ownerWindow;
}

HWND DirectShowPlay::GetVideoWindow() const {
  IPreviewGraph* preview = nullptr;
  if (!m_pGraph ||
      FAILED(m_pGraph->QueryInterface(IID_IPreviewGraph, reinterpret_cast<void**>(&preview))))
    return nullptr;
  HWND window = preview->VideoWindow();
  preview->Release();
  return window;
}

mediapreview::PreviewPlayer* DirectShowPlay::GetPlayer() const {
  IPreviewGraph* preview = nullptr;
  if (!m_pGraph ||
      FAILED(m_pGraph->QueryInterface(IID_IPreviewGraph, reinterpret_cast<void**>(&preview))))
    return nullptr;
  mediapreview::PreviewPlayer* player = preview->Player();
  preview->Release();  // the graph lives as long as this object
  return player;
}

// The video shows in the graph's window, a child covering the preview
// window's client area; the preview window's own picture returns when it goes.
void DirectShowPlay::AttachVideoWindow() {
  if (!m_pVideoWindow || !m_hVideoWnd) return;
  RECT rc{};
  ::GetClientRect(m_hVideoWnd, &rc);
  // Hidden while owner, place and style change, so the window is first shown as a child in its
  // final position. A client rectangle starts at 0,0, which makes right and bottom its width and
  // height.
  m_pVideoWindow->put_Visible(OAFALSE);
  m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hVideoWnd));
  m_pVideoWindow->SetWindowPosition(0, 0, rc.right, rc.bottom);
  m_pVideoWindow->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
  m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(m_hVideoWnd));
  m_pVideoWindow->put_Visible(OATRUE);
}

void DirectShowPlay::RemoveAllFilters() {
  if (m_pGraph) {
    IEnumFilters* filters = nullptr;
    // The filters are gathered first and removed afterwards, because removing one during the
    // enumeration would put the enumerator out of step with the graph.
    std::vector<IBaseFilter*> all;
    if (SUCCEEDED(m_pGraph->EnumFilters(&filters))) {
      IBaseFilter* f = nullptr;
      while (filters->Next(1, &f, nullptr) == S_OK) all.push_back(f);
      filters->Release();
    }
    for (IBaseFilter* f : all) {
      m_pGraph->RemoveFilter(f);
      f->Release();
    }
  }
  // These are the member references, separate from the enumerator's released above.
  // m_pCaptureFilter is not among them: Stop and FailedBuild release it themselves.
  SafeRelease(m_pFileSource);
  SafeRelease(m_pSplitter);
  SafeRelease(m_pVideoDecoder);
  SafeRelease(m_pAudioDecoder);
  SafeRelease(m_pVmr9);
  SafeRelease(m_pAudioRender);
}

// A failed build leaves nothing that keeps the next one from running.
void DirectShowPlay::FailedBuild() {
  // While a preview runs, clearing the graph would tear it down, so nothing is undone. Callers
  // must have checked m_pMediaControl, which is used below without a test.
  if (m_bRunning) return;
  m_pMediaControl->Stop();
  RemoveAllFilters();
  SafeRelease(m_pCaptureFilter);
  m_bFormatApplied = false;
}

void DirectShowPlay::PreviewVideo(const char* name, int width, int height, int frameRate) {
  if (m_bRunning) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "PreviewVideo dev = %s, mWidth = %d, mHeight = %d, mFramerate = %d",
                 name ? name : "", width, height, frameRate);
  if (!m_pGraph || !m_pCaptureGraphBuilder || !m_pMediaControl) return;
  if (!m_pCaptureFilter) {
    CCaptureDeviceEnum devices;
    devices.FindDeviceFilter(name, CLSID_VideoInputDeviceCategory, &m_pCaptureFilter);
    if (!m_pCaptureFilter) return;
  }
  m_pGraph->AddFilter(m_pCaptureFilter, L"VideoPreview");

  // The first offered type of an accepted pixel format in the asked size.
  m_bFormatApplied = false;
  AM_MEDIA_TYPE* chosen = nullptr;
  // Goes through output pins 0, 1, 2 and so on until a type is chosen or GetPin finds no further
  // pin.
  for (int n = 0; !chosen; ++n) {
    IPin* pin = nullptr;
    if (FAILED(GetPin(m_pCaptureFilter, PINDIR_OUTPUT, n, &pin))) break;
    IEnumMediaTypes* types = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&types))) {
      AM_MEDIA_TYPE* type = nullptr;
      // `chosen` is tested before Next, so no further type is fetched once one is picked. Rejected
      // types are freed on the spot, and the chosen one after it has been applied.
      while (!chosen && types->Next(1, &type, nullptr) == S_OK) {
        mediapreview::VideoMediaType t;
        // Format type and block size are both required, because the block is later cast to
        // VIDEOINFOHEADER and written to.
        if (type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo &&
            type->cbFormat == sizeof(VIDEOINFOHEADER) &&
            SubtypeOrder(type->subtype.Data1) != kSubtypeOther &&
            mediapreview::ReadMediaType(*type, &t) && t.width == width && t.height == height)
          chosen = type;
        else
          DeleteMediaType(type);
      }
      types->Release();
    }
    pin->Release();
  }
  if (chosen) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat);
    // The interval counts units of 100 ns: 25 frames a second give 400000, and 30 give 333333
    // after truncation. A rate of 0 or less keeps the camera's own interval and avoids a division
    // by zero.
    if (frameRate > 0) info->AvgTimePerFrame = 10000000 / frameRate;
    // m_appliedFormat is filled only after the camera accepted the type, so it includes the
    // interval just set. Without a match or on refusal the preview goes on in the device's own
    // format and GetAppliedFormat gives null.
    if (SetCaptureFormat(chosen, m_pCaptureFilter) == S_OK)
      m_bFormatApplied = mediapreview::ReadMediaType(*chosen, &m_appliedFormat);
    DeleteMediaType(chosen);
  }

  // Interleaved preview, else video preview, else the capture stream.
  HRESULT hr = m_pCaptureGraphBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved,
                                                    m_pCaptureFilter, nullptr, nullptr);
  if (FAILED(hr))
    hr = m_pCaptureGraphBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                              m_pCaptureFilter, nullptr, nullptr);
  if (FAILED(hr))
    hr = m_pCaptureGraphBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                              m_pCaptureFilter, nullptr, nullptr);
  // Logged without ending the build; whether the preview counts as running is decided by Run
  // below.
  if (FAILED(hr)) ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "PreviewVideo RenderStream Fail");
  AttachVideoWindow();
  if (FAILED(m_pMediaControl->Run())) {
    FailedBuild();  // a camera that does not open
    return;
  }
  m_bRunning = true;
}

HRESULT DirectShowPlay::AddOutsideFilter(const wchar_t* file, REFCLSID clsid, LPCWSTR name,
                                         IBaseFilter** filter) {
  // The module is loaded by path and asked for its class object directly, so the filter need not
  // be registered. The file name is appended as it is, so m_strFilterFolder must end in a
  // backslash.
  HMODULE module = ::LoadLibraryW((m_strFilterFolder + file).c_str());
  auto getClass =
      module ? reinterpret_cast<DllGetClassObjectFn>(::GetProcAddress(module, "DllGetClassObject"))
             : nullptr;
  IClassFactory* factory = nullptr;
  if (!getClass ||
      FAILED(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
    return E_FAIL;
  HRESULT hr =
      factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  factory->Release();
  if (FAILED(hr)) return hr;
  hr = m_pGraph->AddFilter(*filter, name);
  // Resets the caller's pointer too, so a member such as m_pSplitter is not left pointing at a
  // filter the graph refused.
  if (FAILED(hr)) SafeRelease(*filter);
  return hr;
}

void DirectShowPlay::PreviewMidea(const char* path) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "PreviewMidea file = %s", path ? path : "");
  if (!m_pGraph || !m_pMediaControl) return;
  // The chain stops at the first filter that fails; FailedBuild then removes those already added.
  if (FAILED(AddOutsideFilter(kFilters[0].file, kFilters[0].clsid, L"Lav audio decode",
                              &m_pAudioDecoder)) ||
      FAILED(AddOutsideFilter(kFilters[1].file, kFilters[1].clsid, L"Lav Splitter Source",
                              &m_pSplitter)) ||
      FAILED(AddOutsideFilter(kFilters[2].file, kFilters[2].clsid, L"Lav Video decode",
                              &m_pVideoDecoder))) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadLibrary Fail");
    FailedBuild();
    return;
  }
  if (FAILED(m_pSplitter->QueryInterface(IID_IFileSourceFilter,
                                         reinterpret_cast<void**>(&m_pFileSource)))) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "FileSourceFilter Fail");
    FailedBuild();
    return;
  }
  const std::wstring widePath = path ? winbase::Utf8ToWide(path) : std::wstring();
  // The splitter is also the file source. Loading comes before the connections because its output
  // pins depend on what the file holds.
  HRESULT hr = path ? m_pFileSource->Load(widePath.c_str(), nullptr) : E_POINTER;
  // Each step runs only if all before it succeeded, so the one test at the end covers the chain.
  // The splitter must supply two outputs, for picture and sound, or the build fails as a whole.
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pSplitter, m_pVideoDecoder);
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pSplitter, m_pAudioDecoder);
  if (SUCCEEDED(hr))
    hr = AddFilterByCLSID(m_pGraph, CLSID_VideoMixingRenderer9, &m_pVmr9,
                          L"Video Mixing Renderer-9");
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pVideoDecoder, m_pVmr9);
  if (SUCCEEDED(hr)) hr = AddFilterByCLSID(m_pGraph, CLSID_AudioRender, &m_pAudioRender, L"Audio render");
  if (SUCCEEDED(hr)) hr = ConnectFilters(m_pGraph, m_pAudioDecoder, m_pAudioRender);
  if (SUCCEEDED(hr)) {
    AttachVideoWindow();
    // Set before Run, so that the sound starts at the level kept from earlier SetVolume calls.
    if (mediapreview::PreviewPlayer* player = GetPlayer()) player->SetVolume(m_fVolume);
    hr = m_pMediaControl->Run();
  }
  if (FAILED(hr)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RenderFile Fail");
    FailedBuild();
    return;
  }
  m_bRunning = true;
}

int DirectShowPlay::GetDuration() {
  LONGLONG duration = 0;
  if (!m_bRunning || !m_pMediaSeeking || FAILED(m_pMediaSeeking->GetDuration(&duration))) return 0;
  // Durations are in units of 100 ns and the fraction is cut off: 127000000 is 12.7 seconds and
  // gives 12.
  return static_cast<int>(duration / 10000000);
}

bool DirectShowPlay::Seek(int percent) {
  if (!m_bRunning) return false;
  LONGLONG duration = 0;
  if (m_pMediaSeeking && SUCCEEDED(m_pMediaSeeking->GetDuration(&duration))) {
    // Multiplying first keeps the precision: 25 percent of 90 seconds is 900000000 * 25 / 100 =
    // 225000000, or 22.5 seconds. `percent` is not clamped, so callers keep it within 0 to 100.
    LONGLONG position = duration * percent / 100;
    m_pMediaSeeking->SetPositions(&position,
                                  AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                  nullptr, AM_SEEKING_NoPositioning);
  }
  // True means that a preview is running, not that the position changed. Seeking to a key frame
  // can also land beside the position asked for.
  return true;
}

void DirectShowPlay::SetVolume(float level) {
  // The clamped level is kept even when there is no player yet: 1.5 is stored as 1, and
  // PreviewMidea applies it to the next file.
  m_fVolume = std::clamp(level, 0.0f, 1.0f);
  if (mediapreview::PreviewPlayer* player = GetPlayer()) player->SetVolume(m_fVolume);
}

bool DirectShowPlay::PlayOrPause(bool play) {
  // Pausing leaves m_bRunning set, so GetDuration, Seek and Stop keep working on a paused preview.
  if (!m_bRunning) return false;
  if (play)
    m_pMediaControl->Run();
  else
    m_pMediaControl->Pause();
  return true;
}

void DirectShowPlay::Stop() {
  if (!m_bRunning) return;
  LONGLONG start = 0;
  if (m_pMediaSeeking)
    m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning);
  // The graph is stopped before its filters are taken out, since they should not be removed while
  // streaming. Clearing m_bRunning makes a second Stop return at once and lets PreviewVideo start
  // again.
  m_pMediaControl->Stop();
  m_bRunning = false;
  RemoveAllFilters();
  // Dropping the filter makes the next PreviewVideo look the camera up by name again, so another
  // device can be chosen.
  SafeRelease(m_pCaptureFilter);
  m_bFormatApplied = false;
}
