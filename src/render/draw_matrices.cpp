#include "render/draw_matrices.h"

#include <GL/glew.h>

#include "render/shader.h"
#include "render/uniform_values.h"
#include "render/view.h"

void upload_view_matrices(SHADER_PROGRAM *program, const VIEW &view, const MATRIX &world) {
    const int32_t *uniforms = program->matrix_uniforms;

    if (uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION] != -1)
        send_matrix(program, MATRIX_UNIFORM_MODEL_VIEW_PROJECTION, model_view_projection(view.view_projection, world));
    if (program->camera_uniforms_pending) {
        program->camera_uniforms_pending = false;
        if (uniforms[MATRIX_UNIFORM_CAMERA_POSITION] != -1) {
            // The programs take the camera's position as the camera keeps it: the eye negated.
            const float position[3] = {-view.eye.x, -view.eye.y, -view.eye.z};
            glUniform3fv(uniforms[MATRIX_UNIFORM_CAMERA_POSITION], 1, position);
        }
        if (uniforms[MATRIX_UNIFORM_PROJECTION] != -1)
            glUniformMatrix4fv(uniforms[MATRIX_UNIFORM_PROJECTION], 1, GL_FALSE, view.projection.m);
    }
    send_matrix(program, MATRIX_UNIFORM_WORLD, world);
    // The inverse is only worth making for a world matrix the program has not had.
    if (uniforms[MATRIX_UNIFORM_NORMAL] != -1 && normal_source_changed(program, world)) {
        // A singular world matrix (a zero scale) stays as it is and is only transposed.
        MATRIX inverse = world;
        mat_invert(inverse, inverse);
        MATRIX normal;
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++) normal[4 * column + row] = inverse[4 * row + column];
        send_matrix(program, MATRIX_UNIFORM_NORMAL, normal);
    }
}
