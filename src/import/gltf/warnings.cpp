/*
 * Formats import messages and either throws them as a refusal, which ends the caller's work, or
 * tallies them in the import's warning list. Repeats of a text raise its count instead of adding
 * an entry. The list is later turned into lines, one per entry, which go to the log under the
 * import's path.
 */
#include <cstdarg>
#include <cstdio>

#include "import/gltf/gltf_local.h"
#include "platform/log.h"

namespace {

// Kinds of warning an import keeps apart; the rest are counted together.
constexpr size_t MAX_WARNING_KINDS = 32;
const char *const OTHER_WARNINGS = "further warnings of other kinds";

std::string formatted(const char *fmt, va_list args) {
    char message[512];
    // Longer text is cut to 511 characters, so two warnings that differ only beyond that are
    // counted as one.
    vsnprintf(message, sizeof message, fmt, args);
    return message;
}

} // namespace

void gltf_refuse(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    GLTF_REFUSAL refusal{formatted(fmt, args)};
    va_end(args);
    throw refusal;
}

void gltf_warn(GLTF_IMPORT &in, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string message = formatted(fmt, args);
    va_end(args);
    std::vector<GLTF_WARNING> &warnings = in.warnings;
    for (GLTF_WARNING &warning : warnings) {
        if (warning.text == message) {
            warning.count++;
            return;
        }
    }
    // The 32 first distinct texts get their own entries, the 33rd adds the catch-all, and later
    // new ones only raise its count, so back() is the catch-all here.
    if (warnings.size() < MAX_WARNING_KINDS)
        warnings.push_back(GLTF_WARNING{message, 1});
    else if (warnings.size() == MAX_WARNING_KINDS)
        warnings.push_back(GLTF_WARNING{OTHER_WARNINGS, 1});
    else
        warnings.back().count++;
}

std::vector<std::string> gltf_warning_lines(const std::vector<GLTF_WARNING> &warnings) {
    std::vector<std::string> lines;
    for (const GLTF_WARNING &warning : warnings)
        lines.push_back(warning.count == 1 ? warning.text
                                           : warning.text + " (" + std::to_string(warning.count) + " times)");
    return lines;
}

void log_gltf_warnings(const GLTF_IMPORT &in) {
    for (const std::string &line : gltf_warning_lines(in.warnings))
        log_warning("gltf", "%s: %s", in.path.c_str(), line.c_str());
}
