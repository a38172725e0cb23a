// GL call counter for tests. Every test executable is linked with the counting layer: the GL 1.1
// entry points below are wrapped at link time (ld --wrap), and the GLEW entry points are swapped
// for counting ones when glewInit runs (renderer_init calls it). Each call is recorded in order
// with its first two integer arguments, so a test can ask "how many glEnable(GL_CULL_FACE)" or
// "how many glUniformMatrix4fv on location 3" since the last reset.
//
// Counted, with the arguments recorded as arg0, arg1:
//   glClearColor, glClear(mask), glEnable(cap), glDisable(cap), glDepthMask(flag),
//   glBlendFunc(sfactor, dfactor), glViewport(x, y), glScissor(x, y), glLineWidth,
//   glBindTexture(target, name), glTexImage2D(target, level), glDeleteTextures(count),
//   glDrawElements(mode, count), glUseProgram(program), glActiveTexture(unit),
//   glClientActiveTexture(unit), glBindBuffer(target, name), glBufferData(target, size),
//   glBufferSubData(target, offset), glBindFramebufferEXT(target, name),
//   glUniform1i / glUniform1f / glUniform2f / glUniform3f / glUniform3fv / glUniformMatrix4fv
//   (location), glGetUniformLocation(program), glVertexAttribPointer(index),
//   glEnableVertexAttribArray(index).
// Calls always reach GL; counting does not change behaviour.
#pragma once
#include <cstdint>
#include <vector>

struct GL_CALL {
    const char *name; // "glEnable", ...
    int64_t arg0;
    int64_t arg1;
};

void gl_calls_reset();
const std::vector<GL_CALL> &gl_calls(); // since the last reset, in call order
int gl_call_count(const char *name);
int gl_call_count(const char *name, int64_t arg0);
int gl_call_count(const char *name, int64_t arg0, int64_t arg1);
int gl_call_count_prefix(const char *prefix); // e.g. "glUniform" for every uniform upload
