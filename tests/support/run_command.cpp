#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>

COMMAND_RUN run_command(const std::string &command_line) {
    COMMAND_RUN result;
    const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + command_line + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) result.out.append(block, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
