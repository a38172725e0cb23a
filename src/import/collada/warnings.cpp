/*
 * Gathers import warnings by kind, so that a fault repeated through a document gives one line with
 * a count and a few of the names concerned. warn files each message under its format string in the
 * import's list, in order of first appearance; collada_warning_lines later turns that list into
 * text, which log_collada_warnings writes behind the import's path.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "import/collada/collada_local.h"
#include "platform/log.h"

namespace {

// Kinds of warning an import keeps apart; the rest are counted together.
constexpr size_t MAX_WARNING_KINDS = 32;
const char *const OTHER_WARNINGS = "further warnings of other kinds";
constexpr size_t MAX_NAMES_SHOWN = 4;

// Messages name the element they are about first, in double quotes.
std::string first_quoted(const char *message) {
    // The quotes stay part of the name; a message without a closed pair gives an empty string,
    // which count_name passes over.
    const char *open = strchr(message, '"');
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    return close ? std::string(open, close + 1) : std::string();
}

void count_name(COLLADA_WARNING &warning, const std::string &name) {
    if (name.empty() || std::find(warning.names.begin(), warning.names.end(), name) != warning.names.end()) return;
    if (warning.names.size() < MAX_NAMES_SHOWN) warning.names.push_back(name);
    warning.name_count++;
}

} // namespace

void warn(COLLADA_IMPORT &in, const char *fmt, ...) {
    char message[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    std::vector<COLLADA_WARNING> &warnings = in.warnings;
    for (COLLADA_WARNING &warning : warnings) {
        // The format string identifies the kind, so messages that differ only in names or numbers
        // share an entry, which keeps the text of the first.
        if (warning.kind == fmt) {
            warning.count++;
            count_name(warning, first_quoted(message));
            return;
        }
    }
    if (warnings.size() < MAX_WARNING_KINDS) {
        warnings.push_back(COLLADA_WARNING{message, 1, fmt, {}, 0});
        count_name(warnings.back(), first_quoted(message));
    } else if (warnings.size() == MAX_WARNING_KINDS) {
        // The 33rd kind adds this shared entry; later new kinds only raise its count, which relies
        // on it staying last.
        warnings.push_back(COLLADA_WARNING{OTHER_WARNINGS, 1, OTHER_WARNINGS, {}, 0});
    } else {
        warnings.back().count++;
    }
}

std::vector<std::string> collada_warning_lines(const std::vector<COLLADA_WARNING> &warnings) {
    std::vector<std::string> lines;
    for (const COLLADA_WARNING &warning : warnings) {
        std::string line = warning.text;
        if (warning.count > 1) {
            line += " (" + std::to_string(warning.count) + " times";
            // A single name already stands in the text. With 7 warnings and name_count 6, four
            // names are listed, then "and 2 more".
            if (warning.name_count > 1) {
                line += ", naming ";
                for (size_t i = 0; i < warning.names.size(); i++) line += (i ? ", " : "") + warning.names[i];
                if (warning.name_count > warning.names.size())
                    line += " and " + std::to_string(warning.name_count - warning.names.size()) + " more";
            }
            line += ")";
        }
        lines.push_back(line);
    }
    return lines;
}

void log_collada_warnings(const COLLADA_IMPORT &in) {
    for (const std::string &line : collada_warning_lines(in.warnings))
        log_warning("collada", "%s: %s", in.path.c_str(), line.c_str());
}
