#pragma once
// The program's own small player for local previews that do not touch the
// broadcast: a camera in a chosen format, or a media file with picture and
// sound; and the capture-device enumeration the device choosers use.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "objbase.h"
#include "winmedia/video_preview.h"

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

class CCaptureDeviceEnum {
 public:
  // Appends the friendly name of every video capture device.
  HRESULT EnumDeviceNames(std::list<std::wstring>& names);
  // The first device whose friendly name, in the ANSI code page, equals
  // `name` byte for byte; false when none does.
  bool FindDeviceFilter(const char* name, mediapreview::VideoCaptureDevice* device);
  // Appends every format of the named device.
  HRESULT EnumDeviceMediaTypes(const char* name, std::vector<mediapreview::VideoMediaType>& types);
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

  bool IsRunning() const { return m_bRunning; }
  // The format the camera preview was set to; null when the device kept its own.
  const mediapreview::VideoMediaType* GetAppliedFormat() const {
    return m_bFormatApplied ? &m_appliedFormat : nullptr;
  }
  HWND GetVideoWindow() const { return m_hVideoChild; }
  mediapreview::PreviewPlayer* GetPlayer() { return m_player.get(); }
  // The folder the three playback filters are loaded from ("LAVFilters\\"
  // beside the program unless a test points elsewhere).
  void SetFilterFolder(const std::wstring& folder) { m_strFilterFolder = folder; }

 private:
  bool LoadFilters();
  void AttachVideoWindow();
  void DetachVideoWindow();

  bool m_bComInit = false;
  std::unique_ptr<mediapreview::PreviewPlayer> m_player;
  std::unique_ptr<mediapreview::VideoCaptureDevice> m_pCaptureFilter;  // bound camera
  mediapreview::VideoMediaType m_appliedFormat;
  bool m_bFormatApplied = false;
  HWND m_hVideoWnd = nullptr;
  HWND m_hOwnerWnd = nullptr;
  HWND m_hVideoChild = nullptr;
  bool m_bRunning = false;
  std::wstring m_strFilterFolder;
};
