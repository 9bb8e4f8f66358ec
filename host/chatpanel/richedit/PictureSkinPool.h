#pragma once
// Decoded pictures kept by name in the UI layer's built-in skin pool, for
// the picture objects and widgets of the chat content (scale 100).
#include "DuiSkin.h"

bool HasPictureSkin(const wchar_t* name);
// The pool takes a reference of its own (the caller keeps its one) and
// lists the skin under `name`, which becomes the skin's name; a skin listed
// under that name before is let go. False for a null name or skin.
bool AddPictureSkin(const wchar_t* name, dui::ISkinObj* skin);
// The pool's skin (no reference added); null for a name the pool does not
// hold.
dui::ISkinObj* FindPictureSkin(const dui::SStringW& name);
