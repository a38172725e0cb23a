#include "render/environment_background.h"

#include <GL/glew.h>

#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "render/environment_upload.h"
#include "render/shader.h"
#include "scene/scene.h"

void draw_environment_background(CAMERA3D *camera) {
    static SHADER_PROGRAM *program =
        build_program("shaders/environment_background_vs.glsl", "shaders/environment_background_fs.glsl");
    if (!program->linked || !camera) return;
    // Directions only: the view's rotation, without its translation.
    MATRIX rotation = stack_top(&camera->view_stack);
    rotation[12] = rotation[13] = rotation[14] = 0;
    MATRIX clip = stack_top(&camera->projection_stack);
    mat_multiply(clip, rotation);
    MATRIX inverse;
    if (!mat_invert(clip, inverse)) return;
    use_program(program);
    glUniformMatrix4fv(uniform_location(program, "clip_to_direction"), 1, GL_FALSE, inverse.m);
    send_environment(program);
    set_blend_off();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}
