#pragma once
// What the media library exports; everything else stays inside it.
#if defined(WINMEDIA_BUILD)
#define WINMEDIA_API __attribute__((visibility("default")))
#else
#define WINMEDIA_API
#endif
