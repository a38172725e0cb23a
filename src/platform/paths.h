// Where the running program is, and the directory it reads its resources from: every path the
// programs read is relative to the working directory, so a program started elsewhere (an
// installed one, or one run from its build directory) first moves to where its resources are.
#pragma once
#include <string>
#include <vector>

std::string program_directory();                    // the executable's directory with a trailing '/'; "" when unknown
std::string absolute_path(const std::string &path); // the path as it stands when it cannot be made absolute

// Names the resource directory, in place of the search below; "" searches again.
void set_resource_directory(const std::string &directory);
// Moves to the resource directory: the one named, else the first that holds every one of entries
// (readable) of the working directory, the directory above the program (a build tree in the
// source tree), the installed share/engine beside it and package (the share/engine of the package
// a program was built against; may be empty). False, staying where it is, with *missing saying in
// one line which entry could not be read where: "cannot read shaders/x.glsl in A, B or C".
bool enter_resource_directory(const std::vector<std::string> &entries, const std::string &package,
                              std::string *missing);
