// What a load says besides what it read, in one vocabulary for every reader (COLLADA, glTF, the
// binary model file, the image readers): why the file was refused, what was passed over, and the
// animations the file offers. Warnings of one kind (one message format) are one entry with their
// count; the lines the tools print come from import_warning_lines.
// A reader that stops at its first fault throws IMPORT_REFUSAL and catches it where the load ends;
// every reader then refuses through import_refuse, which logs the one line.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// What a load passed over, and how often: the first text of its kind, and the first few elements
// the kind's texts named (their first double-quoted part).
struct IMPORT_WARNING {
    std::string text;
    uint32_t count = 0;
    std::string kind;               // the message format
    std::vector<std::string> names; // distinct quoted names, the first few; empty when no text names one
    uint32_t name_count = 0;        // how many distinct names in all
};

// An animation a file offers: a COLLADA clip or a glTF animation.
struct IMPORT_CLIP {
    std::string name;
    float duration = 0; // seconds
};

struct IMPORT_REPORT {
    std::string refusal; // why the file was refused, as logged ("gltf: PATH: reason"); empty when read
    // In the order each kind first came up; kinds beyond the first 32 are counted in one last
    // entry. A refused file has none.
    std::vector<IMPORT_WARNING> warnings;
    std::vector<IMPORT_CLIP> clips; // in file order; a refused file has none
    // The conventions a COLLADA document was read under ("engine" or "schema"), once its asset was
    // read (a refused document's too); empty for other formats.
    std::string conventions;
};

// Thrown by a reader that stops at its first fault; the reason is the message alone (format_text).
struct IMPORT_REFUSAL {
    std::string reason;
};

// Notes what the load passes over under its kind, fmt; the load goes on.
void import_warn(IMPORT_REPORT &report, const char *fmt, va_list args);
// Refuses the load: logs "subsystem: what" and, when report is given, leaves it holding that line
// alone. Returns false, for readers that return their outcome.
bool import_refuse(IMPORT_REPORT *report, const char *subsystem, const std::string &what);

// The warnings as lines: "text", "text (N times)" or "text (N times, naming \"a\", \"b\"…)".
std::vector<std::string> import_warning_lines(const IMPORT_REPORT &report);
// Logs each line as "subsystem: path: line", once the file has been read.
void log_import_warnings(const IMPORT_REPORT &report, const char *subsystem, const std::string &path);
