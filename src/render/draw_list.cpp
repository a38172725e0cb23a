/*
 * Routes a frame's draw entries by alpha into the opaque or transparent list, gathers box outlines
 * beside them, and empties all three lists between passes.
 */
#include "render/draw_list.h"

#include "model/model.h"

void draw_list_append(DRAW_LISTS *lists, const DRAW_ENTRY &entry) {
    (entry.alpha < 1 ? lists->transparent_list : lists->opaque_list).push_back(entry);
}

void outline_list_append(DRAW_LISTS *lists, const MATRIX &matrix, const SUBMESH *part) {
    OUTLINE_ENTRY outline;
    outline.matrix = matrix;
    for (int i = 0; i < 3; i++) {
        outline.box_min[i] = part->box_min[i];
        outline.box_max[i] = part->box_max[i];
    }
    lists->outline_list.push_back(outline);
}

// The two sort modes are left as they are.
void draw_lists_clear(DRAW_LISTS *lists) {
    lists->opaque_list.clear();
    lists->transparent_list.clear();
    lists->outline_list.clear();
}
