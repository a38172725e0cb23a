/*
 * Describes vertex data to GL for a draw, for static and for skinned meshes. The two set functions
 * take their offsets from VERTEX and hand them to the point functions, which compare them with the
 * pointers kept in render_state and call GL for those that moved. The vertex buffer must be bound
 * beforehand, because GL reads each pointer as an offset into the buffer bound at that moment. The
 * skinned layout also needs its program to be current, since the joint locations come from it.
 */
#include "render/vertex_layout.h"

#include <GL/glew.h>

#include "gpu/buffer_records.h"
#include "gpu/state_cache.h"
#include "render/shader.h"

static const GLvoid *buffer_offset(size_t offset) { return reinterpret_cast<const GLvoid *>(offset); }

// A draw of the same buffer and layout as the one before points nothing again.
void point_fixed_arrays(const FIXED_ARRAYS &arrays) {
    ARRAY_POINTER *cached = render_state.fixed_arrays;
    if (array_moves(&cached[0], arrays.stride, arrays.position))
        glVertexPointer(4, GL_FLOAT, arrays.stride, buffer_offset(arrays.position));
    if (array_moves(&cached[1], arrays.stride, arrays.normal))
        glNormalPointer(GL_FLOAT, arrays.stride, buffer_offset(arrays.normal));
    const size_t uv[2] = {arrays.uv0, arrays.uv1};
    for (int unit = 0; unit < 2; unit++) {
        if (!array_moves(&cached[2 + unit], arrays.stride, uv[unit])) continue;
        // glTexCoordPointer acts on the client unit selected here, so the unit has to be chosen
        // before the pointer is set.
        glClientActiveTexture(GL_TEXTURE0 + unit);
        glTexCoordPointer(2, GL_FLOAT, arrays.stride, buffer_offset(uv[unit]));
    }
}

void point_generic_arrays(const GENERIC_ARRAY *arrays, int count, int32_t stride) {
    uint32_t wanted = 0;
    for (int i = 0; i < count; i++) {
        const GENERIC_ARRAY &array = arrays[i];
        if (array.location < 0 || array.location >= ATTRIBUTE_ARRAYS) continue;
        const uint32_t bit = 1u << array.location;
        if (array_moves(&render_state.attribute_pointers[array.location], stride, array.offset))
            glVertexAttribPointer(array.location, 4, GL_FLOAT, GL_FALSE, stride, buffer_offset(array.offset));
        if (!(render_state.attribute_arrays & bit)) {
            glEnableVertexAttribArray(array.location);
            render_state.attribute_arrays |= bit;
        }
        wanted |= bit;
    }
    // The mask holds one bit per location. With locations 0, 1 and 3 enabled (binary 1011) and
    // only 1 wanted (0010), 1001 remains and the loop disables 0 and 3.
    uint32_t unwanted = render_state.attribute_arrays & ~wanted;
    for (GLuint index = 0; unwanted; index++, unwanted >>= 1)
        if (unwanted & 1) glDisableVertexAttribArray(index);
    render_state.attribute_arrays &= wanted;
}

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

void set_skinned_layout() {
    SHADER_PROGRAM *program = render_state.current_program;
    if (!program) return;
    point_fixed_arrays(vertex_arrays());
    const GENERIC_ARRAY joints[2] = {{program->joint_indices_attribute, offsetof(VERTEX, joint_indices)},
                                     {program->joint_weights_attribute, offsetof(VERTEX, joint_weights)}};
    point_generic_arrays(joints, 2, sizeof(VERTEX));
}
