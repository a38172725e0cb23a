// Mesh drawing, the frame's back end: the one path by which a submesh reaches the screen.
// draw_view_entry binds the mesh's buffers, applies the material with the entry's program
// (program, blending, culling, depth, textures, material uniforms), sends the per-draw matrices of
// the entry's matrix seen through the view, points the vertex arrays into the bound vertex buffer
// and issues one indexed draw of the submesh's triangles, lines or points. It reads the entry and the view and nothing else. Lights
// are not sent here: the frame sends them to the programs once (render/light_upload.h).
#pragma once
#include <vector>

struct DRAW_ENTRY;
struct MATERIAL;
struct SHADER_PROGRAM;
struct VIEW;

// An entry without a program or whose submesh has no material draws nothing.
void draw_view_entry(const VIEW &view, const DRAW_ENTRY &entry);
// Draws a sorted list in its order; counts the entries for the statistics.
void draw_view_list(const VIEW &view, const std::vector<DRAW_ENTRY> &list);
// Makes the program current and sends the material to it; alpha scales the material transparency.
// Without textures shown the material draws untextured.
void apply_material(const MATERIAL *material, SHADER_PROGRAM *program, float alpha, bool textures_shown);

// draw_view_entry for a caller outside a frame's lists (text, tests): the entry is drawn with the
// matrix the caller has loaded into the top of engine.matrix_stack, through engine.current_camera,
// in the viewing switches of engine.drawn_world. Defined with the other current-object forms.
void draw_entry(const DRAW_ENTRY &entry);
