#include "render/skin_uniforms.h"

#include <GL/glew.h>

#include <cstdio>

#include "model/skeleton.h"
#include "model/skinning.h"
#include "render/shader.h"

static void send_matrix(SHADER_PROGRAM *program, const char *name, const MATRIX &m) {
    const int32_t location = uniform_location(program, name);
    if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
}

// A joint outside the uniform arrays sends nothing, but its descendants are still visited.
static void send_joint(SHADER_PROGRAM *program, const JOINT *joint) {
    if ((uint32_t)joint->index >= (uint32_t)MAX_JOINTS) return;
    char name[48];
    snprintf(name, sizeof name, "transformation_matrix[%u]", (unsigned)joint->index);
    send_matrix(program, name, joint->pose_matrix);
    snprintf(name, sizeof name, "inverse_bind_matrix[%u]", (unsigned)joint->index);
    send_matrix(program, name, joint->inverse_bind_matrix);
}

void upload_skin_uniforms(SHADER_PROGRAM *program, const SKELETON *skeleton) {
    if (!program || !skeleton) return;
    send_matrix(program, "bind_shape_matrix", skeleton->bind_shape_matrix);
    for (const ROOT_LINK *link = skeleton->roots; link; link = link->next)
        joint_walk(link->joint, [program](const JOINT *joint, const JOINT *) { send_joint(program, joint); });
}
