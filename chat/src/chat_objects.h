#pragma once
// Conversions between the exported message and conversation classes and the
// store's row records, and the helpers the classes share.
#include "Quibrel.h"
#include "chat_records.h"
#include "chat_store.h"

namespace quibrel {

// An empty text buffer of kTextSize bytes, and a bounded copy into one (null
// counts as empty).
char* newTextBuffer();
void setText(char* field, const char* text);
void setText(char* field, const std::string& text);

// A new object of the same class as `message` with copied fields; null for null.
QuibrelBaseMessage* cloneMessage(const QuibrelBaseMessage* message);
QuibrelBaseChat* cloneChat(const QuibrelBaseChat* chat);

// A stored message as a new object of its kind; null for a type outside 1..12.
QuibrelBaseMessage* transformMessageObjectByMessageTable(const MessageRecord& record);
// A stored conversation as a new object; null for an unknown session type.
QuibrelBaseChat* transformChatObjectBySessionTable(const SessionRecord& record);
// Reads the conversation's row and applies the object's fields onto it; false
// when no row exists. The caller writes the row back.
bool transformSessionTableByChatObject(ChatStore& store, const QuibrelBaseChat& chat,
                                       SessionRecord* record);

// A conversation row with the defaults every opener and receiver uses: the
// id, the type, created now, reminders on.
SessionRecord newSessionRow(const std::string& id, int type);
// Inserts the member row unless it exists.
void ensureMember(ChatStore& store, const std::string& sessionId, const std::string& account);

// ASCII letters in lower case.
std::string lowerText(std::string text);
// The value of a key, empty when absent.
std::string mapText(const StringMap& map, const char* key);

// The current time as the store keeps it (seconds since 1970, low 32 bits).
int nowSeconds();

}  // namespace quibrel
