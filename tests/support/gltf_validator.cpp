#include "gltf_validator.h"

#include "run_command.h"

std::string validator_errors(const std::vector<std::string> &paths) {
    std::string command = "GLTF_VALIDATOR='" + std::string(GLTF_VALIDATOR_DIR) + "' node '" + SOURCE_DIR +
                          "/tests/support/validate_gltf.mjs'";
    for (const std::string &path : paths) command += " '" + path + "'";
    const COMMAND_RUN run = run_command(command);
    return run.status == 0 ? "" : run.out + run.err;
}
