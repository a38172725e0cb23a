// What a loaded model tree holds, in the counts the viewer's overlay shows, and the playback
// position of its animation.
#pragma once
#include <cstdint>

struct MODEL3D;

struct MODEL_SUMMARY {
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    uint64_t segments = 0; // of line submeshes
    uint64_t points = 0;   // of point submeshes
    int submeshes = 0;
    int materials = 0; // distinct
    int textures = 0;  // distinct, loaded
    int joints = 0;
    int keyframes = 0; // of the first animated node
};

MODEL_SUMMARY summarise_model(const MODEL3D *root);
bool model_has_primitives(const MODEL3D *root); // a triangle, segment or point with vertices
// The first node, depth first, whose player has keyframes; null for none.
MODEL3D *first_animated_node(MODEL3D *root);
// Position of the keyframe whose pose was computed last in that node's table; -1 for none yet.
int keyframe_shown_index(const MODEL3D *root);

// Every player of the tree: to its own keyframe "shown + delta" (wrapping), pose recomputed.
void step_keyframe(MODEL3D *root, int delta);
// Every player of the tree back to its start, every skeleton posed (the rest pose without one).
void restart_animation(MODEL3D *root);
// Every player of the tree at normalised time (0 to 1), posed.
void seek_animation(MODEL3D *root, float time);
// Normalised time of the first animated node's player; -1 for none.
float animation_time(MODEL3D *root);
void set_animation_rate(MODEL3D *root, float rate); // every player's rate
