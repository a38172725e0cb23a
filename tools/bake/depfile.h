// The make-style dependency file of a bake: the output depends on the document and on every
// texture the import read, so that baking a folder of models is a build rule for make, ninja
// or CMake. The same tree gives the same bytes.
#pragma once
#include <string>
#include <vector>

struct MODEL3D;

// "OUT: IN TEXTURE...\n", textures once each in sorted order, spaces, '#' and '$' escaped; also:
// files read besides those (a glTF writer's image files).
std::string depfile_text(const std::string &output, const std::string &input, const MODEL3D *root,
                         const std::vector<std::string> &also = {});
bool write_depfile(const std::string &path, const std::string &text); // false: said why on stderr
