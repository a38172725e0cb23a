#include "render/stats_overlay.h"

#include "render/stats.h"
#include "render/text.h"

constexpr int OVERLAY_PIXEL_SIZE = 16;

// Made the first time the overlay shows; a face that could not make one is not asked again.
struct STATS_OVERLAY {
    TEXT_FONT *font = nullptr;
    bool font_tried = false;
};

static STATS_OVERLAY overlay;

void stats_draw_overlay(const FONT_FACE *face) {
    if (!frame_stats.overlay_visible) return;
    if (!overlay.font_tried) {
        overlay.font_tried = true;
        overlay.font = text_font_create(face, OVERLAY_PIXEL_SIZE);
    }
    if (!overlay.font) return;
    char text[256];
    stats_overlay_text(text, sizeof text);
    const RENDER_COUNTERS scene = frame_stats.frame;
    static const float INK[3] = {1, 1, 1};
    draw_overlay_text(overlay.font, 8, 8, text, INK);
    frame_stats.frame = scene;
}
