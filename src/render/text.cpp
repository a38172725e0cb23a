/*
 * Turns a font face into an atlas texture once, then draws strings as textured quads cut from it.
 * Creation rasterises the glyphs, packs them on shelves, and fills the texture after the packing
 * has fixed its height. Drawing lays out a string in whole screen pixels converted to 2D units,
 * uploads the quads and draws them at once. A font has one quad mesh and one material that each
 * draw overwrites, so nothing may keep them for later. The caller of draw_text must already be in
 * the 2D state; draw_overlay_text enters and leaves it itself.
 */
#include "render/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/buffers.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "platform/display.h"
#include "platform/log.h"
#include "render/draw_list.h"
#include "render/font.h"
#include "render/mesh_draw.h"
#include "render/quad.h"
#include "render/render_world.h"
#include "render/screen_space.h"
#include "render/shader.h"

constexpr int ATLAS_WIDTH = 512;
constexpr int MAX_ATLAS_HEIGHT = 4096; // a font whose glyphs need more is drawn without the rest
constexpr int MIN_PIXEL_SIZE = 4;
constexpr int MAX_PIXEL_SIZE = 128;
// 65536 / 4 allows 16384 quads, whose last vertex has index 65535, the highest that 16 bits can
// hold.
constexpr int MAX_GLYPHS_PER_DRAW = 65536 / 4; // 16-bit indices address 65536 vertices

struct GLYPH_BITMAP {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage; // width * height, top row first
};

// Coverage of FreeType's grey or one-bit bitmap, rows top first whatever the pitch's sign.
static void copy_bitmap(const FT_Bitmap &bitmap, GLYPH_BITMAP &out) {
    out.width = int32_t(bitmap.width);
    out.height = int32_t(bitmap.rows);
    out.coverage.assign(size_t(out.width) * out.height, 0);
    const int pitch = bitmap.pitch;
    for (int y = 0; y < out.height; y++) {
        // With a negative pitch the rows are read as stored bottom first: in a bitmap of 10 rows,
        // y = 0 takes row 9 of the memory.
        const uint8_t *row = pitch >= 0 ? bitmap.buffer + size_t(y) * pitch
                                        : bitmap.buffer + size_t(out.height - 1 - y) * size_t(-pitch);
        for (int x = 0; x < out.width; x++) {
            uint8_t value = 0;
            // One-bit rows hold eight pixels per byte, leftmost in the highest bit. Pixel 10 is in
            // byte 1 under the mask 0x80 >> 2 = 0x20.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                value = row[x];
            out.coverage[size_t(y) * out.width + x] = value;
        }
    }
}

// Rasterises the glyphs and places them on shelves of the atlas; a glyph that does not render,
// is not a grey or one-bit bitmap, or does not fit keeps its advance and draws nothing.
static bool rasterise_glyphs(FT_Face face, const char *family, TEXT_FONT *font, std::vector<GLYPH_BITMAP> &bitmaps) {
    // Packing starts at 1 and leaves a one-texel gap around each glyph, so linear filtering at an
    // edge does not pick up a neighbour.
    int shelf_x = 1, shelf_y = 1, shelf_height = 0;
    int skipped = 0;
    for (int i = 0; i < GLYPH_COUNT; i++) {
        GLYPH &glyph = font->glyphs[i];
        GLYPH_BITMAP &bitmap = bitmaps[i];
        // A non-zero result is FreeType's error. The glyph then keeps its default fields, its
        // advance among them.
        if (FT_Load_Char(face, FT_ULong(FIRST_GLYPH + i), FT_LOAD_RENDER)) {
            skipped++;
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        // FreeType gives the advance in 1/64 pixel, so 640 becomes 10. It is stored before the
        // bitmap is examined, so blank and rejected glyphs still move the pen.
        glyph.advance = int32_t(slot->advance.x >> 6);
        const FT_Bitmap &source = slot->bitmap;
        if (source.width == 0 || source.rows == 0) continue; // blank, like the space
        if ((source.pixel_mode != FT_PIXEL_MODE_GRAY && source.pixel_mode != FT_PIXEL_MODE_MONO) ||
            source.width > unsigned(ATLAS_WIDTH - 2) || source.rows > unsigned(MAX_ATLAS_HEIGHT - 2)) {
            skipped++;
            continue;
        }
        // A glyph 12 wide at shelf_x = 500 would need 500 + 12 + 1 = 513 columns, so it opens a
        // new shelf below the tallest glyph of the current one.
        if (shelf_x + int(source.width) + 1 > ATLAS_WIDTH) {
            shelf_x = 1;
            shelf_y += shelf_height + 1;
            shelf_height = 0;
        }
        // A glyph that is too tall for the space left is skipped without ending the loop, since a
        // shorter one may still fit.
        if (shelf_y + int(source.rows) + 1 > MAX_ATLAS_HEIGHT) {
            skipped++;
            continue;
        }
        // The slot's bitmap is overwritten by the next load, so the coverage is copied out now;
        // the atlas cannot be filled until its height is known.
        copy_bitmap(source, bitmap);
        glyph.width = bitmap.width;
        glyph.height = bitmap.height;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.s0 = float(shelf_x); // pixels until the atlas height is known
        glyph.t0 = float(shelf_y);
        shelf_x += bitmap.width + 1;
        shelf_height = std::max(shelf_height, bitmap.height);
    }
    if (skipped)
        log_warning("text", "%s: %d of %d glyphs could not be placed in the atlas", family, skipped, GLYPH_COUNT);
    font->atlas_width = ATLAS_WIDTH;
    // The height is just what the shelves used plus the closing gap, and need not be a power of
    // two.
    font->atlas_height = shelf_y + shelf_height + 1;
    // Blank glyphs do not count as skipped, so this fails only when every single glyph was.
    return skipped < GLYPH_COUNT;
}

// White texels with the coverage as alpha, so the material's emission colours the text.
static int32_t build_atlas(TEXT_FONT *font, const std::vector<GLYPH_BITMAP> &bitmaps) {
    const int w = font->atlas_width, h = font->atlas_height;
    // Every texel starts white and the loop below clears alpha alone. Filtering between a glyph
    // and its surroundings therefore fades the alpha without darkening the colour.
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 255);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    for (int i = 0; i < GLYPH_COUNT; i++) {
        GLYPH &glyph = font->glyphs[i];
        const GLYPH_BITMAP &bitmap = bitmaps[i];
        if (bitmap.width == 0) continue;
        // The fields still hold pixel positions here and must be read before they are replaced. In
        // an atlas 512 wide, x0 = 128 becomes s0 = 0.25.
        const int x0 = int(glyph.s0), y0 = int(glyph.t0);
        for (int y = 0; y < bitmap.height; y++)
            for (int x = 0; x < bitmap.width; x++)
                pixels[(size_t(y0 + y) * w + x0 + x) * 4 + 3] = bitmap.coverage[size_t(y) * bitmap.width + x];
        glyph.s0 = float(x0) / w;
        glyph.t0 = float(y0) / h;
        glyph.s1 = float(x0 + bitmap.width) / w;
        glyph.t1 = float(y0 + bitmap.height) / h;
    }
    TEXTURE_DESC desc; // linear filters
    desc.width = w;
    desc.height = h;
    desc.pixels = pixels.data();
    desc.wrap_s = desc.wrap_t = TEXTURE_WRAP_CLAMP;
    return texture_create(desc);
}

TEXT_FONT *text_font_create(const FONT_FACE *face, int pixel_size) {
    if (!face || !face->face) {
        log_warning("text", "no open font face: text will not be drawn");
        return nullptr;
    }
    FT_Face ft = face->face;
    const char *family = ft->family_name ? ft->family_name : "font";
    pixel_size = std::clamp(pixel_size, MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
    // A width of 0 tells FreeType to use the height for both. The size is set on the shared face,
    // so each font sets it again before rasterising.
    if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(pixel_size))) {
        log_warning("text", "%s: cannot be sized to %d pixels", family, pixel_size);
        return nullptr;
    }
    TEXT_FONT *font = new TEXT_FONT;
    font->pixel_size = pixel_size;
    // Adding 63 rounds the 1/64 pixel value up: 897 gives 960 >> 6 = 15, where plain shifting
    // would give 14.
    font->ascender = int32_t((ft->size->metrics.ascender + 63) >> 6);
    // The line step is never less than the pixel size, even if the face reports a smaller height.
    font->line_height = std::max(int32_t(ft->size->metrics.height >> 6), pixel_size);

    std::vector<GLYPH_BITMAP> bitmaps(GLYPH_COUNT);
    // This is checked before the texture and material are made, so on failure there is only the
    // font to delete.
    if (!rasterise_glyphs(ft, family, font, bitmaps)) {
        delete font;
        return nullptr;
    }
    TEXTURE *atlas = new TEXTURE; // owned by the material: use count 0
    atlas->slot = build_atlas(font, bitmaps);

    MATERIAL *material = new MATERIAL;
    material->cull_mode = CULL_NONE;
    material->depth_mode = DEPTH_UNCHANGED; // the 2D state has switched the depth test off
    material->blend_mode = BLEND_ALPHA;
    material->texture_count = 1;
    material->textures = (TEXTURE **)malloc(sizeof(TEXTURE *));
    material->textures[0] = atlas;
    submesh_set_material(mesh_add_submesh(&font->quads), material);
    return font;
}

void text_font_destroy(TEXT_FONT *font) {
    delete font; // the quads mesh releases the atlas material
}

static const GLYPH &glyph_of(const TEXT_FONT *font, char c) {
    // Going through unsigned char keeps bytes above 127 from turning negative. Text is read byte
    // by byte, so a UTF-8 character of several bytes is looked up as several glyphs.
    unsigned code = (unsigned char)c;
    if (code < unsigned(FIRST_GLYPH) || code >= unsigned(FIRST_GLYPH + GLYPH_COUNT)) code = '?';
    return font->glyphs[code - FIRST_GLYPH];
}

int32_t text_width(const TEXT_FONT *font, const char *text) {
    int32_t widest = 0, line = 0;
    for (const char *c = text; *c; c++) {
        if (*c == '\n') {
            line = 0;
            continue;
        }
        line += glyph_of(font, *c).advance;
        // The result is the widest line in screen pixels, summed from advances;
        // text_units_per_pixel gives the factor to 2D units.
        widest = std::max(widest, line);
    }
    return widest;
}

void text_units_per_pixel(float *x, float *y) {
    // Without display information the 2D space is taken as 1024 by 768. On a viewport 2048 wide
    // that makes one pixel 0.5 units; an empty viewport gives 1, which avoids a division by zero.
    const float virtual_width = display_info ? float(display_info->virtual_width) : 1024.0f;
    const float virtual_height = display_info ? float(display_info->virtual_height) : 768.0f;
    const int32_t *viewport = render_state.viewport;
    *x = viewport[2] > 0 ? virtual_width / float(viewport[2]) : 1.0f;
    *y = viewport[3] > 0 ? virtual_height / float(viewport[3]) : 1.0f;
}

// Writes one quad per drawn glyph into the font's vertices, in 2D units; returns the count.
static uint32_t layout_glyphs(TEXT_FONT *font, float x, float y, const char *text) {
    float sx = 1, sy = 1;
    text_units_per_pixel(&sx, &sy);
    // Whole screen pixels, so every texel of the atlas lands on one pixel.
    const float origin_x = std::round(x / sx);
    float pen_x = origin_x;
    // The y passed in is the top of the text, so the ascender is added to reach the first
    // baseline.
    float baseline = std::round(y / sy) + float(font->ascender);

    VERTEXBUFFER &vertices = font->quads.drawable_vertices;
    // The string length is an upper bound, as newlines and blanks make no quad. upload_glyphs
    // later reduces the vertex count to the quads written.
    const uint32_t most = uint32_t(std::min<size_t>(strlen(text), MAX_GLYPHS_PER_DRAW));
    vertexbuffer_resize(&vertices, most * 4, BUFFER_USAGE_DYNAMIC); // grows storage once
    uint32_t quads = 0;
    for (const char *c = text; *c && quads < MAX_GLYPHS_PER_DRAW; c++) {
        if (*c == '\n') {
            pen_x = origin_x;
            baseline += float(font->line_height);
            continue;
        }
        const GLYPH &glyph = glyph_of(font, *c);
        if (glyph.width > 0) {
            // Positions are summed in pixels and scaled last. With the pen at 10, left 1, width 8
            // and sx = 0.5, the quad runs from 5.5 to 9.5 units.
            const float x0 = (pen_x + float(glyph.left)) * sx, x1 = x0 + float(glyph.width) * sx;
            // The glyph's top is its height above the baseline and y grows downwards, hence the
            // subtraction.
            const float y0 = (baseline - float(glyph.top)) * sy, y1 = y0 + float(glyph.height) * sy;
            // Corner order and texture rectangle as the sprite quad: top corners get t0.
            const float corners[4][4] = {{x0, y1, glyph.s0, glyph.t1},
                                         {x0, y0, glyph.s0, glyph.t0},
                                         {x1, y0, glyph.s1, glyph.t0},
                                         {x1, y1, glyph.s1, glyph.t1}};
            for (int k = 0; k < 4; k++) {
                VERTEX &v = vertices.data[quads * 4 + k];
                v = VERTEX{{corners[k][0], corners[k][1], 0, 1},
                           {0, 0, 1},
                           {corners[k][2], corners[k][3]},
                           {0, 0},
                           {-1, -1, -1, -1},
                           {0, 0, 0, 0}};
            }
            quads++;
        }
        // Blanks reach this line too, which is how a space moves the pen without a quad.
        pen_x += float(glyph.advance);
    }
    return quads;
}

// The indices are rewritten only when there are more quads than ever before.
static void upload_glyphs(TEXT_FONT *font, uint32_t quads) {
    VERTEXBUFFER &vertices = font->quads.drawable_vertices;
    SUBMESH *part = font->quads.submeshes;
    vertexbuffer_resize(&vertices, quads * 4, BUFFER_USAGE_DYNAMIC);
    vertexbuffer_upload(&vertices);
    // The old count has to be read before the resize changes it. Indices depend only on a quad's
    // number, so a shorter string can use the front part of those already uploaded.
    const uint32_t indexed = part->indices.count / 6;
    indexbuffer_resize(&part->indices, quads * 6);
    if (quads > indexed) {
        fill_quad_indices(part->indices.data, quads);
        indexbuffer_upload(&part->indices);
    }
}

static void draw_glyphs(TEXT_FONT *font, const float color[3], float opacity) {
    SUBMESH *part = font->quads.submeshes;
    MATERIAL *material = part->material;
    // The material belongs to the font, so colour and opacity are written again for each draw.
    std::copy(color, color + 3, material->emission);
    material->transparency = opacity;
    DRAW_ENTRY entry;
    entry.program = sprite_program;
    entry.mesh = &font->quads;
    entry.part = part;
    stack_push(&engine.matrix_stack);
    stack_load_identity(&engine.matrix_stack); // the quads are already in 2D coordinates
    // Drawing happens here and is not queued, because the next string drawn with this font
    // overwrites the same vertices and material.
    draw_entry(entry);
    stack_pop(&engine.matrix_stack);
}

void draw_text(TEXT_FONT *font, float x, float y, const char *text, const float color[3], float opacity) {
    // A null font is accepted, so the result of a failed text_font_create can be passed straight
    // in.
    if (!font || !text) return;
    const uint32_t quads = layout_glyphs(font, x, y, text);
    // A string that is empty or holds only blanks stops here, before any upload or draw.
    if (quads == 0) return;
    upload_glyphs(font, quads);
    draw_glyphs(font, color, opacity);
}

void draw_overlay_text(TEXT_FONT *font, float x, float y, const char *text, const float ink[3]) {
    static const float SHADOW[3] = {0, 0, 0};
    float pixel_x = 1, pixel_y = 1;
    text_units_per_pixel(&pixel_x, &pixel_y);
    enter_2d_state();
    // The shadow is offset by one screen pixel right and down. It goes first because, with the
    // depth test off, the later draw covers the earlier one.
    draw_text(font, x + pixel_x, y + pixel_y, text, SHADOW, 0.8f);
    draw_text(font, x, y, text, ink, 1);
    leave_2d_state();
}
