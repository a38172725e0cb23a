// The resource directory a program on the engine runs in: shaders/, which nothing is drawn
// without, and whatever else the program reads relative to it (the demo's data/ and sfx.wav, the
// default font). A program that cannot find its shaders refuses to start instead of drawing black.
#pragma once
#include <string>
#include <vector>

// The share/engine of the package a program is built against: the engine's CMake targets define
// it, the installed package's for a program on the install and the source tree in the build tree.
#ifndef ENGINE_PACKAGE_RESOURCES
#define ENGINE_PACKAGE_RESOURCES ""
#endif

// Moves to the directory holding every shader file and each of also_needed (platform/paths.h says
// where it looks). False with one line on stderr when none does: "NAME: cannot read
// shaders/x.glsl in A or B (...)".
bool enter_resources(const char *name, const std::vector<std::string> &also_needed, const char *package);

// The same, looking last in the package the calling program was compiled against.
static inline bool enter_program_resources(const char *name, const std::vector<std::string> &also_needed = {}) {
    return enter_resources(name, also_needed, ENGINE_PACKAGE_RESOURCES);
}
