// GPU skinning: the skeleton's current pose sent to the skinned-mesh program a draw uses.
#pragma once

struct SHADER_PROGRAM;
struct SKELETON;

// Sends "bind_shape_matrix", "transformation_matrix[i]" and "inverse_bind_matrix[i]" (i below
// MAX_JOINTS) to the program, which is current; names the program does not use are skipped.
void upload_skin_uniforms(SHADER_PROGRAM *program, const SKELETON *skeleton);
