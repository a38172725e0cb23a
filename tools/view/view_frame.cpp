#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/engine_start.h"
#include "runtime/main_loop.h"
#include "gpu/state_cache.h"
#include "platform/file.h"
#include "platform/image/png_write.h"
#include "platform/platform.h"
#include "render/environment_background.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/renderer.h"
#include "render/skeleton_draw.h"
#include "render/stats.h"
#include "render/stats_overlay.h"
#include "render/text.h"
#include "render/render_world.h"
#include "viewer.h"

constexpr int VIEW_TEXT_PIXELS = 16;
constexpr float TEXT_MARGIN = 8; // 2D units, as the statistics overlay has it

static std::string info_text() {
    const VIEWER &v = viewer;
    const MODEL_SUMMARY &s = v.summary;
    std::string lines; // only for a model that has them, so others read as they always did
    if (s.segments) lines += "   lines " + std::to_string(s.segments);
    if (s.points) lines += "   points " + std::to_string(s.points);
    char text[640];
    snprintf(text, sizeof text,
             "%s\n"
             "vertices %llu   triangles %llu%s   submeshes %d   materials %d   textures %d\n"
             "joints %d   keyframes %d   keyframe %d%s\n"
             "loaded in %.1f ms   warnings %d",
             std::string(file_name_of(v.options.files[v.file_index])).c_str(), (unsigned long long)s.vertices,
             (unsigned long long)s.triangles, lines.c_str(), s.submeshes, s.materials, s.textures, s.joints,
             s.keyframes, v.content ? keyframe_shown_index(v.content) : -1, v.paused ? "   paused" : "", v.load_ms,
             v.warnings);
    return text;
}

// Words moved to new lines where a line would run past the window's right edge.
static std::string wrapped(TEXT_FONT *font, const std::string &text, float pixel_x) {
    const float room = (float(display_info->virtual_width) - 2 * TEXT_MARGIN) / pixel_x;
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && float(text_width(font, longer.c_str())) > room) {
            out += line + "\n";
            line = word;
        } else {
            line = longer;
        }
        start = end + 1;
    }
    return out + line;
}

static const float BAR_INK[3] = {0.85f, 0.85f, 0.85f};

// A fraction as a row of '=' (done) and '-' (to come) from left to TIME_BAR_RIGHT.
static void draw_bar(float left, float top, float fraction, float pixel_x) {
    VIEWER &v = viewer;
    const float dash = float(text_width(v.font, "-")) * pixel_x;
    const int cells = dash > 0 ? int((TIME_BAR_RIGHT - left) / dash) : 0;
    const int done = std::clamp(int(fraction * float(cells) + 0.5f), 0, cells);
    const std::string bar = std::string(size_t(done), '=') + std::string(size_t(cells - done), '-');
    draw_overlay_text(v.font, left, top, bar.c_str(), BAR_INK);
}

// The playing position as a bar across the overlay, and above it the clip's name, its time and
// the speed.
static void draw_time_bar(float pixel_x, float line) {
    VIEWER &v = viewer;
    const float time = v.content ? animation_time(v.content) : -1;
    if (time < 0) return;
    draw_bar(TIME_BAR_LEFT, TIME_BAR_TOP, time, pixel_x);
    char label[256];
    const bool has_clip = v.options.clip < int(v.clips.size());
    const IMPORT_CLIP clip = has_clip ? v.clips[size_t(v.options.clip)] : IMPORT_CLIP{};
    if (has_clip)
        snprintf(label, sizeof label, "clip %d/%zu %s   %.2f / %.2f s   speed x%g", v.options.clip + 1, v.clips.size(),
                 clip.name.c_str(), double(time * clip.duration), double(clip.duration), double(v.speed));
    else
        snprintf(label, sizeof label, "%.0f%%   speed x%g", double(time * 100), double(v.speed));
    draw_overlay_text(v.font, TIME_BAR_LEFT, TIME_BAR_TOP - line, label, BAR_INK);
}

// A load that has outlasted a frame: the file's name and how far the loader has come. The font
// draws ASCII only, so the ellipsis is three dots.
static void draw_loading(float top, float line, float pixel_x) {
    VIEWER &v = viewer;
    static const float INK[3] = {1, 1, 1};
    const std::string text = "loading " + std::string(file_name_of(v.loading->path)) + "...";
    draw_overlay_text(v.font, TEXT_MARGIN, top, text.c_str(), INK);
    draw_bar(TEXT_MARGIN, top + line, v.loading->progress.load(std::memory_order_relaxed), pixel_x);
}

static void draw_texts() {
    VIEWER &v = viewer;
    static bool font_tried = false; // a face that is not open says so once, not every frame
    if (!font_tried && app_fonts) {
        font_tried = true;
        v.font = text_font_create(app_fonts->current_face, VIEW_TEXT_PIXELS);
    }
    stats_draw_overlay(app_fonts ? app_fonts->current_face : nullptr);
    if (!v.font) return;
    static const float INK[3] = {1, 1, 1}, WARNING_INK[3] = {1, 0.45f, 0.35f};
    // Glyphs keep their pixel size: lines are spaced in pixels, whatever the window's size.
    float pixel_x = 1, pixel_y = 1;
    text_units_per_pixel(&pixel_x, &pixel_y);
    const float line = float(v.font->line_height) * pixel_y;
    float top = TEXT_MARGIN;
    const bool has_file = v.file_index < v.options.files.size();
    if (frame_stats.overlay_visible) {
        top += 2.5f * line; // below the statistics
        if (has_file) draw_overlay_text(v.font, TEXT_MARGIN, top, info_text().c_str(), INK);
        top += 4.5f * line;
    }
    if (frame_stats.overlay_visible || v.seeking) draw_time_bar(pixel_x, line);
    if (v.loading && v.loading_frames > 0)
        draw_loading(top, line, pixel_x);
    else if (!has_file)
        draw_overlay_text(v.font, TEXT_MARGIN, top, "Drop a model file onto the window (Escape quits).", INK);
    else if (!v.loaded)
        draw_overlay_text(v.font, TEXT_MARGIN, top, wrapped(v.font, v.reason, pixel_x).c_str(), WARNING_INK);
}

static void save_screenshot() {
    std::vector<uint8_t> pixels;
    read_frame_pixels(display_info->width, display_info->height, &pixels);
    const std::string path = next_screenshot_path();
    // GL rows run bottom to top; a failure is logged by the writer.
    if (!png_write(path.c_str(), display_info->width, display_info->height, pixels.data(), true)) return;
    printf("view: wrote %s\n", path.c_str());
    fflush(stdout); // said when it happens, also into a pipe
}

void view_render_frame() {
    VIEWER &v = viewer;
    const float *background = v.options.background;
    set_clear_color(background[0], background[1], background[2], 1.0f);
    clear_frame();
    engine.current_camera = v.camera;
    if (v.options.environment_background) draw_environment_background(v.camera);
    if (v.grid_shown) {
        draw_grid();
        draw_axes();
    }
    draw_world(v.world);
    if (v.skeleton_shown && v.content) draw_skeletons(v.content, SKELETON_MARKER * v.orbit.radius);
    draw_texts();
    if (v.loading) v.loading_frames++;
    if (key_tapped(key_function(12))) save_screenshot();
}
