/*
 * Filters uniform uploads: a sender looks up the slot's location, has remember() compare the value
 * with the program's stored copy, and calls GL when they differ. The copy is overwritten before
 * the GL call is made, and glUniform writes to whichever program is current, so the program passed
 * in must be the current one.
 */
#include "render/uniform_values.h"

#include <GL/glew.h>

#include <cstring>

#include "render/shader.h"

// Compared as bytes: a value is the same when GL would be given the same bits.
static bool remember(void *sent, uint32_t *known, uint32_t bit, const void *value, size_t bytes) {
    // Without its known bit a slot counts as changed, so a first value of all zeros is still sent.
    // As bytes, 0.0 and -0.0 differ, while a NaN with the same bits matches itself.
    if ((*known & bit) && memcmp(sent, value, bytes) == 0) return false;
    memcpy(sent, value, bytes);
    *known |= bit;
    return true;
}

void send_material_floats(SHADER_PROGRAM *program, int which, const float *values, int count) {
    const int32_t location = program->material_uniforms[which];
    SENT_UNIFORMS &sent = program->sent;
    // The location is tested first, so a slot the program lacks leaves no record.
    if (location == -1 ||
        !remember(sent.material[which], &sent.material_known, 1u << which, values, count * sizeof(float)))
        return;
    switch (count) {
    case 1: glUniform1f(location, values[0]); break;
    case 2: glUniform2f(location, values[0], values[1]); break;
    case 3: glUniform3fv(location, 1, values); break;
    default: glUniform4fv(location, 1, values); break;
    }
}

void send_material_int(SHADER_PROGRAM *program, int which, int32_t value) {
    const int32_t location = program->material_uniforms[which];
    SENT_UNIFORMS &sent = program->sent;
    if (location != -1 && remember(sent.material[which], &sent.material_known, 1u << which, &value, sizeof value))
        glUniform1i(location, value);
}

void send_matrix(SHADER_PROGRAM *program, int which, const MATRIX &value) {
    const int32_t location = program->matrix_uniforms[which];
    SENT_UNIFORMS &sent = program->sent;
    if (location != -1 && remember(&sent.matrices[which], &sent.matrices_known, 1u << which, &value, sizeof value))
        glUniformMatrix4fv(location, 1, GL_FALSE, value.m);
}

bool normal_source_changed(SHADER_PROGRAM *program, const MATRIX &world) {
    SENT_UNIFORMS &sent = program->sent;
    return remember(&sent.normal_source, &sent.normal_source_known, 1, &world, sizeof world);
}
