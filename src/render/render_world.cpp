#include "render/render_world.h"

#include <GL/glew.h>

#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "render/sprite.h"

ENGINE_STATE engine;

constexpr size_t DRAW_LIST_RESERVE = 4096;

RENDER_WORLD *render_world_new() {
    RENDER_WORLD *world = new RENDER_WORLD;
    world->opaque_list.reserve(DRAW_LIST_RESERVE);
    world->transparent_list.reserve(DRAW_LIST_RESERVE);

    // The target's objects are named and attached now; their storage (128 MB, which the
    // rasterizer clears when it is made) waits for the first capture.
    glGenFramebuffersEXT(1, &world->capture_framebuffer);
    bind_framebuffer(world->capture_framebuffer);
    glGenRenderbuffersEXT(1, &world->capture_depth_buffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, world->capture_depth_buffer);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 world->capture_depth_buffer);
    // A render destination only: nothing samples it, so level 0 is all it gets.
    TEXTURE_DESC target; // named now, given storage by render_world_give_capture_storage
    target.min_filter = target.mag_filter = TEXTURE_FILTER_NEAREST;
    target.wrap_s = target.wrap_t = TEXTURE_WRAP_CLAMP;
    world->capture_texture = texture_create(target);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              slot_name(texture_pool, world->capture_texture), 0);
    bind_framebuffer(0);

    return world;
}

void render_world_give_capture_storage(RENDER_WORLD *world) {
    if (world->capture_storage) return;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, world->capture_depth_buffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, CAPTURE_SIZE, CAPTURE_SIZE);
    texture_give_storage(world->capture_texture, CAPTURE_SIZE, CAPTURE_SIZE);
    world->capture_storage = true;
}

// Deletes every actor of a list linked through ACTOR::next (a model with its children).
static void delete_actors(ACTOR *head) {
    while (head) {
        ACTOR *next = head->next;
        delete head;
        head = next;
    }
}

void render_world_destroy(RENDER_WORLD *world) {
    if (!world) return;
    for (ACTOR *camera = world->cameras; camera; camera = camera->next)
        if (engine.current_camera == camera) engine.current_camera = engine.default_camera;
    if (engine.drawn_world == world) engine.drawn_world = nullptr;
    if (engine.lit_world == world) engine.lit_world = nullptr;
    for (WORLD_LAYER &layer : world->layers) {
        delete_actors(layer.models);
        delete_actors(layer.sprites);
        delete_actors(layer.images);
    }
    delete_actors(world->lights);
    delete_actors(world->cameras);
    glDeleteFramebuffersEXT(1, &world->capture_framebuffer);
    glDeleteRenderbuffersEXT(1, &world->capture_depth_buffer);
    pool_delete_slot(&texture_pool, &world->capture_texture);
    delete world;
}
