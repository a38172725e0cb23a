// The render state cache: what the GL context has bound or enabled, so that a request that
// would change nothing never reaches GL. Every renderer file changes these states only through
// the functions below (texture binds: texture.h; program switches: shader.h), vertex arrays
// included: where each array points is cached too, so only arrays that move are pointed again.
// Depth test and depth writes are not cached and are always sent.
#pragma once
#include <cstddef>
#include <cstdint>

struct SHADER_PROGRAM;

constexpr int TEXTURE_UNITS = 12; // units whose texture binding is cached: the material maps and the environment
constexpr uint32_t UNSET_NAME = 0xFFFFFFFFu; // a framebuffer name GL never hands out
constexpr int FIXED_ARRAY_COUNT = 4;         // position, normal, texture coordinates of units 0 and 1
constexpr int ATTRIBUTE_ARRAYS = 32;         // generic vertex attribute arrays tracked

// Where one vertex array points: into the buffer that was bound when it was pointed (UNSET_NAME:
// not known), at this stride and offset.
struct ARRAY_POINTER {
    uint32_t buffer = UNSET_NAME;
    int32_t stride = 0;
    size_t offset = 0;
};

struct RENDER_STATE_CACHE {
    int32_t viewport[4] = {-1, -1, -1, -1};
    int32_t scissor[4] = {-1, -1, -1, -1};
    int32_t culling_off = -1;     // 0: GL_CULL_FACE enabled; 1: disabled; -1: unknown
    int32_t front_clockwise = -1; // 0: GL_CCW front faces (GL's default); 1: GL_CW; -1: unknown
    int32_t blend_function = -1;  // 0: (SRC_ALPHA, ONE_MINUS_SRC_ALPHA); 1: (SRC_ALPHA, ONE)
    int32_t blending_on = -1;     // 1: GL_BLEND enabled; 0: disabled
    float line_width = -1;
    float clear_color[4] = {-1, -1, -1, -1};
    uint32_t bound_framebuffer = UNSET_NAME; // 0: the window
    SHADER_PROGRAM *current_program = nullptr;
    uint32_t bound_vertex_buffer = 0;
    uint32_t bound_index_buffer = 0;
    uint32_t bound_textures[TEXTURE_UNITS] = {}; // GL_TEXTURE_2D per unit
    uint32_t attribute_arrays = 0;               // generic vertex attribute arrays enabled, one bit per index
    ARRAY_POINTER fixed_arrays[FIXED_ARRAY_COUNT];
    ARRAY_POINTER attribute_pointers[ATTRIBUTE_ARRAYS];
};

extern RENDER_STATE_CACHE render_state;

// The four fixed arrays (position, normal, the two texture coordinate sets), which the renderer keeps
// enabled at all times: every draw points all four into the buffer it draws from.
struct FIXED_ARRAYS {
    int32_t stride = 0;  // bytes from one vertex to the next
    size_t position = 0; // four floats
    size_t normal = 0;   // three floats
    size_t uv0 = 0;      // two floats each
    size_t uv1 = 0;
};

struct GENERIC_ARRAY {
    int32_t location = -1; // none (or beyond the 32 tracked) is passed over
    size_t offset = 0;     // four floats
};

void set_viewport(int x, int y, int width, int height); // viewport and scissor rectangle
void set_clear_color(float red, float green, float blue, float alpha);
void set_blend_alpha();
void set_blend_additive();
void set_blend_off();
void set_culling(bool on);
// Clockwise front faces for geometry drawn through a mirroring matrix, whose winding it reverses.
void set_front_face_clockwise(bool clockwise);
void bind_framebuffer(uint32_t name);
void bind_vertex_buffer(uint32_t name);
void bind_index_buffer(uint32_t name);
void set_line_width(float width);
// True when the array must be pointed again (GL reads it from the buffer bound at the time it was
// pointed): it points elsewhere or into another buffer than the bound vertex buffer. The cache
// then takes the new place, so the caller must point it.
bool array_moves(ARRAY_POINTER *array, int32_t stride, size_t offset);
// Offsets into the bound vertex buffer. A draw of the same buffer and layout as the one before
// points nothing again.
void point_fixed_arrays(const FIXED_ARRAYS &arrays);
// Points these generic arrays and switches off every other one left enabled: it would keep
// pointing into an earlier buffer, and a later draw of more vertices could make GL read past it.
void point_generic_arrays(const GENERIC_ARRAY *arrays, int count, int32_t stride);

// For code that deletes a GL object: GL drops a deleted name from its bindings and may hand the
// same name out again, so the cache must stop believing the name is still bound.
void forget_buffer(uint32_t name);
void forget_texture(uint32_t name);
