/*
 * Runs the command through the shell, reading stdout from a pipe and stderr from a file
 * afterwards, so a full second pipe cannot stall the program.
 */
#include "run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

COMMAND_RUN run_command(const std::string &command_line) {
    COMMAND_RUN result;
    // ctest runs test processes side by side: one file for each.
    const std::string err_path =
        (std::filesystem::temp_directory_path() / ("run_command_stderr_" + std::to_string(getpid()))).string();
    const std::string command =
        "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + command_line + " 2>'" + err_path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) result.out.append(block, got);
    // Waits for the shell to end, so the stderr file is complete before it is read. A command the
    // shell cannot find gives 127, a signal -1.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::error_code ignored;
    std::filesystem::remove(err_path, ignored);
    return result;
}
