#pragma once
// What the participant list knows of a user's role in the room, for the chat
// lines: a line's role comes from what the room knows, not from what the
// sender's message claims.
#include <string>

constexpr int kActorRoleUnknown = -1;
constexpr int kActorRoleViewer = 3;
constexpr int kActorRoleAssistant = 4;

// kActorRoleAssistant, kActorRoleViewer, or kActorRoleUnknown for a user the
// participant list does not know. Called on the UI thread.
int QueryActorRole(const std::wstring& uid);
