#include "render/frame.h"

#include <GL/glew.h>

#include "gpu/state_cache.h"
#include "math/math3d.h"
#include "model/model.h"
#include "render/capture_save.h"
#include "render/draw_list.h"
#include "render/draw_walk.h"
#include "render/light_upload.h"
#include "render/mesh_draw.h"
#include "render/node_lights.h"
#include "render/outline_draw.h"
#include "render/render_world.h"
#include "render/screen_space.h"
#include "render/sprite.h"
#include "render/view.h"
#include "scene/scene.h"

// The stack top still takes the base matrix, for a caller that draws after the pass and reads it;
// the pass itself places the trees by the world's own copy.
void queue_layer(RENDER_WORLD *world, const VIEW &view, int layer) {
    WORLD_LAYER *entries = &world->layers[layer];
    stack_load(&engine.matrix_stack, world->base_matrix);
    set_view_culling(world, view.camera);
    for (ACTOR *model = entries->models; model; model = model->next)
        queue_tree(static_cast<MODEL3D *>(model), world, world->base_matrix, 1.0f);
    queue_sprites(world, entries, view.camera, world->base_matrix);
    world->view_culling = false; // what calls the walk outside a layer pass sees every model
}

void sort_draw_lists(RENDER_WORLD *world, const VIEW &view) {
    sort_draw_list(&world->opaque_list, world->opaque_sort_mode, view.camera);
    sort_draw_list(&world->transparent_list, world->transparent_sort_mode, view.camera);
}

// The outlines go first, as the walk met them: before any surface of the layer and in the state
// the layer found, which is what decides how they blend and hide.
void draw_queued_lists(RENDER_WORLD *world, const VIEW &view) {
    draw_outline_list(world->outline_list, view);
    if (view.wireframe) {
        set_line_width(1); // the edges of small triangles, not the width the outlines left
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    draw_view_list(view, world->opaque_list);
    draw_view_list(view, world->transparent_list);
    if (view.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// The layer's screen-space image list has no drawing of its own (nothing fills it); the pass
// still enters and leaves the 2D state, whose exit state the next frame relies on.
void draw_layer(RENDER_WORLD *world, const VIEW &view, int layer) {
    queue_layer(world, view, layer);
    sort_draw_lists(world, view);
    draw_queued_lists(world, view);
    enter_2d_draw_state();
    leave_2d_draw_state();
    draw_lists_clear(world);
}

static void begin_capture(RENDER_WORLD *world, VIEW *view, int saved_viewport[4]) {
    render_world_give_capture_storage(world);
    bind_framebuffer(world->capture_framebuffer);
    set_clear_color(1, 0.5f, 0.25f, 0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int *viewport = view->camera->viewport;
    for (int i = 0; i < 4; i++) saved_viewport[i] = viewport[i];
    viewport[0] = viewport[1] = 0;
    viewport[2] = viewport[3] = CAPTURE_SIZE;
    for (int i = 0; i < 4; i++) view->viewport[i] = viewport[i];
    set_viewport(0, 0, CAPTURE_SIZE, CAPTURE_SIZE);
}

static void end_capture(RENDER_WORLD *world, VIEW *view, const int saved_viewport[4]) {
    capture_save();
    bind_framebuffer(0);
    int *viewport = view->camera->viewport;
    for (int i = 0; i < 4; i++) view->viewport[i] = viewport[i] = saved_viewport[i];
    set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    world->capture_requested = false;
}

void draw_world(RENDER_WORLD *world) {
    engine.drawn_world = world;
    if (world->active_camera) {
        if (world->light_count > 0) engine.lit_world = world;
        engine.current_camera = world->active_camera;
    }
    place_node_lights(world);
    // The one place below which nothing reads the current objects: the frame's view holds them.
    VIEW view = view_of(engine.current_camera, world, engine.lit_world);
    upload_view_lights(view);
    set_viewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);

    const int passes = world->capture_requested ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const bool capture = world->capture_requested;
        int saved_viewport[4] = {0, 0, 0, 0};
        if (capture) begin_capture(world, &view, saved_viewport);
        draw_layer(world, view, 0);
        draw_layer(world, view, 1);
        if (capture) end_capture(world, &view, saved_viewport);
    }
}
