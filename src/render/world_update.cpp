/*
 * Advances a world by one step, cameras before models, so the models step after
 * engine.current_camera has been updated.
 */
#include "model/model.h"
#include "render/render_world.h"
#include "scene/scene.h"

void world_update(RENDER_WORLD *world) {
    for (ACTOR *camera = world->cameras; camera; camera = camera->next) camera_update(static_cast<CAMERA3D *>(camera));
    // Without a camera or an active one, the previous current camera stays.
    if (world->cameras && world->active_camera) engine.current_camera = world->active_camera;

    for (WORLD_LAYER &layer : world->layers) {
        if (world->active_camera && world->light_count > 0) engine.lit_world = world;
        for (ACTOR *model = layer.models; model; model = model->next) model_step(static_cast<MODEL3D *>(model));
    }
}
