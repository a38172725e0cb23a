// The engine's linear-algebra kit: column-major 4x4 float matrices used with column vectors,
// three-component vectors, w-first quaternions and the fixed-capacity matrix stack.
// Every transform multiplies its new factor on the right, so the last call acts first on a point.
// Angles are radians. Nothing here allocates except stack_create.
#pragma once
#include <cstdint>

struct VEC3 {
    float x = 0, y = 0, z = 0;
};

struct QUAT {
    float w = 1, x = 0, y = 0, z = 0;
};

// Row r, column c at m[4 * c + r]; translation in m[12], m[13], m[14]. Handed to GL untransposed.
struct MATRIX {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

struct MATRIX_STACK {
    uint32_t capacity = 0; // matrix slots
    int32_t depth = 0;     // index of the top slot
    MATRIX *top = nullptr; // always &slots[depth]
    MATRIX *slots = nullptr;
};

constexpr int MATRIX_STACK_SLOTS = 64;

MATRIX mat_identity();
void mat_multiply(MATRIX &m, const MATRIX &x); // m <- m * x
void mat_translate(MATRIX &m, float x, float y, float z);
void mat_rotate(MATRIX &m, float angle, float x, float y, float z);
void mat_scale(MATRIX &m, float x, float y, float z);
MATRIX mat_rotation(float angle, float x, float y, float z);
MATRIX mat_compose(const VEC3 &position, const VEC3 &rotation, const VEC3 &scale); // T Rx Ry Rz S
bool mat_invert(const MATRIX &in, MATRIX &out); // false (out untouched) when singular; in may be out
void mat_transform(const MATRIX &m, const float in[4], float out[4]); // out = m * in

QUAT quat_from_axis_angle(float angle, float x, float y, float z);

void vec3_normalize(VEC3 &v); // the zero vector stays zero
VEC3 vec3_cross(const VEC3 &a, const VEC3 &b);
float vec3_dot(const VEC3 &a, const VEC3 &b);

MATRIX_STACK stack_create(uint32_t capacity); // every slot identity, depth 0
void stack_push(MATRIX_STACK *s);             // depth is not checked: callers stay below capacity
void stack_pop(MATRIX_STACK *s);
void stack_load(MATRIX_STACK *s, const MATRIX &m);
void stack_load_identity(MATRIX_STACK *s);
void stack_multiply(MATRIX_STACK *s, const MATRIX &m);
MATRIX &stack_top(MATRIX_STACK *s);
void stack_release(MATRIX_STACK *s);
