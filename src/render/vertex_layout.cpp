#include "render/vertex_layout.h"

#include <cstddef>

#include "gpu/buffer_records.h"
#include "render/shader.h"

static FIXED_ARRAYS vertex_arrays() {
    FIXED_ARRAYS arrays;
    arrays.stride = sizeof(VERTEX);
    arrays.position = offsetof(VERTEX, position);
    arrays.normal = offsetof(VERTEX, normal);
    arrays.uv0 = offsetof(VERTEX, uv0);
    arrays.uv1 = offsetof(VERTEX, uv1);
    return arrays;
}

void set_static_layout() {
    point_fixed_arrays(vertex_arrays());
    // With a count of 0 the null list is not read and nothing is wanted, so all tracked generic
    // arrays go off.
    point_generic_arrays(nullptr, 0, 0);
}

void set_skinned_layout(const SHADER_PROGRAM *program) {
    point_fixed_arrays(vertex_arrays());
    const GENERIC_ARRAY joints[2] = {{program->joint_indices_attribute, offsetof(VERTEX, joint_indices)},
                                     {program->joint_weights_attribute, offsetof(VERTEX, joint_weights)}};
    point_generic_arrays(joints, 2, sizeof(VERTEX));
}
