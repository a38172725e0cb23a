#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/log.h"
#include "render/font.h"

namespace fs = std::filesystem;

static const char *SYSTEM_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs a test body in an empty working directory, as the program would run without data/.
struct SCRATCH_DIRECTORY {
    fs::path previous = fs::current_path();
    fs::path path;
    explicit SCRATCH_DIRECTORY(const char *name)
    {
        path = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "data");
        fs::current_path(path);
    }
    ~SCRATCH_DIRECTORY()
    {
        fs::current_path(previous);
        fs::remove_all(path);
    }
};

struct LOG_CAPTURE {
    std::vector<std::string> lines;
    LOG_CAPTURE() { log_set_hook([this](const std::string &line) { lines.push_back(line); }); }
    ~LOG_CAPTURE() { log_set_hook(nullptr); }
};

TEST(FontRegistry, DefaultFaceWithMissingGarbageAndRealFiles)
{
    enum { MISSING, GARBAGE, REAL };
    for (int kind : {MISSING, GARBAGE, REAL}) {
        SCOPED_TRACE(kind);
        if (kind == REAL && !fs::exists(SYSTEM_FONT))
            GTEST_SKIP() << "no TrueType font installed at " << SYSTEM_FONT;
        SCRATCH_DIRECTORY dir("font-test");
        if (kind == GARBAGE)
            std::ofstream("data/arial.ttf") << "not a font at all";
        if (kind == REAL)
            fs::copy_file(SYSTEM_FONT, "data/arial.ttf");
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

TEST(FontRegistry, FacesFormADoublyLinkedListInOpeningOrder)
{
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
