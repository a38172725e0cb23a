// make-demo-data DIR: writes every file the demo reads below DIR.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "make_demo_data.h"

// Makes DIR and moves into it before running the writers, since their paths are relative to it. A
// failed writer does not stop the later ones, but any failure makes the exit status 1; wrong usage
// gives 2 and --help gives 0.
int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: make-demo-data DIR\nwrites DIR/data/... and DIR/sfx.wav, the files the demo reads\n");
        return argc == 2 && strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    if (!make_directories(argv[1])) return 1;
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "make-demo-data: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    // Creates data and data/old on the way, so the writers find their directories in place.
    if (!make_directories("data/old/Spartan")) return 1;
    struct {
        const char *name;
        bool (*write)();
    } steps[] = {
        {"sounds", write_sounds}, {"font", write_font},       {"billboards", write_billboards},
        {"teapot", write_teapot}, {"figures", write_figures},
    };
    int failed = 0;
    for (const auto &step : steps)
        if (!step.write()) {
            fprintf(stderr, "make-demo-data: %s not written\n", step.name);
            failed++;
        }
    return failed ? 1 : 0;
}
