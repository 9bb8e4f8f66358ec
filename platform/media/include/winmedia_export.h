#pragma once
// What the media stand-ins export; everything else stays inside the library.
#if defined(WINMEDIA_BUILD)
#define WINMEDIA_API __attribute__((visibility("default")))
#else
#define WINMEDIA_API
#endif
