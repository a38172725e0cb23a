// Textures that came from inside the imported file (a glTF file's buffer views and data: URIs) have
// no file a model file could name: bake writes each beside OUT as a PNG file and names that.
#pragma once
#include <string>

struct MODEL3D;

// OUT "dir/robot.bin" gives "dir/robot-texture0.png", "dir/robot-texture1.png", ... in the order
// the tree is walked. false (with a line on stderr) when one cannot be written.
bool write_embedded_textures(MODEL3D *root, const std::string &out);
