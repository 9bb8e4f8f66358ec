#pragma once
// Stand-in for the chat panel's window-less widgets until the chat-panel
// work brings them: start-up registers the eight widget classes by name.
#include <string>
#include <vector>

// The class names, in the order they are registered.
const std::vector<std::string>& ChatSouiClassNames();
class SApplication;
// Registers them with the SOUI application.
void RegisterChatSouiClasses(SApplication* app);
