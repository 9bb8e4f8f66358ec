#pragma once
// The document and classroom popups' templates: a bare popup of a size,
// with the few controls the template brings.
#include <vector>

#include "winuser.h"
#include "winui/resources.h"

// Registers the template unless one of that id exists already.
void RegisterDocPopupTemplate(UINT id, int cx, int cy, std::vector<winui::DialogItem> items = {});
