#pragma once
// What the page view and the document list both reach for: the room whose
// picture folder holds the pages, and the main view that takes the keys.

namespace docwnd {
// The room id of the login; null before one.
const char* RoomId();
// Gives the keyboard focus to the main view (it turns arrow keys into page
// turns), when the main frame exists.
void FocusMainView();
}  // namespace docwnd
