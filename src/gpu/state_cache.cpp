#include "gpu/state_cache.h"

#include <GL/glew.h>

RENDER_STATE_CACHE render_state;

void set_viewport(int x, int y, int width, int height) {
    const int32_t rect[4] = {x, y, width, height};
    int32_t *viewport = render_state.viewport;
    if (viewport[0] != x || viewport[1] != y || viewport[2] != width || viewport[3] != height) {
        glViewport(x, y, width, height);
        for (int i = 0; i < 4; i++) viewport[i] = rect[i];
    }
    // The scissor rectangle follows the viewport because glClear ignores the viewport: with the
    // scissor test on, a clear stays inside the same rectangle.
    int32_t *scissor = render_state.scissor;
    if (scissor[0] != x || scissor[1] != y || scissor[2] != width || scissor[3] != height) {
        glScissor(x, y, width, height);
        for (int i = 0; i < 4; i++) scissor[i] = rect[i];
    }
}

void set_clear_color(float red, float green, float blue, float alpha) {
    float *cached = render_state.clear_color;
    if (cached[0] == red && cached[1] == green && cached[2] == blue && cached[3] == alpha) return;
    glClearColor(red, green, blue, alpha);
    cached[0] = red;
    cached[1] = green;
    cached[2] = blue;
    cached[3] = alpha;
}

// Blending and its function are cached apart, so going from off back to the same function costs
// one glEnable.
static void enable_blending() {
    if (render_state.blending_on != 1) {
        glEnable(GL_BLEND);
        render_state.blending_on = 1;
    }
}

void set_blend_alpha() {
    enable_blending();
    if (render_state.blend_function != 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        render_state.blend_function = 0;
    }
}

void set_blend_additive() {
    enable_blending();
    if (render_state.blend_function != 1) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        render_state.blend_function = 1;
    }
}

void set_blend_off() {
    if (render_state.blending_on != 0) {
        glDisable(GL_BLEND);
        render_state.blending_on = 0;
    }
}

void set_culling(bool on) {
    // The field is inverted: 0 means culling is on. The initial -1 passes either test, so the
    // first call is sent.
    if (on && render_state.culling_off != 0) {
        glEnable(GL_CULL_FACE);
        render_state.culling_off = 0;
    } else if (!on && render_state.culling_off != 1) {
        glDisable(GL_CULL_FACE);
        render_state.culling_off = 1;
    }
}

void set_front_face_clockwise(bool clockwise) {
    if (render_state.front_clockwise == (clockwise ? 1 : 0)) return;
    glFrontFace(clockwise ? GL_CW : GL_CCW);
    render_state.front_clockwise = clockwise ? 1 : 0;
}

void bind_framebuffer(uint32_t name) {
    if (render_state.bound_framebuffer != name) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
        render_state.bound_framebuffer = name;
    }
}

void bind_vertex_buffer(uint32_t name) {
    if (render_state.bound_vertex_buffer != name) {
        glBindBuffer(GL_ARRAY_BUFFER, name);
        render_state.bound_vertex_buffer = name;
    }
}

void bind_index_buffer(uint32_t name) {
    if (render_state.bound_index_buffer != name) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
        render_state.bound_index_buffer = name;
    }
}

void set_line_width(float width) {
    if (render_state.line_width != width) {
        glLineWidth(width);
        render_state.line_width = width;
    }
}

// The vertex buffer must be bound before this call, since the comparison uses it. With buffer 5
// bound, stride 32 and offset 12 give true once and then false; binding buffer 6 makes the same
// place true again.
bool array_moves(ARRAY_POINTER *array, int32_t stride, size_t offset) {
    const uint32_t buffer = render_state.bound_vertex_buffer;
    if (array->buffer == buffer && array->stride == stride && array->offset == offset) return false;
    array->buffer = buffer;
    array->stride = stride;
    array->offset = offset;
    return true;
}

static const GLvoid *buffer_offset(size_t offset) { return reinterpret_cast<const GLvoid *>(offset); }

void point_fixed_arrays(const FIXED_ARRAYS &arrays) {
    ARRAY_POINTER *cached = render_state.fixed_arrays;
    if (array_moves(&cached[0], arrays.stride, arrays.position))
        glVertexPointer(4, GL_FLOAT, arrays.stride, buffer_offset(arrays.position));
    if (array_moves(&cached[1], arrays.stride, arrays.normal))
        glNormalPointer(GL_FLOAT, arrays.stride, buffer_offset(arrays.normal));
    const size_t uv[2] = {arrays.uv0, arrays.uv1};
    for (int unit = 0; unit < 2; unit++) {
        if (!array_moves(&cached[2 + unit], arrays.stride, uv[unit])) continue;
        glClientActiveTexture(GL_TEXTURE0 + unit);
        glTexCoordPointer(2, GL_FLOAT, arrays.stride, buffer_offset(uv[unit]));
    }
}

void point_generic_arrays(const GENERIC_ARRAY *arrays, int count, int32_t stride) {
    uint32_t wanted = 0;
    for (int i = 0; i < count; i++) {
        const GENERIC_ARRAY &array = arrays[i];
        if (array.location < 0 || array.location >= ATTRIBUTE_ARRAYS) continue;
        const uint32_t bit = 1u << array.location;
        if (array_moves(&render_state.attribute_pointers[array.location], stride, array.offset))
            glVertexAttribPointer(array.location, 4, GL_FLOAT, GL_FALSE, stride, buffer_offset(array.offset));
        if (!(render_state.attribute_arrays & bit)) {
            glEnableVertexAttribArray(array.location);
            render_state.attribute_arrays |= bit;
        }
        wanted |= bit;
    }
    uint32_t unwanted = render_state.attribute_arrays & ~wanted;
    for (GLuint index = 0; unwanted; index++, unwanted >>= 1)
        if (unwanted & 1) glDisableVertexAttribArray(index);
    render_state.attribute_arrays &= wanted;
}

void forget_buffer(uint32_t name) {
    // 0 stands for no buffer, so arrays recorded with none bound must not be marked.
    if (name == 0) return;
    if (render_state.bound_vertex_buffer == name) render_state.bound_vertex_buffer = 0;
    if (render_state.bound_index_buffer == name) render_state.bound_index_buffer = 0;
    // A new buffer given the same name must be pointed into again.
    for (ARRAY_POINTER &array : render_state.fixed_arrays)
        if (array.buffer == name) array.buffer = UNSET_NAME;
    for (ARRAY_POINTER &array : render_state.attribute_pointers)
        if (array.buffer == name) array.buffer = UNSET_NAME;
}

void forget_texture(uint32_t name) {
    if (name == 0) return;
    // One texture may be bound on several units, so the search does not stop at the first match.
    for (uint32_t &bound : render_state.bound_textures)
        if (bound == name) bound = 0;
}
