// One-line diagnostics on stderr: "subsystem: message". Loaders say why they refused a file here.
// Tests install a hook to capture the lines instead.
#pragma once
#include <functional>
#include <string>

void log_warning(const char *subsystem, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

using LOG_HOOK = std::function<void(const std::string &line)>; // line without the trailing '\n'
void log_set_hook(LOG_HOOK hook);                              // an empty hook restores stderr
