#pragma once
// Stand-in for the SOUI window library until the chat-panel work brings it:
// the two component modules ("imgdecoder-wic.dll", "render-gdi.dll") load by
// name and hand out their factories through "SCreateInstance", and the
// application object only records what start-up gives it. The system
// resource module "soui-sys-resource.dll" does not exist here.
#include <string>
#include <vector>

#include "windef.h"

struct SouiFactory {
  const char* kind;                     // "imgdecoder" or "render"
  SouiFactory* imageDecoder = nullptr;  // a render factory's decoder
};
// The entry point both component modules export.
typedef BOOL (*SouiCreateInstance)(void** out);

class SApplication {
 public:
  SApplication(SouiFactory* render, HINSTANCE module, const wchar_t* appName);
  ~SApplication();
  void LoadSystemNamedResource(HMODULE resources);
  void RegisterWindowClass(const std::string& name);
  void AddResProvider(HINSTANCE module, const wchar_t* uidef);

  SouiFactory* render;
  std::wstring appName;
  std::vector<std::string> calls;
};
