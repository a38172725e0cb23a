// The per-draw matrices a program is sent: projection x view x world as the view composes it
// (model_view_projection), the world and normal matrices, the projection and the camera position.
#pragma once

struct MATRIX;
struct SHADER_PROGRAM;
struct VIEW;

// Projection x view x world of the view and the world matrix, the world and normal matrices, and
// once per program switch the projection and the camera position.
void upload_view_matrices(SHADER_PROGRAM *program, const VIEW &view, const MATRIX &world);
// The same through the engine's current camera and the top of engine.matrix_stack, for what draws
// outside a frame's world (lines, text); defined with the other current-object forms.
void upload_matrices(SHADER_PROGRAM *program);
