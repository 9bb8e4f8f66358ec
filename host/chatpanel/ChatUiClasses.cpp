#include "ChatUiClasses.h"

#include "DuiWidgets.h"
#include "richedit/RichEditOleKinds.h"
#include "richedit/RichFormatConv.h"
#include "richedit/SImRichEdit.h"

void RegisterChatUiClasses(dui::SApplication* app) {
  if (!app) return;
  // The chat layouts' plain container window.
  app->RegisterWindowClass<dui::SWindowEx>(L"windowex");
  app->RegisterWindowClass<SImRichEdit>();
  RegisterRichEditFormats();
  // The embedded objects of the chat content.
  RegisterRichEditOleKinds(app);
}
