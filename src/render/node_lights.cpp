#include "render/node_lights.h"

#include <cmath>
#include <vector>

#include "model/model.h"
#include "platform/log.h"
#include "render/render_world.h"
#include "scene/scene.h"

void add_node_lights(RENDER_WORLD *world, MODEL3D *tree) {
    int added = 0, left_out = 0;
    model_walk(tree, [&](MODEL3D *node) {
        if (!node->light) return true;
        const int slot = free_light_slot(world);
        if (slot >= MAX_LIGHTS) {
            left_out++;
            return true;
        }
        LIGHT *light = new LIGHT(node->light->shape);
        light->next = nullptr;
        light->id = slot;
        actor_append(world->lights, light);
        world->light_count++;
        world->node_light_count++;
        node->light->placed = light;
        added++;
        return true;
    });
    if (left_out > 0)
        log_warning("lights", "%d of the model's lights left out: a world draws at most %d lights", left_out,
                    MAX_LIGHTS);
    if (added > 0) place_node_lights(world);
}

static void unlink_light(RENDER_WORLD *world, LIGHT *light) {
    if (world->lights == light) {
        world->lights = static_cast<LIGHT *>(light->next);
        return;
    }
    for (ACTOR *actor = world->lights; actor; actor = actor->next)
        if (actor->next == light) {
            actor->next = light->next;
            return;
        }
}

void remove_node_lights(RENDER_WORLD *world, MODEL3D *tree) {
    model_walk(tree, [world](MODEL3D *node) {
        LIGHT *light = node->light ? node->light->placed : nullptr;
        if (!light) return true;
        unlink_light(world, light);
        world->light_count--;
        world->node_light_count--;
        delete light;
        node->light->placed = nullptr;
        return true;
    });
}

static void place(LIGHT *light, const MATRIX &m, bool hidden) {
    light->hidden = hidden;
    light->position = VEC3{m[12], m[13], m[14]};
    VEC3 down{-m[8], -m[9], -m[10]};
    const float length = std::sqrt(down.x * down.x + down.y * down.y + down.z * down.z);
    if (length > 0) down = VEC3{down.x / length, down.y / length, down.z / length};
    light->target = VEC3{light->position.x + down.x, light->position.y + down.y, light->position.z + down.z};
}

void place_node_lights(RENDER_WORLD *world) {
    if (world->node_light_count == 0) return;
    struct LEVEL {
        MATRIX matrix;
        bool hidden;
    };
    std::vector<LEVEL> levels;
    for (WORLD_LAYER &layer : world->layers)
        for (ACTOR *root = layer.models; root; root = root->next) {
            levels.assign(1, LEVEL{world->base_matrix, !world->node_lights_on});
            model_walk(
                static_cast<MODEL3D *>(root),
                [&](MODEL3D *node) {
                    LEVEL level = levels.back();
                    mat_multiply(level.matrix, mat_compose(node->position, node->rotation, node->scale));
                    mat_multiply(level.matrix, node->local_matrix);
                    level.hidden |= node->hidden;
                    if (node->light && node->light->placed) place(node->light->placed, level.matrix, level.hidden);
                    levels.push_back(level);
                    return true;
                },
                [&](MODEL3D *) { levels.pop_back(); });
        }
}
