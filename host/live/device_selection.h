#pragma once
// The one process-wide choice of capture devices: the camera, its capture
// size, the frame rate, the microphone, and the name lists the choice is made
// from. Only the GUI thread reads and writes these values.
//
// The maps' keys double as the command ids of the device menus: a device id
// (or a list position for the resolutions) plus the map's base. Ids are kept
// within 0..999 so every key stays inside its own band of a thousand.
#include <map>
#include <string>

extern int g_nCameraIndex;   // engine id of the camera; -1 when a re-enumeration finds none
extern int g_nMicIndex;      // engine id of the microphone; -1 when a re-enumeration finds none
extern int g_nMicTestIndex;  // wave-input device of the microphone test
extern int g_nVideoWidth;
extern int g_nVideoHeight;
// Starts at the settings dialog's own default, so a camera source built before
// that dialog was ever confirmed still asks for a usable rate.
extern int g_nVideoFrameRate;
extern std::map<int, std::wstring> g_mapCameraNames;      // camera id + 5000 -> name
extern std::map<int, std::wstring> g_mapResolutionNames;  // list position + 6000 -> "WxH"
extern std::map<int, std::wstring> g_mapMicNames;         // microphone id + 7000 -> name

constexpr int kCameraMenuBase = 5000;
constexpr int kResolutionMenuBase = 6000;
constexpr int kMicMenuBase = 7000;
constexpr int kDeviceKeySpan = 1000;

// Add one entry under base + id. An id outside 0..999 would land in another
// band (or below the first): it is logged and left out; false then.
bool AddCameraName(int id, const std::wstring& name);
bool AddResolutionName(int position, int width, int height);
bool AddMicName(int id, const std::wstring& name);

// "%dx%d" of the size.
std::wstring FormatResolutionText(int width, int height);
// Splits the text at the letter "x": the decimal before it is the width, the
// one after it the height. False (and both left alone) when there is no "x"
// or either side does not start with a decimal.
bool ParseResolutionText(const std::wstring& text, int* width, int* height);

// The choice saved between runs: device names (engine ids change between
// runs) and the resolution text, in config/config.ini beside the program.
// Missing keys read as empty; an empty device name is not written.
struct SavedDeviceChoice {
  std::wstring cameraName;
  std::wstring resolution;
  std::wstring microphoneName;
};
std::wstring DeviceConfigPath();
SavedDeviceChoice ReadSavedDeviceChoice(const std::wstring& iniPath = DeviceConfigPath());
void WriteSavedDeviceChoice(const SavedDeviceChoice& choice,
                            const std::wstring& iniPath = DeviceConfigPath());
