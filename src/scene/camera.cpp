#include <cmath>

#include "platform/display.h"
#include "scene/scene.h"

CAMERA3D::CAMERA3D() {
    if (display_info) {
        viewport[2] = display_info->width;
        viewport[3] = display_info->height;
    }
    // The stacks have to exist before set_perspective, which writes into the top of one.
    view_stack = stack_create(MATRIX_STACK_SLOTS);
    projection_stack = stack_create(MATRIX_STACK_SLOTS);
    // A zero-height viewport (no display yet) would give an infinite aspect; keep it square instead.
    const double aspect_ratio = viewport[3] > 0 ? (double)viewport[2] / viewport[3] : 1.0;
    set_perspective(this, 60, aspect_ratio, 0.1f, 10000);
}

CAMERA3D::~CAMERA3D() {
    stack_release(&view_stack);
    stack_release(&projection_stack);
}

void set_perspective(CAMERA3D *camera, double fov_y, double aspect, double near_plane, double far_plane) {
    camera->fov_y = fov_y;
    camera->aspect = aspect;
    camera->near_plane = near_plane;
    camera->far_plane = far_plane;

    // Dividing by 360 halves the angle as it converts to radians: 60 degrees gives tan 30 = 0.577,
    // so p[5] becomes 1.732.
    const double top = near_plane * std::tan(fov_y * M_PI / 360.0), bottom = -top;
    const double right = top * aspect, left = -right;
    MATRIX &p = stack_top(&camera->projection_stack);
    for (float &e : p.m) e = 0;
    p[0] = (float)(2 * near_plane / (right - left));
    p[5] = (float)(2 * near_plane / (top - bottom));
    p[8] = (float)((right + left) / (right - left));
    p[9] = (float)((top + bottom) / (top - bottom));
    p[10] = (float)(-(far_plane + near_plane) / (far_plane - near_plane));
    p[11] = -1;
    p[14] = (float)(-2 * far_plane * near_plane / (far_plane - near_plane));
}

// Backward axis of a free camera: unit z turned by pitch about x, then by yaw about y.
static VEC3 free_backward(const VEC3 &rotation) {
    const double pitch = rotation.x, yaw = rotation.y;
    VEC3 b{(float)(std::sin(yaw) * std::cos(pitch)), (float)-std::sin(pitch), (float)(std::cos(yaw) * std::cos(pitch))};
    vec3_normalize(b);
    return b;
}

static VEC3 look_at_backward(CAMERA3D *camera) {
    // The eye is at -position and the gaze goes to -target, so eye minus aim point is target -
    // position. The rotation is overwritten to match.
    const VEC3 &t = camera->target, &p = camera->position;
    VEC3 b{(float)((double)t.x - p.x), (float)((double)t.y - p.y), (float)((double)t.z - p.z)};
    camera->rotation.x = (float)std::atan2((double)b.y, std::fabs((double)b.z));
    camera->rotation.y = (float)-std::atan2((double)b.x, (double)b.z);
    camera->rotation.z = 0;
    vec3_normalize(b);
    return b;
}

void camera_update(CAMERA3D *camera) {
    const VEC3 b = camera->look_at ? look_at_backward(camera) : free_backward(camera->rotation);
    // World up (0, 1, 0) cross backward, so the right axis stays level; rotation.z has no effect
    // on the view.
    VEC3 x{b.z, 0, -b.x};
    vec3_normalize(x);
    const VEC3 y{(float)((double)b.y * x.z - (double)b.z * x.y), (float)((double)b.z * x.x - (double)b.x * x.z),
                 (float)((double)b.x * x.y - (double)b.y * x.x)};
    camera->axis_x = x;
    camera->axis_y = y;
    camera->axis_z = b;

    // R * T(position): the rows of R are the axes, the translation column is R * position.
    const VEC3 rows[3] = {x, y, b};
    const VEC3 &p = camera->position;
    MATRIX &view = stack_top(&camera->view_stack);
    view = MATRIX{};
    for (int r = 0; r < 3; r++) {
        view[r] = rows[r].x;
        view[4 + r] = rows[r].y;
        view[8 + r] = rows[r].z;
        view[12 + r] = (float)((double)rows[r].x * p.x + (double)rows[r].y * p.y + (double)rows[r].z * p.z);
    }
}

void camera_look_at(CAMERA3D *camera, VEC3 eye, VEC3 target) {
    camera->position = {-eye.x, -eye.y, -eye.z};
    camera->target = {-target.x, -target.y, -target.z};
    camera->look_at = true;
}
