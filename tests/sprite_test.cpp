// Sprites on a real offscreen context: the quad as GL holds it, images through the texture cache,
// the billboard rotation of each mode against the camera angles, and the draw entries.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "gl_fixture.h"
#include "matrix_compare.h"
#include "gpu/pools.h"
#include "gpu/texture_cache.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "log_capture.h"
#include "platform/image/png_write.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/sprite.h"
#include "render/render_world.h"

namespace fs = std::filesystem;

// One world for the suite (its capture target is large); each test starts with it empty, and the
// previous test's sprites are destroyed, quad buffers and own textures with them.
class SpriteTest : public GL_TEST {
protected:
    // Borrowed from the static in SetUp, so a test fills it but must not delete it.
    RENDER_WORLD *world = nullptr;
    void SetUp() override {
        GL_TEST::SetUp();
        // Made once, on the first SetUp and after the base class has done its own; a
        // namespace-scope object would be built before that. Later tests get the same pointer
        // back.
        static RENDER_WORLD *shared = render_world_new();
        world = shared;
        for (WORLD_LAYER &layer : world->layers) { // the program never does this; tests stay leak-free
            while (layer.sprites) {
                SPRITE3D *sprite = layer.sprites;
                // The head moves on before the delete, because the link to the next sprite lives
                // inside the one being freed.
                layer.sprites = static_cast<SPRITE3D *>(sprite->next);
                delete sprite;
            }
            // The loop only empties the list; this also resets the other fields, such as
            // sprite_count, which the tests compare with exact numbers.
            layer = WORLD_LAYER();
        }
        // Draw entries point into the quads of the sprites just deleted, so none may stay behind
        // for the next test.
        world->opaque_list.clear();
        world->transparent_list.clear();
    }
};

// Copies count elements from the start of a GL buffer into CPU memory. ELEMENT must match the
// stored layout: six uint16_t indices read 12 bytes. Any target other than GL_ARRAY_BUFFER is
// bound as an index buffer.
template <typename ELEMENT> static std::vector<ELEMENT> read_buffer(GLenum target, uint32_t name, size_t count) {
    std::vector<ELEMENT> contents(count);
    if (target == GL_ARRAY_BUFFER) // through the cache, which later uploads rely on
        bind_vertex_buffer(name);
    else
        bind_index_buffer(name);
    // GL reads from whatever is bound to target, so the bind above has to come first. A range
    // beyond the buffer's end is a GL error and would leave the zeros the vector started with.
    glGetBufferSubData(target, 0, GLsizeiptr(count * sizeof(ELEMENT)), contents.data());
    return contents;
}

// Looks only at the first submesh, which is enough since a sprite's quad has exactly one.
static MATERIAL *quad_material(SPRITE3D *sprite) { return sprite->quad.submeshes->material; }

TEST_F(SpriteTest, NewSpriteOwnsAnUprightUnitQuadInGL) {
    // Two sprites are needed to tell appending from inserting at the head: the first must stay the
    // head and link to the second.
    SPRITE3D *first = sprite_new(0, world);
    SPRITE3D *sprite = sprite_new(0, world);
    EXPECT_EQ(world->layers[0].sprites, first);
    EXPECT_EQ(first->next, sprite) << "appended at the tail";
    EXPECT_EQ(world->layers[0].sprite_count, 2);
    EXPECT_EQ(world->layers[1].sprite_count, 0);
    EXPECT_EQ(sprite->owner, world);
    // Just below 1, which is why an untouched sprite lands in the transparent list when it is
    // submitted.
    EXPECT_FLOAT_EQ(sprite->transparency, 0.999f);
    EXPECT_EQ(sprite->billboard_mode, BILLBOARD_NONE);
    EXPECT_FALSE(sprite->vertices_changed);

    // A fatal check, because the material is reached through this submesh.
    ASSERT_EQ(sprite->quad.submesh_count, 1);
    MATERIAL *material = quad_material(sprite);
    EXPECT_EQ(material->program, sprite_program);
    EXPECT_TRUE(material->has_alpha);
    EXPECT_EQ(material->cull_mode, 2);
    EXPECT_EQ(material->depth_mode, 1);
    ASSERT_EQ(material->texture_count, 1);
    // A count of 0 sets this texture apart from a cached one, which counts the sprites using it.
    EXPECT_EQ(material->textures[0]->use_count, 0u) << "the sprite's own texture";
    EXPECT_EQ(material->textures[0]->slot, -1);

    // Each row is x, y, s, t, in the order bottom left, top left, top right, bottom right.
    const float expected[4][4] = {{-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1}};
    std::vector<VERTEX> in_gl =
        read_buffer<VERTEX>(GL_ARRAY_BUFFER, slot_name(vertex_buffer_pool, sprite->quad.drawable_vertices.slot), 4);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(in_gl[i].position[0], expected[i][0]);
        EXPECT_FLOAT_EQ(in_gl[i].position[1], expected[i][1]);
        EXPECT_FLOAT_EQ(in_gl[i].position[2], 0);
        EXPECT_FLOAT_EQ(in_gl[i].position[3], 1);
        EXPECT_FLOAT_EQ(in_gl[i].uv0[0], expected[i][2]);
        EXPECT_FLOAT_EQ(in_gl[i].uv0[1], expected[i][3]) << "top corners get t = 0";
    }
    SUBMESH *part = sprite->quad.submeshes;
    // Both triangles share the diagonal from bottom left to top right and run clockwise seen from
    // +z, so culling treats them alike.
    EXPECT_EQ(read_buffer<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, slot_name(index_buffer_pool, part->indices.slot), 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
}

// Size moves only the corners and flips change only the texture coordinates. With flip x the
// bottom left corner goes from (0, 1) to (1, 1) and stays where it is.
TEST_F(SpriteTest, SizeAndFlipsRewriteTheQuad) {
    const struct {
        bool flip_x, flip_y;
        float uv[4][2]; // vertices: bottom left, top left, top right, bottom right
    } CASES[] = {
        {false, false, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {true, false, {{1, 1}, {1, 0}, {0, 0}, {0, 1}}},
        {false, true, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {true, true, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
    };
    // Layer 1 this time, to show that the layer index is honoured.
    SPRITE3D *sprite = sprite_new(1, world);
    EXPECT_EQ(world->layers[1].sprite_count, 1);
    for (const auto &c : CASES) {
        SCOPED_TRACE(testing::Message() << "flip x " << c.flip_x << ", flip y " << c.flip_y);
        // The flags are plain fields and set_size is what carries them into the quad, so they are
        // set first. One sprite serves all cases, which shows the coordinates are worked out
        // afresh: mirroring the previous result would give case three (1, 0) at the bottom left,
        // not (0, 0).
        sprite->flip_x = c.flip_x;
        sprite->flip_y = c.flip_y;
        set_size(sprite, 2, 0.5f);
        EXPECT_FLOAT_EQ(sprite->width, 2);
        EXPECT_FLOAT_EQ(sprite->height, 0.5f);
        std::vector<VERTEX> in_gl =
            read_buffer<VERTEX>(GL_ARRAY_BUFFER, slot_name(vertex_buffer_pool, sprite->quad.drawable_vertices.slot), 4);
        // The size is the full extent, centred on the origin: 2 by 0.5 gives corners at ±1 and
        // ±0.25.
        const float corners[4][2] = {{-1, -0.25f}, {-1, 0.25f}, {1, 0.25f}, {1, -0.25f}};
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(in_gl[i].position[0], corners[i][0]) << i;
            EXPECT_FLOAT_EQ(in_gl[i].position[1], corners[i][1]) << i;
            EXPECT_FLOAT_EQ(in_gl[i].uv0[0], c.uv[i][0]) << i;
            EXPECT_FLOAT_EQ(in_gl[i].uv0[1], c.uv[i][1]) << i;
        }
    }
}

// Two image files in a scratch directory, written for this executable.
struct IMAGE_FILES {
    std::string wide, square, missing;
    IMAGE_FILES() {
        // The process id keeps test runs going on at the same time out of each other's directory.
        fs::path dir = fs::temp_directory_path() / ("sprite-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
        wide = (dir / "wide.png").string();
        square = (dir / "square.png").string();
        // Only the path is made; no file is written there, so loading it must fail.
        missing = (dir / "missing.png").string();
        // Sized for the larger image, 131072 bytes; the 64 by 64 one needs only the first 16384.
        // The tests depend on the dimensions, not on the colour.
        std::vector<uint8_t> pixels(256 * 128 * 4, 200);
        png_write(wide.c_str(), 256, 128, pixels.data(), false);
        png_write(square.c_str(), 64, 64, pixels.data(), false);
    }
    ~IMAGE_FILES() { fs::remove_all(fs::path(wide).parent_path()); }
};

TEST_F(SpriteTest, ImagesComeFromTheCacheAndSetTheAspectRatio) {
    IMAGE_FILES files;
    // The cache is global and may hold textures from earlier tests, so only the growth is
    // compared.
    const int cached_before = texture_cache.count;
    // As the demo scene does: every new sprite gets the other image of the pair.
    std::vector<SPRITE3D *> sprites;
    for (int i = 0; i < 4; i++) {
        SPRITE3D *sprite = sprite_new(0, world);
        // Even sprites get the square image and odd ones the wide one, so each file is asked for
        // twice.
        sprite_set_image(sprite, i % 2 ? files.wide.c_str() : files.square.c_str());
        sprites.push_back(sprite);
    }
    EXPECT_EQ(texture_cache.count, cached_before + 2) << "each file is loaded once";
    TEXTURE *square = quad_material(sprites[0])->textures[0];
    TEXTURE *wide = quad_material(sprites[1])->textures[0];
    EXPECT_EQ(quad_material(sprites[2])->textures[0], square);
    EXPECT_EQ(quad_material(sprites[3])->textures[0], wide);
    EXPECT_EQ(square->use_count, 2u);
    EXPECT_EQ(wide->image.width, 256);
    EXPECT_NE(wide->slot, -1);
    EXPECT_FLOAT_EQ(sprites[1]->width, 1);
    // Width stays 1 and height follows the image: 128 / 256 = 0.5, and 64 / 64 = 1 for the square
    // one.
    EXPECT_FLOAT_EQ(sprites[1]->height, 0.5f);
    EXPECT_FLOAT_EQ(sprites[0]->height, 1);

    // A shared texture is left alone when the sprite moves on to another image.
    sprite_set_image(sprites[0], files.wide.c_str());
    EXPECT_EQ(quad_material(sprites[0])->textures[0], wide);
    EXPECT_EQ(quad_material(sprites[2])->textures[0], square);
    EXPECT_NE(square->slot, -1);
    // The slot number alone could outlive the GL object, so GL itself is asked whether the texture
    // still exists.
    EXPECT_NE(glIsTexture(slot_name(texture_pool, square->slot)), GL_FALSE);
    EXPECT_FLOAT_EQ(sprites[0]->height, 0.5f);

    // An image that does not load leaves a square quad; the reader says why.
    LOG_CAPTURE log;
    sprite_set_image(sprites[1], files.missing.c_str());
    // This sprite was 1 by 0.5 from the wide image, so a height of 1 shows that the failed load
    // resets the size.
    EXPECT_FLOAT_EQ(sprites[1]->width, 1);
    EXPECT_FLOAT_EQ(sprites[1]->height, 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find("missing.png"), std::string::npos) << log.lines[0];
}

// Column c of a matrix as (x, y, z).
static void expect_column(const MATRIX &m, int c, float x, float y, float z, const char *what) {
    EXPECT_NEAR(m[4 * c + 0], x, 1e-5f) << what;
    EXPECT_NEAR(m[4 * c + 1], y, 1e-5f) << what;
    EXPECT_NEAR(m[4 * c + 2], z, 1e-5f) << what;
}

TEST_F(SpriteTest, FaceCameraTurnsTheQuadAboutTheVerticalAxis) {
    // The quad's normal (local z) turns to the direction of the camera position seen from the
    // sprite in the x-z plane, turned further by the camera's yaw; the quad stays upright.
    const struct {
        // The normal is (sin a, cos a) in x and z, where a is the angle of the offset to the
        // camera plus the yaw. Offset (3, 4) has length 5 and gives (0.6, 0.8). Offset (-1, 0) is
        // an angle of -pi/2, which a yaw of pi/2 cancels to (0, 1). Straight above, the offset is
        // zero and the yaw alone decides.
        VEC3 sprite, camera;
        float yaw;
        float normal_x, normal_z;
    } CASES[] = {
        {{0, 0, 0}, {3, 0, 4}, 0, 0.6f, 0.8f},
        {{10, 5, -2}, {10, 1, -5}, 0, 0, -1},
        {{0, 0, 0}, {-1, 0, 0}, float(M_PI / 2), 0, 1},
        {{2, 5, -3}, {2, 20, -3}, 0.3f, std::sin(0.3f), std::cos(0.3f)}, // camera straight above
    };
    CAMERA3D camera;
    // The engine holds a pointer to this local, so each test that submits sprites installs its own
    // camera first.
    engine.current_camera = &camera;
    SPRITE3D *sprite = sprite_new(0, world);
    sprite->billboard_mode = BILLBOARD_FACE_CAMERA;
    for (const auto &c : CASES) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera.x << " " << c.camera.z << " yaw " << c.yaw);
        sprite->position = c.sprite;
        camera.position = c.camera;
        // The pitch of 0.7 must leave no trace; the up column below stays (0, 1, 0).
        camera.rotation = VEC3{0.7f, c.yaw, 0};
        // Emptied for each case so that entry 0 is the one just submitted.
        world->transparent_list.clear();
        sprite_submit(sprite, world);
        ASSERT_EQ(world->transparent_list.size(), 1u);
        const MATRIX &m = world->transparent_list[0].matrix;
        // The right axis is the normal turned a quarter about y: for (0.6, 0.8) it is (0.8, 0,
        // -0.6).
        expect_column(m, 0, c.normal_z, 0, -c.normal_x, "right");
        expect_column(m, 1, 0, 1, 0, "up");
        expect_column(m, 2, c.normal_x, 0, c.normal_z, "normal");
        expect_column(m, 3, c.sprite.x, c.sprite.y, c.sprite.z, "position");
    }
}

TEST_F(SpriteTest, OtherModesAgainstTheCameraAngles) {
    CAMERA3D camera;
    // The yaw of 1.1 must not show up in any of the three modes below.
    camera.rotation = VEC3{0.4f, 1.1f, 0};
    camera.position = VEC3{5, 6, 7};
    engine.current_camera = &camera;
    SPRITE3D *sprite = sprite_new(0, world);
    sprite->position = VEC3{1, 2, 3};
    sprite->scale = VEC3{2, 2, 2};
    const float c = std::cos(0.4f), s = std::sin(0.4f);

    // Camera pitch: the quad tips about x by the camera's x rotation, after the sprite's scale.
    sprite->billboard_mode = BILLBOARD_CAMERA_PITCH;
    sprite_submit(sprite, world);
    ASSERT_EQ(world->transparent_list.size(), 1u);
    // Each reference is used up before the next submit, since a growing list may move its entries.
    const MATRIX &pitched = world->transparent_list[0].matrix;
    expect_column(pitched, 0, 2, 0, 0, "pitch: x axis");
    // With a pitch of 0.4 and a scale of 2 the up axis is about (0, 1.84, -0.78): a positive pitch
    // tips the top of the quad towards -z.
    expect_column(pitched, 1, 0, 2 * c, -2 * s, "pitch: up");
    expect_column(pitched, 2, 0, 2 * s, 2 * c, "pitch: normal");
    expect_column(pitched, 3, 1, 2, 3, "pitch: position");

    // No billboard: the sprite's own rotation only, whatever the camera does.
    sprite->billboard_mode = BILLBOARD_NONE;
    sprite->rotation = VEC3{0, 0.5f, 0};
    sprite_submit(sprite, world);
    // The list is not cleared between modes here, so each submit is found at the next index.
    const MATRIX &own = world->transparent_list[1].matrix;
    // The sprite's own yaw turns the normal towards -x for a positive angle, the opposite sense to
    // the angle in the face-camera mode.
    expect_column(own, 2, -2 * std::sin(0.5f), 0, 2 * std::cos(0.5f), "none: normal");
    expect_column(own, 1, 0, 2, 0, "none: up");

    // An unknown mode draws with the matrix inherited from the layer pass.
    sprite->billboard_mode = 7;
    MATRIX inherited;
    mat_translate(inherited, 9, 8, 7);
    stack_load(&engine.matrix_stack, inherited);
    sprite_submit(sprite, world);
    const DRAW_ENTRY &entry = world->transparent_list[2];
    expect_matrix_near(inherited, entry.matrix);
    // The entry takes its position from the inherited matrix, 9 and not the sprite's own 1; the
    // sprite's scale of 2 is ignored as well.
    EXPECT_FLOAT_EQ(entry.position[0], 9);
    EXPECT_EQ(engine.matrix_stack.depth, 0) << "the stack is left as it was";
}

TEST_F(SpriteTest, EntriesCarryTheSpriteIntoItsDrawList) {
    CAMERA3D camera;
    engine.current_camera = &camera;
    SPRITE3D *plain = sprite_new(0, world);
    SPRITE3D *solid = sprite_new(0, world);
    SPRITE3D *hidden = sprite_new(0, world);
    plain->position = VEC3{4, 5, 6};
    solid->transparency = 1.5f;
    solid->color[0] = 0.25f;
    solid->color[1] = 0.5f;
    solid->color[2] = 0.75f;
    solid->depth_mode = 2;
    solid->blend_mode = 1;
    solid->has_alpha = true;
    hidden->hidden = true;

    queue_sprites(world, &world->layers[0], engine.current_camera, stack_top(&engine.matrix_stack));
    ASSERT_EQ(world->transparent_list.size(), 1u) << "the hidden sprite submits nothing";
    ASSERT_EQ(world->opaque_list.size(), 1u);

    const DRAW_ENTRY &soft = world->transparent_list[0];
    EXPECT_EQ(soft.mesh, &plain->quad);
    EXPECT_EQ(soft.part, plain->quad.submeshes);
    EXPECT_EQ(soft.program, sprite_program);
    EXPECT_EQ(soft.skeleton, nullptr);
    EXPECT_FALSE(soft.cpu_skinning);
    EXPECT_FLOAT_EQ(soft.alpha, 0.999f);
    EXPECT_FLOAT_EQ(soft.position[0], 4);
    EXPECT_FLOAT_EQ(soft.position[1], 5);
    EXPECT_FLOAT_EQ(soft.position[2], 6);
    EXPECT_FLOAT_EQ(quad_material(plain)->transparency, 0.999f);
    EXPECT_EQ(quad_material(plain)->depth_mode, 3) << "the sprite's depth mode replaces the quad's";

    const DRAW_ENTRY &hard = world->opaque_list[0];
    EXPECT_FLOAT_EQ(hard.alpha, 1.5f) << "the entry keeps the sprite's own transparency";
    MATERIAL *material = quad_material(solid);
    EXPECT_FLOAT_EQ(material->transparency, 0.999f) << "the material's is limited";
    EXPECT_FLOAT_EQ(material->emission[0], 0.25f);
    EXPECT_FLOAT_EQ(material->emission[1], 0.5f);
    EXPECT_FLOAT_EQ(material->emission[2], 0.75f);
    EXPECT_TRUE(material->present[4]);
    EXPECT_EQ(material->depth_mode, 2);
    EXPECT_EQ(material->blend_mode, 1);
    EXPECT_EQ(material->cull_mode, 2);
    EXPECT_TRUE(material->has_alpha);

    // Without a current camera nothing is submitted and the stack is untouched.
    world->opaque_list.clear();
    world->transparent_list.clear();
    engine.current_camera = nullptr;
    queue_sprites(world, &world->layers[0], engine.current_camera, stack_top(&engine.matrix_stack));
    EXPECT_TRUE(world->opaque_list.empty());
    EXPECT_TRUE(world->transparent_list.empty());
    EXPECT_EQ(engine.matrix_stack.depth, 0);
}
