/*
 * Builds the demo's world once and then advances it one fixed step at a time, with demo_scene
 * holding what both halves share. build_demo_scene must run first, and app_camera must be set
 * after it, before the first update_step, because the camera controller writes through that
 * pointer. Each step moves the camera, then the teapot, and updates the world last so that it sees
 * both new positions.
 */
#include "app/demo_scene.h"

#include <cmath>
#include <cstdlib>

#include "app/camera_controller.h"
#include "runtime/startup_phases.h"
#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"
#include "platform/sound.h"
#include "render/model_upload.h"
#include "render/renderer.h"
#include "render/sprite.h"
#include "render/render_world.h"
#include "scene/scene.h"

DEMO_SCENE demo_scene;

struct PLACED_MODEL {
    const char *path;
    VEC3 position;
    // When false, the model keeps the rotation model_new gave it.
    bool has_rotation;
    VEC3 rotation; // radians as written: 90 is not a quarter turn
};

static const PLACED_MODEL placed_models[] = {
    {"data/PruebaAnimacion - AprietaBarriga.DAE.bin", {-14, -12, -20}, true, {0, 90, 0}},
    {"data/PruebaAnimacion - AumentaCabeza.DAE.bin", {-3, -12, -20}, true, {0, 90, 0}},
    {"data/PruebaAnimacion - SaludaYEstiraFalda.DAE.bin", {3, -12, -20}, true, {0, -90, 0}},
    {"data/PruebaAnimacion - TuboCuadrado.DAE.bin", {14, -12, -20}, false, {}},
    {"data/PruebaAnimacion - MuchosJointsPeroSoloSeMueveEnX.DAE.bin", {18, -12, -2}, false, {}},
    {"data/old/Spartan/Spartan.DAE.bin", {0, 0, -30}, true, {0, 90, 0}},
};

// Single-precision state advanced through a double-precision sum, as every clock of the demo is.
static float advance(float value, double amount) { return (float)((double)value + amount); }

void build_demo_scene() {
    sound_play_background("data/export.wav");
    startup_phase_end("background sound");

    RENDER_WORLD *world = render_world_new();
    demo_scene.world = world;
    startup_phase_end("world and capture target");

    demo_scene.teapot_model = model_new(world);
    // The import fills the model's buffers on the CPU side, so it has to come before the upload.
    import_collada_scene(demo_scene.teapot_model, "data/teapot.DAE");
    upload_model(demo_scene.teapot_model);
    demo_scene.teapot_model->scale = {0.1f, 0.1f, 0.1f};
    startup_phase_end("teapot import");

    // Seed 1 is where the runtime's sequence starts unseeded: the scatter of every run, and of
    // every build of the scene within a run.
    srand(1);
    for (int i = 0; i < BILLBOARD_COUNT; i++) {
        SPRITE3D *sprite = sprite_new(0, world);
        demo_scene.last_billboard = sprite;
        sprite_set_image(sprite, i % 2 ? "data/billboard.png" : "data/billboard2.png");
        sprite->billboard_mode = BILLBOARD_FACE_CAMERA;
        // The first draw sets x, from -220 to 219, and the second sets z as 180 - r2, from 180
        // down to -259. Adding, removing or swapping a rand call shifts the position of every
        // later billboard.
        const int r1 = rand() % 440;
        const int r2 = rand() % 440;
        sprite->position = {(float)(r1 - 220), 5, (float)(-40 - (r2 - 220))};
        sprite->scale = {17, 17, 17};
    }
    startup_phase_end("billboard textures");

    world->ambient[0] = world->ambient[1] = world->ambient[2] = 1;
    world->ambient[3] = 0;

    LIGHT *light = add_light(world);
    light->position = {1, 1, 1};
    light->color[0] = light->color[1] = light->color[2] = 1;
    light->color[3] = 0;
    light->type = LIGHT_TYPE_POINT;

    // One reader serves all the files in turn; it is closed on each pass, also after a failed open
    // or load, before the next path uses it.
    MODEL_FILE_READER reader;
    for (const PLACED_MODEL &placed : placed_models) {
        MODEL3D *model = model_new(world);
        // A file that does not open or load only skips the upload: the model stays in the world
        // and still gets its scale and position.
        if (open_model_file(placed.path, &reader) && load_model_file(&reader, model)) upload_model(model);
        close_model_file(&reader);
        model->scale = {0.09f, 0.09f, 0.09f};
        model->position = placed.position;
        if (placed.has_rotation) model->rotation = placed.rotation;
    }
    startup_phase_end("model files");
}

void update_step() {
    demo_scene.demo_time = advance(demo_scene.demo_time, 0.01);
    const float t = demo_scene.demo_time;
    const float two_t = 2 * t;
    // A circle of radius 80 around x 0, z -8, taking about 628 steps (2 pi / 0.01). The height
    // swings between 1 and 9, twice per lap because of two_t.
    const VEC3 p{std::sin(t) * 80 + 0, std::sin(two_t) * 4 + 5, std::cos(t) * 80 - 8};

    // Runs before the new position is stored, so the camera's target comes from where the teapot
    // was after the previous step.
    camera_controller_step();

    MODEL3D *teapot = demo_scene.teapot_model;
    teapot->position = p;
    // Uses the spin before it advances: the first step draws angle 0, the second -0.12.
    teapot->rotation = {0, demo_scene.teapot_spin, 0};
    demo_scene.teapot_spin = advance(demo_scene.teapot_spin, -0.12);

    world_update(demo_scene.world);
}
