// The demo's content: one world with a COLLADA teapot circling the scene, 512 billboards, a white
// point light and six animated models, while the background sound loops; and its per-step update.
#pragma once

struct CAMERA3D;
struct MODEL3D;
struct RENDER_WORLD;
struct SPRITE3D;

constexpr int BILLBOARD_COUNT = 512;

struct DEMO_SCENE {
    RENDER_WORLD *world = nullptr;
    MODEL3D *teapot_model = nullptr;
    float demo_time = 0;   // teapot path parameter
    float teapot_spin = 0; // radians about y
    SPRITE3D *last_billboard = nullptr;
    CAMERA3D *app_camera = nullptr; // made by engine_init after the scene
};

extern DEMO_SCENE demo_scene;

void build_demo_scene();
void update_step();
