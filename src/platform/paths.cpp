/*
 * Finds the program's directory and moves the process to the first candidate directory holding all
 * the wanted resources.
 */
#include "platform/paths.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <filesystem>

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

static bool holds_all(const std::string &directory, std::initializer_list<const char *> entries) {
    for (const char *entry : entries) {
        std::error_code error;
        // With an error code, a failed lookup counts as missing instead of throwing.
        if (!fs::exists(directory + "/" + entry, error)) return false;
    }
    return true;
}

bool enter_resource_directory(std::initializer_list<const char *> entries) {
    if (holds_all(".", entries)) return true;
    const std::string program = program_directory();
    if (program.empty()) return false;
    // program already ends in a separator, so ".." is appended directly.
    for (const std::string &directory : {program + "..", program + "../share/engine"})
        if (holds_all(directory, entries)) return chdir(directory.c_str()) == 0;
    return false;
}
