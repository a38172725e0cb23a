// Mesh drawing on a real offscreen context: what one draw entry sends (counted calls), the GL
// state it leaves, the uniforms it uploads (read back with glGetUniform), the light upload rules,
// and what the static-meshes program makes of them (pixels).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "matrix_compare.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/texture_cache.h"
#include "gpu/buffers.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "render/light_upload.h"
#include "render/mesh_draw.h"
#include "render/view.h"
#include "render/shader.h"
#include "render/render_world.h"
#include "scene/scene.h"

// A 2 x 2 square in the z = 0 plane facing +z (counter-clockwise seen from the front), with one
// submesh using the material.
static MESH *make_quad(MATERIAL *material) {
    // The caller owns the returned mesh and deletes it; its material goes with it, so each quad is
    // given a material of its own.
    MESH *mesh = new MESH;
    vertexbuffer_resize(&mesh->drawable_vertices, 4, BUFFER_USAGE_STATIC);
    VERTEX *v = mesh->drawable_vertices.data;
    // Whatever the loop leaves alone is zero: z, the first two components of the normal and the
    // joint fields that the skinning test points at.
    memset(v, 0, 4 * sizeof(VERTEX));
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; i++) {
        v[i].position[0] = corners[i][0];
        v[i].position[1] = corners[i][1];
        // Positions have four components. With w at 0 the translation column of a matrix would
        // drop out and the quad would ignore where its node stands.
        v[i].position[3] = 1;
        v[i].normal[2] = 1;
        // Maps a corner from -1..1 to 0..1, so x = -1 gives 0 and x = 1 gives 1. Both coordinate
        // sets are equal, so two textures are sampled at the same spot.
        v[i].uv0[0] = v[i].uv1[0] = (corners[i][0] + 1) / 2;
        v[i].uv0[1] = v[i].uv1[1] = (corners[i][1] + 1) / 2;
    }
    // The buffer is sent after the four vertices are filled in; the resize above only made room
    // for them.
    vertexbuffer_upload(&mesh->drawable_vertices);
    SUBMESH *part = mesh_add_submesh(mesh);
    indexbuffer_resize(&part->indices, 6);
    // Two triangles sharing the diagonal from corner 0 to corner 2. Both run counter-clockwise
    // seen from +z; the culling and front face tests rest on this order.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(part->indices.data, indices, sizeof indices);
    indexbuffer_upload(&part->indices);
    submesh_set_material(part, material);
    return mesh;
}

// Makes an entry for the mesh's first submesh. Fields not set here, such as the skeleton and the
// skinning choice, keep the defaults of DRAW_ENTRY, and a test that needs them sets them on the
// result. The program may be null, which TheEntryNamesTheProgram uses.
static DRAW_ENTRY entry_for(MESH *mesh, SHADER_PROGRAM *program, float alpha = 1) {
    DRAW_ENTRY entry;
    entry.mesh = mesh;
    entry.part = mesh->submeshes;
    entry.program = program;
    entry.alpha = alpha;
    return entry;
}

// A texture of one colour, made by its owner (use count 0).
static TEXTURE *solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    TEXTURE *texture = new TEXTURE;
    uint8_t pixels[2 * 2 * 4];
    // Counts texels, not bytes: texel i starts at byte 4 * i, so the last one fills bytes 12 to 15
    // of the 16.
    for (int i = 0; i < 4; i++) {
        pixels[4 * i] = r;
        pixels[4 * i + 1] = g;
        pixels[4 * i + 2] = b;
        pixels[4 * i + 3] = a;
    }
    TEXTURE_DESC desc; // linear filters, repeat
    desc.width = desc.height = 2;
    // The description points at an array on this function's stack, so the pixels must have been
    // read by the time texture_create returns.
    desc.pixels = pixels;
    texture->slot = texture_create(desc);
    return texture;
}

// Points the material at a new array without freeing an earlier one, so a material that already
// has textures goes through material_release first, as TexturesMultiplyTheLitColour does.
static void give_textures(MATERIAL *material, std::initializer_list<TEXTURE *> textures) {
    material->texture_count = static_cast<int32_t>(textures.size());
    material->textures = static_cast<TEXTURE **>(malloc(textures.size() * sizeof(TEXTURE *)));
    int i = 0;
    for (TEXTURE *texture : textures) material->textures[i++] = texture;
}

// glGetUniform takes the program by name, so the program need not be current and the read does not
// disturb the switches being counted. The location must be that of a mat4, since sixteen floats
// are written to the result.
static MATRIX read_matrix(SHADER_PROGRAM *program, int32_t location) {
    MATRIX m;
    glGetUniformfv(program->program, location, m.m);
    return m;
}

// a * b, written out here rather than with the engine's own product.
static MATRIX product(const MATRIX &a, const MATRIX &b) {
    // Matrices are stored by column: row r, column c is at 4 * c + r. The top right element, at
    // 12, is thus a[0]*b[12] + a[4]*b[13] + a[8]*b[14] + a[12]*b[15].
    MATRIX m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // Summing in double and rounding to float once at the end keeps the expected value
            // closer than the tolerance of the comparisons.
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += double(a[4 * k + r]) * b[4 * c + k];
            m[4 * c + r] = float(sum);
        }
    return m;
}

// Lights added to a world the test owns go with it.
static void delete_lights(RENDER_WORLD &world) {
    // The head moves on before its light is deleted, because the link to the next one is stored
    // inside the light. An empty list ends the loop at once.
    while (LIGHT *light = world.lights) {
        world.lights = static_cast<LIGHT *>(light->next);
        delete light;
    }
    world.light_count = 0;
}

// The fixture's camera and the expected matrices are both made from this one pose, so they cannot
// drift apart. It stands three units in front of the quad's centre, which is where the -3 in the
// camera position check comes from.
static const PINHOLE EYE = {{0, 0, 3}, {0, 0, 0}};

// Gives each test a new material, quad and camera, and makes that camera the engine's current one.
// Tests change the material and the matrix stack, draw an entry, then ask GL what arrived.
class MeshDrawing : public GL_TEST {
protected:
    MATERIAL *material = nullptr; // released with the mesh, its only user
    MESH *mesh = nullptr;
    CAMERA3D *camera = nullptr;
    void SetUp() override {
        GL_TEST::SetUp();
        material = new MATERIAL;
        mesh = make_quad(material);
        engine.current_camera = camera = looking_camera(EYE.eye, EYE.target);
        // Reset last, so that the buffer uploads made while building the quad do not show up in a
        // test's counts.
        gl_calls_reset();
    }
    void TearDown() override {
        delete mesh;
        // The engine goes back to its default camera before this one is deleted; otherwise it
        // would be left pointing at freed memory.
        engine.current_camera = engine.default_camera;
        delete camera;
    }
};

TEST_F(MeshDrawing, OneProgramSendsTheCameraUniformsOncePerSwitch) {
    DRAW_ENTRY entry = entry_for(mesh, static_mesh_program);
    const int32_t *uniforms = static_mesh_program->matrix_uniforms;
    // Building the quad may leave its buffers bound, and then the first draw would have no need to
    // bind them. Binding 0 first makes the expected count exactly one, and the reset that follows
    // drops these two calls from it.
    bind_vertex_buffer(0);
    bind_index_buffer(0);
    gl_calls_reset();
    draw_entry(entry);
    draw_entry(entry);
    EXPECT_EQ(1, gl_call_count("glUseProgram"));
    // The same buffers are bound once.
    EXPECT_EQ(1, gl_call_count("glBindBuffer", GL_ARRAY_BUFFER));
    EXPECT_EQ(1, gl_call_count("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(1, gl_call_count("glUniform3fv", uniforms[MATRIX_UNIFORM_CAMERA_POSITION]));
    // The program still holds the matrices of the first draw.
    EXPECT_GE(1, gl_call_count("glUniformMatrix4fv", uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]));
    // EXPECT_GE(1, n) passes for zero as well as one: the program may already hold these values
    // before the first draw. What it rules out is a second send.
    EXPECT_GE(1, gl_call_count("glUniformMatrix4fv", uniforms[MATRIX_UNIFORM_WORLD]));
    // Skipping repeated state must not skip the drawing itself: both entries are drawn, each with
    // the quad's six indices.
    EXPECT_EQ(2, gl_call_count("glDrawElements", GL_TRIANGLES, 6));

    // A new frame forgets the program: the next draw switches and sends them again.
    render_state.current_program = nullptr;
    gl_calls_reset();
    draw_entry(entry);
    EXPECT_EQ(1, gl_call_count("glUseProgram"));
    EXPECT_EQ(1, gl_call_count("glUniform3fv", uniforms[MATRIX_UNIFORM_CAMERA_POSITION]));
}

TEST_F(MeshDrawing, ProjectionMatrixGoesOncePerSwitchToProgramsThatDeclareIt) {
    std::string directory = std::string(BUILD_DIR) + "/";
    FILE *file = fopen((directory + "render_draw_projection_vs.glsl").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // The shader is written at run time so that the projection uniform is sure to be there. It
    // takes part in gl_Position because a uniform without effect on the output may be dropped at
    // link time, and its location would then be -1.
    fputs("uniform mat4 ProjectionMatrix;\nuniform mat4 ModelViewProjectionMatrix;\nvarying vec2 texcoord0;\n"
          "void main() { gl_Position = ProjectionMatrix * ModelViewProjectionMatrix * gl_Vertex;"
          " texcoord0 = vec2(0.0); }\n",
          file);
    // Closing flushes the text to disk, which has to happen before the build below opens the same
    // file.
    fclose(file);
    OWNED_PROGRAM program =
        build_owned_program((directory + "render_draw_projection_vs.glsl").c_str(), "shaders/3d_primitives_fs.glsl");
    const int32_t location = program->matrix_uniforms[MATRIX_UNIFORM_PROJECTION];
    ASSERT_NE(-1, location);
    gl_calls_reset();
    DRAW_ENTRY entry = entry_for(mesh, program.get());
    draw_entry(entry);
    draw_entry(entry);
    // Exactly one, not at most one: a program built a moment ago cannot hold the matrix yet, so
    // the first draw must send it, and the second draw does not switch.
    EXPECT_EQ(1, gl_call_count("glUniformMatrix4fv", location));
    expect_matrix_near(*engine.current_camera->projection_stack.top, read_matrix(program.get(), location));
}

TEST_F(MeshDrawing, MatricesAreTheCameraAndStackProducts) {
    // Turned about all three axes, moved, and scaled differently on each axis. With a plain
    // rotation the normal matrix would equal the rotation itself, and a swapped order or a missing
    // inverse could pass unnoticed.
    MATRIX world = mat_compose({1, 2, 3}, {0.3f, -0.7f, 1.1f}, {2, 0.5f, 3});
    stack_load(&engine.matrix_stack, world);
    draw_entry(entry_for(mesh, static_mesh_program));
    const int32_t *uniforms = static_mesh_program->matrix_uniforms;

    expect_matrix_near(product(pinhole_matrix(EYE), world),
                       read_matrix(static_mesh_program, uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]), 1e-5f);
    // The world matrix is uploaded as it stands on the stack, so it needs no wider tolerance; the
    // product above is computed by two different routes and does.
    expect_matrix_near(world, read_matrix(static_mesh_program, uniforms[MATRIX_UNIFORM_WORLD]));

    // The transpose of the inverse: its transpose times the world matrix is the identity.
    MATRIX normal = read_matrix(static_mesh_program, uniforms[MATRIX_UNIFORM_NORMAL]);
    MATRIX transposed;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) transposed[4 * c + r] = normal[4 * r + c];
    // A default MATRIX is the identity. If the normal matrix is the inverse transposed, turning it
    // back gives the inverse, and the inverse times the world matrix is the identity.
    expect_matrix_near(MATRIX{}, product(transposed, world), 1e-5f);

    float position[3];
    glGetUniformfv(static_mesh_program->program, uniforms[MATRIX_UNIFORM_CAMERA_POSITION], position);
    // The eye is at z = 3 and the uniform reads -3: the position is uploaded negated.
    EXPECT_EQ(-3, position[2]);
}

// The back end reads the entry and the view: the current objects may say anything else.
TEST_F(MeshDrawing, TheBackEndDrawsFromTheEntryAndTheViewAlone) {
    give_textures(material, {solid_texture(255, 0, 0)}); // the material owns it
    VIEW view = view_of(camera, nullptr, nullptr);
    view.textures_shown = false;
    DRAW_ENTRY entry = entry_for(mesh, static_mesh_program);
    entry.matrix = mat_compose({1, 2, 3}, {0.3f, -0.7f, 1.1f}, {2, 0.5f, 3});
    engine.current_camera = engine.default_camera;
    stack_load(&engine.matrix_stack, mat_compose({9, 9, 9}, {}, {0, 0, 0}));
    draw_view_entry(view, entry);

    const int32_t *uniforms = static_mesh_program->matrix_uniforms;
    expect_matrix_near(product(pinhole_matrix(EYE), entry.matrix),
                       read_matrix(static_mesh_program, uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]), 1e-5f);
    expect_matrix_near(entry.matrix, read_matrix(static_mesh_program, uniforms[MATRIX_UNIFORM_WORLD]));
    float position[3];
    glGetUniformfv(static_mesh_program->program, uniforms[MATRIX_UNIFORM_CAMERA_POSITION], position);
    EXPECT_EQ(-3, position[2]) << "the view's camera, not the current one";
    int32_t textures = -1;
    glGetUniformiv(static_mesh_program->program, static_mesh_program->material_uniforms[MATERIAL_UNIFORM_NUM_TEXTURES],
                   &textures);
    EXPECT_EQ(0, textures) << "the view's switches, with no drawn world";
}

TEST_F(MeshDrawing, SingularWorldMatrixSendsItsPlainTranspose) {
    // A scale of 0 on x makes the determinant 0, so there is no inverse to transpose.
    MATRIX world = mat_compose({4, 5, 6}, {0.2f, 0.4f, 0.6f}, {0, 1, 1});
    stack_load(&engine.matrix_stack, world);
    draw_entry(entry_for(mesh, static_mesh_program));
    MATRIX normal = read_matrix(static_mesh_program, static_mesh_program->matrix_uniforms[MATRIX_UNIFORM_NORMAL]);
    // Index 4 * r + c of one matrix is compared with 4 * c + r of the other, which is the
    // transpose. Equality is exact because the values are only moved, not computed.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(world[4 * r + c], normal[4 * c + r]) << r << "," << c;
}

TEST_F(MeshDrawing, MaterialUniforms) {
    // The values are sums of powers of two, so they are exact in float and can be compared with
    // EXPECT_EQ after the round trip through GL.
    material->emission[0] = 0.25f;
    material->specular[1] = 0.5f;
    material->transparency = 0.5f;
    material->texture_offset0[0] = 0.125f;
    material->texture_offset1[1] = -0.25f;
    give_textures(material, {solid_texture(255, 0, 0), solid_texture(0, 255, 0)});
    draw_entry(entry_for(mesh, static_mesh_program, 0.5f));
    const GLuint program = static_mesh_program->program;
    const int32_t *uniforms = static_mesh_program->material_uniforms;
    GLint textures = 0;
    glGetUniformiv(program, uniforms[MATERIAL_UNIFORM_NUM_TEXTURES], &textures);
    EXPECT_EQ(2, textures);
    // Room for the largest of the vec3 fields read below; a scalar uniform fills just the first
    // element. The diffuse colour has four components and gets its own array.
    float value[3];
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_EMISSION], value);
    EXPECT_EQ(0.25f, value[0]);
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_SPECULAR], value);
    EXPECT_EQ(0.5f, value[1]);
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_TRANSPARENCY], value);
    EXPECT_EQ(0.25f, value[0]); // material transparency times the entry's alpha
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_OFFSET0], value);
    EXPECT_EQ(0.125f, value[0]);
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_OFFSET1], value);
    EXPECT_EQ(-0.25f, value[1]);
    float diffuse[4];
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_DIFFUSE], diffuse);
    EXPECT_EQ(1.0f, diffuse[0]); // the engine's own materials: white
    EXPECT_EQ(1.0f, diffuse[3]);
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_SHININESS], value);
    EXPECT_EQ(DEFAULT_SHININESS, value[0]); // none given

    // The first draw fell back to white and the default shininess. The second has to pick up
    // values changed in the same material, with present[3] set along with them, though program and
    // mesh are unchanged.
    material->diffuse[1] = 0.75f;
    material->shininess = 12;
    material->present[3] = true;
    draw_entry(entry_for(mesh, static_mesh_program, 0.5f));
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_DIFFUSE], diffuse);
    EXPECT_EQ(0.75f, diffuse[1]);
    glGetUniformfv(program, uniforms[MATERIAL_UNIFORM_SHININESS], value);
    EXPECT_EQ(12.0f, value[0]);
}

TEST_F(MeshDrawing, TexturesGoToTheirUnitsOnce) {
    TEXTURE *first = solid_texture(255, 0, 0);
    TEXTURE *second = solid_texture(0, 255, 0);
    give_textures(material, {first, second});
    gl_calls_reset();
    DRAW_ENTRY entry = entry_for(mesh, static_mesh_program);
    draw_entry(entry);
    draw_entry(entry);
    // One bind for each of the two units in the first draw and none in the second, since both
    // textures are already in place.
    EXPECT_EQ(2, gl_call_count("glBindTexture"));
    const TEXTURE *expected[2] = {first, second};
    for (int unit = 0; unit < 2; unit++) {
        // GL keeps a 2D binding per texture unit and answers for the active one, so the unit is
        // selected before asking.
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLint>(texture_pool.slots[expected[unit]->slot].name), bound) << unit;
    }
}

// An empty entry or a file that could not be read would sample black: the surface is drawn
// untextured from that entry on, and nothing is bound for it.
TEST_F(MeshDrawing, EmptyOrUnreadableTexturesLeaveTheSurfaceUntextured) {
    // As texture_acquire leaves a file that does not decode: a name, no image, no GL texture.
    auto unreadable = [] {
        TEXTURE *texture = new TEXTURE;
        texture->full_path = "models/missing.png";
        return texture;
    };
    // The count stops at the first entry that cannot be sampled. An empty first entry therefore
    // gives 0 although the blue texture after it is fine, and red followed by an unreadable file
    // gives 1.
    const struct {
        const char *what;
        std::vector<TEXTURE *> textures;
        GLint shown;
    } CASES[] = {
        {"two readable", {solid_texture(255, 0, 0), solid_texture(0, 255, 0)}, 2},
        {"an empty first entry", {nullptr, solid_texture(0, 0, 255)}, 0},
        {"an unreadable second", {solid_texture(255, 0, 0), unreadable()}, 1},
    };
    for (const auto &c : CASES) {
        MATERIAL *own = new MATERIAL; // owns its textures: the quad's release frees them
        MESH *quad = make_quad(own);
        own->texture_count = static_cast<int32_t>(c.textures.size());
        own->textures = static_cast<TEXTURE **>(calloc(c.textures.size(), sizeof(TEXTURE *)));
        std::copy(c.textures.begin(), c.textures.end(), own->textures);
        gl_calls_reset();
        draw_entry(entry_for(quad, static_mesh_program));
        // Starts at -1, which no case expects, so a read that writes nothing fails the check
        // instead of passing for 0.
        GLint shown = -1;
        glGetUniformiv(static_mesh_program->program,
                       static_mesh_program->material_uniforms[MATERIAL_UNIFORM_NUM_TEXTURES], &shown);
        EXPECT_EQ(c.shown, shown) << c.what;
        // An upper bound: a texture that happens to be bound already needs no call, but no more
        // binds may go out than there are textures shown.
        EXPECT_LE(gl_call_count("glBindTexture"), c.shown) << c.what;
        delete quad;
    }
}

// A draw sends a per-draw uniform only when its program does not hold the value: each program
// keeps its own values across switches, a colour or a world matrix that changes between frames
// goes out, and a program linked again by the reload holds nothing. After every step the drawn
// program holds what the draw asked for.
TEST_F(MeshDrawing, UniformsGoOutOnlyWhenTheProgramDoesNotHoldTheValue) {
    OWNED_PROGRAM first = build_owned_program("shaders/static_meshes_vs.glsl", "shaders/default_fs.glsl");
    OWNED_PROGRAM second = build_owned_program("shaders/static_meshes_vs.glsl", "shaders/default_fs.glsl");
    ASSERT_TRUE(first->linked && second->linked);
    enum {
        DRAW,
        RELOAD
    };
    const struct {
        int action;
        SHADER_PROGRAM *program;
        float emission, x; // the material's emitted red; the world matrix's translation
        int emission_sends, world_sends, normal_sends;
    } STEPS[] = {
        {DRAW, first.get(), 0.5f, 0, 1, 1, 1},   {DRAW, first.get(), 0.5f, 0, 0, 0, 0},
        {DRAW, second.get(), 0.5f, 0, 1, 1, 1},  {DRAW, first.get(), 0.25f, 0, 1, 0, 0},
        {DRAW, second.get(), 0.25f, 2, 1, 1, 1}, {DRAW, first.get(), 0.25f, 2, 0, 1, 1},
        {DRAW, first.get(), 0.25f, 0, 0, 1, 1},  {RELOAD, first.get(), 0, 0, 0, 0, 0},
        {DRAW, first.get(), 0.25f, 0, 1, 1, 1},  {DRAW, second.get(), 0.25f, 0, 0, 1, 1},
    };
    int step = 0;
    for (const auto &s : STEPS) {
        SCOPED_TRACE(step++);
        if (s.action == RELOAD) {
            ASSERT_TRUE(program_reload(s.program));
            continue;
        }
        material->emission[0] = s.emission;
        const MATRIX world = mat_compose({s.x, 0, 0}, {0, 0.5f, 0}, {1, 2, 1});
        stack_load(&engine.matrix_stack, world);
        const int32_t emission = s.program->material_uniforms[MATERIAL_UNIFORM_EMISSION];
        const int32_t *matrices = s.program->matrix_uniforms;
        gl_calls_reset();
        draw_entry(entry_for(mesh, s.program));
        EXPECT_EQ(s.emission_sends, gl_call_count("glUniform3fv", emission));
        EXPECT_EQ(s.world_sends, gl_call_count("glUniformMatrix4fv", matrices[MATRIX_UNIFORM_WORLD]));
        EXPECT_EQ(s.normal_sends, gl_call_count("glUniformMatrix4fv", matrices[MATRIX_UNIFORM_NORMAL]));

        float held[3] = {0, 0, 0};
        glGetUniformfv(s.program->program, emission, held);
        EXPECT_EQ(s.emission, held[0]);
        EXPECT_EQ(0, memcmp(world.m, read_matrix(s.program, matrices[MATRIX_UNIFORM_WORLD]).m, sizeof world.m));
        MATRIX inverse = world;
        mat_invert(inverse, inverse);
        const MATRIX normal = read_matrix(s.program, matrices[MATRIX_UNIFORM_NORMAL]);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) EXPECT_EQ(inverse[4 * r + c], normal[4 * c + r]) << r << "," << c;
        expect_matrix_near(product(pinhole_matrix(EYE), world),
                           read_matrix(s.program, matrices[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION]), 1e-5f);
    }
}

// The vertex arrays are pointed again only when a draw reads another buffer: each draw's arrays
// point into its own mesh's buffer.
TEST_F(MeshDrawing, VertexArraysFollowTheBufferTheyDrawFrom) {
    MATERIAL *other_material = new MATERIAL;
    MESH *other = make_quad(other_material);
    auto buffer_of = [](const MESH *m) { return (GLint)slot_name(vertex_buffer_pool, m->drawable_vertices.slot); };
    const GLenum BINDINGS[] = {GL_VERTEX_ARRAY_BUFFER_BINDING, GL_NORMAL_ARRAY_BUFFER_BINDING};
    // GL remembers, for each vertex array, the buffer that was bound when the array was pointed.
    // Asking for it shows where a draw reads from, whatever is bound now.
    auto expect_arrays_in = [&](GLint buffer) {
        for (GLenum binding : BINDINGS) {
            GLint bound = -1;
            glGetIntegerv(binding, &bound);
            EXPECT_EQ(buffer, bound) << binding;
        }
        for (int unit = 0; unit < 2; unit++) {
            // Texture coordinate arrays belong to a client unit, so each is selected before the
            // query. This is the very call the steps below count.
            glClientActiveTexture(GL_TEXTURE0 + unit);
            GLint bound = -1;
            glGetIntegerv(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, &bound);
            EXPECT_EQ(buffer, bound) << "unit " << unit;
        }
    };
    const struct {
        MESH *drawn;
        int pointings; // glClientActiveTexture before each texture coordinate array pointed
    } STEPS[] = {{mesh, 2}, {mesh, 0}, {other, 2}, {mesh, 2}, {mesh, 0}};
    // Leaves the arrays in the other quad's buffer, so that the first step has to point them again
    // and its count of 2 does not depend on what ran before.
    draw_entry(entry_for(other, static_mesh_program));
    int step = 0;
    for (const auto &s : STEPS) {
        SCOPED_TRACE(step++);
        gl_calls_reset();
        draw_entry(entry_for(s.drawn, static_mesh_program));
        // The count is read before expect_arrays_in runs, because that makes glClientActiveTexture
        // calls of its own; the reset at the top of the next step clears them.
        EXPECT_EQ(s.pointings, gl_call_count("glClientActiveTexture"));
        expect_arrays_in(buffer_of(s.drawn));
    }

    // The arrays pointed into a buffer that is then deleted (the state cache's own test covers a
    // name that comes back).
    draw_entry(entry_for(other, static_mesh_program));
    delete other;
    // The new quad may be given what the deleted one gave up, so a draw that compared only the old
    // buffer's identity could wrongly keep the old pointers.
    other = make_quad(new MATERIAL);
    draw_entry(entry_for(other, static_mesh_program));
    expect_arrays_in(buffer_of(other));
    delete other;
}

// A node scaled by -1 on one or all three axes reverses the winding: its front faces are the
// clockwise ones; a scale by -1 on two axes is a turn and keeps them.
TEST_F(MeshDrawing, MirroringWorldMatricesTurnTheFrontFaceRound) {
    // The sign of the product of the three scales decides: -1 * -1 * -1 is -1 and gives clockwise,
    // -1 * -1 * 1 is 1 and keeps counter-clockwise, and size plays no part, as 2 * 2 * 2 shows.
    const struct {
        float x, y, z;
        GLint front;
    } CASES[] = {{-1, -1, -1, GL_CW}, {-1, 1, 1, GL_CW}, {-1, -1, 1, GL_CCW}, {2, 2, 2, GL_CCW}};
    for (const auto &c : CASES) {
        MATRIX world;
        mat_scale(world, c.x, c.y, c.z);
        stack_load(&engine.matrix_stack, world);
        draw_entry(entry_for(mesh, static_mesh_program));
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(c.front, front) << c.x << " " << c.y << " " << c.z;
    }
}

// The program comes with the entry: the material, shared by entries drawn with other programs,
// is read and never written.
TEST_F(MeshDrawing, TheEntryNamesTheProgram) {
    // A program other than the entry's, so the test can tell which of the two the draw used and
    // whether the material was written to.
    material->program = sprite_program;
    draw_entry(entry_for(mesh, static_mesh_program));
    EXPECT_EQ(static_mesh_program, render_state.current_program);
    EXPECT_EQ(sprite_program, material->program);
    gl_calls_reset();
    // An entry without a program is skipped: no draw call goes out, and the material's program is
    // not used in its place.
    draw_entry(entry_for(mesh, nullptr));
    EXPECT_EQ(0, gl_call_count("glDrawElements"));
}

TEST_F(MeshDrawing, BlendingIsAlwaysAlphaAndCullingFollowsTheMaterial) {
    // The blend modes all differ and all must end in the same blend function. Of the cull modes
    // tried, 1 culls and both 0 and 2 do not.
    const struct {
        int32_t blend_mode;
        int32_t cull_mode;
        bool culled;
    } CASES[] = {{0, 1, true}, {1, 2, false}, {2, 1, true}, {7, 0, false}};
    for (const auto &c : CASES) {
        material->blend_mode = c.blend_mode;
        material->cull_mode = c.cull_mode;
        draw_entry(entry_for(mesh, static_mesh_program));
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << c.blend_mode;
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(GL_SRC_ALPHA, source);
        EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, destination) << c.blend_mode;
        EXPECT_EQ(c.culled, static_cast<bool>(glIsEnabled(GL_CULL_FACE))) << c.cull_mode;
    }
}

TEST_F(MeshDrawing, DepthModes) {
    // Mode 1 tests without writing, 2 writes without testing, 3 does both. Their starting state is
    // the opposite of the result, so the draw itself must have changed it. Modes 0 and 9 leave
    // things as they were, and 0 is tried from both states to show it.
    const struct {
        int32_t depth_mode;
        bool test_before, mask_before;
        bool test_after, mask_after;
    } CASES[] = {
        {1, false, true, true, false},   {2, true, false, false, true}, {3, false, false, true, true},
        {0, false, false, false, false}, {0, true, true, true, true},   {9, true, false, true, false},
    };
    for (const auto &c : CASES) {
        c.test_before ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthMask(c.mask_before ? GL_TRUE : GL_FALSE);
        material->depth_mode = c.depth_mode;
        draw_entry(entry_for(mesh, static_mesh_program));
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(c.test_after, static_cast<bool>(glIsEnabled(GL_DEPTH_TEST))) << c.depth_mode;
        EXPECT_EQ(c.mask_after, static_cast<bool>(mask)) << c.depth_mode;
    }
}

TEST_F(MeshDrawing, SkinnedMeshesPointTheJointAttributesAndUploadTheSkinOnlyForGpuSkinning) {
    mesh->skinned = true;
    // The entry keeps a pointer to this skeleton, so it has to outlive the draws below.
    SKELETON skeleton;
    DRAW_ENTRY entry = entry_for(mesh, skinned_mesh_program);
    entry.skeleton = &skeleton;
    const int32_t bind_shape = uniform_location(skinned_mesh_program, "bind_shape_matrix");
    ASSERT_NE(-1, bind_shape);
    gl_calls_reset();
    // With the skinning done on the CPU the bind shape matrix stays home. The counter is not reset
    // between the two draws, so the 1 further down comes from the second draw alone.
    entry.cpu_skinning = true;
    draw_entry(entry);
    EXPECT_EQ(0, gl_call_count("glUniformMatrix4fv", bind_shape));
    entry.cpu_skinning = false;
    draw_entry(entry);
    EXPECT_EQ(1, gl_call_count("glUniformMatrix4fv", bind_shape));

    // Byte offsets within a vertex. The indices start at 44 and the weights 16 bytes later at 60;
    // another 16 bytes end at 76, the stride. A change to the layout of VERTEX has to be matched
    // here.
    const struct {
        int32_t location;
        GLint offset;
    } ATTRIBUTES[] = {{skinned_mesh_program->joint_indices_attribute, 44},
                      {skinned_mesh_program->joint_weights_attribute, 60}};
    for (const auto &attribute : ATTRIBUTES) {
        GLint enabled = 0, stride = 0;
        void *pointer = nullptr;
        glGetVertexAttribiv(attribute.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(attribute.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribPointerv(attribute.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(76, stride);
        // With a buffer bound, the pointer given to GL is an offset into that buffer, so it is
        // read back as a plain number.
        EXPECT_EQ(attribute.offset, static_cast<GLint>(reinterpret_cast<intptr_t>(pointer)));
    }
    // A static mesh drawn next does not leave them pointing into the skinned mesh's buffer.
    mesh->skinned = false;
    draw_entry(entry_for(mesh, static_mesh_program));
    for (const auto &attribute : ATTRIBUTES) {
        // Starts as enabled, so the check passes only if GL really reports the attribute as
        // switched off.
        GLint enabled = 1;
        glGetVertexAttribiv(attribute.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_FALSE(enabled);
    }
}

// The light upload rules, read back from the static-meshes program.
class LightUpload : public GL_TEST {
protected:
    // Belongs to the test, while the engine just points at it. Tests add lights to it and upload
    // explicitly, so nothing reaches a program before they ask.
    RENDER_WORLD world;
    void SetUp() override {
        GL_TEST::SetUp();
        engine.lit_world = &world;
    }
    void TearDown() override { delete_lights(world); }
    GLint type_of(int slot) {
        GLint type = -1;
        glGetUniformiv(static_mesh_program->program, static_mesh_program->light_uniforms[slot][LIGHT_UNIFORM_TYPE],
                       &type);
        return type;
    }
    // The caller's array must have room for the field: three floats for colours, positions and
    // directions, one for the scalar fields.
    void read(int slot, int field, float *out) {
        glGetUniformfv(static_mesh_program->program, static_mesh_program->light_uniforms[slot][field], out);
    }
    void upload() { upload_world_lights(engine.lit_world); }
};

TEST_F(LightUpload, OnlyIdsBelowFiveReachTheShaderAndEmptySlotsAreSwitchedOff) {
    // Slots 2 to 4 hold stale types from some earlier upload.
    use_program(static_mesh_program);
    for (int slot = 2; slot < 5; slot++)
        glUniform1i(static_mesh_program->light_uniforms[slot][LIGHT_UNIFORM_TYPE], LIGHT_TYPE_POINT);
    // The id of a light follows the order in which it was added, and the id is its slot in the
    // shader, so these two fill slots 0 and 1.
    for (int i = 0; i < 2; i++) {
        LIGHT *light = add_light(&world);
        light->type = LIGHT_TYPE_DIRECTIONAL;
        light->color[0] = 0.5f;
        light->intensity = 2;
    }
    upload();
    EXPECT_EQ(LIGHT_TYPE_DIRECTIONAL, type_of(0));
    EXPECT_EQ(LIGHT_TYPE_DIRECTIONAL, type_of(1));
    for (int slot = 2; slot < 5; slot++) EXPECT_EQ(LIGHT_TYPE_NONE, type_of(slot)) << slot;
    float diffuse[3];
    read(1, LIGHT_UNIFORM_DIFFUSE, diffuse);
    EXPECT_EQ(1.0f, diffuse[0]); // colour times intensity

    // Lights 3 to 6: the sixth has id 5 and never arrives.
    for (int i = 2; i < 6; i++) {
        LIGHT *light = add_light(&world);
        light->type = LIGHT_TYPE_POINT;
        // A different green per light, so the slot shows which one arrived: slot 4 must read 0.1 *
        // 4 = 0.4. Had the sixth light overwritten it, it would read 0.5.
        light->color[1] = 0.1f * i;
    }
    upload();
    for (int slot = 2; slot < 5; slot++) EXPECT_EQ(LIGHT_TYPE_POINT, type_of(slot)) << slot;
    read(4, LIGHT_UNIFORM_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(0.4f, diffuse[1]);
}

TEST_F(LightUpload, FieldsByType) {
    LIGHT *spot = add_light(&world);
    spot->type = LIGHT_TYPE_SPOT;
    spot->position = {1, 2, 3};
    spot->target = {1, 2, 1};
    // The light holds full cone angles and the shader gets half of them: 60 becomes 30, and the
    // falloff of 90 becomes 45.
    spot->hotspot_beam = 60;
    spot->falloff = 90;
    spot->attenuation_start = 5;
    spot->attenuation_end = 50;
    LIGHT *at_target = add_light(&world);
    at_target->type = LIGHT_TYPE_DIRECTIONAL;
    // The target is left at its default, (0, 0, 1), so this light sits exactly on it and has no
    // direction. The upload must then send zeros rather than divide by a length of 0.
    at_target->position = {0, 0, 1};
    LIGHT *slanted = add_light(&world);
    slanted->type = LIGHT_TYPE_DIRECTIONAL;
    slanted->position = {3, 4, 1};
    upload();

    float value[3];
    read(0, LIGHT_UNIFORM_HOTSPOT_BEAM, value);
    EXPECT_EQ(30, value[0]);
    read(0, LIGHT_UNIFORM_FALLOFF, value);
    EXPECT_EQ(45, value[0]);
    read(0, LIGHT_UNIFORM_ATTENUATION_START, value);
    EXPECT_EQ(5, value[0]);
    read(0, LIGHT_UNIFORM_ATTENUATION_END, value);
    EXPECT_EQ(50, value[0]);
    read(0, LIGHT_UNIFORM_POSITION, value);
    EXPECT_EQ(2, value[1]);
    // Directions run from the target to the light, at unit length. The spot is at z = 3 with its
    // target at z = 1, giving (0, 0, 1). The slanted light is (3, 4, 0) away from the default
    // target, length 5, giving (0.6, 0.8, 0).
    const struct {
        int slot;
        float direction[3];
    } DIRECTIONS[] = {{0, {0, 0, 1}}, {1, {0, 0, 0}}, {2, {0.6f, 0.8f, 0}}};
    for (const auto &d : DIRECTIONS) {
        read(d.slot, LIGHT_UNIFORM_DIRECTION, value);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(d.direction[i], value[i]) << d.slot << " " << i;
    }
    float ambient[3];
    glGetUniformfv(static_mesh_program->program, static_mesh_program->matrix_uniforms[MATRIX_UNIFORM_AMBIENT], ambient);
    // A world whose ambient colour was not touched uploads full ambient light, which is why the
    // Shading fixture sets it to zero.
    EXPECT_EQ(1, ambient[0]);
}

// The lit programs get the lights, each once; the unlit ones are not even made current.
TEST_F(LightUpload, ReachEveryLitProgramOnce) {
    add_light(&world)->type = LIGHT_TYPE_POINT;
    gl_calls_reset();
    upload();
    const std::vector<SHADER_PROGRAM *> lit = {static_mesh_program,        skinned_mesh_program,
                                               pbr_static_program,         pbr_skinned_program,
                                               pbr_layered_static_program, pbr_layered_skinned_program};
    EXPECT_EQ(int(lit.size()), gl_call_count("glUseProgram"));
    for (SHADER_PROGRAM *program : lit) {
        EXPECT_EQ(1, gl_call_count("glUseProgram", program->program));
        // The calls are counted by location, which programs may share.
        const int32_t location = program->light_uniforms[0][LIGHT_UNIFORM_TYPE];
        int sharing = 0;
        for (SHADER_PROGRAM *other : lit) sharing += other->light_uniforms[0][LIGHT_UNIFORM_TYPE] == location;
        EXPECT_EQ(sharing, gl_call_count("glUniform1i", location));
        GLint type = -1;
        glGetUniformiv(program->program, program->light_uniforms[0][LIGHT_UNIFORM_TYPE], &type);
        EXPECT_EQ(LIGHT_TYPE_POINT, type);
    }
}

TEST_F(LightUpload, NothingReachesAProgramWithoutALitWorldNorOnASwitch) {
    LIGHT *light = add_light(&world);
    light->type = LIGHT_TYPE_POINT;
    world.ambient[0] = 0.25f;
    // Values no upload would write, to see that nothing overwrites them.
    use_program(static_mesh_program);
    const int32_t ambient_location = static_mesh_program->matrix_uniforms[MATRIX_UNIFORM_AMBIENT];
    // No light type is expected to be 7, and the ambient 0.5 below differs from the 0.25 of the
    // world, so an upload to either uniform would show.
    glUniform1i(static_mesh_program->light_uniforms[0][LIGHT_UNIFORM_TYPE], 7);
    glUniform3f(ambient_location, 0.5f, 0.5f, 0.5f);
    // Planting the values took glUniform calls too; they are dropped here so that the count of
    // zero covers only the switch and the upload.
    gl_calls_reset();
    render_state.current_program = nullptr;
    use_program(static_mesh_program); // a switch, with a lit world
    // Taken away after the switch: the first half shows that switching alone sends no lights, the
    // second that an upload without a world does nothing.
    engine.lit_world = nullptr;
    upload();
    EXPECT_EQ(1, gl_call_count("glUseProgram"));
    EXPECT_EQ(0, gl_call_count_prefix("glUniform"));
    EXPECT_EQ(7, type_of(0));
    float ambient[3];
    glGetUniformfv(static_mesh_program->program, ambient_location, ambient);
    EXPECT_EQ(0.5f, ambient[0]);
}

// What the static-meshes program draws: a quad filling the window's centre, lit per pixel.
class Shading : public MeshDrawing {
protected:
    RENDER_WORLD world;
    void SetUp() override {
        // The base fixture goes first, since it makes the quad and the camera that draw_and_read
        // depends on.
        MeshDrawing::SetUp();
        engine.lit_world = &world;
        for (float &c : world.ambient) c = 0;
    }
    void TearDown() override {
        delete_lights(world);
        MeshDrawing::TearDown();
    }
    // Draws a whole frame and returns one pixel, by default the centre one, which looks at the
    // quad's origin. Lights are uploaded anew each time, so a test can change the world or the
    // material between calls.
    RGBA8 draw_and_read(int x = GL_FIXTURE_SIZE / 2, int y = GL_FIXTURE_SIZE / 2) {
        // White, so that a black surface can be told from a quad that was not drawn, and so that a
        // half transparent one has something to show through.
        set_clear_color(1, 1, 1, 1);
        // glClear respects the depth mask. If an earlier draw left writing off, the old depths
        // would stay and could reject the new quad.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        upload_world_lights(&world);
        draw_entry(entry_for(mesh, static_mesh_program));
        return read_pixel(x, y);
    }
};

// Allows 3 steps out of 255 on each channel for rounding in the shader and in the framebuffer.
static void expect_colour(int r, int g, int b, RGBA8 pixel, const char *what) {
    EXPECT_NEAR(r, pixel.r, 3) << what;
    EXPECT_NEAR(g, pixel.g, 3) << what;
    EXPECT_NEAR(b, pixel.b, 3) << what;
}

TEST_F(Shading, AmbientLightsEmissionAndTransparency) {
    const float ambient[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; i++) world.ambient[i] = ambient[i];
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, which round to the expected values.
    expect_colour(64, 128, 191, draw_and_read(), "ambient only");
    for (float &c : world.ambient) c = 0;

    LIGHT *light = add_light(&world);
    light->color[0] = 1;
    light->type = LIGHT_TYPE_DIRECTIONAL;
    light->position = {0, 0, 5};
    light->target = {0, 0, 0};
    // The light shines straight along the quad's normal, so the red arrives in full.
    expect_colour(255, 0, 0, draw_and_read(), "directional from the front");
    // Behind the quad the angle to the normal passes 90 degrees; the negative result must count as
    // no light and not darken anything else.
    light->position = {0, 0, -5};
    expect_colour(0, 0, 0, draw_and_read(), "directional from behind");

    light->type = LIGHT_TYPE_POINT;
    light->position = {0, 0, 1};
    light->attenuation_start = 0;
    light->attenuation_end = 2;
    // The light is one unit from the quad's centre and fades from 0 to 2, so half of it is left:
    // 0.5 * 255 is about 128. With the end at 0.5 below, that same unit is out of reach.
    expect_colour(128, 0, 0, draw_and_read(), "point light half way to its end");
    light->attenuation_end = 0.5f;
    expect_colour(0, 0, 0, draw_and_read(), "point light beyond its end");

    light->type = LIGHT_TYPE_SPOT;
    // An end of 0 switches the fading off: the centre, one unit away, is expected at full
    // strength.
    light->attenuation_end = 0;
    light->hotspot_beam = 20;
    light->falloff = 40;
    expect_colour(255, 0, 0, draw_and_read(), "spot light centre");
    int x = 0, y = 0;
    // Finds the pixel of a point still on the quad but 0.8 to the side of the beam. From one unit
    // away that is about 39 degrees off the axis, well past the 20 degrees that a falloff of 40
    // gives to each side.
    ASSERT_TRUE(project_to_pixel(EYE, 0.8f, 0, 0, &x, &y));
    expect_colour(0, 0, 0, draw_and_read(x, y), "spot light outside its falloff cone");

    light->type = LIGHT_TYPE_NONE;
    material->emission[2] = 1;
    expect_colour(0, 0, 255, draw_and_read(), "emission");
    material->emission[2] = 0;
    material->transparency = 0.5f;
    // Half of black plus half of the white behind it is 0.5, about 128 on each channel.
    expect_colour(128, 128, 128, draw_and_read(), "black at half opacity over white");
}

TEST_F(Shading, TexturesMultiplyTheLitColour) {
    // With full ambient light and no lamps the lit colour is white, so the pixel shows the
    // textures' product unchanged.
    for (float &c : world.ambient) c = 1;
    give_textures(material, {solid_texture(255, 128, 0)});
    expect_colour(255, 128, 0, draw_and_read(), "one texture");
    // Lets go of the first texture and its array before give_textures puts a new array in its
    // place.
    material_release(material);
    give_textures(material, {solid_texture(255, 128, 0), solid_texture(128, 255, 255)});
    // Per channel: 255 * 128 / 255 = 128 for red, 128 * 255 / 255 = 128 for green, and 0 for blue
    // whatever the second texture holds.
    expect_colour(128, 128, 0, draw_and_read(), "two textures");
}

// Lines and points show their material's diffuse colour whatever the light: with none at all, and
// with a red light and white ambient that would tint a surface.
TEST_F(Shading, LinesAndPointsShowTheirMaterialColourUnlit) {
    material->diffuse[0] = 1;
    material->diffuse[1] = 0.5f;
    material->diffuse[2] = 0;
    SUBMESH *part = mesh->submeshes;
    struct CASE {
        PRIMITIVE_KIND kind;
        std::vector<uint16_t> indices;
    } cases[] = {
        {PRIMITIVE_KIND::LINES, {0, 2, 1, 3}}, // the diagonals, crossing at the centre
        {PRIMITIVE_KIND::POINTS, {0}},         // vertex 0 moved to the centre
    };
    mesh->drawable_vertices.data[0].position[0] = mesh->drawable_vertices.data[0].position[1] = 0;
    vertexbuffer_upload(&mesh->drawable_vertices);
    for (const CASE &c : cases) {
        part->kind = c.kind;
        indexbuffer_resize(&part->indices, (uint32_t)c.indices.size());
        memcpy(part->indices.data, c.indices.data(), c.indices.size() * sizeof(uint16_t));
        indexbuffer_upload(&part->indices);
        for (const bool lit : {false, true}) {
            SCOPED_TRACE(std::string(c.kind == PRIMITIVE_KIND::LINES ? "lines" : "points") + (lit ? " lit" : " unlit"));
            for (float &a : world.ambient) a = lit ? 1.0f : 0.0f;
            LIGHT *light = lit ? add_light(&world) : nullptr;
            if (light) {
                light->color[0] = 1;
                light->type = LIGHT_TYPE_DIRECTIONAL;
                light->position = {0, 0, 5};
            }
            draw_and_read();
            int matching = 0, white = 0; // the centre's 3 x 3 pixels: the rest stays the clear colour
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const RGBA8 p = read_pixel(GL_FIXTURE_SIZE / 2 + dx, GL_FIXTURE_SIZE / 2 + dy);
                    matching += std::abs(p.r - 255) <= 3 && std::abs(p.g - 128) <= 3 && p.b <= 3;
                    white += p.r == 255 && p.g == 255 && p.b == 255;
                }
            EXPECT_GE(matching, 1);
            EXPECT_EQ(9, matching + white);
            delete_lights(world);
        }
    }
}
