#include "render/current_view.h"

#include "render/draw_list.h"
#include "render/draw_matrices.h"
#include "render/draw_walk.h"
#include "render/mesh_draw.h"
#include "render/render_world.h"
#include "render/sprite.h"

VIEW current_view() { return view_of(engine.current_camera, engine.drawn_world, engine.lit_world); }

void draw_entry(const DRAW_ENTRY &entry) {
    DRAW_ENTRY placed = entry;
    placed.matrix = stack_top(&engine.matrix_stack);
    draw_view_entry(current_view(), placed);
}

void upload_matrices(SHADER_PROGRAM *program) {
    upload_view_matrices(program, current_view(), stack_top(&engine.matrix_stack));
}

void queue_model(MODEL3D *model, RENDER_WORLD *world, float inherited_alpha) {
    queue_tree(model, world, stack_top(&engine.matrix_stack), inherited_alpha);
}

void sprite_submit(SPRITE3D *sprite, RENDER_WORLD *world) {
    sprite_queue(sprite, world, engine.current_camera, stack_top(&engine.matrix_stack));
}
