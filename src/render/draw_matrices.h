// The per-draw matrices a program is sent: projection x view x world, composed in double precision
// and rounded to single once, so that every path that draws one thing computes the same numbers
// for it.
#pragma once

struct CAMERA3D;
struct MATRIX;
struct SHADER_PROGRAM;
struct VIEW;

struct VIEW_PROJECTION {
    double m[16] = {}; // projection x view, column-major, not rounded
};

VIEW_PROJECTION camera_view_projection(CAMERA3D *camera);
MATRIX model_view_projection(const VIEW_PROJECTION &view_projection, const MATRIX &world);

// Projection x view x world of the view and the world matrix, the world and normal matrices, and
// once per program switch the projection and the camera position.
void upload_view_matrices(SHADER_PROGRAM *program, const VIEW &view, const MATRIX &world);
// The same through the engine's current camera and the top of engine.matrix_stack, for what draws
// outside a frame's world (lines, text); defined with the other current-object forms.
void upload_matrices(SHADER_PROGRAM *program);
