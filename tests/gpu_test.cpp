// The render state cache and textures on a real offscreen context: requests that change nothing
// never reach GL (counted calls), and the GL state and texture contents that do (read back).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_counter.h"
#include "gl_fixture.h"
#include "gpu/pools.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "platform/log.h"

// Drives the render state cache and the texture functions, then compares counted GL calls, the
// fields of render_state and texture_pool, and values read back from GL itself. A typical test
// resets the counters after its setup, makes requests, checks how many calls got through, and then
// queries GL to show that the dropped ones were truly redundant. render_state is shared with the
// code under test, so a helper that binds behind its back has to restore the binding the cache has
// on record. Textures start either from small BMP files put through the loader or from a slot
// created directly.
class StateCache : public GL_TEST {};

TEST_F(StateCache, AnUnsetCullingEntryLetsTheFirstRequestThrough) {
    for (bool on : {true, false}) {
        // -1 equals neither on nor off, so the first request must go out whatever GL's real state
        // is. The second finds the value just stored and sends nothing: for true that makes one
        // glEnable and no glDisable in total.
        render_state.culling_off = -1;
        gl_calls_reset();
        set_culling(on);
        set_culling(on);
        GLenum cap = GL_CULL_FACE;
        EXPECT_EQ(on ? 1 : 0, gl_call_count("glEnable", cap));
        EXPECT_EQ(on ? 0 : 1, gl_call_count("glDisable", cap));
        EXPECT_EQ(on, static_cast<bool>(glIsEnabled(GL_CULL_FACE)));
    }
}

TEST_F(StateCache, BlendSwitchesSendOnlyWhatChanges) {
    // With both entries unset, the first row has to send the enable and the blend function
    // together.
    render_state.blending_on = -1;
    render_state.blend_function = -1;
    // The rows build on each other: each expects the state left by the row before, so reordering
    // them changes the counts.
    const struct {
        void (*request)();
        int enables, disables, functions;
        bool blending;
        // Switching blending off leaves the blend function alone. The destination therefore stays
        // GL_ONE through both off rows, and the last additive request needs just the enable.
        GLint destination;
    } STEPS[] = {
        {set_blend_alpha, 1, 0, 1, true, GL_ONE_MINUS_SRC_ALPHA},
        {set_blend_alpha, 0, 0, 0, true, GL_ONE_MINUS_SRC_ALPHA},
        {set_blend_additive, 0, 0, 1, true, GL_ONE},
        {set_blend_off, 0, 1, 0, false, GL_ONE},
        {set_blend_off, 0, 0, 0, false, GL_ONE},
        {set_blend_additive, 1, 0, 0, true, GL_ONE},
    };
    int step = 0;
    for (const auto &s : STEPS) {
        gl_calls_reset();
        s.request();
        EXPECT_EQ(s.enables, gl_call_count("glEnable", GL_BLEND)) << "step " << step;
        EXPECT_EQ(s.disables, gl_call_count("glDisable", GL_BLEND)) << "step " << step;
        EXPECT_EQ(s.functions, gl_call_count("glBlendFunc")) << "step " << step;
        EXPECT_EQ(s.blending, static_cast<bool>(glIsEnabled(GL_BLEND))) << "step " << step;
        GLint destination = 0;
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(s.destination, destination) << "step " << step;
        step++;
    }
}

TEST_F(StateCache, TheSameValueTwiceSendsOneCall) {
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    auto integer = [](GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    const struct {
        const char *what;
        std::function<void()> request;
        std::vector<const char *> calls;
        int sent; // calls of each name for the two requests
        std::function<void()> check;
    } CASES[] = {
        {"clear colour",
         [] { set_clear_color(0.1f, 0.2f, 0.3f, 1); },
         {"glClearColor"},
         1,
         [] {
             float colour[4];
             glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
             EXPECT_FLOAT_EQ(0.2f, colour[1]);
         }},
        {"viewport, with the scissor rectangle",
         [] { set_viewport(1, 2, 30, 40); },
         {"glViewport", "glScissor"},
         1,
         [] {
             GLint viewport[4], scissor[4];
             glGetIntegerv(GL_VIEWPORT, viewport);
             glGetIntegerv(GL_SCISSOR_BOX, scissor);
             for (int i = 0; i < 4; i++) EXPECT_EQ(viewport[i], scissor[i]);
             EXPECT_EQ(40, viewport[3]);
             EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
         }},
        {"vertex buffer",
         [&] { bind_vertex_buffer(buffers[0]); },
         {"glBindBuffer"},
         1,
         [&] { EXPECT_EQ(GLint(buffers[0]), integer(GL_ARRAY_BUFFER_BINDING)); }},
        {"index buffer",
         [&] { bind_index_buffer(buffers[1]); },
         {"glBindBuffer"},
         1,
         [&] { EXPECT_EQ(GLint(buffers[1]), integer(GL_ELEMENT_ARRAY_BUFFER_BINDING)); }},
        {"line width",
         [] { set_line_width(3); },
         {"glLineWidth"},
         1,
         [] {
             GLfloat width = 0;
             glGetFloatv(GL_LINE_WIDTH, &width);
             EXPECT_EQ(3, width);
         }},
        // The fixture bound the window already.
        {"window framebuffer",
         [] { bind_framebuffer(0); },
         {"glBindFramebufferEXT"},
         0,
         [&] { EXPECT_EQ(0, integer(GL_FRAMEBUFFER_BINDING_EXT)); }},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        gl_calls_reset();
        c.request();
        c.request();
        for (const char *call : c.calls) EXPECT_EQ(c.sent, gl_call_count(call)) << call;
        c.check();
    }

    // Another value is sent.
    gl_calls_reset();
    set_clear_color(0.1f, 0.2f, 0.3f, 0.5f);
    EXPECT_EQ(1, gl_call_count("glClearColor"));
    float colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_FLOAT_EQ(0.5f, colour[3]);

    // A deleted buffer is forgotten: GL may hand its name out again.
    forget_buffer(buffers[0]);
    EXPECT_EQ(0u, render_state.bound_vertex_buffer);
    EXPECT_EQ(buffers[1], render_state.bound_index_buffer);

    // A vertex array moves with another offset or another bound buffer, and after the buffer it
    // points into is deleted, even when a new buffer comes back under the same name.
    ARRAY_POINTER &array = render_state.attribute_pointers[5];
    bind_vertex_buffer(buffers[0]);
    const struct {
        uint32_t bound;
        size_t offset;
        bool forget_first;
        bool moves;
    } POINTINGS[] = {{buffers[0], 16, false, true}, {buffers[0], 16, false, false}, {buffers[0], 32, false, true},
                     {buffers[1], 32, false, true}, {buffers[1], 32, false, false}, {buffers[1], 32, true, true},
                     {buffers[1], 32, false, false}};
    int step = 0;
    for (const auto &p : POINTINGS) {
        if (p.forget_first) forget_buffer(p.bound);
        bind_vertex_buffer(p.bound);
        EXPECT_EQ(p.moves, array_moves(&array, 76, p.offset)) << "pointing " << step++;
    }
    forget_buffer(buffers[1]);
    glDeleteBuffers(2, buffers);
}

// Texture fixtures written by the tests: tiny uncompressed BMPs.
class Textures : public GL_TEST {
protected:
    // rows top first, each pixel 0xRRGGBB; written as a 24-bit bottom-up BMP.
    std::string write_bmp(const char *name, int width, int height, const std::vector<uint32_t> &rows) {
        std::string path = std::string(BUILD_DIR) + "/render_state_test_" + name;
        // BMP rows are padded to a multiple of four bytes: width 1 takes 3 bytes and becomes 4,
        // width 2 takes 6 and becomes 8.
        const int row_bytes = (width * 3 + 3) & ~3;
        const uint32_t data_size = row_bytes * height;
        // 54 bytes are the 14-byte file header plus the 40-byte info header. The zero fill
        // supplies the row padding and the header fields not set below, among them compression 0,
        // meaning uncompressed.
        std::vector<uint8_t> file(54 + data_size, 0);
        // Writes the lowest byte first, as BMP requires, whatever the byte order of the host.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; i++) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<uint32_t>(file.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, width);
        // A positive height marks the rows as stored bottom-up, which the row flip below relies
        // on.
        put32(22, height);
        file[26] = 1;
        file[28] = 24;
        put32(34, data_size);
        for (int y = 0; y < height; y++) {
            // Flips the rows: with height 2 and 8-byte rows, the top row y = 0 lands at 54 + 8 =
            // 62 and the bottom row at 54.
            uint8_t *row = &file[54 + (height - 1 - y) * row_bytes];
            for (int x = 0; x < width; x++) {
                uint32_t rgb = rows[y * width + x];
                // Pixels are stored blue, green, red, so 0xFF0000 becomes the bytes 00 00 FF.
                row[3 * x] = rgb & 0xFF;
                row[3 * x + 1] = (rgb >> 8) & 0xFF;
                row[3 * x + 2] = (rgb >> 16) & 0xFF;
            }
        }
        FILE *out = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, out);
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
        return path;
    }
    // The texture's level 0 as RGBA bytes, row 0 first.
    std::vector<uint8_t> texels(const TEXTURE &texture) {
        // Goes straight to GL, so render_state does not see these calls. Unit 0 is left active,
        // which callers that count or query afterwards have to allow for.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_pool.slots[texture.slot].name);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        // A texture with no level 0 reports size 0, and the empty result is how a test recognises
        // it.
        if (!pixels.empty()) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        // Puts back what the cache believes is on unit 0. Without this a later bind of that
        // texture would be skipped as redundant while GL still had this one bound.
        glBindTexture(GL_TEXTURE_2D, render_state.bound_textures[0]);
        return pixels;
    }
    // Asks GL rather than the cache, and leaves the queried unit active.
    static GLint bound_on(int unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint name = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }
};

TEST_F(Textures, BgraImagesKeepTheirColoursAndRowOrder) {
    TEXTURE texture;
    // Top row red and blue, bottom row green and white: four distinct colours, so swapped
    // channels, flipped rows or mirrored columns would each show up.
    texture_load_file(write_bmp("bgra.bmp", 2, 2, {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF}).c_str(), &texture);
    ASSERT_EQ(PIXEL_ORDER_BGRA, texture.image.pixel_order);
    ASSERT_NE(-1, texture.slot);
    EXPECT_EQ(SLOT_KIND_TEXTURE, texture_pool.slots[texture.slot].kind);
    // RGBA order; the file has no alpha, so each texel is expected opaque.
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    EXPECT_EQ(expected, texels(texture)); // the image's first row is texture row 0
    GLint filter = 0, wrap = 0;
    glBindTexture(GL_TEXTURE_2D, texture_pool.slots[texture.slot].name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    glBindTexture(GL_TEXTURE_2D, render_state.bound_textures[0]);
    EXPECT_EQ(GL_LINEAR, filter);
    EXPECT_EQ(GL_REPEAT, wrap);
    texture_destroy(&texture);
}

TEST_F(Textures, AFileThatDoesNotDecodeStillGetsAnEmptyGLTexture) {
    // The empty hook receives log messages during the expected failure. It is removed right after
    // the load so that later messages are not swallowed.
    log_set_hook([](const std::string &) {});
    TEXTURE texture;
    texture_load_file((std::string(BUILD_DIR) + "/render_state_test_missing.png").c_str(), &texture);
    log_set_hook(nullptr);
    ASSERT_NE(-1, texture.slot);
    EXPECT_NE(0u, texture_pool.slots[texture.slot].name);
    EXPECT_EQ(nullptr, texture.image.pixels);
    EXPECT_TRUE(texels(texture).empty());
    EXPECT_EQ(0, gl_call_count("glTexImage2D"));
    texture_destroy(&texture);
}

TEST_F(Textures, ReloadingUploadsAtTheNextBindIntoTheSameGLTexture) {
    TEXTURE texture;
    texture_load_file(write_bmp("first.bmp", 1, 1, {0xFF0000}).c_str(), &texture);
    // Slot and GL name are saved to prove that the reload reuses both, which keeps other holders
    // of the slot valid.
    const int32_t slot = texture.slot;
    const GLuint name = texture_pool.slots[slot].name;
    gl_calls_reset();
    texture_load_file(write_bmp("second.bmp", 1, 1, {0x00FF00}).c_str(), &texture);
    EXPECT_TRUE(texture.upload_pending);
    EXPECT_EQ(0, gl_call_count("glTexImage2D"));
    // The new image is in memory but GL still has the red texel from the first load; the upload
    // waits for a bind.
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), texels(texture));

    bind_texture(1, &texture);
    EXPECT_FALSE(texture.upload_pending);
    EXPECT_EQ(1, gl_call_count("glTexImage2D"));
    EXPECT_EQ(slot, texture.slot);
    EXPECT_EQ(name, texture_pool.slots[slot].name);
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), texels(texture));

    // Already bound on the unit: the upload still selects the unit itself.
    texture_load_file(write_bmp("third.bmp", 1, 1, {0x0000FF}).c_str(), &texture);
    // texels has just left unit 0 active while the cache has this texture on unit 1. No bind is
    // needed, but an upload without selecting unit 1 would write to whatever unit 0 has bound.
    gl_calls_reset();
    bind_texture(1, &texture);
    EXPECT_EQ(0, gl_call_count("glBindTexture"));
    EXPECT_EQ(1, gl_call_count("glActiveTexture", GL_TEXTURE1));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), texels(texture));
    texture_destroy(&texture);
}

TEST_F(Textures, BindsAreCachedPerUnit) {
    TEXTURE texture;
    texture.slot = texture_create(TEXTURE_DESC{1, 1});
    const GLint name = texture_pool.slots[texture.slot].name;
    gl_calls_reset();
    bind_texture(0, &texture);
    bind_texture(0, &texture);
    EXPECT_EQ(0, gl_call_count("glBindTexture")); // texture_create left it bound on unit 0
    // A binding on unit 0 says nothing about unit 1, so the first request here is sent and the
    // second dropped, giving the single call counted below.
    bind_texture(1, &texture);
    bind_texture(1, &texture);
    EXPECT_EQ(1, gl_call_count("glBindTexture", GL_TEXTURE_2D, name));
    EXPECT_EQ(name, bound_on(0));
    EXPECT_EQ(name, bound_on(1));

    // A texture without a slot binds texture 0.
    TEXTURE no_slot;
    bind_texture(1, &no_slot);
    EXPECT_EQ(0, bound_on(1));
    EXPECT_EQ(0u, render_state.bound_textures[1]);
    texture_destroy(&texture);
}

TEST_F(Textures, DestroyDeletesAndForgetsTheBinding) {
    TEXTURE texture;
    texture.slot = texture_create(TEXTURE_DESC{1, 1});
    // Kept because destroying resets texture.slot to -1, and the pool entry still has to be
    // inspected.
    const int32_t slot = texture.slot;
    // Makes sure there is a binding to forget; otherwise the later check for 0 would prove
    // nothing.
    ASSERT_NE(0u, render_state.bound_textures[0]);
    texture_destroy(&texture);
    EXPECT_EQ(-1, texture.slot);
    EXPECT_EQ(SLOT_KIND_FREE, texture_pool.slots[slot].kind);
    EXPECT_EQ(0u, render_state.bound_textures[0]);
    // GL may reuse the deleted name; the new texture must still really be bound.
    int32_t next = texture_create(TEXTURE_DESC{1, 1});
    EXPECT_EQ(static_cast<GLint>(texture_pool.slots[next].name), bound_on(0));

    // Without a slot only the image goes.
    TEXTURE image_only;
    image_only.image.width = image_only.image.height = image_only.image.stored_width = image_only.image.stored_height =
        1;
    // Heap memory handed over to the image: texture_destroy must clear the pointer and the size
    // even though there is no GL texture to delete.
    image_only.image.pixels = static_cast<uint8_t *>(malloc(4));
    gl_calls_reset();
    texture_destroy(&image_only);
    EXPECT_EQ(0, gl_call_count("glDeleteTextures"));
    EXPECT_EQ(nullptr, image_only.image.pixels);
    EXPECT_EQ(0, image_only.image.width);
}

TEST_F(Textures, AlphaScan) {
    const struct {
        int32_t bits_per_pixel;
        uint8_t last_alpha;
        bool has_alpha;
    } CASES[] = {{32, 255, false}, {32, 0, true}, {8, 0, false}};
    for (const auto &c : CASES) {
        TEXTURE texture;
        IMAGE_DATA &image = texture.image;
        image.width = image.stored_width = 2;
        image.height = image.stored_height = 2;
        image.bits_per_pixel = c.bits_per_pixel;
        image.byte_size = 16;
        image.pixels = static_cast<uint8_t *>(malloc(16));
        memset(image.pixels, 255, 16);
        // Byte 15 is the alpha of the last of the four 4-byte pixels, so the scan has to reach the
        // very end to find it.
        image.pixels[15] = c.last_alpha;
        // All bytes are zero here, yet the result must be false: at 8 bits per pixel they are not
        // alpha values.
        if (c.bits_per_pixel == 8) memset(image.pixels, 0, 16);
        // Starts from the opposite of the expected answer, so a scan that leaves the flag
        // untouched fails.
        texture.has_alpha = !c.has_alpha;
        texture_scan_alpha(&texture);
        EXPECT_EQ(c.has_alpha, texture.has_alpha) << c.bits_per_pixel << " " << int(c.last_alpha);
    }
}

TEST_F(Textures, RecordsThatDoNotHoldEveryTexelAreNotUploaded) {
    TEXTURE texture;
    texture.slot = texture_create(TEXTURE_DESC{1, 1});
    IMAGE_DATA &image = texture.image;
    image.width = image.stored_width = 64;
    image.height = image.stored_height = 64;
    image.bits_per_pixel = 32;
    // At 32 bits per pixel the stated size needs 64 * 64 * 4 = 16384 bytes, so uploading would
    // read far past the 16 allocated.
    image.byte_size = 16; // far fewer bytes than 64 x 64 texels
    image.pixels = static_cast<uint8_t *>(calloc(16, 1));
    texture.upload_pending = true;
    gl_calls_reset();
    bind_texture(0, &texture);
    EXPECT_EQ(0, gl_call_count("glTexImage2D"));
    // The request is dropped rather than kept, so later binds do not try the same bad record
    // again.
    EXPECT_FALSE(texture.upload_pending);
    texture_destroy(&texture);
}

TEST_F(Textures, CreateChoosesFiltersAndWrapping) {
    const struct {
        // Values as given in TEXTURE_DESC, with the GL modes they must select on the next line.
        // For filters 0 is nearest and 1 linear; for wrapping 0 clamps, 1 repeats and 2 mirrors.
        int32_t min, mag, wrap_s, wrap_t;
        GLint min_filter, mag_filter, wrap_s_mode, wrap_t_mode;
    } CASES[] = {
        {0, 0, 0, 1, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_REPEAT},
        {1, 1, 2, 0, GL_LINEAR, GL_LINEAR, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE},
        // Other values keep GL's defaults.
        {5, 5, 9, -1, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT},
    };
    for (const auto &c : CASES) {
        TEXTURE_DESC desc;
        desc.width = 4;
        desc.height = 2;
        desc.min_filter = c.min;
        desc.mag_filter = c.mag;
        desc.wrap_s = c.wrap_s;
        desc.wrap_t = c.wrap_t;
        int32_t slot = texture_create(desc);
        // Besides checking the binding, bound_on makes unit 0 active, so the parameter queries
        // below read this new texture.
        ASSERT_EQ(static_cast<GLint>(texture_pool.slots[slot].name), bound_on(0));
        GLint value[4] = {0, 0, 0, 0};
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value[0]);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value[1]);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value[2]);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value[3]);
        EXPECT_EQ(c.min_filter, value[0]);
        EXPECT_EQ(c.mag_filter, value[1]);
        EXPECT_EQ(c.wrap_s_mode, value[2]);
        EXPECT_EQ(c.wrap_t_mode, value[3]);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(4, width);
    }
    gl_calls_reset();
    // A zero width still goes through creation, but no storage is requested from GL.
    texture_create(TEXTURE_DESC{0, 8});
    EXPECT_EQ(0, gl_call_count("glTexImage2D"));
}
