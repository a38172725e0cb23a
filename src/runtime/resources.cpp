#include "runtime/resources.h"

#include <cstdio>

#include "platform/paths.h"
#include "render/shader.h"

bool enter_resources(const char *name, const std::vector<std::string> &also_needed, const char *package) {
    std::vector<std::string> entries = program_set_files();
    entries.insert(entries.end(), also_needed.begin(), also_needed.end());
    std::string missing;
    if (enter_resource_directory(entries, package, &missing)) return true;
    fprintf(stderr, "%s: %s (the installed share/engine holds them; in a source tree scripts/build makes data/)\n",
            name, missing.c_str());
    return false;
}
