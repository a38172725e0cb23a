/*
 * Formats a warning into one line and hands it to the installed hook, or to stderr while none is
 * set.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

static LOG_HOOK log_hook;

void log_warning(const char *subsystem, const char *fmt, ...) {
    char message[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 bytes is cut.
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    std::string line = std::string(subsystem) + ": " + message;
    if (log_hook)
        log_hook(line);
    else
        fprintf(stderr, "%s\n", line.c_str());
}

void log_set_hook(LOG_HOOK hook) { log_hook = std::move(hook); }
