/*
 * Allocates cameras, lights and models, appending each to a list of the world and counting it
 * there; models go to layer 0.
 */
#include "model/model.h"
#include "render/render_world.h"
#include "scene/scene.h"

CAMERA3D *add_camera(RENDER_WORLD *world) {
    CAMERA3D *camera = new CAMERA3D;
    actor_append(world->cameras, camera);
    world->camera_count++;
    world->active_camera = camera;
    return camera;
}

LIGHT *add_light(RENDER_WORLD *world) {
    LIGHT *light = new LIGHT;
    // Taken before the count rises, so a world's first light gets id 0.
    light->id = world->light_count;
    actor_append(world->lights, light);
    world->light_count++;
    return light;
}

MODEL3D *model_new(RENDER_WORLD *world) {
    MODEL3D *model = new MODEL3D;
    model_init(model, world);
    actor_append(world->layers[0].models, model);
    world->layers[0].model_count++;
    return model;
}
