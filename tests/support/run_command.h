// Runs a program headless (offscreen video, dummy audio) and collects what it prints on stdout
// and stderr and its exit status. For the end-to-end tests of the tools and the demo.
#pragma once
#include <string>

struct COMMAND_RUN {
    int status = -1; // exit status; -1 when the program could not run or was killed
    std::string out;
    std::string err;
};

COMMAND_RUN run_command(const std::string &command_line); // a shell command line
