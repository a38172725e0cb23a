#include "render/frame.h"

#include <GL/glew.h>

#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "model/model.h"
#include "platform/display.h"
#include "render/capture_save.h"
#include "render/draw_walk.h"
#include "render/mesh_draw.h"
#include "render/renderer.h"
#include "render/sprite.h"
#include "render/stats.h"
#include "render/render_world.h"
#include "scene/scene.h"

void draw_list_append(RENDER_WORLD *world, const DRAW_ENTRY &entry) {
    (entry.alpha < 1 ? world->transparent_list : world->opaque_list).push_back(entry);
}

void submit_draw_list(const std::vector<DRAW_ENTRY> *list) {
    stats_count_entries(static_cast<uint32_t>(list->size()));
    for (const DRAW_ENTRY &entry : *list) {
        MATERIAL *material = entry.part->material;
        if (!material) continue; // nothing to draw it with
        stack_load(&engine.matrix_stack, entry.matrix);
        material->program = entry.program;
        draw_entry(entry);
    }
}

static void draw_list(std::vector<DRAW_ENTRY> *list, int32_t mode) {
    sort_draw_list(list, mode, engine.current_camera);
    submit_draw_list(list);
}

void draw_sorted_lists(RENDER_WORLD *world) {
    if (world->wireframe) {
        set_line_width(1); // the edges of small triangles, not the width the outlines left
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    stack_push(&engine.matrix_stack);
    draw_list(&world->opaque_list, world->opaque_sort_mode);
    draw_list(&world->transparent_list, world->transparent_sort_mode);
    stack_pop(&engine.matrix_stack);
    if (world->wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void enter_2d_state() {
    const DISPLAY_INFO defaults;
    const DISPLAY_INFO &display = display_info ? *display_info : defaults;
    if (CAMERA3D *camera = engine.current_camera) {
        const float w = (float)display.virtual_width, h = (float)display.virtual_height;
        const MATRIX screen = {{2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}};
        stack_push(&camera->view_stack);
        stack_load(&camera->view_stack, screen);
        stack_push(&camera->projection_stack);
        stack_load_identity(&camera->projection_stack);
    }
    set_culling(false);
    glDisable(GL_DEPTH_TEST);
    set_blend_alpha();
}

void leave_2d_state() {
    if (CAMERA3D *camera = engine.current_camera) {
        stack_pop(&camera->view_stack);
        stack_pop(&camera->projection_stack);
    }
    set_blend_off();
    glEnable(GL_DEPTH_TEST);
    set_culling(true);
}

// The layer's screen-space image list has no drawing of its own (nothing fills it); the pass
// still enters and leaves the 2D state, whose exit state the next frame relies on.
void draw_layer(RENDER_WORLD *world, int layer) {
    WORLD_LAYER *entries = &world->layers[layer];
    stack_load(&engine.matrix_stack, world->base_matrix);
    set_view_culling(world, engine.current_camera);
    for (ACTOR *model = entries->models; model; model = model->next)
        queue_model(static_cast<MODEL3D *>(model), world, 1.0f);
    queue_sprites(world, entries);
    world->view_culling = false; // what calls the walk outside a layer pass sees every model
    draw_sorted_lists(world);
    enter_2d_state();
    leave_2d_state();
    world->opaque_list.clear();
    world->transparent_list.clear();
}

static void begin_capture(RENDER_WORLD *world, int saved_viewport[4]) {
    render_world_give_capture_storage(world);
    bind_framebuffer(world->capture_framebuffer);
    set_clear_color(1, 0.5f, 0.25f, 0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int *viewport = engine.current_camera->viewport;
    for (int i = 0; i < 4; i++) saved_viewport[i] = viewport[i];
    viewport[0] = viewport[1] = 0;
    viewport[2] = viewport[3] = CAPTURE_SIZE;
    set_viewport(0, 0, CAPTURE_SIZE, CAPTURE_SIZE);
}

static void end_capture(RENDER_WORLD *world, const int saved_viewport[4]) {
    capture_save();
    bind_framebuffer(0);
    int *viewport = engine.current_camera->viewport;
    for (int i = 0; i < 4; i++) viewport[i] = saved_viewport[i];
    set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    world->capture_requested = false;
}

void draw_world(RENDER_WORLD *world) {
    engine.drawn_world = world;
    if (world->active_camera) {
        if (world->light_count > 0) engine.lit_world = world;
        engine.current_camera = world->active_camera;
    }
    const int *viewport = engine.current_camera->viewport;
    set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    const int passes = world->capture_requested ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const bool capture = world->capture_requested;
        int saved_viewport[4] = {0, 0, 0, 0};
        if (capture) begin_capture(world, saved_viewport);
        draw_layer(world, 0);
        draw_layer(world, 1);
        if (capture) end_capture(world, saved_viewport);
    }
}
