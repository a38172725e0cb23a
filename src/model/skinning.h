// Skinning: deforming a skinned mesh by its skeleton's current pose, on the CPU into the mesh's
// drawable vertices. On the GPU a skinned-mesh program deforms them from the uniforms that
// render/skin_uniforms.h sends.
#pragma once

struct MODEL3D;

constexpr int MAX_INFLUENCES = 4; // joint index/weight pairs per VERTEX
constexpr int MAX_JOINTS = 40;    // joints whose matrices reach a skinned program

// Writes positions and normals of mesh->drawable_vertices from mesh->bind_vertices; the rest of
// each drawable vertex is left as it was. The caller uploads the buffer. Keeps no state between
// calls: models can be skinned on several threads at once.
void skin_on_cpu(MODEL3D *model);

// Chooses CPU or GPU skinning for a model tree. Turning CPU skinning off restores the bind pose
// in the drawable vertices (the skinned program deforms them itself); turning it on deforms them
// again from the current pose.
void model_set_cpu_skinning(MODEL3D *model, bool on);
