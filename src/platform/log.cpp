#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

static LOG_HOOK log_hook;

std::string format_text(const char *fmt, va_list args) {
    char text[LOG_LINE_MAX + 1];
    vsnprintf(text, sizeof text, fmt, args);
    return text;
}

void log_warning(const char *subsystem, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string line = std::string(subsystem) + ": " + format_text(fmt, args);
    va_end(args);
    if (log_hook)
        log_hook(line);
    else
        fprintf(stderr, "%s\n", line.c_str());
}

void log_set_hook(LOG_HOOK hook) { log_hook = std::move(hook); }
