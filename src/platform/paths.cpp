#include "platform/paths.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"

namespace fs = std::filesystem;

std::string program_directory() {
    char *base = SDL_GetBasePath();
    if (!base) return "";
    std::string directory = base;
    // SDL allocated the string, so it is freed here once copied.
    SDL_free(base);
    return directory;
}

std::string absolute_path(const std::string &path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.string();
}

static std::string named_directory; // set_resource_directory's; empty: search

void set_resource_directory(const std::string &directory) { named_directory = directory; }

bool enter_resource_directory(const std::vector<std::string> &entries, const std::string &package,
                              std::string *missing) {
    std::vector<std::string> candidates;
    if (!named_directory.empty()) {
        candidates.push_back(named_directory);
    } else {
        candidates.push_back(".");
        const std::string program = program_directory();
        if (!program.empty()) {
            candidates.push_back(program + "..");
            candidates.push_back(program + "../share/engine");
        }
        if (!package.empty()) candidates.push_back(package);
    }
    const std::string *first_missing = nullptr;
    std::string tried;
    for (size_t i = 0; i < candidates.size(); i++) {
        const std::string *unreadable = first_unreadable(candidates[i], entries);
        if (!unreadable) return candidates[i] == "." || chdir(candidates[i].c_str()) == 0;
        if (!first_missing) first_missing = unreadable;
        std::string shown = fs::path(absolute_path(candidates[i])).lexically_normal().string();
        if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        tried += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + shown;
    }
    *missing = "cannot read " + (first_missing ? *first_missing : std::string("the resources")) + " in " + tried;
    return false;
}
