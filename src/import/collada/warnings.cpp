#include <cstdarg>
#include <cstdio>

#include "import/collada/collada_local.h"
#include "platform/log.h"

namespace {

// Kinds of warning an import keeps apart; the rest are counted together.
constexpr size_t MAX_WARNING_KINDS = 32;
const char *const OTHER_WARNINGS = "further warnings of other kinds";

} // namespace

void warn(const char *fmt, ...) {
    char message[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    std::vector<COLLADA_WARNING> &warnings = collada_import.warnings;
    for (COLLADA_WARNING &warning : warnings) {
        if (warning.text == message) {
            warning.count++;
            return;
        }
    }
    if (warnings.size() < MAX_WARNING_KINDS)
        warnings.push_back(COLLADA_WARNING{message, 1});
    else if (warnings.size() == MAX_WARNING_KINDS)
        warnings.push_back(COLLADA_WARNING{OTHER_WARNINGS, 1});
    else
        warnings.back().count++;
}

const std::vector<COLLADA_WARNING> &collada_warnings() { return collada_import.warnings; }

std::vector<std::string> collada_warning_lines() {
    std::vector<std::string> lines;
    for (const COLLADA_WARNING &warning : collada_import.warnings)
        lines.push_back(warning.count == 1 ? warning.text
                                           : warning.text + " (" + std::to_string(warning.count) + " times)");
    return lines;
}

void log_collada_warnings() {
    for (const std::string &line : collada_warning_lines())
        log_warning("collada", "%s: %s", collada_import.path.c_str(), line.c_str());
}
