// The per-draw uniforms, sent only when their value changes. A GL program keeps its uniform
// values across program switches and loses them only when it is linked again, which gives the
// record an empty SENT_UNIFORMS (a new program, or the reload's exchange), so a value the
// program was last sent is the one it still holds. Every place that sends these slots goes
// through here, or the memory would go stale. Slots whose location is -1 send nothing.
#pragma once
#include <cstdint>

struct MATRIX;
struct SHADER_PROGRAM;

// Material uniform WHICH (MATERIAL_UNIFORM_*) of COUNT floats, 1 to 4.
void send_material_floats(SHADER_PROGRAM *program, int which, const float *values, int count);
void send_material_int(SHADER_PROGRAM *program, int which, int32_t value);
// Matrix uniform WHICH (MATRIX_UNIFORM_*) of the matrices sent per draw.
void send_matrix(SHADER_PROGRAM *program, int which, const MATRIX &value);
// True when the program's normal matrix was not made from WORLD; WORLD is then taken as its
// source, so the caller must send the one made from it.
bool normal_source_changed(SHADER_PROGRAM *program, const MATRIX &world);
