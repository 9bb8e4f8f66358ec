/*
 * Exports marked symbols where WINBASE_BUILD is defined; elsewhere expands to nothing.
 */
#pragma once

#if defined(WINBASE_BUILD)
/* Overrides -fvisibility=hidden, which would otherwise hide the symbol. */
#define WINBASE_API __attribute__((visibility("default")))
#else
#define WINBASE_API
#endif
