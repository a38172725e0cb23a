#include "runtime/orbit.h"

#include <algorithm>
#include <cmath>

#include "scene/scene.h"

constexpr double DEGREES = M_PI / 180;

void orbit_frame(ORBIT *orbit, const BOUNDS &bounds, double aspect) {
    VEC3 lo = bounds.lo, hi = bounds.hi;
    if (bounds.empty) lo = hi = VEC3{};
    orbit->centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
    double radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
    // A single point (one joint, one vertex) still gets a view around it.
    const double magnitude =
        std::max({std::fabs(orbit->centre.x), std::fabs(orbit->centre.y), std::fabs(orbit->centre.z)});
    if (bounds.empty)
        radius = EMPTY_VIEW_RADIUS;
    else if (!(radius > magnitude * 1e-5))
        radius = std::max(magnitude * 1e-3, 1e-3);
    const double half_y = VIEW_FOV_Y * DEGREES / 2;
    const double half_x = std::atan(std::tan(half_y) * aspect);
    orbit->radius = float(radius);
    orbit->distance = float(radius / std::sin(std::min(half_x, half_y)) * 1.05); // a small margin
}

void orbit_turn(ORBIT *orbit, int dx, int dy) {
    orbit->yaw = float(std::remainder(orbit->yaw - dx * ORBIT_RADIANS_PER_PIXEL, 2 * M_PI));
    orbit->pitch = std::clamp(orbit->pitch + dy * ORBIT_RADIANS_PER_PIXEL, -MAX_PITCH, MAX_PITCH);
}

void orbit_pan(ORBIT *orbit, const CAMERA3D *camera, int dx, int dy, int viewport_height) {
    if (viewport_height <= 0) return;
    // World units per pixel at the centre's depth: the grabbed point stays under the cursor.
    const float unit = float(2 * orbit->distance * std::tan(VIEW_FOV_Y * DEGREES / 2) / viewport_height);
    const VEC3 &x = camera->axis_x, &y = camera->axis_y;
    orbit->centre.x += (-dx * x.x + dy * y.x) * unit;
    orbit->centre.y += (-dx * x.y + dy * y.y) * unit;
    orbit->centre.z += (-dx * x.z + dy * y.z) * unit;
}

void orbit_zoom(ORBIT *orbit, int notches) {
    orbit->distance = float(orbit->distance * std::pow(ZOOM_STEP, notches));
    orbit->distance = std::clamp(orbit->distance, orbit->radius * 1e-3f, orbit->radius * 1e3f);
}

VEC3 orbit_eye(const ORBIT &o) {
    const double c = std::cos(o.pitch);
    return {float(o.centre.x + o.distance * c * std::sin(o.yaw)), float(o.centre.y + o.distance * std::sin(o.pitch)),
            float(o.centre.z + o.distance * c * std::cos(o.yaw))};
}

void orbit_place(const ORBIT &o, CAMERA3D *camera, LIGHT *light) {
    const VEC3 eye = orbit_eye(o);
    camera_look_at(camera, eye, o.centre);
    const double near_plane = std::max(double(o.distance) - 1.5 * o.radius, 0.01 * o.distance);
    const double far_plane = double(o.distance) + 4.0 * o.radius;
    const double aspect = camera->viewport[3] > 0 ? double(camera->viewport[2]) / camera->viewport[3] : 1.0;
    set_perspective(camera, VIEW_FOV_Y, aspect, near_plane, far_plane);
    camera_update(camera);
    if (light) light->position = eye;
}
