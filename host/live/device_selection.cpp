/*
 * Keeps the selected capture devices in process-wide variables, fills the name maps the choice is
 * made from, and loads or stores the choice as text. New map entries pass one shared range check
 * first. Reading and writing use the same section and key names, which must stay paired or a saved
 * choice is no longer found.
 */
#include "device_selection.h"

#include <cwchar>
#include <cwctype>

#include "BFIniFileReader.h"
#include "Ostrel.h"
#include "PathFunctions.h"

int g_nCameraIndex = 0;
int g_nMicIndex = 0;
int g_nMicTestIndex = 0;
int g_nVideoWidth = 0;
int g_nVideoHeight = 0;
int g_nVideoFrameRate = 15;
std::map<int, std::wstring> g_mapCameraNames;
std::map<int, std::wstring> g_mapResolutionNames;
std::map<int, std::wstring> g_mapMicNames;

namespace {

// The key is base + id, so camera 3 is stored under 5003. An id already present has its text
// replaced, and the result is still true.
bool AddInBand(std::map<int, std::wstring>& map, int base, int id, const std::wstring& text,
               const char* what) {
  // With base 5000, id 999 gives 5999, while 1000 would give 6000, the key of the first
  // resolution.
  if (id < 0 || id >= kDeviceKeySpan) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, "DeviceSelection", "%s id %d outside 0..999, left out", what,
                   id);
    return false;
  }
  map[base + id] = text;
  return true;
}

// The leading decimal of `s` (after blanks); false when there is none.
bool LeadingInt(const std::wstring& s, int* out) {
  const wchar_t* p = s.c_str();
  while (std::iswspace(*p)) ++p;
  wchar_t* end = nullptr;
  long v = std::wcstol(p, &end, 10);
  // wcstol leaves end at p when it read no digits, which tells a missing number from a real 0.
  // Text after the number is ignored.
  if (end == p) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool AddCameraName(int id, const std::wstring& name) {
  return AddInBand(g_mapCameraNames, kCameraMenuBase, id, name, "camera");
}

bool AddResolutionName(int position, int width, int height) {
  return AddInBand(g_mapResolutionNames, kResolutionMenuBase, position,
                   FormatResolutionText(width, height), "resolution");
}

bool AddMicName(int id, const std::wstring& name) {
  return AddInBand(g_mapMicNames, kMicMenuBase, id, name, "microphone");
}

std::wstring FormatResolutionText(int width, int height) {
  return std::to_wstring(width) + L"x" + std::to_wstring(height);
}

bool ParseResolutionText(const std::wstring& text, int* width, int* height) {
  size_t at = text.find(L'x');
  if (at == std::wstring::npos) return false;
  int w = 0, h = 0;
  // Both sides go into locals first, so a bad height cannot leave a new width behind. "1280x720"
  // splits at index 4 into "1280" and "720".
  if (!LeadingInt(text.substr(0, at), &w) || !LeadingInt(text.substr(at + 1), &h)) return false;
  *width = w;
  *height = h;
  return true;
}

// The user's own settings file: the program's folder may be read-only.
std::wstring DeviceConfigPath() { return GetUserSettingsPath(L"config.ini"); }

SavedDeviceChoice ReadSavedDeviceChoice(const std::wstring& iniPath) {
  CBFIniFileReader ini(CString(iniPath.c_str()));
  SavedDeviceChoice c;
  c.cameraName = ini.ReadString(L"VideoDevName", L"VideoName", L"").GetString();
  c.resolution = ini.ReadString(L"VideoDevRatio", L"VideoRatio", L"").GetString();
  c.microphoneName = ini.ReadString(L"AudioDevName", L"AudioName", L"").GetString();
  return c;
}

// A device name that is not known (empty: nothing listed under the selected
// id) leaves the saved one in place.
void WriteSavedDeviceChoice(const SavedDeviceChoice& c, const std::wstring& iniPath) {
  CBFIniFileReader ini(CString(iniPath.c_str()));
  if (!c.cameraName.empty()) ini.WriteString(L"VideoDevName", L"VideoName", c.cameraName.c_str());
  // Unlike the names, the resolution is passed on even when empty.
  ini.WriteString(L"VideoDevRatio", L"VideoRatio", c.resolution.c_str());
  if (!c.microphoneName.empty())
    ini.WriteString(L"AudioDevName", L"AudioName", c.microphoneName.c_str());
}
