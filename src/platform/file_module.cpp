#include "platform/file_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

std::vector<std::string> module_places(const char *from_program, const char *built, const char *installed) {
    std::vector<std::string> places;
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        const std::string path(program, (size_t)length);
        places.push_back(path.substr(0, path.rfind('/') + 1) + from_program);
    }
    places.push_back(built);
    places.push_back(installed);
    return places;
}

void *module_symbol(const std::vector<std::string> &places, const char *symbol, std::string *failure) {
    failure->clear();
    for (const std::string &place : places) {
        void *handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            *failure += (failure->empty() ? "" : "; ") + (error ? std::string(error) : place);
            continue;
        }
        if (void *found = dlsym(handle, symbol)) return found;
        *failure += (failure->empty() ? "" : "; ") + place + ": no " + symbol;
        dlclose(handle);
    }
    return nullptr;
}
