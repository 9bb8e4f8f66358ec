#pragma once
// The room's table of bounds lives with the service core, where the chat
// library reads it too: one table for every door of the room's traffic.
#include "OstrelRoomBounds.h"
