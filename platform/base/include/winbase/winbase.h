#pragma once
// Everything of the base platform layer.
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/dataprotect.h"
#include "winbase/debug.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/profile.h"
#include "winbase/version.h"
#include "winbase/wintypes.h"
