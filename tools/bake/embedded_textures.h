// Textures that came from inside the imported file (a glTF file's buffer views and data: URIs) have
// no file a model file could name: bake writes each beside OUT and names that: the PNG or JPEG bytes
// the file held when its pixels are drawn as they are, else the pixels as a PNG file.
#pragma once
#include <string>

struct MODEL3D;

// OUT "dir/robot.bin" gives "dir/robot-texture0.png", "dir/robot-texture1.jpg", ... in the order
// the tree is walked. false (with a line on stderr) when one cannot be written.
bool write_embedded_textures(MODEL3D *root, const std::string &out);
