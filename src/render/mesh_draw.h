// Mesh drawing: the one path by which a submesh reaches the screen. draw_entry binds the mesh's
// buffers, applies the material with the entry's program (program, blending, culling, depth,
// textures, material uniforms), sends the per-draw matrices, points the vertex arrays into the
// bound vertex buffer and issues one indexed draw of the submesh's triangles, lines or points. Lights are not sent here: the frame
// sends them to the programs once (render/light_upload.h).
#pragma once
#include <vector>

struct DRAW_ENTRY;
struct MATERIAL;
struct SHADER_PROGRAM;

// The caller has loaded the entry's matrix into the top of engine.matrix_stack. An entry without
// a program or whose submesh has no material draws nothing.
void draw_entry(const DRAW_ENTRY &entry);
// Makes the program current and sends the material to it; alpha scales the material transparency.
void apply_material(const MATERIAL *material, SHADER_PROGRAM *program, float alpha);
// Draws a sorted list in its order, each entry's matrix loaded into the top of engine.matrix_stack
// first; counts the entries for the statistics.
void submit_draw_list(const std::vector<DRAW_ENTRY> &list);
