#include "render/view.h"

#include "render/render_world.h"
#include "scene/scene.h"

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
