#include "render/draw_matrices.h"

#include <GL/glew.h>

#include "math/math3d.h"
#include "render/shader.h"
#include "render/uniform_values.h"
#include "render/view.h"
#include "scene/scene.h"

// a * b with every element summed in double precision; the result stays double.
static void multiply_double(const double a[16], const double b[16], double out[16]) {
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += a[4 * k + row] * b[4 * column + k];
            out[4 * column + row] = sum;
        }
    }
}

VIEW_PROJECTION camera_view_projection(CAMERA3D *camera) {
    const MATRIX &projection = stack_top(&camera->projection_stack);
    const MATRIX &view = stack_top(&camera->view_stack);
    double p[16], v[16];
    for (int i = 0; i < 16; i++) {
        p[i] = projection[i];
        v[i] = view[i];
    }
    VIEW_PROJECTION result;
    multiply_double(p, v, result.m);
    return result;
}

MATRIX model_view_projection(const VIEW_PROJECTION &view_projection, const MATRIX &world) {
    double w[16], pvw[16];
    for (int i = 0; i < 16; i++) w[i] = world[i];
    multiply_double(view_projection.m, w, pvw);
    MATRIX result;
    for (int i = 0; i < 16; i++) result[i] = static_cast<float>(pvw[i]);
    return result;
}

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
