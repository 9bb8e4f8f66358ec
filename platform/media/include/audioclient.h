#pragma once
// The audio stream client of an endpoint. Nothing here streams audio: the
// interface can be activated and released, which is all its callers do.
#include "objbase.h"

struct IAudioClient : IUnknown {};

inline constexpr IID IID_IAudioClient = {
    0x7a1c4f30, 0x5d2e, 0x4b83, {0x9e, 0x61, 0x3c, 0x0f, 0x7b, 0x55, 0x21, 0xa4}};
