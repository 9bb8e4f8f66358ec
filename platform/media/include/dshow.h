#pragma once
// Media graphs for the local preview: filters with pins that connect,
// a graph that runs them (control, events, seeking, a video window), a
// builder that renders a capture filter's stream, and the enumeration of
// capture devices through monikers with a "FriendlyName" property bag.
//
// The objects are classes of the COM registry (CoCreateInstance), offered by
// this library from its start. What flows through a running graph is done by
// the preview player (winmedia/video_preview.h): a camera or a file is opened
// when the graph runs, its pictures go to the graph's video window by time
// stamp on the platform clock and a file's sound to the audio renderer.
// Only the calls the program's preview makes are here.
#include "objbase.h"
#include "windef.h"
#include "wingdi.h"
#include "winmedia_export.h"

typedef LONGLONG REFERENCE_TIME;
typedef const wchar_t* LPCOLESTR;
typedef LONG_PTR OAHWND;
typedef long OAFilterState;

// ---- property values (only wide strings) ----

typedef wchar_t* BSTR;
typedef unsigned short VARTYPE;
enum : VARTYPE { VT_EMPTY = 0, VT_BSTR = 8 };
struct VARIANT {
  VARTYPE vt;
  BSTR bstrVal;
};
WINMEDIA_API BSTR SysAllocString(const wchar_t* text);
WINMEDIA_API void SysFreeString(BSTR text);
WINMEDIA_API void VariantInit(VARIANT* value);
WINMEDIA_API HRESULT VariantClear(VARIANT* value);

// ---- media types ----

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // CoTaskMemAlloc'd
};

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88, "a video-info block is 88 bytes");

// Frees the format block and the held interface of a media type, not the
// record; DeleteMediaType frees the record as well (CoTaskMemFree).
WINMEDIA_API void FreeMediaTypeContents(AM_MEDIA_TYPE& type);
WINMEDIA_API void DeleteMediaType(AM_MEDIA_TYPE* type);

// Major types, format types and pin categories of this library.
inline constexpr GUID MEDIATYPE_Video = {
    0x5e1a0001, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID MEDIATYPE_Audio = {
    0x5e1a0002, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID MEDIATYPE_Interleaved = {
    0x5e1a0003, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID MEDIATYPE_Stream = {
    0x5e1a0004, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID FORMAT_VideoInfo = {
    0x5e1a0010, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID FORMAT_None = {
    0x5e1a0011, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID PIN_CATEGORY_CAPTURE = {
    0x5e1a0020, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
inline constexpr GUID PIN_CATEGORY_PREVIEW = {
    0x5e1a0021, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5d}};
// A subtype carries its four-character code in Data1 (RGB24 a code of its
// own, see winmedia/video_preview.h).
inline constexpr GUID MediaSubtype(uint32_t code) {
  return GUID{code, 0x8c3b, 0x4d2f, {0x91, 0x0a, 0x6b, 0x27, 0x4c, 0xe0, 0x13, 0x5e}};
}

// ---- filters and pins ----

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IEnumMediaTypes : IUnknown {
  // Hands out up to `count` new records (DeleteMediaType frees each).
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

struct IPin : IUnknown {
  // The pin this one is connected to (a reference), or an error when none.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
};

struct IEnumPins : IUnknown {
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

struct IBaseFilter : IUnknown {
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

// A source filter that opens a file (the splitter).
struct IFileSourceFilter : IUnknown {
  virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
};

// The format of a capture pin.
struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
};

// ---- the graph ----

struct IGraphBuilder : IUnknown {
  // Adds a filter under a name (the graph holds a reference).
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  // Removes a filter, breaking its connections first.
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  // Connects an output pin to an input pin of filters in this graph.
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(long msTimeout, OAFilterState* state) = 0;
};
enum { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

#define EC_COMPLETE 0x01
struct IMediaEventEx : IUnknown {
  // The next event (E_ABORT when none came within the time).
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long msTimeout) = 0;
  virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IVideoWindow : IUnknown {
  virtual HRESULT put_Visible(long visible) = 0;
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT put_WindowStyle(long style) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
};
#define OATRUE (-1)
#define OAFALSE (0)

enum {
  AM_SEEKING_NoPositioning = 0,
  AM_SEEKING_AbsolutePositioning = 1,
  AM_SEEKING_PositioningBitsMask = 3,
  AM_SEEKING_SeekToKeyFrame = 4
};
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                               DWORD stopFlags) = 0;
};

struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  // Connects the first unconnected output pin of `source` in `category`
  // (any when null) offering `type` (any when null), through `intermediate`
  // when given, to `sink` (a video renderer added to the graph when null).
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                               IBaseFilter* intermediate, IBaseFilter* sink) = 0;
};

// ---- device enumeration ----

struct IPropertyBag : IUnknown {
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IUnknown* errorLog) = 0;
};

struct IMoniker : IUnknown {
  virtual HRESULT BindToObject(IUnknown* context, IMoniker* left, REFIID iid, void** object) = 0;
  virtual HRESULT BindToStorage(IUnknown* context, IMoniker* left, REFIID iid, void** object) = 0;
};

struct IEnumMoniker : IUnknown {
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

struct ICreateDevEnum : IUnknown {
  // S_FALSE (and no enumerator) when the category has no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers,
                                        DWORD flags) = 0;
};

// ---- results ----

#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204L)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207L)
#define VFW_E_INVALIDMEDIATYPE ((HRESULT)0x80040200L)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)

// ---- interface and class ids ----

#define WINMEDIA_GRAPH_GUID(n) \
  GUID { 0x3c9d0000u + (n), 0x41f7, 0x4e6a, {0xb2, 0x58, 0x0d, 0x93, 0x6e, 0x1a, 0x7c, 0x44} }
inline constexpr IID IID_IBaseFilter = WINMEDIA_GRAPH_GUID(1);
inline constexpr IID IID_IPin = WINMEDIA_GRAPH_GUID(2);
inline constexpr IID IID_IEnumPins = WINMEDIA_GRAPH_GUID(3);
inline constexpr IID IID_IEnumMediaTypes = WINMEDIA_GRAPH_GUID(4);
inline constexpr IID IID_IEnumFilters = WINMEDIA_GRAPH_GUID(5);
inline constexpr IID IID_IFileSourceFilter = WINMEDIA_GRAPH_GUID(6);
inline constexpr IID IID_IAMStreamConfig = WINMEDIA_GRAPH_GUID(7);
inline constexpr IID IID_IGraphBuilder = WINMEDIA_GRAPH_GUID(8);
inline constexpr IID IID_IMediaControl = WINMEDIA_GRAPH_GUID(9);
inline constexpr IID IID_IMediaEventEx = WINMEDIA_GRAPH_GUID(10);
inline constexpr IID IID_IVideoWindow = WINMEDIA_GRAPH_GUID(11);
inline constexpr IID IID_IMediaSeeking = WINMEDIA_GRAPH_GUID(12);
inline constexpr IID IID_ICaptureGraphBuilder2 = WINMEDIA_GRAPH_GUID(13);
inline constexpr IID IID_IPropertyBag = WINMEDIA_GRAPH_GUID(14);
inline constexpr IID IID_IMoniker = WINMEDIA_GRAPH_GUID(15);
inline constexpr IID IID_IEnumMoniker = WINMEDIA_GRAPH_GUID(16);
inline constexpr IID IID_ICreateDevEnum = WINMEDIA_GRAPH_GUID(17);
inline constexpr CLSID CLSID_FilterGraph = WINMEDIA_GRAPH_GUID(0x100);
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = WINMEDIA_GRAPH_GUID(0x101);
inline constexpr CLSID CLSID_SystemDeviceEnum = WINMEDIA_GRAPH_GUID(0x102);
inline constexpr CLSID CLSID_VideoRenderer = WINMEDIA_GRAPH_GUID(0x103);
inline constexpr CLSID CLSID_VideoInputDeviceCategory = WINMEDIA_GRAPH_GUID(0x200);
inline constexpr CLSID CLSID_AudioInputDeviceCategory = WINMEDIA_GRAPH_GUID(0x201);
// The renderers of a file preview, under the ids the program asks for.
inline constexpr CLSID CLSID_VideoMixingRenderer9 = {
    0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A}};
inline constexpr CLSID CLSID_AudioRender = {
    0xE30629D1, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};
