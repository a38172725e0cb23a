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

static void place(LIGHT *light, const MATRIX &m) {
    light->position = VEC3{m[12], m[13], m[14]};
    VEC3 down{-m[8], -m[9], -m[10]};
    const float length = std::sqrt(down.x * down.x + down.y * down.y + down.z * down.z);
    if (length > 0) down = VEC3{down.x / length, down.y / length, down.z / length};
    light->target = VEC3{light->position.x + down.x, light->position.y + down.y, light->position.z + down.z};
}

void place_node_lights(RENDER_WORLD *world) {
    if (world->node_light_count == 0) return;
    for (WORLD_LAYER &layer : world->layers)
        for (ACTOR *root = layer.models; root; root = root->next) {
            MODEL3D *tree = static_cast<MODEL3D *>(root);
            model_walk_placed(tree, world->base_matrix, [](MODEL3D *node, const MATRIX &m) {
                if (!node->light || !node->light->placed) return;
                place(node->light->placed, m);
                node->light->placed->hidden = true;
            });
            if (!world->node_lights_on) continue;
            model_walk(tree, [](MODEL3D *node) { // the nodes drawn: none below a hidden one
                if (node->hidden) return false;
                if (node->light && node->light->placed) node->light->placed->hidden = false;
                return true;
            });
        }
}
