// Renderer core on a real offscreen context: the program set, the state cache's promises
// (counted GL calls), the light upload rules (uniforms read back) and the reference lines (pixels).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "render/shader.h"

class ProgramSet : public GL_TEST {};

TEST_F(ProgramSet, EveryProgramCompilesAndLinksWithoutAWord)
{
    const struct {
        const char *name;
        SHADER_PROGRAM *program;
    } PROGRAMS[] = {
        {"static meshes", static_mesh_program},
        {"sprites", sprite_program},
        {"primitives", primitive_program},
        {"skinned meshes", skinned_mesh_program},
    };
    for (const auto &entry : PROGRAMS) {
        SCOPED_TRACE(entry.name);
        ASSERT_NE(nullptr, entry.program);
        EXPECT_TRUE(entry.program->linked) << entry.program->link_log;
        EXPECT_EQ("", entry.program->link_log);
        ASSERT_EQ(2, entry.program->stage_count);
        for (SHADER_SOURCE *stage = entry.program->stages; stage; stage = stage->next) {
            EXPECT_NE(0u, stage->shader) << stage->path;
            EXPECT_EQ("", stage->info_log) << stage->path;
        }
    }
}
