// engine.h: the front door. What a program on the engine calls, in the order of its life: start,
// make a world, load and add models, cameras and lights, step, draw, unload, end. Each line is one
// call and what it does; the headers included below hold the records and the details. Link
// engine::engine (find_package(engine)); examples/ holds three whole programs on this header alone.
//
// Every path the engine reads (shaders/, data/, sfx.wav) is relative to the resource directory
// engine_open moves to: the one named with set_resource_directory, else the working directory, the
// program's own share/engine, or the share/engine of the package it was built against. Without
// the shaders a program does not start: engine_open says which file it could not read, and where.
#pragma once
#include "import/model_loaders.h"
#include "model/model_bounds.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/render_world.h"
#include "render/renderer.h"
#include "runtime/engine_open.h"
#include "runtime/main_loop.h"
#include "runtime/orbit.h"
#include "scene/scene.h"

// Start: the command line, the resource directory, the window (offscreen without a display), input,
// sound and the renderer. With run false, main returns exit_code: the usage or the reason is printed.
void set_resource_directory(const std::string &directory); // before engine_open: resources from here only
static ENGINE_OPENED engine_open(int argc, char **argv, const ENGINE_DESC &desc); // run options into app_options

// A world: the container every model, light and camera is placed in.
RENDER_WORLD *render_world_new(); // empty, with its capture target

// Models: any file the engine reads (.dae, .gltf, .glb, a binary model file), picked by name or content.
inline auto load_model(const char *path, const LOAD_OPTIONS &options = {}) { // .tree, or .report.refusal saying why
    return model_loader_for(path)->load(path, options);
}
MODEL3D *world_add_model(RENDER_WORLD *world, std::unique_ptr<MODEL3D> tree, MODEL3D *parent); // the world owns it
BOUNDS model_tree_bounds(MODEL3D *root); // the box the tree takes up, for framing it

// Cameras and lights.
CAMERA3D *add_camera(RENDER_WORLD *world);                    // becomes the world's active camera
void camera_look_at(CAMERA3D *camera, VEC3 eye, VEC3 target); // world-space eye and target
void set_perspective(CAMERA3D *camera, double fov_y, double aspect, double near_plane, double far_plane);
LIGHT *add_light(RENDER_WORLD *world); // set type (LIGHT_TYPE_POINT, ...), color, position
void orbit_frame(ORBIT *orbit, const BOUNDS &bounds, double aspect);  // an orbit that shows the whole box
void orbit_turn(ORBIT *orbit, int dx, int dy);                        // a drag of so many pixels
void orbit_zoom(ORBIT *orbit, int notches);                           // > 0: closer
void orbit_place(const ORBIT &orbit, CAMERA3D *camera, LIGHT *light); // the camera (and a light) on it

// Step: 90 fixed steps a second, input read once per iteration, a frame per iteration.
extern APP_PROGRAM app_program;               // the program's own step, frame and input, each optional
int engine_run(RENDER_WORLD *world);          // the main loop until Escape, a close or --frames; main's exit code
void world_update(RENDER_WORLD *world);       // one step: cameras, animation (engine_run's default step)
bool key_tapped(int slot);                    // pressed this iteration: key_letter('W'), KEY_SPACE, ...
extern KEYBOARD_STATE keyboard_state;         // held and pressed keys
extern MOUSE_STATE mouse_state;               // position, motion, buttons, wheel
bool sound_play_effect();                     // sfx.wav once, on a free voice
bool sound_play_background(const char *path); // a looping background sound

// Draw, in a frame of the program's own (engine_run's default frame is begin_frame and draw_world).
void begin_frame();                   // clears to display_info->clear_color and clears the depth
void draw_grid();                     // the reference grid on y = 0
void draw_axes();                     // the three axes
void draw_world(RENDER_WORLD *world); // every model and sprite through the world's active camera

// Unload: a model or a whole world, GL objects included, so that another can take its place.
bool model_unload(RENDER_WORLD *world, MODEL3D *model); // a tree or a node of one
void render_world_destroy(RENDER_WORLD *world);         // with every model, light and camera in it

// End.
void engine_close(); // fonts and sound released; the window goes with the process
