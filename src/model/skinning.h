// Skinning: deforming a skinned mesh by its skeleton's current pose, on the CPU into the mesh's
// drawable vertices, or on the GPU through the uniforms of a skinned-mesh program.
#pragma once

struct MODEL3D;
struct SKELETON;

constexpr int MAX_INFLUENCES = 4; // joint index/weight pairs per VERTEX
constexpr int MAX_JOINTS = 40;    // joints whose matrices reach a skinned program

// Writes positions and normals of mesh->drawable_vertices from mesh->bind_vertices; the rest of
// each drawable vertex is left as it was. The caller uploads the buffer.
void skin_on_cpu(MODEL3D *model);

// Sends "bind_shape_matrix", "transformation_matrix[i]" and "inverse_bind_matrix[i]" (i below
// MAX_JOINTS) to the current program; names the program does not use are skipped.
void upload_skin_uniforms(const SKELETON *skeleton);

// Chooses CPU or GPU skinning for a model tree. Turning CPU skinning off restores the bind pose
// in the drawable vertices (the skinned program deforms them itself); turning it on deforms them
// again from the current pose.
void model_set_cpu_skinning(MODEL3D *model, bool on);
