// The media graph objects: filters and pins, the graph with its control,
// events, seeking and video window, the capture graph builder, and the
// device enumerator with its monikers and property bags. A running graph's
// source is played by the preview player.
#include "graph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "winbase/com_object.h"
#include "media_reader.h"
#include "winbase/codepage.h"
#include "winmedia/preview_graph.h"
#include "winuser.h"

// ---- property values ----

BSTR SysAllocString(const wchar_t* text) {
  if (!text) return nullptr;
  // Counts the terminator: L"cam" has length 3, so 4 characters are allocated and copied. The
  // memory comes from CoTaskMemAlloc without a length prefix, which is why SysFreeString can pass
  // the pointer straight to CoTaskMemFree.
  const size_t n = std::wcslen(text) + 1;
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text, n);
  return out;
}

void SysFreeString(BSTR text) { CoTaskMemFree(text); }

// Overwrites the value without freeing what it held, so it suits a fresh VARIANT; one that may own
// a string goes through VariantClear.
void VariantInit(VARIANT* value) {
  if (value) *value = VARIANT{VT_EMPTY, nullptr};
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_POINTER;
  // Of the value types, just VT_BSTR owns memory here. The reset to VT_EMPTY below means a second
  // clear finds no string to free.
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  VariantInit(value);
  return S_OK;
}

// ---- media types ----

void FreeMediaTypeContents(AM_MEDIA_TYPE& type) {
  // Frees what the record points to but not the record, so it also suits one on the stack or
  // inside another object. The pointers are nulled afterwards, which makes a second call do
  // nothing.
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

// The record itself must have come from CoTaskMemAlloc, as those of NewMediaType do.
void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaTypeContents(*type);
  CoTaskMemFree(type);
}

namespace mediapreview {

AM_MEDIA_TYPE* NewMediaType(const VideoMediaType& format) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  // Zeroing comes first because FreeMediaTypeContents acts on a non-null pbFormat or pUnk, and
  // this function may leave both unset.
  std::memset(type, 0, sizeof *type);
  type->majortype = format.majorVideo ? MEDIATYPE_Video : MEDIATYPE_Interleaved;
  type->subtype = MediaSubtype(format.subtype);
  type->bFixedSizeSamples = TRUE;
  type->formattype = FORMAT_VideoInfo;
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = format.avgTimePerFrame;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = format.width;
  vih.bmiHeader.biHeight = format.height;
  vih.bmiHeader.biPlanes = 1;
  // A bitmap header marks uncompressed RGB with 0 (BI_RGB); the other subtypes put their
  // four-character code there.
  vih.bmiHeader.biCompression = format.subtype == kSubtypeRGB24 ? 0 : format.subtype;
  if (format.formatSize > 0) {
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format.formatSize));
    if (!type->pbFormat) {
      CoTaskMemFree(type);
      return nullptr;
    }
    std::memset(type->pbFormat, 0, format.formatSize);
    // The block has the size the format asks for, not that of the header: with formatSize 40 just
    // the first 40 header bytes are copied, while a larger block keeps zeros after the header. A
    // formatSize of 0 leaves pbFormat null, and ReadMediaType rejects such a type.
    std::memcpy(type->pbFormat, &vih, std::min<size_t>(format.formatSize, sizeof vih));
    type->cbFormat = format.formatSize;
  }
  return type;
}

// The reverse of NewMediaType. The checks come before the first write to the output, so a false
// result leaves `format` as it was.
bool ReadMediaType(const AM_MEDIA_TYPE& type, VideoMediaType* format) {
  if (!format || !(type.formattype == FORMAT_VideoInfo) || !type.pbFormat) return false;
  const bool video = type.majortype == MEDIATYPE_Video;
  if (!video && !(type.majortype == MEDIATYPE_Interleaved)) return false;
  // Zeroed first, so a block shorter than the header reads its absent fields as 0.
  VIDEOINFOHEADER vih{};
  std::memcpy(&vih, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof vih));
  format->majorVideo = video;
  // The first field of a media subtype GUID carries the four-character code: for YUY2 it is
  // 0x32595559, the bytes 'Y', 'U', 'Y', '2' from the lowest up.
  format->subtype = type.subtype.Data1;
  format->formatSize = type.cbFormat;
  format->width = vih.bmiHeader.biWidth;
  format->height = vih.bmiHeader.biHeight;
  format->avgTimePerFrame = vih.AvgTimePerFrame;
  return true;
}

}  // namespace mediapreview

namespace winmedia {
using winbase::ClassFactory;
using winbase::Counted;
using winbase::Enumerator;
using winbase::Hand;
using winbase::Object;
using winbase::Offer;
namespace {

using mediapreview::VideoCaptureDevice;
using mediapreview::VideoMediaType;

// ---- filters and pins ----

}  // namespace

class Filter;

// One connection point of a filter. It has no reference count of its own: AddRef and Release go to
// the owning filter, so a reference to a pin keeps the whole filter alive. The peer link is
// uncounted; Graph::Connect sets it on both sides and Graph::RemoveFilter clears it on both.
class Pin : public IPin, public IAMStreamConfig {
 public:
  Pin(Filter* owner, PIN_DIRECTION direction, Stream stream, const GUID* category)
      : owner_(owner), direction_(direction), stream_(stream), category_(category) {}

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = peer_;
    // The out pointer is already null in this case, so the caller has nothing to release.
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
  }
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;

  Filter* owner() const { return owner_; }
  PIN_DIRECTION direction() const { return direction_; }
  Stream stream() const { return stream_; }
  const GUID* category() const { return category_; }
  Pin* peer() const { return peer_; }
  void set_peer(Pin* peer) { peer_ = peer; }
  // A capture pin offers its device's formats.
  std::vector<VideoMediaType> formats;

  // Whether the pin offers a stream of the major type.
  bool Offers(const GUID& major) const {
    // A camera answers from its format list, so without formats it offers nothing; the other
    // streams have one fixed major type.
    switch (stream_) {
      case Stream::Camera:
        return std::any_of(formats.begin(), formats.end(), [&](const VideoMediaType& f) {
          return major == (f.majorVideo ? MEDIATYPE_Video : MEDIATYPE_Interleaved);
        });
      case Stream::Picture:
      case Stream::CodedPicture:
        return major == MEDIATYPE_Video;
      case Stream::Sound:
      case Stream::CodedSound:
        return major == MEDIATYPE_Audio;
    }
    return false;
  }

 private:
  Filter* owner_;
  PIN_DIRECTION direction_;
  Stream stream_;
  const GUID* category_;
  Pin* peer_ = nullptr;
};

// One class serves every filter kind; the kind decides its pins and whether IFileSourceFilter is
// offered. Pins are held by unique_ptr, so their addresses survive growth of the vector and peers
// can point at them. On a splitter an empty path means no file was loaded, which the graph tests
// before playing or seeking.
class Filter : public IBaseFilter, public IFileSourceFilter, public Counted {
 public:
  explicit Filter(FilterKind kind) : kind_(kind) {
    switch (kind) {
      case FilterKind::Capture:
      // No pins yet: a splitter gets them in Load, and a camera's filter is built by the device
      // constructor below.
      case FilterKind::Splitter:
        break;
      case FilterKind::VideoDecoder:
        AddPin(PINDIR_INPUT, Stream::CodedPicture);
        AddPin(PINDIR_OUTPUT, Stream::Picture);
        break;
      case FilterKind::AudioDecoder:
        AddPin(PINDIR_INPUT, Stream::CodedSound);
        AddPin(PINDIR_OUTPUT, Stream::Sound);
        break;
      case FilterKind::VideoRenderer:
        AddPin(PINDIR_INPUT, Stream::Picture);
        break;
      case FilterKind::AudioRenderer:
        AddPin(PINDIR_INPUT, Stream::Sound);
        break;
    }
  }
  // A camera's filter: its capture pin, and its preview pin when it has one.
  explicit Filter(const VideoCaptureDevice& device) : kind_(FilterKind::Capture), device_(device) {
    AddPin(PINDIR_OUTPUT, Stream::Camera, &PIN_CATEGORY_CAPTURE)->formats = device.types;
    if (device.previewPin)
      AddPin(PINDIR_OUTPUT, Stream::Camera, &PIN_CATEGORY_PREVIEW)->formats = device.types;
  }

  WINBASE_COUNTED
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Two bases bring an IUnknown each, so IID_IUnknown is always answered through IBaseFilter;
    // COM callers compare that pointer to tell whether two interfaces belong to one object.
    if (Offer<IBaseFilter>(riid, IID_IUnknown, this, object) ||
        Offer<IBaseFilter>(riid, IID_IBaseFilter, this, object))
      return S_OK;
    if (kind_ == FilterKind::Splitter &&
        Offer<IFileSourceFilter>(riid, IID_IFileSourceFilter, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }
  HRESULT EnumPins(IEnumPins** pins) override;

  // Opens the file: an output pin for each stream the file has.
  HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
    if (!fileName) return E_POINTER;
    // Pins from an earlier load may be connected, so a filter with pins refuses another file. A
    // failed open returns before the path or the pins change, and Load can then be tried again.
    if (!pins_.empty()) return E_UNEXPECTED;
    const std::string path = winbase::WideToUtf8(fileName);
    vorlatic::av::MediaReader probe;
    if (!probe.Open(path)) return VFW_E_UNKNOWN_FILE_TYPE;
    path_ = path;
    durationMs_ = std::max<int64_t>(0, probe.DurationMs());
    if (probe.HasVideo()) AddPin(PINDIR_OUTPUT, Stream::CodedPicture);
    if (probe.HasAudio()) AddPin(PINDIR_OUTPUT, Stream::CodedSound);
    return S_OK;
  }

  FilterKind kind() const { return kind_; }
  const std::vector<std::unique_ptr<Pin>>& pins() const { return pins_; }
  const VideoCaptureDevice& device() const { return device_; }
  const std::string& path() const { return path_; }
  int64_t durationMs() const { return durationMs_; }
  // The format set on the capture pin; null while the device keeps its own.
  const VideoMediaType* format() const { return hasFormat_ ? &format_ : nullptr; }
  // Kept on the filter, so the capture and preview pins of one camera share the chosen format; the
  // graph passes it to OpenCamera when it starts.
  void set_format(const VideoMediaType& f) {
    format_ = f;
    hasFormat_ = true;
  }
  IGraphBuilder* graph = nullptr;  // the graph the filter is in (not held)

 private:
  Pin* AddPin(PIN_DIRECTION direction, Stream stream, const GUID* category = nullptr) {
    pins_.push_back(std::make_unique<Pin>(this, direction, stream, category));
    return pins_.back().get();
  }

  FilterKind kind_;
  std::vector<std::unique_ptr<Pin>> pins_;
  VideoCaptureDevice device_;
  VideoMediaType format_;
  bool hasFormat_ = false;
  std::string path_;
  int64_t durationMs_ = 0;
};

namespace {

// Hands out references to a list of objects, in order; holds each.
template <class Enum, class Item>
class ListEnum : public Enumerator<Enum, Item> {
 public:
  // Bases are initialized before members, so items.size() is read before the vector is moved into
  // items_.
  ListEnum(std::vector<Item*> items, const IID& iid)
      : Enumerator<Enum, Item>(iid, items.size()), items_(std::move(items)) {
    for (Item* i : items_) i->AddRef();
  }
  ~ListEnum() override {
    for (Item* i : items_) i->Release();
  }

 private:
  Item* Take(size_t index) override {
    // The reference for the caller, apart from the one the list keeps until it is destroyed.
    items_[index]->AddRef();
    return items_[index];
  }

  std::vector<Item*> items_;
};

class MediaTypeEnum : public Enumerator<IEnumMediaTypes, AM_MEDIA_TYPE> {
 public:
  // The formats are copied, and the reference on `keep` holds the pin's filter for as long as the
  // enumerator lives. A camera pin yields one type per format, other pins a single general one.
  MediaTypeEnum(const Pin& pin, IUnknown* keep)
      : Enumerator(IID_IEnumMediaTypes, pin.stream() == Stream::Camera ? pin.formats.size() : 1),
        keep_(keep) {
    keep_->AddRef();
    if (pin.stream() == Stream::Camera) {
      formats_ = pin.formats;
    } else {
      // One general type of the pin's stream.
      const bool picture = pin.stream() == Stream::Picture || pin.stream() == Stream::CodedPicture;
      general_ = picture ? MEDIATYPE_Video : MEDIATYPE_Audio;
    }
  }
  ~MediaTypeEnum() override { keep_->Release(); }

 private:
  AM_MEDIA_TYPE* Take(size_t index) override {
    // general_ stays all zero for a camera pin, which is how the two cases are told apart here.
    if (general_ == GUID{}) return mediapreview::NewMediaType(formats_[index]);
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type) {
      std::memset(type, 0, sizeof *type);
      type->majortype = general_;
      type->formattype = FORMAT_None;
    }
    return type;
  }

  IUnknown* keep_;
  std::vector<VideoMediaType> formats_;
  GUID general_{};
};

}  // namespace

HRESULT Pin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (Offer<IPin>(riid, IID_IUnknown, this, object) || Offer<IPin>(riid, IID_IPin, this, object))
    return S_OK;
  if (stream_ == Stream::Camera && Offer<IAMStreamConfig>(riid, IID_IAMStreamConfig, this, object))
    return S_OK;
  return E_NOINTERFACE;
}
ULONG Pin::AddRef() { return owner_->AddRef(); }
ULONG Pin::Release() { return owner_->Release(); }

HRESULT Pin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new MediaTypeEnum(*this, static_cast<IBaseFilter*>(owner_));
  return S_OK;
}

// A format the pin offers: same pixel format and size; the frame time may change.
HRESULT Pin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  VideoMediaType wanted;
  if (!mediapreview::ReadMediaType(*type, &wanted)) return VFW_E_INVALIDMEDIATYPE;
  // Neither the frame time nor the format block size is compared. With 640x480 YUY2 at 333333 on
  // offer, the same picture at 666666 is accepted and stored with that time, while 800x600 is
  // refused unless it is listed too.
  const bool offered = std::any_of(formats.begin(), formats.end(), [&](const VideoMediaType& f) {
    return f.majorVideo == wanted.majorVideo && f.subtype == wanted.subtype &&
           f.width == wanted.width && f.height == wanted.height;
  });
  // A connected pin refuses even an offered format, so the format has to be chosen before the
  // stream is rendered.
  if (!offered || peer_) return VFW_E_INVALIDMEDIATYPE;
  owner_->set_format(wanted);
  return S_OK;
}

HRESULT Pin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  // A format that was set wins; otherwise the first one listed is the default. The caller gets a
  // new record and frees it with DeleteMediaType.
  const VideoMediaType* f = owner_->format();
  if (!f && formats.empty()) return VFW_E_NOT_CONNECTED;
  *type = mediapreview::NewMediaType(f ? *f : formats.front());
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT Filter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  std::vector<IPin*> list;
  for (const auto& p : pins_) list.push_back(p.get());
  *pins = new ListEnum<IEnumPins, IPin>(std::move(list), IID_IEnumPins);
  return S_OK;
}

namespace {

// Gets from an interface of a filter to the Filter object behind it; null for a null object or one
// without IBaseFilter. The static_cast holds only if that IBaseFilter is a Filter of this library,
// so no other implementation may be passed. The result carries no reference.
Filter* AsFilter(IUnknown* object) {
  if (!object) return nullptr;
  IBaseFilter* base = nullptr;
  if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base))) || !base)
    return nullptr;
  base->Release();  // the caller holds the object
  return static_cast<Filter*>(base);
}

Pin* AsPin(IPin* pin) { return static_cast<Pin*>(pin); }

// Whether an output pin's stream goes on, connection by connection, into a
// filter of `kind`.
bool Reaches(const Pin* output, FilterKind kind) {
  // A file's picture takes two hops, splitter to decoder and decoder to renderer; a camera's takes
  // one. The limit of 8 ends the walk should the connections form a ring. Where a filter has
  // several connected outputs, the last one is followed.
  for (int hops = 0; output && output->peer() && hops < 8; ++hops) {
    const Filter* next = output->peer()->owner();
    if (next->kind() == kind) return true;
    const Pin* onward = nullptr;
    for (const auto& p : next->pins())
      if (p->direction() == PINDIR_OUTPUT && p->peer()) onward = p.get();
    output = onward;
  }
  return false;
}

// A camera feeds a picture input directly, whatever its pixel format. Other streams must match
// exactly: CodedPicture goes into a video decoder but not into a video renderer, which takes
// Picture.
bool Accepts(Stream output, Stream input) {
  if (output == Stream::Camera) return input == Stream::Picture;
  return output == input;
}

// ---- the graph ----

class Graph : public IGraphBuilder,
              public IMediaControl,
              public IMediaEventEx,
              public IVideoWindow,
              public IMediaSeeking,
              public IPreviewGraph,
              public Counted {
 public:
  ~Graph() override {
    // Closing the player first ends presenting before the window goes. The loop relies on
    // RemoveFilter erasing the entry it is given; that call also unlinks the pins and drops the
    // graph's reference.
    player_.Close();
    while (!filters_.empty()) RemoveFilter(filters_.back().filter);
    DestroyVideoWindow();
  }

  WINBASE_COUNTED
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (Offer<IGraphBuilder>(riid, IID_IUnknown, this, object) ||
        Offer<IGraphBuilder>(riid, IID_IGraphBuilder, this, object) ||
        Offer<IMediaControl>(riid, IID_IMediaControl, this, object) ||
        Offer<IMediaEventEx>(riid, IID_IMediaEventEx, this, object) ||
        Offer<IVideoWindow>(riid, IID_IVideoWindow, this, object) ||
        Offer<IMediaSeeking>(riid, IID_IMediaSeeking, this, object) ||
        Offer<IPreviewGraph>(riid, IID_IPreviewGraph, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  // IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    Filter* f = AsFilter(filter);
    if (!f) return E_POINTER;
    // A filter belongs to one graph at a time. Its back pointer is uncounted, since a counted one
    // would form a cycle with the reference taken below and neither object would be freed.
    if (f->graph) return E_INVALIDARG;
    f->graph = this;
    filter->AddRef();
    filters_.push_back({f, name ? name : L""});
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    Filter* f = AsFilter(filter);
    if (!f) return E_POINTER;
    auto it = std::find_if(filters_.begin(), filters_.end(),
                           [&](const Entry& e) { return e.filter == f; });
    if (it == filters_.end()) return VFW_E_NOT_IN_GRAPH;
    // Playback stops before a link is cut, as the open source was chosen from those connections.
    if (state_ != State_Stopped) Stop();
    for (const auto& p : f->pins())
      if (Pin* peer = p->peer()) {
        peer->set_peer(nullptr);
        p->set_peer(nullptr);
      }
    f->graph = nullptr;
    filters_.erase(it);
    if (f->kind() == FilterKind::VideoRenderer) DestroyVideoWindow();
    // Comes last because it drops the graph's own reference and may destroy the filter, whose kind
    // is still read just above.
    static_cast<IBaseFilter*>(f)->Release();
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters** out) override {
    if (!out) return E_POINTER;
    std::vector<IBaseFilter*> list;
    for (const Entry& e : filters_) list.push_back(e.filter);
    *out = new ListEnum<IEnumFilters, IBaseFilter>(std::move(list), IID_IEnumFilters);
    return S_OK;
  }
  HRESULT Connect(IPin* output, IPin* input) override {
    if (!output || !input) return E_POINTER;
    Pin* out = AsPin(output);
    Pin* in = AsPin(input);
    // The checks run before either side changes, so a failed call leaves both pins as they were.
    // Links are made just while stopped, since Start decides from them what to open.
    if (out->owner()->graph != this || in->owner()->graph != this) return VFW_E_NOT_IN_GRAPH;
    if (out->direction() != PINDIR_OUTPUT || in->direction() != PINDIR_INPUT) return E_INVALIDARG;
    if (out->peer() || in->peer()) return VFW_E_ALREADY_CONNECTED;
    if (!Accepts(out->stream(), in->stream())) return VFW_E_NO_ACCEPTABLE_TYPES;
    if (state_ != State_Stopped) return E_UNEXPECTED;
    out->set_peer(in);
    in->set_peer(out);
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    if (state_ == State_Running) return S_OK;
    // Only a stopped graph opens its source; from pause the player resumes. Start also succeeds
    // when nothing is connected to play, so such a graph still counts as running.
    if (state_ == State_Stopped) {
      HRESULT hr = Start();
      if (FAILED(hr)) return hr;
    }
    player_.Run();
    state_ = State_Running;
    return S_OK;
  }
  HRESULT Pause() override {
    if (state_ == State_Stopped) {
      HRESULT hr = Start();
      if (FAILED(hr)) return hr;
    }
    player_.Pause();
    state_ = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    // startPosition_ is kept, so the next start begins at the position last given to SetPositions,
    // not where playback stopped.
    player_.Close();
    state_ = State_Stopped;
    completeSent_ = false;
    return S_OK;
  }
  HRESULT GetState(long, OAFilterState* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }

  // IMediaEventEx: the end of a file is the one event.
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long) override {
    if (!code || !param1 || !param2) return E_POINTER;
    const int64_t duration = player_.Duration();
    // Polls rather than waits, as the timeout argument is ignored. With a duration of 50000000 (5
    // s), position 49999999 gives E_ABORT and 50000000 gives EC_COMPLETE, once, until Stop or
    // SetPositions clears the flag. A camera has duration 0 and so gives no event.
    if (completeSent_ || duration <= 0 || player_.Position() < duration) return E_ABORT;
    completeSent_ = true;
    *code = EC_COMPLETE;
    *param1 = *param2 = 0;
    return S_OK;
  }
  HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IVideoWindow: a child of its owner, made when the owner is given.
  HRESULT put_Visible(long visible) override {
    if (!HasRenderer()) return VFW_E_NOT_CONNECTED;
    if (window_) ::ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
    // Remembered even without a window, because put_WindowStyle adds WS_VISIBLE from it.
    visible_ = visible != 0;
    return S_OK;
  }
  HRESULT put_Owner(OAHWND owner) override {
    if (!HasRenderer()) return VFW_E_NOT_CONNECTED;
    HWND parent = reinterpret_cast<HWND>(owner);
    // The old window goes first, so a new owner gets a new child and a null owner just removes the
    // old one.
    DestroyVideoWindow();
    if (!parent) return S_OK;
    RECT rc{};
    ::GetClientRect(parent, &rc);
    // Fills the parent's client area as it is now and starts hidden, having no WS_VISIBLE. Later
    // size changes are up to the caller, through SetWindowPosition.
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, rc.right,
                                rc.bottom, parent, nullptr, nullptr, nullptr);
    if (!window_) return E_FAIL;
    player_.SetWindow(window_);
    return S_OK;
  }
  HRESULT put_WindowStyle(long style) override {
    if (!HasRenderer()) return VFW_E_NOT_CONNECTED;
    // The call replaces the whole style, so without this addition a window already shown would
    // lose WS_VISIBLE.
    if (window_) ::SetWindowLongW(window_, GWL_STYLE, style | (visible_ ? WS_VISIBLE : 0));
    return S_OK;
  }
  HRESULT put_MessageDrain(OAHWND drain) override {
    if (!HasRenderer()) return VFW_E_NOT_CONNECTED;
    drain_ = reinterpret_cast<HWND>(drain);
    return S_OK;
  }
  HRESULT SetWindowPosition(long left, long top, long width, long height) override {
    if (!HasRenderer()) return VFW_E_NOT_CONNECTED;
    if (window_) {
      ::SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      player_.SetWindow(window_);  // the pictures' new size
    }
    return S_OK;
  }

  // IMediaSeeking, in 100-nanosecond units.
  HRESULT GetDuration(LONGLONG* duration) override {
    if (!duration) return E_POINTER;
    // The length comes from the probe made in Load, so it is known while the graph is stopped. It
    // is turned from milliseconds into 100-nanosecond units: 1500 becomes 15000000.
    const Filter* splitter = Find(FilterKind::Splitter);
    if (!splitter || splitter->path().empty()) return E_NOTIMPL;
    *duration = splitter->durationMs() * 10000;
    return S_OK;
  }
  // While stopped the player has nothing open, so the answer is the position the next start will
  // use.
  HRESULT GetCurrentPosition(LONGLONG* position) override {
    if (!position) return E_POINTER;
    *position = state_ == State_Stopped ? startPosition_ : player_.Position();
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                       DWORD stopFlags) override {
    // Only an absolute current position is carried out. Asking for no current positioning succeeds
    // before anything else is looked at, the stop flags included; a stop position alongside a
    // current one gives E_NOTIMPL.
    if ((currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) return S_OK;
    if (!current) return E_POINTER;
    if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning ||
        (stopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning)
      return E_NOTIMPL;
    (void)stop;
    const Filter* splitter = Find(FilterKind::Splitter);
    if (!splitter || splitter->path().empty()) return E_NOTIMPL;
    // Negative positions become 0. In a stopped graph the value waits for Start; otherwise the
    // player seeks at once. Clearing completeSent_ lets the end of the file be reported again
    // after a seek back.
    startPosition_ = std::max<LONGLONG>(0, *current);
    completeSent_ = false;
    if (state_ != State_Stopped) player_.SetPosition(startPosition_);
    return S_OK;
  }

  mediapreview::PreviewPlayer* Player() override { return &player_; }
  HWND VideoWindow() override { return window_; }

  // The first match in the order the filters were added; null when there is none.
  Filter* Find(FilterKind kind) const {
    for (const Entry& e : filters_)
      if (e.filter->kind() == kind) return e.filter;
    return nullptr;
  }

 private:
  struct Entry {
    Filter* filter;
    std::wstring name;
  };

  bool HasRenderer() const { return Find(FilterKind::VideoRenderer) != nullptr; }

  void DestroyVideoWindow() {
    // The player lets go of the window before it is destroyed. IsWindow is tested because
    // destroying the owner also destroys this child, leaving a stale handle in window_.
    player_.SetWindow(nullptr);
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
    window_ = nullptr;
  }

  // Opens what the connected filters play: a camera rendered as video, or a
  // file whose picture and sound reach their renderers.
  HRESULT Start() {
    // Cameras come first: once one reaches a video renderer it is the source, and a file in the
    // same graph is not opened.
    for (const Entry& e : filters_) {
      if (e.filter->kind() != FilterKind::Capture) continue;
      for (const auto& p : e.filter->pins())
        if (p->direction() == PINDIR_OUTPUT && Reaches(p.get(), FilterKind::VideoRenderer)) {
          player_.SetWindow(window_);
          return player_.OpenCamera(e.filter->device(), e.filter->format()) ? S_OK : E_FAIL;
        }
    }
    const Filter* splitter = Find(FilterKind::Splitter);
    if (!splitter || splitter->path().empty()) return S_OK;
    bool picture = false, sound = false;
    for (const auto& p : splitter->pins()) {
      picture = picture || Reaches(p.get(), FilterKind::VideoRenderer);
      sound = sound || Reaches(p.get(), FilterKind::AudioRenderer);
    }
    if (!picture && !sound) return S_OK;
    // A file whose picture is not connected gets no window, and its sound is asked for just when
    // it reaches an audio renderer.
    player_.SetWindow(picture ? window_ : nullptr);
    if (!player_.OpenFile(splitter->path(), sound)) return E_FAIL;
    // Seeking needs an open source, so a position set while stopped is applied here.
    if (startPosition_ > 0) player_.SetPosition(startPosition_);
    return S_OK;
  }

  std::vector<Entry> filters_;
  mediapreview::PreviewPlayer player_;
  OAFilterState state_ = State_Stopped;
  LONGLONG startPosition_ = 0;
  bool completeSent_ = false;
  HWND window_ = nullptr;
  HWND drain_ = nullptr;
  bool visible_ = false;
};

// ---- the capture graph builder ----

class CaptureGraphBuilder : public Object<ICaptureGraphBuilder2> {
 public:
  CaptureGraphBuilder() : Object(IID_ICaptureGraphBuilder2) {}
  ~CaptureGraphBuilder() override {
    if (graph_) graph_->Release();
  }
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (!graph) return E_POINTER;
    if (graph_) return E_UNEXPECTED;
    graph_ = graph;
    graph_->AddRef();
    return S_OK;
  }
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                       IBaseFilter* intermediate, IBaseFilter* sink) override {
    if (!graph_) return E_UNEXPECTED;
    Filter* from = AsFilter(source);
    if (!from) return E_POINTER;
    if (from->graph != graph_) return VFW_E_NOT_IN_GRAPH;
    Pin* output = nullptr;
    for (const auto& p : from->pins()) {
      // Takes the first free output that fits; a null category or type matches every pin. Asking
      // for PIN_CATEGORY_PREVIEW on a camera without a preview pin finds none and ends in E_FAIL.
      if (p->direction() != PINDIR_OUTPUT || p->peer()) continue;
      if (category && !(p->category() && *p->category() == *category)) continue;
      if (type && !p->Offers(*type)) continue;
      output = p.get();
      break;
    }
    if (!output) return E_FAIL;
    // Without a sink the stream goes to a renderer of its own.
    IBaseFilter* added = nullptr;
    if (!sink) {
      const bool picture = output->Offers(MEDIATYPE_Video);
      added = static_cast<IBaseFilter*>(
          new Filter(picture ? FilterKind::VideoRenderer : FilterKind::AudioRenderer));
      HRESULT hr = graph_->AddFilter(added, picture ? L"Video Renderer" : L"Audio Renderer");
      if (FAILED(hr)) {
        added->Release();
        return hr;
      }
      sink = added;
    }
    HRESULT hr = intermediate ? Through(output, AsFilter(intermediate), AsFilter(sink))
                              : ConnectToFirstInput(output, AsFilter(sink));
    if (added) {
      // Takes the new renderer out again, so a failed call does not leave it in the graph. The
      // reference from its creation is dropped either way; on success the graph's own reference
      // keeps it alive.
      if (FAILED(hr)) graph_->RemoveFilter(added);
      added->Release();
    }
    return FAILED(hr) ? VFW_E_CANNOT_RENDER : S_OK;
  }

 private:
  HRESULT ConnectToFirstInput(Pin* output, Filter* to) {
    if (!to) return E_POINTER;
    for (const auto& p : to->pins())
      if (p->direction() == PINDIR_INPUT && !p->peer()) return graph_->Connect(output, p.get());
    return E_FAIL;
  }
  // Joins the stream to the middle filter, then that filter's first free output to the sink. A
  // decoder has its output pin from construction, so it is there to be found.
  HRESULT Through(Pin* output, Filter* middle, Filter* to) {
    if (!middle) return E_POINTER;
    HRESULT hr = ConnectToFirstInput(output, middle);
    if (FAILED(hr)) return hr;
    for (const auto& p : middle->pins())
      if (p->direction() == PINDIR_OUTPUT && !p->peer()) return ConnectToFirstInput(p.get(), to);
    return E_FAIL;
  }

  IGraphBuilder* graph_ = nullptr;
};

// ---- device enumeration ----

class PropertyBag : public Object<IPropertyBag> {
 public:
  explicit PropertyBag(std::wstring name) : Object(IID_IPropertyBag), name_(std::move(name)) {}
  HRESULT Read(LPCOLESTR name, VARIANT* value, IUnknown*) override {
    if (!name || !value) return E_POINTER;
    // FriendlyName is the one property. The string is a new allocation the caller frees with
    // VariantClear; the old value is overwritten, not freed, so an empty VARIANT should be passed.
    if (std::wcscmp(name, L"FriendlyName") != 0) return E_INVALIDARG;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(name_.c_str());
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring name_;
};

// Stands for one device as it was when listed, with its own copy of the record. Each BindToObject
// makes a new filter, so a chosen format or connection is not shared between binds.
class Moniker : public Object<IMoniker> {
 public:
  explicit Moniker(VideoCaptureDevice device)
      : Object(IID_IMoniker), device_(std::move(device)) {}
  // The capture filter of the device, while the device is still there.
  HRESULT BindToObject(IUnknown*, IMoniker*, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A synthetic camera has an empty node and skips this test; a V4L2 camera whose device file
    // has gone since the listing fails here.
    if (!device_.node.empty() && ::access(device_.node.c_str(), F_OK) != 0) return E_FAIL;
    return Hand(new Filter(device_), iid, object);
  }
  HRESULT BindToStorage(IUnknown*, IMoniker*, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return Hand(new PropertyBag(device_.friendlyName), iid, object);
  }

 private:
  VideoCaptureDevice device_;
};

class DeviceEnum : public Object<ICreateDevEnum> {
 public:
  DeviceEnum() : Object(IID_ICreateDevEnum) {}
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE passes SUCCEEDED, so callers have to look at `out`, which stays null both for
    // another category and when there are no cameras.
    if (!(category == CLSID_VideoInputDeviceCategory)) return S_FALSE;
    std::vector<VideoCaptureDevice> devices = mediapreview::VideoCaptureDevices();
    if (devices.empty()) return S_FALSE;
    std::vector<IMoniker*> monikers;
    for (auto& d : devices) monikers.push_back(new Moniker(std::move(d)));
    *out = new ListEnum<IEnumMoniker, IMoniker>(monikers, IID_IEnumMoniker);
    for (IMoniker* m : monikers) m->Release();  // the list holds them now
    return S_OK;
  }
};

// One function per kind, which lets a factory callback without arguments know what to make. The
// cast picks the same IUnknown that Filter::QueryInterface answers with.
template <FilterKind kKind>
IUnknown* MakeFilter() {
  return static_cast<IBaseFilter*>(new Filter(kKind));
}

// Offers the graph classes while the library is loaded.
struct Registration {
  Registration() {
    Offer(CLSID_FilterGraph, &graphs);
    Offer(CLSID_CaptureGraphBuilder2, &builders);
    Offer(CLSID_SystemDeviceEnum, &deviceEnums);
    Offer(CLSID_VideoMixingRenderer9, &videoRenderers);
    Offer(CLSID_VideoRenderer, &videoRenderers);
    Offer(CLSID_AudioRender, &audioRenderers);
  }
  ~Registration() {
    // Only successful registrations left a cookie. The factories are members, so they still exist
    // while their classes are revoked here.
    for (DWORD c : cookies) CoRevokeClassObject(c);
  }
  void Offer(REFCLSID clsid, IClassFactory* factory) {
    DWORD cookie = 0;
    if (SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie)))
      cookies.push_back(cookie);
  }
  ClassFactory graphs{[]() -> IUnknown* { return static_cast<IGraphBuilder*>(new Graph()); }};
  ClassFactory builders{[]() -> IUnknown* { return new CaptureGraphBuilder(); }};
  ClassFactory deviceEnums{[]() -> IUnknown* { return new DeviceEnum(); }};
  // Shared by both video renderer class ids, which therefore create the same kind of filter.
  ClassFactory videoRenderers{&MakeFilter<FilterKind::VideoRenderer>};
  ClassFactory audioRenderers{&MakeFilter<FilterKind::AudioRenderer>};
  std::vector<DWORD> cookies;
} g_registration;

}  // namespace

// Gives the splitter and decoder factories, which Registration does not offer as classes. They are
// built on the first call and shared by later ones, so the caller does not own them. Other kinds
// give null: renderers come from the class registry, and a capture filter is made from a device.
IClassFactory* FilterFactory(FilterKind kind) {
  static ClassFactory splitter(&MakeFilter<FilterKind::Splitter>),
      video(&MakeFilter<FilterKind::VideoDecoder>), audio(&MakeFilter<FilterKind::AudioDecoder>);
  switch (kind) {
    case FilterKind::Splitter:
      return &splitter;
    case FilterKind::VideoDecoder:
      return &video;
    case FilterKind::AudioDecoder:
      return &audio;
    default:
      return nullptr;
  }
}

}  // namespace winmedia
