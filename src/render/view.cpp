#include "render/view.h"

#include "render/render_world.h"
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

VIEW view_of(CAMERA3D *camera, const RENDER_WORLD *shown, const RENDER_WORLD *lit) {
    VIEW view;
    view.camera = camera;
    view.eye = {-camera->position.x, -camera->position.y, -camera->position.z};
    view.view = stack_top(&camera->view_stack);
    view.projection = stack_top(&camera->projection_stack);
    view.view_projection = camera_view_projection(camera);
    for (int i = 0; i < 4; i++) view.viewport[i] = camera->viewport[i];
    if (shown) {
        view.textures_shown = shown->textures_shown;
        view.wireframe = shown->wireframe;
    }
    view_light(&view, lit);
    return view;
}

void view_light(VIEW *view, const RENDER_WORLD *lit) {
    view->lit = lit != nullptr;
    view->lights = lit ? lit->lights : nullptr;
    for (int i = 0; i < 3; i++) view->ambient[i] = lit ? lit->ambient[i] : 0;
}
