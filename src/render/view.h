// The view a frame is drawn through: everything a draw needs that its entry does not carry. The
// frame (draw_world) fills one from its world and camera, and the back end (mesh drawing, the
// matrices, the outlines, the light upload) draws every entry from the entry and this record
// alone. A lighting pass finds here the eye in world space, the matrices and the lights.
#pragma once
#include <cstdint>

#include "math/math3d.h"

struct CAMERA3D;
struct LIGHT;
struct RENDER_WORLD;

// Products of the view's matrices are composed in double precision and rounded to single once, so
// that every path that draws one thing computes the same numbers for it.
struct VIEW_PROJECTION {
    double m[16] = {}; // projection x view, column-major, not rounded
};

VIEW_PROJECTION camera_view_projection(CAMERA3D *camera);
MATRIX model_view_projection(const VIEW_PROJECTION &view_projection, const MATRIX &world);

struct VIEW {
    CAMERA3D *camera = nullptr; // the camera the view was made from; the distance sorts measure from it
    VEC3 eye;                   // world space (the camera keeps its position negated)
    MATRIX view;                // world to eye space
    MATRIX projection;
    VIEW_PROJECTION view_projection; // projection x view, not rounded
    int32_t viewport[4] = {0, 0, 0, 0};
    // What is shown, from the shown world's viewing switches.
    bool textures_shown = true;
    bool wireframe = false;
    // The lit world's lights and ambient colour; none (lit false): the programs are sent no light.
    bool lit = false;
    const LIGHT *lights = nullptr; // linked through the ACTOR next link, in creation order
    float ambient[3] = {0, 0, 0};
};

// The view through camera as it stands now, showing shown (none: every switch at its default) and
// lit by lit (none: unlit).
VIEW view_of(CAMERA3D *camera, const RENDER_WORLD *shown, const RENDER_WORLD *lit);
// The view's lights become lit's (none: unlit).
void view_light(VIEW *view, const RENDER_WORLD *lit);
