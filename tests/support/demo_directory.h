// A working directory for the demo made from scratch: make-demo-data writes data/ and sfx.wav
// into a fresh temporary directory and shaders/ links to the repository's sources, so that the
// demo binary, or the engine in-process, runs there on a complete and known set of files that a
// test may then thin out. The directory goes with the record.
#pragma once
#include <string>

struct DEMO_DIRECTORY {
    std::string path; // no dot in it (image readers pick the reader at the first dot); empty on failure
    std::string error;
    DEMO_DIRECTORY(const std::string &build_dir, const std::string &source_dir);
    DEMO_DIRECTORY(const DEMO_DIRECTORY &) = delete;
    DEMO_DIRECTORY &operator=(const DEMO_DIRECTORY &) = delete;
    ~DEMO_DIRECTORY();
};

// The six binary model files of the demo scene, relative to its working directory.
extern const char *const DEMO_MODEL_FILES[6];
