// Where the running program is, and the directory it reads its resources from: every path the
// programs read is relative to the working directory, so a program started elsewhere (an
// installed one, or one run from its build directory) first moves to where its resources are.
#pragma once
#include <initializer_list>
#include <string>

std::string program_directory();                    // the executable's directory with a trailing '/'; "" when unknown
std::string absolute_path(const std::string &path); // the path as it stands when it cannot be made absolute

// Moves to the first of the working directory, the directory above the program (a build tree in
// the source tree) and the installed share/engine beside it that holds every one of entries.
// False, staying where it is, when none does.
bool enter_resource_directory(std::initializer_list<const char *> entries);
