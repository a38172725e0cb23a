/*
 * Appends a new light to the current world, its id the count beforehand.
 */
#include "scene/render_world.h"
#include "scene/scene.h"

LIGHT *add_light() {
    RENDER_WORLD *world = engine.current_world;
    LIGHT *light = new LIGHT;
    light->id = world->light_count;
    actor_append(world->lights, light);
    world->light_count++;
    return light;
}
