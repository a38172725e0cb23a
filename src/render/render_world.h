// The render world: the scene container owning the lists of models, sprites, lights and cameras,
// the draw lists filled and emptied every frame (render/draw_list.h), the ambient colour and the 4096 x 4096
// capture target. Also the engine's current objects, from which each frame's view is made.
// render_world_new builds a world with its GL capture target; whoever made a world passes it to
// what fills and updates it, and render_world_destroy ends it with everything placed in it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "math/math3d.h"
#include "model/model.h"
#include "render/draw_list.h"
#include "scene/scene.h"

struct SPRITE3D;

struct WORLD_LAYER {
    MODEL3D *models = nullptr;
    int32_t model_count = 0;
    SPRITE3D *sprites = nullptr;
    int32_t sprite_count = 0;
    ACTOR *images = nullptr; // screen-space images; nothing fills this list
    int32_t image_count = 0;
};

constexpr int CAPTURE_SIZE = 4096;

struct RENDER_WORLD : DRAW_LISTS {
    float ambient[4] = {1, 1, 1, 0}; // the fourth component is not uploaded
    LIGHT *lights = nullptr;
    int32_t light_count = 0;
    int32_t node_light_count = 0; // of lights, those made from a node's light (render/node_lights.h)
    bool node_lights_on = true;   // false: those are hidden
    CAMERA3D *active_camera = nullptr;
    bool capture_requested = false; // the next frame is drawn into the capture target first
    WORLD_LAYER layers[2];
    CAMERA3D *cameras = nullptr;
    int32_t camera_count = 0;
    MATRIX base_matrix; // loaded into the stack top before each layer is drawn
    uint32_t capture_framebuffer = 0;
    int32_t capture_texture = -1; // texture_pool slot
    uint32_t capture_depth_buffer = 0;
    bool capture_storage = false; // the target's storage exists: made for the first capture
    // Viewing switches: what the frame shows of the models, besides the models themselves.
    bool box_outlines = true;   // the drawing walk queues an outline of every submesh box
    bool wireframe = false;     // triangles drawn as their edges
    bool textures_shown = true; // false: materials draw untextured
    // Set by each layer pass from the camera it draws through (set_view_culling): the drawing walk
    // then leaves out a mesh whose box lies wholly outside that camera's view.
    bool view_culling = false;
    MATRIX view_projection; // projection * view of that camera
};

// The engine's current objects: what the calls that take no world or camera work on. One record,
// so that every read and write of them says so (engine.drawn_world, ...). draw_world reads them
// into its frame's view, and nothing it calls reads them again; elsewhere they are read by what
// draws outside a frame's lists: the current-object forms (render/current_view.h), the lines, the
// 2D state and text, the skeleton overlay.
struct ENGINE_STATE {
    // The world draw_world is drawing, and after it the last one drawn: its viewing switches are
    // those of the current-object forms. Set by draw_world only.
    RENDER_WORLD *drawn_world = nullptr;
    // The world whose ambient colour and lights draw_world uploads to the lit programs: set by
    // draw_world and world_update for a world with an active camera and a light.
    RENDER_WORLD *lit_world = nullptr;
    // What draws are seen through: set by draw_world and world_update from a world's active camera.
    CAMERA3D *current_camera = nullptr;
    CAMERA3D *default_camera = nullptr; // made by renderer_init
    // World transforms for the current-object forms, the lines and the text. Each layer pass loads
    // the world's base matrix into its top; the walk composes its trees apart from it.
    MATRIX_STACK matrix_stack;
};

extern ENGINE_STATE engine;

RENDER_WORLD *render_world_new(); // names the capture target
// Deletes the world with its models, sprites, lights, cameras and capture target; the engine's
// current objects that were the world's or its cameras fall back to none and the default camera.
void render_world_destroy(RENDER_WORLD *world);
// Gives the capture target its colour and depth storage, once: the first capture frame pays for
// what most runs never use.
void render_world_give_capture_storage(RENDER_WORLD *world);

CAMERA3D *add_camera(RENDER_WORLD *world); // appended to world, which it makes its active camera
LIGHT *add_light(RENDER_WORLD *world);     // in the lowest slot no light of world holds
int free_light_slot(const RENDER_WORLD *world);
MODEL3D *model_new(RENDER_WORLD *world); // appended to layer 0 of world
// Places a tree made apart (a loader's) in world: at the tail of parent's children, or of layer 0
// without one. Every node's owner becomes the world, the tree gets its GL objects and its nodes'
// lights become lights of the world (render/node_lights.h). Returns the tree, which the world now
// owns; null for no tree.
MODEL3D *world_add_model(RENDER_WORLD *world, std::unique_ptr<MODEL3D> tree, MODEL3D *parent = nullptr);
// Takes a tree or a node of one out of world and deletes it with its GL buffers, its nodes' lights
// and everything below it, so that another can take its place. False (nothing deleted) when world
// holds no such model.
bool model_unload(RENDER_WORLD *world, MODEL3D *model);
void world_update(RENDER_WORLD *world); // once per update step
