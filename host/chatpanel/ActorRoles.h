#pragma once
// What the participant list knows of a user's role in the room, for the chat
// lines: a line's role comes from what the room knows, not from what the
// sender's message claims.
#include <string>

// 4 for an assistant, 3 for a viewer, -1 for a user the participant list
// does not know (uid in UTF-8).
int QueryActorRole(const std::string& uid);
