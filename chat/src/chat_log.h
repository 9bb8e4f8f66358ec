#pragma once
// Every line of the chat library is formatted here first and handed to the
// logger as the argument of "%s", so no message text can act as a format.
#include "Ostrel.h"

namespace quibrel {

void chatLog(ZephalLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace quibrel
