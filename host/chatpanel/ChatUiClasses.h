#pragma once
// The chat panel's classes of the UI layer, registered at start-up under the
// element names the chat layouts use, and the program's embedded UI
// resources (layouts, menu template, the UI definition and its pictures).
#include <memory>

#include "DuiApp.h"

void RegisterChatUiClasses(dui::SApplication* app);
// Made by the build from host/res/dui.
std::unique_ptr<dui::IResProvider> CreateProgramDuiResources();
