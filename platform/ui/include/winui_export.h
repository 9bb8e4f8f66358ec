/*
 * Exports WINUI_API symbols when WINUI_BUILD is defined; otherwise adds nothing.
 */
#pragma once

#if defined(WINUI_BUILD)
#define WINUI_API __attribute__((visibility("default")))
#else
#define WINUI_API
#endif
