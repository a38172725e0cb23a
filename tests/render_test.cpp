// Renderer start-up and the render world on a real offscreen context: the GL state renderer_init
// leaves, the program set it builds, and the capture target of a new world.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "log_capture.h"
#include "gpu/buffer_records.h"
#include "gpu/pools.h"
#include "gpu/state_cache.h"
#include "model/model.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

// Compares three views of the same state: what GL itself reports, what the engine's records such
// as render_state and SHADER_PROGRAM hold, and how many GL calls were counted. The StartUp tests
// inspect what initialisation produced, while the Programs tests build programs of their own, some
// from shader files they write into BUILD_DIR, and then reload, switch or destroy them. Tests that
// count calls reset the counter just before the code they measure. The World test follows one
// world's capture target from bare names to a complete framebuffer, and undoes its direct texture
// and framebuffer binds so that GL and the cache still agree.
class StartUp : public GL_TEST {};

// ctest runs every test in its own process, so this sees the state renderer_init left.
TEST_F(StartUp, LeavesTheOptionsArraysAndCamera) {
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_SMOOTH));
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(GL_CCW, front);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    // The texture coordinate array switch belongs to the client unit chosen by
    // glClientActiveTexture, so each unit must be selected before it is queried. Unit 1 stays
    // selected after the loop.
    for (int unit = 0; unit < 2; unit++) {
        glClientActiveTexture(GL_TEXTURE0 + unit);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "client unit " << unit;
    }
    // The cache has to tell the same story as GL: culling_off is inverted, so 0 goes with the
    // enabled GL_CULL_FACE above, and blending_on at 0 goes with the disabled GL_BLEND.
    EXPECT_EQ(0, render_state.culling_off);
    EXPECT_EQ(0, render_state.blending_on);
    EXPECT_EQ(64u, engine.matrix_stack.capacity);
    // Fatal, because the viewport is read through this pointer below.
    ASSERT_NE(nullptr, engine.default_camera);
    EXPECT_EQ(engine.default_camera, engine.current_camera);
    // Element 2 is the width, in the x, y, width, height order of glViewport.
    EXPECT_EQ(GL_FIXTURE_SIZE, engine.default_camera->viewport[2]);
}

// A program that starts the renderer itself, without engine_open's search for its resources, in
// a directory short of a shader file: one line names the first missing file and the process ends
// before anything is drawn black. No context is needed: the files are looked at first.
TEST(StartUpWithoutShaders, EndsTheProcessWithOneLineNamingTheMissingFile) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("render_test_no_shaders." + std::to_string(getpid()));
    const struct {
        const char *removed; // from a copy of shaders/; null: no shaders/ at all
        const char *named;
    } CASES[] = {
        {nullptr, "shaders/static_meshes_vs.glsl"},
        {"sprite3d_fs.glsl", "shaders/sprite3d_fs.glsl"},
        {"3d_line_batches_vs.glsl", "shaders/3d_line_batches_vs.glsl"},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.named);
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.removed) {
            fs::copy(fs::path(SOURCE_DIR) / "shaders", root / "shaders");
            fs::remove(root / "shaders" / c.removed);
        }
        const std::string said = std::string("renderer: cannot read ") + c.named + " in " +
                                 fs::canonical(root).string() +
                                 " (engine_open finds the resource directory, set_resource_directory names it)\n";
        EXPECT_EXIT(
            {
                if (chdir(root.c_str()) == 0) renderer_init();
            },
            testing::ExitedWithCode(1), testing::Matcher<const std::string &>(said));
    }
    fs::remove_all(root);
}

TEST_F(StartUp, ProgramsCompileAndLinkWithoutAWordInTheirLogs) {
    const struct {
        const char *name;
        SHADER_PROGRAM *program;
    } PROGRAMS[] = {
        {"static meshes", static_mesh_program}, {"sprites", sprite_program},
        {"primitives", primitive_program},      {"skinned meshes", skinned_mesh_program},
        {"line batches", line_batch_program},
    };
    for (const auto &entry : PROGRAMS) {
        SCOPED_TRACE(entry.name);
        ASSERT_NE(nullptr, entry.program);
        EXPECT_TRUE(entry.program->linked);
        // Stricter than linked alone, since a driver can leave warnings in the log of a program
        // that links.
        EXPECT_EQ("", entry.program->link_log);
        // The walk below follows the next pointers until null and would not notice a missing
        // stage, so the count is checked separately.
        ASSERT_EQ(2, entry.program->stage_count);
        for (SHADER_SOURCE *stage = entry.program->stages; stage; stage = stage->next) {
            EXPECT_NE(0u, stage->shader) << stage->path;
            EXPECT_EQ("", stage->info_log) << stage->path;
        }
    }
}

// What each program must declare for the engine's values to arrive.
TEST_F(StartUp, ProgramsDeclareWhatTheEngineSends) {
    for (SHADER_PROGRAM *program : {static_mesh_program, skinned_mesh_program}) {
        // A location of -1 means that the linked program has no active uniform of that name. GL
        // also drops uniforms that are declared but have no effect, and it ignores uploads to -1
        // without an error, so a lost light field would show only as wrong shading.
        for (int light = 0; light < SHADER_LIGHTS; light++)
            for (int field = 0; field < LIGHT_UNIFORM_COUNT; field++)
                EXPECT_NE(-1, program->light_uniforms[light][field]) << light << " " << field;
        for (int field = 0; field < MATERIAL_UNIFORM_COUNT; field++)
            EXPECT_NE(-1, program->material_uniforms[field]) << field;
        for (int field : {MATRIX_UNIFORM_NORMAL, MATRIX_UNIFORM_MODEL_VIEW_PROJECTION, MATRIX_UNIFORM_WORLD,
                          MATRIX_UNIFORM_CAMERA_POSITION, MATRIX_UNIFORM_AMBIENT})
            EXPECT_NE(-1, program->matrix_uniforms[field]) << field;
    }
    // Joint indices are what part the two mesh programs: the static one must have no such
    // attribute, the skinned one needs both indices and weights.
    EXPECT_EQ(-1, static_mesh_program->joint_indices_attribute);
    EXPECT_NE(-1, skinned_mesh_program->joint_indices_attribute);
    EXPECT_NE(-1, skinned_mesh_program->joint_weights_attribute);
    // Both ends of each array are asked for, because a compiler may cut an array down to the
    // highest element in use. Elements 0 to 39 make 40 joints, so element 40 must have no
    // location.
    for (const char *name : {"bind_shape_matrix", "transformation_matrix[0]", "transformation_matrix[39]",
                             "inverse_bind_matrix[0]", "inverse_bind_matrix[39]"})
        EXPECT_NE(-1, uniform_location(skinned_mesh_program, name)) << name;
    EXPECT_EQ(-1, uniform_location(skinned_mesh_program, "transformation_matrix[40]"));

    for (SHADER_PROGRAM *program : {sprite_program, primitive_program}) {
        EXPECT_NE(-1, program->material_uniforms[MATERIAL_UNIFORM_EMISSION]);
        EXPECT_NE(-1, program->material_uniforms[MATERIAL_UNIFORM_TRANSPARENCY]);
        EXPECT_NE(-1, program->matrix_uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]);
    }
    // Samplers read the units of their index.
    for (SHADER_PROGRAM *program : {static_mesh_program, sprite_program, primitive_program}) {
        // Starts at -1 so that a query that fails and writes nothing cannot pass for unit 0.
        GLint unit = -1;
        glGetUniformiv(program->program, glGetUniformLocation(program->program, "shader_texture_ids[0]"), &unit);
        EXPECT_EQ(0, unit);
    }
    // GL sets samplers to 0 when a program links, so it is element 1 that shows the units were
    // really assigned.
    GLint unit = -1;
    glGetUniformiv(static_mesh_program->program,
                   glGetUniformLocation(static_mesh_program->program, "shader_texture_ids[1]"), &unit);
    EXPECT_EQ(1, unit);
}

class Programs : public GL_TEST {};

// A failed build still returns a record, so callers must look at linked instead of testing for
// null. The locations it holds are -1, which GL ignores in uniform uploads. The warning column is
// text expected in the first line logged: the file's name when it cannot be found, the failing
// step when it does not compile.
TEST_F(Programs, MissingOrBrokenFilesGiveAProgramWithNoLocations) {
    LOG_CAPTURE log;
    std::string broken = std::string(BUILD_DIR) + "/render_test_broken_fs.glsl";
    FILE *file = fopen(broken.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // An undeclared identifier already fails when the stage is compiled, before any linking.
    fputs("void main() { gl_FragColor = undeclared; }\n", file);
    fclose(file);
    const struct {
        const char *fragment;
        const char *warning;
    } CASES[] = {
        {"shaders/no_such_file.glsl", "no_such_file.glsl"},
        {broken.c_str(), "compile failed"},
    };
    for (const auto &c : CASES) {
        // Emptied for each case, so that lines[0] is the first message of this build and not one
        // from the case before.
        log.lines.clear();
        OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", c.fragment);
        ASSERT_NE(nullptr, program);
        EXPECT_FALSE(program->linked);
        EXPECT_EQ(-1, program->matrix_uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]);
        EXPECT_EQ(-1, program->material_uniforms[MATERIAL_UNIFORM_EMISSION]);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(std::string::npos, log.lines[0].find(c.warning)) << log.lines[0];
    }
    // The compile log is kept for diagnostics.
    OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", broken.c_str());
    // The stages are listed vertex first, so next leads to the fragment stage. The text searched
    // for is the identifier from the broken shader, which the driver quotes in its message.
    EXPECT_NE(std::string::npos, program->stages->next->info_log.find("undeclared")) << program->stages->next->info_log;
}

// A reload reads the files as they are now: a broken edit keeps the program that was running, a
// good one replaces it in the same record.
TEST_F(Programs, ReloadTakesTheFilesAsTheyAreNowAndKeepsTheOldProgramOnAFailure) {
    const std::string path = std::string(BUILD_DIR) + "/render_test_reload_fs.glsl";
    // Replaces the whole file and closes it before returning, so the next build reads the complete
    // text. The ASSERT leaves only the lambda: if the file cannot be opened, a failure is recorded
    // and the test body goes on.
    auto write = [&](const char *text) {
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fputs(text, file);
        fclose(file);
    };
    write("void main() { gl_FragColor = vec4(1.0); }\n");
    OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", path.c_str());
    ASSERT_TRUE(program->linked);
    // Copied by value, because a successful reload stores another GL name in the same record.
    const uint32_t first = program->program;

    // Capturing starts after the good build, so lines[0] belongs to the reload that fails.
    LOG_CAPTURE log;
    write("void main() { gl_FragColor = undeclared; }\n");
    EXPECT_FALSE(program_reload(program.get()));
    // The return value reports the attempt, while linked describes the program still in use; that
    // is why one is false and the other true.
    EXPECT_TRUE(program->linked);
    EXPECT_EQ(first, program->program) << "the running program stays";
    EXPECT_TRUE(glIsProgram(first));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(std::string::npos, log.lines[0].find("compile failed")) << log.lines[0];

    // The probe must feed the output colour: an unused uniform would be dropped by the compiler
    // and have location -1 even in a freshly compiled program.
    write("uniform float reload_probe;\nvoid main() { gl_FragColor = vec4(reload_probe); }\n");
    EXPECT_TRUE(program_reload(program.get()));
    EXPECT_TRUE(program->linked);
    // GL may hand out a deleted name again, so the names are sure to differ only when the new
    // program is created before the old one is deleted.
    EXPECT_NE(first, program->program);
    // GL keeps a deleted program alive while it is current, so this also shows that the old one is
    // no longer bound.
    EXPECT_FALSE(glIsProgram(first)) << "the replaced program is deleted";
    EXPECT_NE(-1, glGetUniformLocation(program->program, "reload_probe")) << "the edited file was compiled";
}

// The empty logs of the shipped programs mean something only if a warning would show up.
TEST_F(Programs, WarningsOfAProgramThatLinksAreKept) {
    std::string path = std::string(BUILD_DIR) + "/render_test_warning_fs.glsl";
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // Reading a local that was never set is legal GLSL with an undefined value. The program
    // therefore links, and the variable's name can reach the log only through a warning.
    fputs("varying vec2 texcoord0;\n"
          "void main() { float never_set; gl_FragColor = vec4(never_set); }\n",
          file);
    fclose(file);
    OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", path.c_str());
    EXPECT_TRUE(program->linked);
    EXPECT_NE(std::string::npos, program->stages->next->info_log.find("never_set")) << program->stages->next->info_log;
}

// Uniform values belong to each program, so one that becomes current may still hold the matrices
// of an earlier camera. A real switch therefore raises camera_uniforms_pending, while asking for
// the current program again neither calls GL nor touches the flag.
TEST_F(Programs, SwitchingUploadsOnceAndResetsTheCameraFlag) {
    use_program(sprite_program);
    // Lowered by hand, so that a repeated use_program that raised it would be noticed.
    sprite_program->camera_uniforms_pending = false;
    // The first use_program stays out of the count, since whether it reaches GL depends on what
    // was bound before.
    gl_calls_reset();
    use_program(sprite_program);
    EXPECT_EQ(0, gl_call_count("glUseProgram"));
    EXPECT_FALSE(sprite_program->camera_uniforms_pending);
    use_program(primitive_program);
    EXPECT_EQ(1, gl_call_count("glUseProgram", primitive_program->program));
    EXPECT_EQ(primitive_program, render_state.current_program);
    EXPECT_TRUE(primitive_program->camera_uniforms_pending);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLint>(primitive_program->program), current);
}

TEST_F(Programs, BuildingAProgramLeavesTheCacheWithoutACurrentOne) {
    use_program(static_mesh_program);
    OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", "shaders/3d_primitives_fs.glsl");
    // An empty entry makes the next use_program call GL even for the program that was current
    // before the build. With the old pointer left in place that call would be skipped, whatever GL
    // had bound by then.
    EXPECT_EQ(nullptr, render_state.current_program);
    use_program(static_mesh_program);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLint>(static_mesh_program->program), current);
}

// A freed program's address may come back for the next one built, which must still be bound.
TEST_F(Programs, DestroyingTheCurrentProgramMakesTheCacheForgetIt) {
    OWNED_PROGRAM program = build_owned_program("shaders/3d_primitives_vs.glsl", "shaders/3d_primitives_fs.glsl");
    use_program(program.get());
    program.reset();
    // Only the cache's pointer is examined, as the record itself is gone after the reset.
    EXPECT_EQ(nullptr, render_state.current_program);
}

TEST_F(Programs, UniformLocationAsksGLOncePerName) {
    OWNED_PROGRAM program = build_owned_program("shaders/skinned_meshes_vs.glsl", "shaders/default_fs.glsl");
    gl_calls_reset();
    int32_t first = uniform_location(program.get(), "transformation_matrix[3]");
    EXPECT_EQ(first, uniform_location(program.get(), "transformation_matrix[3]"));
    EXPECT_EQ(glGetUniformLocation(program->program, "transformation_matrix[3]"), first);
    EXPECT_EQ(2, gl_call_count("glGetUniformLocation")); // the lookup, then the check above
    // A name with no uniform is cached as -1 like any other.
    EXPECT_EQ(-1, uniform_location(program.get(), "no_such_uniform"));
    EXPECT_EQ(-1, uniform_location(program.get(), "no_such_uniform"));
    // Two lookups of the missing name add one call, 2 + 1 = 3, so a stored -1 counts as an answer
    // and not as an empty entry.
    EXPECT_EQ(3, gl_call_count("glGetUniformLocation"));

    // Names repeated in the same order are each found at the first comparison after the last
    // hit, once the sequence has run through the cache in its order.
    const char *NAMES[] = {"transformation_matrix[3]", "no_such_uniform", "inverse_bind_matrix[3]"};
    // The first round adds inverse_bind_matrix[3] as the third entry, which is the one new GL call
    // that brings the final count from 3 to 4. The second round leaves last_hit on that last
    // entry.
    for (int warm_up = 0; warm_up < 2; warm_up++)
        for (const char *name : NAMES) uniform_location(program.get(), name);
    for (int round = 0; round < 2; round++) {
        for (const char *name : NAMES) {
            // Worked out before the lookup, which moves last_hit. With three entries and last_hit
            // at 2, the first name is expected at (2 + 1) % 3 = 0, and the following ones at 1, 2,
            // 0, 1, 2.
            int32_t expected_index = (program->uniform_cache.last_hit + 1) % program->uniform_cache.used;
            uniform_location(program.get(), name);
            EXPECT_EQ(expected_index, program->uniform_cache.last_hit) << name;
        }
    }
    EXPECT_EQ(4, gl_call_count("glGetUniformLocation"));
}

TEST_F(Programs, UniformLocationPastTheCacheStillAnswers) {
    OWNED_PROGRAM program = build_owned_program("shaders/skinned_meshes_vs.glsl", "shaders/default_fs.glsl");
    // Names without a uniform take up entries as well, so made-up names are enough to fill the
    // cache.
    for (int i = 0; i < UNIFORM_CACHE_SIZE; i++)
        uniform_location(program.get(), ("unused" + std::to_string(i)).c_str());
    EXPECT_EQ(UNIFORM_CACHE_SIZE, program->uniform_cache.used);
    // Asked of GL directly and before the reset, so this call is not among the two counted below.
    int32_t expected = glGetUniformLocation(program->program, "bind_shape_matrix");
    ASSERT_NE(-1, expected);
    gl_calls_reset();
    EXPECT_EQ(expected, uniform_location(program.get(), "bind_shape_matrix"));
    EXPECT_EQ(expected, uniform_location(program.get(), "bind_shape_matrix"));
    EXPECT_EQ(UNIFORM_CACHE_SIZE, program->uniform_cache.used);
    // One GL call for each lookup: a name that finds the cache full is not stored, so it costs a
    // query every time but still gets the right location.
    EXPECT_EQ(2, gl_call_count("glGetUniformLocation"));
}

class World : public GL_TEST {};

TEST_F(World, ConstructionNamesTheCaptureTarget) {
    const std::unique_ptr<RENDER_WORLD> owned(render_world_new()); // no world keeps it once the test ends
    RENDER_WORLD *world = owned.get();
    EXPECT_EQ(nullptr, engine.drawn_world) << "a new world is drawn only when handed to draw_world";
    EXPECT_EQ(nullptr, engine.lit_world);
    EXPECT_EQ(2, world->opaque_sort_mode);
    EXPECT_EQ(1, world->transparent_sort_mode);
    // At least, not exactly: a vector may reserve more than it was asked for.
    EXPECT_GE(world->opaque_list.capacity(), 4096u);
    EXPECT_GE(world->transparent_list.capacity(), 4096u);
    EXPECT_FALSE(world->capture_requested);
    const float ambient[4] = {1, 1, 1, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(ambient[i], world->ambient[i]);

    // The window framebuffer is bound again, in GL and in the cache.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(0, bound);
    EXPECT_EQ(0u, render_state.bound_framebuffer);

    // An index into texture_pool, not a GL name. The check is fatal because a negative value would
    // read outside the slots below.
    ASSERT_GE(world->capture_texture, 0);
    EXPECT_EQ(SLOT_KIND_TEXTURE, texture_pool.slots[world->capture_texture].kind);
    GLuint texture = texture_pool.slots[world->capture_texture].name;
    // Reads the size of mip level 0 through unit 0, then binds again what the cache records for
    // that unit. Without the last bind the cache would name one texture while GL had another. Unit
    // 0 is left active.
    auto texture_size = [&](GLint *width, GLint *height) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        glBindTexture(GL_TEXTURE_2D, render_state.bound_textures[0]);
    };
    // Attached, but without storage until the first capture asks for it.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, world->capture_framebuffer);
    GLint attached = 0;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &attached);
    EXPECT_EQ(static_cast<GLint>(texture), attached);
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &attached);
    EXPECT_EQ(static_cast<GLint>(world->capture_depth_buffer), attached);
    // Bound directly and not through the cache, whose entry has been 0 all along, so 0 must be
    // restored by hand.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    EXPECT_FALSE(world->capture_storage);
    GLint width = -1, height = -1;
    texture_size(&width, &height);
    // GL reports a width of 0 for a level that has never been given an image.
    EXPECT_EQ(0, width);

    // The storage leaves every texture unit as it was.
    const uint32_t unit0 = render_state.bound_textures[0];
    render_world_give_capture_storage(world);
    EXPECT_TRUE(world->capture_storage);
    // GL is asked for the real binding, since the cache's entry would not reveal a bind made
    // behind its back.
    GLint current = -1;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &current);
    EXPECT_EQ(static_cast<GLint>(unit0), current);

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, world->capture_framebuffer);
    // A framebuffer is complete only when its attachments have storage, so this could not hold in
    // the state checked before render_world_give_capture_storage ran.
    EXPECT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT), glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    GLint depth_width = 0;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, world->capture_depth_buffer);
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &depth_width);
    EXPECT_EQ(CAPTURE_SIZE, depth_width);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's own default is GL_NEAREST_MIPMAP_LINEAR, so the value expected below shows that the
    // filter was set on purpose. A mipmap filter also needs the smaller levels to exist before the
    // texture can be sampled.
    GLint min_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glBindTexture(GL_TEXTURE_2D, render_state.bound_textures[0]);
    texture_size(&width, &height);
    EXPECT_EQ(CAPTURE_SIZE, width);
    EXPECT_EQ(CAPTURE_SIZE, height);
    EXPECT_EQ(GL_NEAREST_MIPMAP_NEAREST, min_filter);
}

// A loader's tree: a root with a mesh of one triangle, and one child without a mesh.
static std::unique_ptr<MODEL3D> loaded_tree() {
    auto root = std::make_unique<MODEL3D>();
    root->mesh = new MESH;
    buffer_fill_cpu(&root->mesh->drawable_vertices, 3, BUFFER_USAGE_STATIC);
    buffer_fill_cpu(&mesh_add_submesh(root->mesh)->indices, 3, BUFFER_USAGE_STATIC);
    model_add_child(root.get());
    return root;
}

TEST_F(World, TreesAddedBelongToItAndUnloadTakesThemOutWithTheirBuffers) {
    RENDER_WORLD *world = render_world_new();
    EXPECT_EQ(nullptr, world_add_model(world, nullptr));
    MODEL3D *first = world_add_model(world, loaded_tree());
    MODEL3D *second = world_add_model(world, loaded_tree());
    MODEL3D *nested = world_add_model(world, loaded_tree(), first);
    ASSERT_TRUE(first && second && nested);
    EXPECT_EQ(2, world->layers[0].model_count);
    EXPECT_EQ(first, world->layers[0].models);
    EXPECT_EQ(second, first->next);
    EXPECT_EQ(2, first->child_count);
    EXPECT_EQ(nested, first->children->next);
    for (MODEL3D *node : {first, second, nested, static_cast<MODEL3D *>(nested->children)})
        EXPECT_EQ(world, node->owner) << "every node, not only the root";
    const int32_t slot = nested->mesh->drawable_vertices.slot;
    ASSERT_GE(slot, 0) << "added trees get their GL objects";
    const GLuint buffer = vertex_buffer_pool.slots[size_t(slot)].name;
    EXPECT_TRUE(glIsBuffer(buffer));

    // A node within a tree, then a whole tree; one the world does not hold is left alone.
    EXPECT_TRUE(model_unload(world, nested));
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_EQ(SLOT_KIND_FREE, vertex_buffer_pool.slots[size_t(slot)].kind);
    EXPECT_EQ(1, first->child_count);
    EXPECT_EQ(nullptr, first->children->next);
    EXPECT_TRUE(model_unload(world, first));
    EXPECT_EQ(1, world->layers[0].model_count);
    EXPECT_EQ(second, world->layers[0].models);
    MODEL3D apart;
    EXPECT_FALSE(model_unload(world, &apart));
    EXPECT_FALSE(model_unload(world, nullptr));
    EXPECT_EQ(1, world->layers[0].model_count);
    render_world_destroy(world);
}

TEST_F(World, DestroyReleasesItsTargetAndTheEngineForgetsIt) {
    RENDER_WORLD *world = render_world_new();
    CAMERA3D *camera = add_camera(world);
    add_light(world);
    const GLuint framebuffer = world->capture_framebuffer;
    const int32_t texture = world->capture_texture;
    render_world_give_capture_storage(world);
    engine.current_camera = camera;
    engine.drawn_world = engine.lit_world = world;
    RENDER_WORLD *other = render_world_new();
    render_world_destroy(world);
    EXPECT_FALSE(glIsFramebufferEXT(framebuffer));
    EXPECT_EQ(SLOT_KIND_FREE, texture_pool.slots[size_t(texture)].kind);
    EXPECT_EQ(engine.default_camera, engine.current_camera);
    EXPECT_EQ(nullptr, engine.drawn_world);
    EXPECT_EQ(nullptr, engine.lit_world);

    // Another world's destruction leaves the current objects that are not its own.
    engine.drawn_world = other;
    CAMERA3D *kept = looking_camera({0, 0, 5}, {0, 0, 0});
    engine.current_camera = kept;
    render_world_destroy(render_world_new());
    EXPECT_EQ(other, engine.drawn_world);
    EXPECT_EQ(kept, engine.current_camera);
    render_world_destroy(other);
    EXPECT_EQ(nullptr, engine.drawn_world);
}
