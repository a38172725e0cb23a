#include "model/model.h"
#include "render/model_upload.h"
#include "render/node_lights.h"
#include "render/render_world.h"
#include "scene/scene.h"

CAMERA3D *add_camera(RENDER_WORLD *world) {
    CAMERA3D *camera = new CAMERA3D;
    actor_append(world->cameras, camera);
    world->camera_count++;
    world->active_camera = camera;
    return camera;
}

// Lights come and go with the trees that carry them: a slot freed by one is given again.
int free_light_slot(const RENDER_WORLD *world) {
    for (int slot = 0;; slot++) {
        const ACTOR *actor = world->lights;
        while (actor && static_cast<const LIGHT *>(actor)->id != slot) actor = actor->next;
        if (!actor) return slot;
    }
}

LIGHT *add_light(RENDER_WORLD *world) {
    LIGHT *light = new LIGHT;
    light->id = free_light_slot(world);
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

static void set_owner(MODEL3D *root, RENDER_WORLD *world) {
    model_walk(root, [world](MODEL3D *model) {
        model->owner = world;
        return true;
    });
}

MODEL3D *world_add_model(RENDER_WORLD *world, std::unique_ptr<MODEL3D> tree, MODEL3D *parent) {
    if (!tree) return nullptr;
    MODEL3D *model = tree.release();
    set_owner(model, world);
    if (parent) {
        actor_append(parent->children, model);
        parent->child_count++;
    } else {
        actor_append(world->layers[0].models, model);
        world->layers[0].model_count++;
    }
    upload_model(model);
    add_node_lights(world, model);
    return model;
}

// Unlinks model from the list at head (count its length), which holds it.
static bool unlink_from_list(MODEL3D *&head, int32_t &count, MODEL3D *model) {
    MODEL3D *previous = nullptr;
    for (MODEL3D *node = head; node; previous = node, node = static_cast<MODEL3D *>(node->next)) {
        if (node != model) continue;
        if (previous)
            previous->next = model->next;
        else
            head = static_cast<MODEL3D *>(model->next);
        model->next = nullptr;
        count--;
        return true;
    }
    return false;
}

// Unlinks model from the list at head or from below one of the list's models, at any depth.
static bool unlink_model(MODEL3D *&head, int32_t &count, MODEL3D *model) {
    if (unlink_from_list(head, count, model)) return true;
    for (ACTOR *root = head; root; root = root->next) {
        MODEL3D *parent = model_find(static_cast<MODEL3D *>(root), [model](MODEL3D *node) {
            for (ACTOR *child = node->children; child; child = child->next)
                if (child == model) return true;
            return false;
        });
        if (parent) return unlink_from_list(parent->children, parent->child_count, model);
    }
    return false;
}

bool model_unload(RENDER_WORLD *world, MODEL3D *model) {
    if (!model) return false;
    for (WORLD_LAYER &layer : world->layers) {
        if (!unlink_model(layer.models, layer.model_count, model)) continue;
        remove_node_lights(world, model);
        delete model;
        return true;
    }
    return false;
}
