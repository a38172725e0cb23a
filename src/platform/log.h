// One-line diagnostics on stderr: "subsystem: message". Loaders say why they refused a file here.
// Tests install a hook to capture the lines instead.
#pragma once
#include <cstdarg>
#include <functional>
#include <string>

void log_warning(const char *subsystem, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// printf formatting into a string, at most LOG_LINE_MAX bytes: what every message of the engine is
// formatted with.
constexpr size_t LOG_LINE_MAX = 1023;
std::string format_text(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

using LOG_HOOK = std::function<void(const std::string &line)>; // line without the trailing '\n'
void log_set_hook(LOG_HOOK hook);                              // an empty hook restores stderr
