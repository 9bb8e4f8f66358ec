#pragma once
// The program's own small player for local previews that do not touch the
// broadcast: a camera in a chosen format, or a media file with picture and
// sound; and the capture-device enumeration the device choosers use.
#include <list>
#include <string>
#include <vector>

#include "afxwin.h"
#include "dshow.h"
#include "objbase.h"
#include "winmedia/preview_graph.h"

// A capture format: a newly made record asks for 100 x 100 at 20 frames.
struct CaptureFormat {
  int width = 100;
  int height = 100;
  int frameRate = 20;
};

// The order of the pixel formats a camera preview accepts; kSubtypeOther is
// never chosen.
enum CaptureSubtypeOrder {
  kSubtypeOrderI420 = 0,
  kSubtypeOrderIYUV,
  kSubtypeOrderYV12,
  kSubtypeOrderNV12,
  kSubtypeOrderYUY2,
  kSubtypeOrderRGB24,
  kSubtypeOrderMJPG,
  kSubtypeOther
};
CaptureSubtypeOrder SubtypeOrder(uint32_t subtype);

// Graph helpers; each gives E_POINTER for a missing argument.
// Creates the filter in process and adds it to the graph under `name`.
HRESULT AddFilterByCLSID(IGraphBuilder* graph, REFCLSID clsid, IBaseFilter** filter, LPCWSTR name);
// The first pin of the direction that is not connected (E_FAIL: none).
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// The n-th pin (from 0) of the direction, connected or not (E_FAIL: none).
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin);
// The output pin, or the source's first unconnected output pin, to the
// destination's first unconnected input pin.
HRESULT ConnectFilters(IGraphBuilder* graph, IPin* output, IBaseFilter* destination);
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination);
// Applies the type through the stream configuration of the filter's first
// output pin: 0 on success, E_FAIL otherwise.
HRESULT SetCaptureFormat(AM_MEDIA_TYPE* type, IBaseFilter* captureFilter);

class CCaptureDeviceEnum {
 public:
  // Appends the "FriendlyName" of every device of the category.
  HRESULT EnumDeviceNames(std::list<std::wstring>& names,
                          REFCLSID category = CLSID_VideoInputDeviceCategory);
  // Binds the first device of the category whose friendly name, in the ANSI
  // code page, equals `name` byte for byte; `*filter` stays null when none
  // does (callers test the filter).
  HRESULT FindDeviceFilter(const char* name, REFCLSID category, IBaseFilter** filter);
  // Appends every media type of every output pin of the named device; each
  // is freed with FreeMediaType.
  HRESULT EnumDeviceMediaTypes(const char* name, REFCLSID category,
                               std::vector<AM_MEDIA_TYPE*>& types);
  static void FreeMediaType(AM_MEDIA_TYPE* type);
  const std::string& GetLastErrorText() const { return m_strError; }

 private:
  std::string m_strError;
};

// The capture sizes of the named camera a broadcast can use (widths 320,
// 640, 1280, 1920; at most 1080 high), each once, widest first, then
// tallest first.
HRESULT EnumVideoCaptureResolutions(const char* cameraName, std::vector<CaptureFormat>& list);

class DirectShowPlay {
 public:
  DirectShowPlay();
  ~DirectShowPlay();
  DirectShowPlay(const DirectShowPlay&) = delete;
  DirectShowPlay& operator=(const DirectShowPlay&) = delete;

  // The window the video is shown in, and the dialog it belongs to.
  void SetWindows(HWND videoWindow, HWND ownerWindow);
  void PreviewVideo(const char* name, int width, int height, int frameRate);
  void PreviewMidea(const char* path);
  // Whole seconds of the running file; 0 when nothing runs.
  int GetDuration();
  bool Seek(int percent);
  bool PlayOrPause(bool play);
  void Stop();
  // The level of a file's sound, 0 to 1 (1 at the start); it stays for the
  // files previewed after.
  void SetVolume(float level);
  float GetVolume() const { return m_fVolume; }

  bool IsRunning() const { return m_bRunning; }
  // The format the camera preview was set to; null when the device kept its own.
  const mediapreview::VideoMediaType* GetAppliedFormat() const {
    return m_bFormatApplied ? &m_appliedFormat : nullptr;
  }
  // The graph's video window (null when none shows).
  HWND GetVideoWindow() const;
  // The player running the graph's source.
  mediapreview::PreviewPlayer* GetPlayer() const;
  IBaseFilter* GetCaptureFilter() const { return m_pCaptureFilter; }
  // The folder the three playback filters are loaded from ("LAVFilters\\"
  // beside the program unless a test points elsewhere).
  void SetFilterFolder(const std::wstring& folder) { m_strFilterFolder = folder; }

 private:
  HRESULT AddOutsideFilter(const wchar_t* file, REFCLSID clsid, LPCWSTR name, IBaseFilter** filter);
  void AttachVideoWindow();
  void RemoveAllFilters();
  void FailedBuild();

  IGraphBuilder* m_pGraph = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  IMediaEventEx* m_pMediaEvent = nullptr;
  IVideoWindow* m_pVideoWindow = nullptr;
  IMediaSeeking* m_pMediaSeeking = nullptr;
  IBaseFilter* m_pCaptureFilter = nullptr;
  ICaptureGraphBuilder2* m_pCaptureGraphBuilder = nullptr;
  IFileSourceFilter* m_pFileSource = nullptr;
  IBaseFilter* m_pSplitter = nullptr;
  IBaseFilter* m_pVideoDecoder = nullptr;
  IBaseFilter* m_pAudioDecoder = nullptr;
  IBaseFilter* m_pVmr9 = nullptr;
  IBaseFilter* m_pAudioRender = nullptr;
  HWND m_hVideoWnd = nullptr;
  HWND m_hOwnerWnd = nullptr;
  bool m_bRunning = false;
  float m_fVolume = 1.0f;

  bool m_bComInit = false;
  mediapreview::VideoMediaType m_appliedFormat;
  bool m_bFormatApplied = false;
  std::wstring m_strFilterFolder;
};
