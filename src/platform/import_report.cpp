#include "platform/import_report.h"

#include <algorithm>
#include <cstring>

#include "platform/log.h"

namespace {

// Kinds of warning a load keeps apart; the rest are counted together.
constexpr size_t MAX_WARNING_KINDS = 32;
const char *const OTHER_WARNINGS = "further warnings of other kinds";
constexpr size_t MAX_NAMES_SHOWN = 4;

// Messages name the element they are about first, in double quotes.
std::string first_quoted(const std::string &message) {
    const size_t open = message.find('"');
    const size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    return close == std::string::npos ? std::string() : message.substr(open, close + 1 - open);
}

void count_name(IMPORT_WARNING &warning, const std::string &name) {
    if (name.empty() || std::find(warning.names.begin(), warning.names.end(), name) != warning.names.end()) return;
    if (warning.names.size() < MAX_NAMES_SHOWN) warning.names.push_back(name);
    warning.name_count++;
}

} // namespace

void import_warn(IMPORT_REPORT &report, const char *fmt, va_list args) {
    const std::string message = format_text(fmt, args);
    std::vector<IMPORT_WARNING> &warnings = report.warnings;
    for (IMPORT_WARNING &warning : warnings) {
        if (warning.kind == fmt) {
            warning.count++;
            count_name(warning, first_quoted(message));
            return;
        }
    }
    if (warnings.size() < MAX_WARNING_KINDS) {
        warnings.push_back(IMPORT_WARNING{message, 1, fmt, {}, 0});
        count_name(warnings.back(), first_quoted(message));
    } else if (warnings.size() == MAX_WARNING_KINDS) {
        warnings.push_back(IMPORT_WARNING{OTHER_WARNINGS, 1, OTHER_WARNINGS, {}, 0});
    } else {
        warnings.back().count++;
    }
}

bool import_refuse(IMPORT_REPORT *report, const char *subsystem, const std::string &what) {
    log_warning(subsystem, "%s", what.c_str());
    if (!report) return false;
    *report = IMPORT_REPORT{};
    report->refusal = std::string(subsystem) + ": " + what;
    return false;
}

std::vector<std::string> import_warning_lines(const IMPORT_REPORT &report) {
    std::vector<std::string> lines;
    for (const IMPORT_WARNING &warning : report.warnings) {
        std::string line = warning.text;
        if (warning.count > 1) {
            line += " (" + std::to_string(warning.count) + " times";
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

void log_import_warnings(const IMPORT_REPORT &report, const char *subsystem, const std::string &path) {
    for (const std::string &line : import_warning_lines(report))
        log_warning(subsystem, "%s: %s", path.c_str(), line.c_str());
}
