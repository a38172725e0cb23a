// An orbiting camera, the viewer's and the examples': it orbits a centre at a distance, by yaw
// about the vertical and pitch above the horizon, and is framed from a bounding box so that the
// whole box fits the view whatever its size. Near and far planes follow the distance, so a 2 cm
// part and a 200 m scene both get the depth buffer's precision.
#pragma once
#include "math/math3d.h"
#include "model/model_bounds.h"

struct CAMERA3D;
struct LIGHT;

constexpr float MAX_PITCH = 1.5f; // radians, short of the poles where "up" is lost
constexpr float ORBIT_RADIANS_PER_PIXEL = 0.008f;
constexpr float ZOOM_STEP = 0.85f;       // distance factor of one wheel notch towards the centre
constexpr double VIEW_FOV_Y = 60;        // degrees
constexpr double EMPTY_VIEW_RADIUS = 16; // with nothing to frame, a view of the grid's middle

struct ORBIT {
    VEC3 centre;
    float yaw = 0;      // radians; 0 looks along -z
    float pitch = 0;    // radians, kept within +-MAX_PITCH
    float distance = 1; // from the centre to the eye
    float radius = 1;   // of the framed box's sphere, for the depth range
};

// Centre on the box, distance where its bounding sphere fits the narrower field of view.
void orbit_frame(ORBIT *orbit, const BOUNDS &bounds, double aspect);
void orbit_turn(ORBIT *orbit, int dx, int dy); // a left drag of so many pixels
void orbit_pan(ORBIT *orbit, const CAMERA3D *camera, int dx, int dy, int viewport_height);
void orbit_zoom(ORBIT *orbit, int notches); // > 0: towards the centre
VEC3 orbit_eye(const ORBIT &orbit);
// Camera position, target, projection and axes; the light at the eye.
void orbit_place(const ORBIT &orbit, CAMERA3D *camera, LIGHT *light);
