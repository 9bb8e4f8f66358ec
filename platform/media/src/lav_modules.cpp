// The three playback filter modules of the file preview ("LAVSplitter.ax",
// "LAVVideo.ax", "LAVAudio.ax"): each answers its class id through
// DllGetClassObject, whose factory makes the filter. A running graph's file is
// demuxed and decoded with FFmpeg by the preview player. Their place is the
// program's "LAVFilters" folder, where the preview loads them by path; no
// file stands there.
#include "graph.h"
#include "objbase.h"
#include "winbase/module.h"

namespace winmedia {
namespace {

constexpr CLSID kSplitter = {
    0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}};
constexpr CLSID kVideoDecoder = {
    0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
constexpr CLSID kAudioDecoder = {
    0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}};

template <const CLSID& kClass, FilterKind kKind>
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == kClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return FilterFactory(kKind)->QueryInterface(riid, object);
}

const wchar_t kPlace[] = L"LAVFilters";

const bool g_registered = [] {
  winbase::RegisterBuiltinModule(
      L"LAVSplitter.ax",
      {{"DllGetClassObject",
        reinterpret_cast<FARPROC>(&GetClassObject<kSplitter, FilterKind::Splitter>)}},
      kPlace);
  winbase::RegisterBuiltinModule(
      L"LAVVideo.ax",
      {{"DllGetClassObject",
        reinterpret_cast<FARPROC>(&GetClassObject<kVideoDecoder, FilterKind::VideoDecoder>)}},
      kPlace);
  winbase::RegisterBuiltinModule(
      L"LAVAudio.ax",
      {{"DllGetClassObject",
        reinterpret_cast<FARPROC>(&GetClassObject<kAudioDecoder, FilterKind::AudioDecoder>)}},
      kPlace);
  return true;
}();

}  // namespace
}  // namespace winmedia
