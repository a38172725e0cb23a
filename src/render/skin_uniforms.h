// GPU skinning: the skeleton's current pose sent to the current skinned-mesh program.
#pragma once

struct SKELETON;

// Sends "bind_shape_matrix", "transformation_matrix[i]" and "inverse_bind_matrix[i]" (i below
// MAX_JOINTS) to the current program; names the program does not use are skipped.
void upload_skin_uniforms(const SKELETON *skeleton);
