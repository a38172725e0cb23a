/*
 * Builds the temporary demo directory in the constructor and removes it in the destructor.
 * Failures are reported through the error string rather than thrown, so a caller has to look at it
 * before using path.
 */
#include "demo_directory.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>

namespace fs = std::filesystem;

const char *const DEMO_MODEL_FILES[6] = {
    "data/PruebaAnimacion - AprietaBarriga.DAE.bin",
    "data/PruebaAnimacion - AumentaCabeza.DAE.bin",
    "data/PruebaAnimacion - SaludaYEstiraFalda.DAE.bin",
    "data/PruebaAnimacion - TuboCuadrado.DAE.bin",
    "data/PruebaAnimacion - MuchosJointsPeroSoloSeMueveEnX.DAE.bin",
    "data/old/Spartan/Spartan.DAE.bin",
};

DEMO_DIRECTORY::DEMO_DIRECTORY(const std::string &build_dir, const std::string &source_dir) {
    char name[] = "/tmp/demorunXXXXXX";
    if (!mkdtemp(name)) {
        error = "no temporary directory";
        return;
    }
    // Set before the later steps can fail, so the destructor also clears up a half-filled
    // directory.
    path = name;
    const std::string command = "'" + build_dir + "/make-demo-data' '" + path + "' >/dev/null 2>&1";
    const int status = system(command.c_str());
    std::error_code link_error;
    // A relative link target is resolved from the link's own directory, so source_dir has to be
    // absolute.
    fs::create_directory_symlink(source_dir + "/shaders", path + "/shaders", link_error);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        error = "make-demo-data failed into " + path;
    else if (link_error)
        error = "cannot link shaders/ into " + path + ": " + link_error.message();
}

DEMO_DIRECTORY::~DEMO_DIRECTORY() {
    std::error_code ignored;
    // remove_all deletes the shaders link itself and does not follow it into the source tree.
    if (!path.empty()) fs::remove_all(path, ignored);
}
