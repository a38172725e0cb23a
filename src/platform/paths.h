// Where the running program is: for programs that find their shaders and font beside themselves
// when started from another directory.
#pragma once
#include <string>

std::string program_directory(); // the executable's directory with a trailing '/'; "" when unknown
