#pragma once
// The roles of the room's participants as the latest participant reply gave
// them: what a chat line or a pushed document action asks about its sender.
// The participant list writes the record on the GUI thread; any thread reads
// it (the long-push thread among them).
#include <string>
#include <unordered_map>

// Role numbers as the chat lines carry them.
constexpr int kActorRolePresenter = 1;
constexpr int kActorRoleViewer = 3;
constexpr int kActorRoleAssistant = 4;
constexpr int kActorRoleUnknown = -1;

// The role of `uid` in the latest reply: 1 the presenter, 4 an assistant, 3 a
// viewer, -1 for anyone that reply did not name.
int QueryActorRole(const std::string& uid);

// Replaces the whole record with the roles of one reply.
void SetActorRoles(std::unordered_map<std::string, int> roles);

// The service's own sender: its notices and pushed actions come from it.
constexpr char kSystemSenderId[] = "1000";

// Whether `uid` may open or close the chat or act on lines and participants:
// the service's own sender, or an assistant of the latest reply.
bool IsTrustedChatSender(const std::string& uid);
