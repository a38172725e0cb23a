// Actors: the base of everything placed in the scene, and the two actors that are not drawn,
// cameras and lights. A RENDER_WORLD (render/render_world.h) owns the actors placed in it.
#pragma once
#include "math/math3d.h"

struct ACTOR {
    VEC3 position; // for a camera the eye sits at -position
    VEC3 scale{1, 1, 1};
    VEC3 rotation;         // radians about x, y, z
    ACTOR *next = nullptr; // next object of the same kind in the list that owns it
    bool hidden = false;
    virtual ~ACTOR() = default;
};

// Appends at the tail of a list linked through ACTOR::next; the caller keeps the count.
template <typename T> void actor_append(T *&head, T *actor) {
    if (!head) {
        head = actor;
        return;
    }
    ACTOR *tail = head;
    while (tail->next) tail = tail->next;
    tail->next = actor;
}

struct CAMERA3D : ACTOR {
    int viewport[4] = {0, 0, 0, 0}; // x, y, width, height
    bool look_at = false;           // orientation from target instead of rotation
    VEC3 target;                    // the gaze goes to -target
    double near_plane = 0.1f;       // the single-precision 0.1, widened
    double far_plane = 10000;
    double fov_y = 60; // degrees
    double aspect = 1;
    MATRIX_STACK view_stack;       // top: view matrix
    MATRIX_STACK projection_stack; // top: projection matrix
    VEC3 axis_y;                   // world-space up
    VEC3 axis_z;                   // world-space backward: the view looks along -axis_z
    VEC3 axis_x;                   // world-space right
    CAMERA3D();                    // defaults, viewport from display_info, perspective 60 / width:height / 0.1 / 10000
    ~CAMERA3D() override;
};

enum {
    LIGHT_TYPE_NONE = 0,
    LIGHT_TYPE_POINT = 1,
    LIGHT_TYPE_SPOT = 2,
    LIGHT_TYPE_DIRECTIONAL = 3
};
constexpr int MAX_LIGHTS = 5;

struct LIGHT : ACTOR {
    int type = LIGHT_TYPE_NONE;
    VEC3 target{0, 0, 1};
    float color[4] = {0, 0, 0, 0};
    float intensity = 1;
    float attenuation_start = 0;
    float attenuation_end = 0;
    bool inverse_square = false; // glTF's falloff, 1 / distance squared windowed to 0 at attenuation_end
    float hotspot_beam = 0;      // spot cone; half of it reaches the shader
    float falloff = 0;           // spot cone; half of it reaches the shader
    int id = 0;                  // shader light slot; only ids below MAX_LIGHTS are uploaded, unless hidden
};

constexpr float STEP_LENGTH = 1.0f / 90; // the fixed update step, seconds

void set_perspective(CAMERA3D *camera, double fov_y, double aspect, double near_plane, double far_plane);
void camera_update(CAMERA3D *camera);
// The camera's eye at eye looking at target, both in world space: the negated position and target
// the camera keeps are its own business.
void camera_look_at(CAMERA3D *camera, VEC3 eye, VEC3 target);
