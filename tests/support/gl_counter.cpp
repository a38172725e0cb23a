/*
 * Logs GL calls and passes them on to the driver, by two routes. Functions linked directly from
 * libGL go through __wrap_ functions chosen by the linker; functions that GLEW reaches through
 * pointers go through counted_ functions installed when glewInit returns. Both routes append to
 * one shared list, which the counting functions scan from start to end. The list has no lock, so
 * GL calls and queries belong on one thread.
 */
#include "gl_counter.h"

#include <GL/glew.h>

#include <cstring>

// Grows with each intercepted call until gl_calls_reset. The names are string literals, so entries
// own no memory.
static std::vector<GL_CALL> calls;

// Arguments not given are stored as 0, so a query for arg0 == 0 also matches calls whose arguments
// are not recorded, such as glClearColor.
static void record(const char *name, int64_t arg0 = 0, int64_t arg1 = 0) { calls.push_back({name, arg0, arg1}); }

void gl_calls_reset() { calls.clear(); }

// This is the live list, not a copy: a further GL call may reallocate it, so do not hold iterators
// or element references across one.
const std::vector<GL_CALL> &gl_calls() { return calls; }

int gl_call_count(const char *name) {
    int count = 0;
    // Names are compared by content, since the caller's literal need not share an address with the
    // recorded one. Each match adds 1 as a converted bool.
    for (const GL_CALL &call : calls) count += strcmp(call.name, name) == 0;
    return count;
}

int gl_call_count(const char *name, int64_t arg0) {
    int count = 0;
    for (const GL_CALL &call : calls) count += strcmp(call.name, name) == 0 && call.arg0 == arg0;
    return count;
}

int gl_call_count(const char *name, int64_t arg0, int64_t arg1) {
    int count = 0;
    for (const GL_CALL &call : calls) count += strcmp(call.name, name) == 0 && call.arg0 == arg0 && call.arg1 == arg1;
    return count;
}

// "glUniform" matches glUniform1i and glUniformMatrix4fv but not glGetUniformLocation. Mind names
// that begin with another name: "glClear" also counts glClearColor. An empty prefix counts every
// call.
int gl_call_count_prefix(const char *prefix) {
    int count = 0;
    size_t length = strlen(prefix);
    for (const GL_CALL &call : calls) count += strncmp(call.name, prefix, length) == 0;
    return count;
}

// GL 1.1 entry points: linked straight from libGL, wrapped with ld --wrap.
extern "C" {
// With --wrap=glClear the linker sends outside references to glClear to __wrap_glClear and
// resolves __real_glClear to the library's function. Each function here needs its own option, and
// C linkage keeps the names in the form the linker looks for.
void __real_glClearColor(GLclampf, GLclampf, GLclampf, GLclampf);
void __real_glClear(GLbitfield);
void __real_glEnable(GLenum);
void __real_glDisable(GLenum);
void __real_glDepthMask(GLboolean);
void __real_glBlendFunc(GLenum, GLenum);
void __real_glViewport(GLint, GLint, GLsizei, GLsizei);
void __real_glScissor(GLint, GLint, GLsizei, GLsizei);
void __real_glLineWidth(GLfloat);
void __real_glBindTexture(GLenum, GLuint);
void __real_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
void __real_glDeleteTextures(GLsizei, const GLuint *);
void __real_glDrawElements(GLenum, GLsizei, GLenum, const void *);
void __real_glDrawArrays(GLenum, GLint, GLsizei);
void __real_glFinish();
GLenum __real_glewInit();

void __wrap_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    // The colour is not recorded, because the log holds integers only.
    record("glClearColor");
    __real_glClearColor(r, g, b, a);
}
void __wrap_glClear(GLbitfield mask) {
    record("glClear", mask);
    __real_glClear(mask);
}
void __wrap_glEnable(GLenum cap) {
    record("glEnable", cap);
    __real_glEnable(cap);
}
void __wrap_glDisable(GLenum cap) {
    record("glDisable", cap);
    __real_glDisable(cap);
}
void __wrap_glDepthMask(GLboolean flag) {
    record("glDepthMask", flag);
    __real_glDepthMask(flag);
}
void __wrap_glBlendFunc(GLenum s, GLenum d) {
    record("glBlendFunc", s, d);
    __real_glBlendFunc(s, d);
}
void __wrap_glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    // Width and height are left out, so two viewports that differ only in size look the same in
    // the log.
    record("glViewport", x, y);
    __real_glViewport(x, y, w, h);
}
void __wrap_glScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    record("glScissor", x, y);
    __real_glScissor(x, y, w, h);
}
void __wrap_glLineWidth(GLfloat width) {
    record("glLineWidth");
    __real_glLineWidth(width);
}
void __wrap_glBindTexture(GLenum target, GLuint name) {
    // Binding name 0 is logged like any other bind, so unbinds can be counted with arg1 == 0.
    record("glBindTexture", target, name);
    __real_glBindTexture(target, name);
}
void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                         GLenum type, const void *pixels) {
    record("glTexImage2D", target, level);
    __real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void __wrap_glDeleteTextures(GLsizei count, const GLuint *names) {
    // One record per call, not per texture: deleting three names at once adds a single entry with
    // arg0 = 3.
    record("glDeleteTextures", count);
    __real_glDeleteTextures(count, names);
}
void __wrap_glFinish() {
    record("glFinish");
    __real_glFinish();
}
void __wrap_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *offset) {
    record("glDrawElements", mode, count);
    __real_glDrawElements(mode, count, type, offset);
}
void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    // Skips first and records count as arg1, so that both kinds of draw can be queried by mode and
    // count.
    record("glDrawArrays", mode, count);
    __real_glDrawArrays(mode, first, count);
}
}

// GLEW entry points: function pointers, swapped for counting ones after glewInit fills them.
#define COUNTED(pointer, type) static type real_##pointer = nullptr;
// Each line defines a static pointer that keeps the driver's function. Pasting real_ onto
// __glewUseProgram gives real___glewUseProgram, with three underscores.
COUNTED(__glewUseProgram, PFNGLUSEPROGRAMPROC)
COUNTED(__glewActiveTexture, PFNGLACTIVETEXTUREPROC)
COUNTED(__glewClientActiveTexture, PFNGLCLIENTACTIVETEXTUREPROC)
COUNTED(__glewBindBuffer, PFNGLBINDBUFFERPROC)
COUNTED(__glewBufferData, PFNGLBUFFERDATAPROC)
COUNTED(__glewBufferSubData, PFNGLBUFFERSUBDATAPROC)
COUNTED(__glewBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC)
COUNTED(__glewUniform1i, PFNGLUNIFORM1IPROC)
COUNTED(__glewUniform1f, PFNGLUNIFORM1FPROC)
COUNTED(__glewUniform2f, PFNGLUNIFORM2FPROC)
COUNTED(__glewUniform3f, PFNGLUNIFORM3FPROC)
COUNTED(__glewUniform3fv, PFNGLUNIFORM3FVPROC)
COUNTED(__glewUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)
COUNTED(__glewGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)
COUNTED(__glewVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)
COUNTED(__glewEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)
#undef COUNTED

static void GLAPIENTRY counted_use_program(GLuint program) {
    // GLEW defines glUseProgram as a macro for the pointer __glewUseProgram, so replacing the
    // pointer catches ordinary call sites. The replacement needs the same signature and GLAPIENTRY
    // convention as the pointer type.
    record("glUseProgram", program);
    real___glewUseProgram(program);
}
static void GLAPIENTRY counted_active_texture(GLenum unit) {
    record("glActiveTexture", unit);
    real___glewActiveTexture(unit);
}
static void GLAPIENTRY counted_client_active_texture(GLenum unit) {
    record("glClientActiveTexture", unit);
    real___glewClientActiveTexture(unit);
}
static void GLAPIENTRY counted_bind_buffer(GLenum target, GLuint name) {
    record("glBindBuffer", target, name);
    real___glewBindBuffer(target, name);
}
static void GLAPIENTRY counted_buffer_data(GLenum target, GLsizeiptr size, const void *data, GLenum usage) {
    record("glBufferData", target, size);
    real___glewBufferData(target, size, data, usage);
}
static void GLAPIENTRY counted_buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void *data) {
    record("glBufferSubData", target, offset);
    real___glewBufferSubData(target, offset, size, data);
}
static void GLAPIENTRY counted_bind_framebuffer(GLenum target, GLuint name) {
    // Only the EXT entry point is swapped; a bind through glBindFramebuffer uses another pointer
    // and is not logged.
    record("glBindFramebufferEXT", target, name);
    real___glewBindFramebufferEXT(target, name);
}
static void GLAPIENTRY counted_uniform1i(GLint location, GLint v0) {
    // The value is not recorded, only where it goes. An upload to location -1, which GL ignores,
    // is still logged, with arg0 = -1.
    record("glUniform1i", location);
    real___glewUniform1i(location, v0);
}
static void GLAPIENTRY counted_uniform1f(GLint location, GLfloat v0) {
    record("glUniform1f", location);
    real___glewUniform1f(location, v0);
}
static void GLAPIENTRY counted_uniform2f(GLint location, GLfloat v0, GLfloat v1) {
    record("glUniform2f", location);
    real___glewUniform2f(location, v0, v1);
}
static void GLAPIENTRY counted_uniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2) {
    record("glUniform3f", location);
    real___glewUniform3f(location, v0, v1, v2);
}
static void GLAPIENTRY counted_uniform3fv(GLint location, GLsizei count, const GLfloat *v) {
    // An array upload is one record whatever its count.
    record("glUniform3fv", location);
    real___glewUniform3fv(location, count, v);
}
static void GLAPIENTRY counted_uniform_matrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat *v) {
    record("glUniformMatrix4fv", location);
    real___glewUniformMatrix4fv(location, count, transpose, v);
}
static GLint GLAPIENTRY counted_get_uniform_location(GLuint program, const GLchar *name) {
    record("glGetUniformLocation", program);
    return real___glewGetUniformLocation(program, name);
}
static void GLAPIENTRY counted_vertex_attrib_pointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                                     GLsizei stride, const void *offset) {
    record("glVertexAttribPointer", index);
    real___glewVertexAttribPointer(index, size, type, normalized, stride, offset);
}
static void GLAPIENTRY counted_enable_vertex_attrib_array(GLuint index) {
    record("glEnableVertexAttribArray", index);
    real___glewEnableVertexAttribArray(index);
}

// The driver's pointer is saved before it is replaced; in the other order the counting function
// would call itself without end. An entry point the driver lacks stays null, so code that tests
// the pointer still sees it as absent. This expands to two statements, so it cannot be the body of
// an unbraced if.
#define SWAP(pointer, counted)                                                                                         \
    real_##pointer = pointer;                                                                                          \
    if (pointer) pointer = counted;
// The real glewInit has to run first, as it fills the pointers that are saved here. Its result
// goes back unchanged, and calls made through GLEW pointers before this point are not logged.
extern "C" GLenum __wrap_glewInit() {
    GLenum result = __real_glewInit();
    SWAP(__glewUseProgram, counted_use_program)
    SWAP(__glewActiveTexture, counted_active_texture)
    SWAP(__glewClientActiveTexture, counted_client_active_texture)
    SWAP(__glewBindBuffer, counted_bind_buffer)
    SWAP(__glewBufferData, counted_buffer_data)
    SWAP(__glewBufferSubData, counted_buffer_sub_data)
    SWAP(__glewBindFramebufferEXT, counted_bind_framebuffer)
    SWAP(__glewUniform1i, counted_uniform1i)
    SWAP(__glewUniform1f, counted_uniform1f)
    SWAP(__glewUniform2f, counted_uniform2f)
    SWAP(__glewUniform3f, counted_uniform3f)
    SWAP(__glewUniform3fv, counted_uniform3fv)
    SWAP(__glewUniformMatrix4fv, counted_uniform_matrix4fv)
    SWAP(__glewGetUniformLocation, counted_get_uniform_location)
    SWAP(__glewVertexAttribPointer, counted_vertex_attrib_pointer)
    SWAP(__glewEnableVertexAttribArray, counted_enable_vertex_attrib_array)
    return result;
}
#undef SWAP
