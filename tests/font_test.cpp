/*
 * Checks fonts from the opening of a file up to pixels on a GL context. The registry tests open
 * missing, garbage and real files and then look at the linked list of faces and the captured log.
 * The drawing tests put text in the fixture's window, measure the box of lit pixels and compare it
 * with metrics asked of FreeType itself. Both sides must use the same font file and the same 32
 * pixel size, or the comparison means nothing.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "gl_fixture.h"
#include "gpu/state_cache.h"
#include "log_capture.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/screen_space.h"
#include "render/text.h"

namespace fs = std::filesystem;

static const char *SYSTEM_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs a test body in an empty working directory, as the program would run without data/.
struct SCRATCH_DIRECTORY {
    // Set before the constructor's body changes directory, so it holds the place to return to.
    fs::path previous = fs::current_path();
    fs::path path;
    explicit SCRATCH_DIRECTORY(const char *name) {
        // The process id keeps two test runs at the same time apart; the removal below clears what
        // an ended run with the same id left behind.
        path = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        // Makes both levels at once. An empty data/ means the missing case is a missing file, not
        // a missing directory.
        fs::create_directories(path / "data");
        fs::current_path(path);
    }
    ~SCRATCH_DIRECTORY() {
        // Leaves before deleting: a process whose working directory is gone can't resolve relative
        // paths, and later tests would fail.
        fs::current_path(previous);
        fs::remove_all(path);
    }
};

// A default face that can't be read is still registered: the caller gets a FONT_FACE whose
// FreeType face is null, and one log line names the path. A real file gives glyphs and no log
// line.
TEST(FontRegistry, DefaultFaceWithMissingGarbageAndRealFiles) {
    enum {
        MISSING,
        GARBAGE,
        REAL
    };
    for (int kind : {MISSING, GARBAGE, REAL}) {
        SCOPED_TRACE(kind);
        if (kind == REAL) {
            ASSERT_TRUE(fs::exists(SYSTEM_FONT)) << "the build needs the TrueType font at " << SYSTEM_FONT;
        }
        // Made anew in each round, so no round sees the font file of the one before. It must
        // precede font_open_default, which looks for data/arial.ttf from the working directory.
        SCRATCH_DIRECTORY dir("font-test");
        // The stream is a temporary: it closes at the end of the statement, so the text is on disk
        // before the font is opened.
        if (kind == GARBAGE) std::ofstream("data/arial.ttf") << "not a font at all";
        if (kind == REAL) fs::copy_file(SYSTEM_FONT, "data/arial.ttf");
        LOG_CAPTURE log;

        FONT_LIBRARY *fonts = font_library_create();
        ASSERT_NE(fonts->library, nullptr);
        EXPECT_EQ(fonts->selected_index, -1);
        FONT_FACE *face = font_open_default(fonts);

        EXPECT_EQ(fonts->face_count, 1);
        EXPECT_EQ(fonts->first_face, face);
        EXPECT_EQ(fonts->current_face, face);
        EXPECT_EQ(face->next, nullptr);
        EXPECT_EQ(face->previous, nullptr);
        if (kind == REAL) {
            ASSERT_NE(face->face, nullptr);
            EXPECT_GT(face->face->num_glyphs, 0);
            EXPECT_TRUE(log.lines.empty());
        } else {
            EXPECT_EQ(face->face, nullptr);
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("data/arial.ttf"), std::string::npos) << log.lines[0];
        }
        font_library_destroy(fonts);
    }
}

// None of the three paths exists, so the list is built wholly of faces that failed to open: a
// failure still counts, keeps its place in the order and logs one line.
TEST(FontRegistry, FacesFormADoublyLinkedListInOpeningOrder) {
    LOG_CAPTURE log;
    FONT_LIBRARY *fonts = font_library_create();
    FONT_FACE *a = font_open(fonts, "/nonexistent/a.ttf");
    FONT_FACE *b = font_open(fonts, "/nonexistent/b.ttf");
    FONT_FACE *c = font_open(fonts, "/nonexistent/c.ttf");
    EXPECT_EQ(fonts->face_count, 3);
    EXPECT_EQ(fonts->first_face, a);
    EXPECT_EQ(fonts->current_face, a) << "the current face stays the first one opened";
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->previous, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(log.lines.size(), 3u);
    font_library_destroy(fonts);
}

// Text on a real context: the 1024 x 768 2D space over the fixture's 256 x 256 window is 4 x 3
// units per pixel, and glyphs keep their rasterised size in pixels.
class TextTest : public GL_TEST {
protected:
    FONT_LIBRARY *fonts = nullptr;
    TEXT_FONT *font = nullptr;
    void SetUp() override {
        GL_TEST::SetUp();
        ASSERT_TRUE(fs::exists(SYSTEM_FONT)) << "the build needs the TrueType font at " << SYSTEM_FONT;
        fonts = font_library_create();
        // The 32 here and the size in freetype_glyph must change together, since the tests compare
        // the two.
        font = text_font_create(font_open(fonts, SYSTEM_FONT), 32);
        ASSERT_NE(font, nullptr);
        set_clear_color(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        text_font_destroy(font);
        // GoogleTest calls TearDown even after an assertion stopped SetUp, so the library may not
        // exist yet. The font goes first because it was made from one of the library's faces.
        if (fonts) font_library_destroy(fonts);
    }
    void draw(float x, float y, const char *text, const float color[3]) {
        // The 2D state supplies the 1024 x 768 space that x and y are given in; leaving it puts
        // the camera's matrices back, so several draws in one test don't pile up.
        enter_2d_state();
        draw_text(font, x, y, text, color, 1);
        leave_2d_state();
    }
};

// What FreeType says of one character of the font at 32 pixels, asked here directly rather than
// through the text code's glyph table.
struct FREETYPE_GLYPH {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0; // pixels; top is above the baseline
    int ascender = 0, line_height = 0;                       // whole pixels of the face at this size
};

static FREETYPE_GLYPH freetype_glyph(char c) {
    FREETYPE_GLYPH glyph;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(0, FT_Init_FreeType(&library));
    EXPECT_EQ(0, FT_New_Face(library, SYSTEM_FONT, 0, &face));
    // The size has to be set before the character is loaded, because the load scales the outline
    // to it. A width of 0 takes the height, 32. FT_LOAD_RENDER fills the bitmap whose size is read
    // below.
    const bool loaded =
        face && FT_Set_Pixel_Sizes(face, 0, 32) == 0 && FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER) == 0;
    EXPECT_TRUE(loaded) << "FreeType cannot render '" << c << "'";
    if (loaded) {
        glyph.left = face->glyph->bitmap_left;
        glyph.top = face->glyph->bitmap_top;
        glyph.width = int(face->glyph->bitmap.width);
        glyph.rows = int(face->glyph->bitmap.rows);
        // FreeType counts advances in 64ths of a pixel: 576 would be 9 pixels.
        glyph.advance = int(face->glyph->advance.x / 64);
        // Rounded up to a whole pixel: 1900 / 64 = 29.7 would put the baseline 30 pixels below the
        // line's top.
        glyph.ascender = int(std::ceil(face->size->metrics.ascender / 64.0));
        glyph.line_height = int(face->size->metrics.height / 64);
    }
    // The face goes before its library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyph;
}

struct LIT_AREA {
    // The box starts inside out, so the first lit pixel sets all four edges through min and max; a
    // dark frame leaves right below left.
    int left = GL_FIXTURE_SIZE, top = GL_FIXTURE_SIZE, right = -1, bottom = -1; // pixels, y down
    int rows_lit = 0;
};

// The box around every pixel with any red, in pixels from the top left.
static LIT_AREA lit_area() {
    std::vector<uint8_t> frame = read_frame();
    LIT_AREA area;
    for (int y = 0; y < GL_FIXTURE_SIZE; y++) {
        bool row_lit = false;
        for (int x = 0; x < GL_FIXTURE_SIZE; x++) {
            // The frame's rows run from the bottom up: y = 0 reads row 255 of 256. Red of 8 or
            // less counts as dark.
            if (frame[(size_t(GL_FIXTURE_SIZE - 1 - y) * GL_FIXTURE_SIZE + x) * 4] <= 8) continue;
            row_lit = true;
            area.left = std::min(area.left, x);
            area.right = std::max(area.right, x);
            area.top = std::min(area.top, y);
            area.bottom = std::max(area.bottom, y);
        }
        // Counts rows holding a lit pixel, so unlike bottom - top + 1 it leaves out the gap
        // between two lines.
        area.rows_lit += row_lit;
    }
    return area;
}

TEST_F(TextTest, GlyphLandsWhereItsMetricsPutIt) {
    const float red[3] = {1, 0, 0};
    draw(512, 384, "I", red); // pixel (128, 128): 4 x 3 units per pixel
    const FREETYPE_GLYPH bar = freetype_glyph('I');
    ASSERT_GT(bar.width, 0);
    // The pen at the line's top left; the baseline one ascender below it.
    const int left = 128 + bar.left, top = 128 + bar.ascender - bar.top;
    const LIT_AREA area = lit_area();
    EXPECT_EQ(area.left, left);
    // The box's edges are inclusive: 3 columns from 130 on end at 132.
    EXPECT_EQ(area.right, left + bar.width - 1);
    EXPECT_EQ(area.top, top);
    EXPECT_EQ(area.bottom, top + bar.rows - 1);
    // read_pixel counts y from the bottom, the box from the top, hence the flip.
    const RGBA8 middle = read_pixel((area.left + area.right) / 2, GL_FIXTURE_SIZE - 1 - (area.top + area.bottom) / 2);
    EXPECT_GT(middle.r, 240) << "the emission colours the white atlas";
    EXPECT_LT(middle.g, 16);
    EXPECT_LT(middle.b, 16);
}

TEST_F(TextTest, LinesAndAdvanceMoveThePen) {
    const float red[3] = {1, 0, 0};
    const FREETYPE_GLYPH bar = freetype_glyph('I'), space = freetype_glyph(' ');
    ASSERT_GT(bar.width, 0);
    ASSERT_GT(space.advance, 0);
    draw(40, 30, "I\nI", red); // pixel (10, 10)
    const LIT_AREA stacked = lit_area();
    // From the top of the first bar to the foot of the second is one line step plus one bar: with
    // a step of 38 and 23 rows, 61.
    EXPECT_EQ(stacked.bottom - stacked.top + 1, bar.line_height + bar.rows) << "a second line below";
    EXPECT_EQ(stacked.right - stacked.left + 1, bar.width);

    // Colour alone is enough, because 2D drawing runs with the depth test off.
    glClear(GL_COLOR_BUFFER_BIT);
    draw(40, 30, "I I", red);
    const LIT_AREA row = lit_area();
    // Both bars have the same left bearing, so it cancels: the second bar's ink starts two
    // advances after the first's.
    EXPECT_EQ(row.right - row.left + 1, bar.advance + space.advance + bar.width);
    EXPECT_EQ(row.rows_lit, bar.rows);
    // The width is that of the longer line and counts the last character's full advance, not just
    // its ink.
    EXPECT_EQ(text_width(font, "I I\nI"), 2 * bar.advance + space.advance);
}

TEST(TextFont, NoOpenFaceMeansNoFont) {
    LOG_CAPTURE log;
    // As constructed it has no FreeType face, like one whose file failed to open. This and the
    // null pointer each give a null font and one log line.
    FONT_FACE closed;
    EXPECT_EQ(text_font_create(&closed, 16), nullptr);
    EXPECT_EQ(text_font_create(nullptr, 16), nullptr);
    EXPECT_EQ(log.lines.size(), 2u);
    const float white[3] = {1, 1, 1};
    draw_text(nullptr, 0, 0, "nothing", white, 1); // a missing font draws nothing
}
