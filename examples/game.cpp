// A minimal game loop: the engine's teapot moves over the grid with W, A, S, D (or the arrows),
// hops with Space, which plays sfx.wav, and Escape quits. Input is read once per iteration, the
// game moves in fixed steps, and the frame is the program's own. --frames N ends the run.
#include <algorithm>

#include "engine.h"

constexpr float SPEED = 0.2f, HOP = 0.6f, GRAVITY = 0.02f; // units per step (per step squared)

static RENDER_WORLD *world;
static MODEL3D *player;
static float rise = 0; // vertical speed

static void handle_input() {
    if (key_tapped(KEY_SPACE) && player->position.y <= 0) {
        rise = HOP;
        sound_play_effect();
    }
}

static void update_step() {
    const bool *held = keyboard_state.held;
    player->position.x += SPEED * float((held[KEY_D] || held[KEY_RIGHT]) - (held[KEY_A] || held[KEY_LEFT]));
    player->position.z += SPEED * float((held[KEY_S] || held[KEY_DOWN]) - (held[KEY_W] || held[KEY_UP]));
    player->position.y = std::max(0.0f, player->position.y + rise);
    rise = player->position.y > 0 ? rise - GRAVITY : 0;
    world_update(world);
}

static void render_frame() {
    begin_frame();
    draw_grid();
    draw_world(world);
}

int main(int argc, char **argv) {
    const ENGINE_OPENED opened = engine_open(argc, argv, {"game"});
    if (!opened.run) return opened.exit_code;
    world = render_world_new();
    player = world_add_model(world, load_model("data/teapot.DAE").tree, nullptr);
    if (!player) return 1;              // the loader said why on stderr
    player->scale = {0.1f, 0.1f, 0.1f}; // modelled in centimetres
    world->box_outlines = false;
    CAMERA3D *camera = add_camera(world);
    camera_look_at(camera, {0, 40, 60}, {0, 0, 0});
    LIGHT *light = add_light(world);
    light->type = LIGHT_TYPE_DIRECTIONAL;
    light->target = {-1, -2, -1};
    light->color[0] = light->color[1] = light->color[2] = 1;
    for (int i = 0; i < 3; i++) world->ambient[i] = 0.3f;
    display_info->clear_color[2] = 0.3f;
    app_program.handle_input = handle_input;
    app_program.update_step = update_step;
    app_program.render_frame = render_frame;
    const int status = engine_run(world);
    render_world_destroy(world);
    engine_close();
    return status;
}
