#pragma once
// The UI layer's application object as the program starts it: the chat
// classes and widgets registered, the program's own resources. Shared by the
// chat view's tests and its benchmark.
#include <memory>

#include "ChatUiClasses.h"
#include "DuiApp.h"
#include "richedit/SAntialiasSkin.h"
#include "richedit/SButtonEx.h"
#include "richedit/SColorMask.h"
#include "richedit/SImageView.h"
#include "richedit/SSplitBar.h"

namespace chatviewtest {

inline std::unique_ptr<dui::SApplication> MakeProgramDuiApp() {
  auto app = std::make_unique<dui::SApplication>(nullptr, L"SOUIHOST");
  RegisterChatUiClasses(app.get());
  app->RegisterWindowClass<SImageView>();
  app->RegisterWindowClass<SButtonEx>();
  app->RegisterWindowClass<SSplitBar>();
  app->RegisterSkinClass<SColorMask>();
  app->RegisterSkinClass<SAntialiasSkin>();
  app->AddResProvider(CreateProgramDuiResources(), L"uidef:xml_init");
  return app;
}

}  // namespace chatviewtest
