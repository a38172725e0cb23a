// Engine modules: shared libraries of the engine's own (the Draco coder) loaded the first time
// something needs them, so that the libraries they link cost nothing to a program that never does.
#pragma once
#include <string>
#include <vector>

// Where a module may be: from_program, relative to the running program (an installation may have
// been moved since it was built), then built, where the build left it, then installed.
std::vector<std::string> module_places(const char *from_program, const char *built, const char *installed);
// The symbol from the first place whose module has it, the module kept loaded for the life of the
// process; nullptr, with failure saying why of each place, when none does.
void *module_symbol(const std::vector<std::string> &places, const char *symbol, std::string *failure);
