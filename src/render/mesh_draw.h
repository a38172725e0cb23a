// Mesh drawing: the one path by which a submesh reaches the screen. draw_entry binds the mesh's
// buffers, applies the material (program, blending, culling, depth, textures, material uniforms),
// sends the per-draw matrices, points the vertex arrays into the bound vertex buffer and issues
// one indexed triangle draw. Lights are uploaded when a program becomes current, never per draw.
#pragma once

struct DRAW_ENTRY;
struct MATERIAL;
struct SHADER_PROGRAM;

// The caller has loaded the entry's matrix into the top of engine.matrix_stack and stored the entry's
// program in the submesh's material.
void draw_entry(const DRAW_ENTRY &entry);
void apply_material(MATERIAL *material, float alpha); // alpha scales the material transparency
// Projection x view x world of the current camera and the top of engine.matrix_stack, the world and
// normal matrices, and once per program switch the projection and the camera position.
void upload_matrices(SHADER_PROGRAM *program);
void set_static_layout();  // position, normal and both texture coordinate sets of a VERTEX
void set_skinned_layout(); // the static layout plus the joint attributes of the current program
// Generic attribute arrays stay enabled only from one skinned layout to the next.
// engine.lit_world's ambient colour and lights; slots without a light get type LIGHT_TYPE_NONE.
// Nothing at all when there is no lit world.
void upload_lights(SHADER_PROGRAM *program);
