// The model viewer on the engine's main loop: one world holding a stage node on the reference
// grid, the file being looked at loaded below it, an orbiting camera with a point light at the
// eye, and the switches the keys turn. One file is shown at a time; a file that cannot be read
// leaves the viewer running with the reason on screen.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "background_load.h"
#include "import/model_loaders.h"
#include "model/model_bounds.h"
#include "model_summary.h"
#include "runtime/orbit.h"
#include "view_options.h"

struct CAMERA3D;
struct LIGHT;
struct MODEL3D;
struct RENDER_WORLD;
struct TEXT_FONT;

constexpr float VIEW_AMBIENT = 0.2f;
constexpr float SKELETON_MARKER = 0.015f; // joint cross arm, of the framed radius

struct VIEWER {
    VIEW_OPTIONS options;
    std::string capture_dir; // where F12 writes: --capture-dir, else the starting directory
    RENDER_WORLD *world = nullptr;
    MODEL3D *stage = nullptr;   // the world's one model; the file's tree is its child
    MODEL3D *content = nullptr; // null while nothing is loaded
    CAMERA3D *camera = nullptr;
    LIGHT *light = nullptr;
    ORBIT orbit;
    size_t file_index = 0;
    // The file being loaded on the worker, while one is; what stays on screen meanwhile is the
    // file shown before. A file asked for during a load is loaded once that load is done.
    std::unique_ptr<BACKGROUND_LOAD> loading;
    int loading_frames = 0; // drawn during the load: the loading screen shows from the second
    // The last file asked for (the number of requests so far tells a newer request from the load
    // running), and whether the camera stays where it is (a clip change).
    size_t wanted_index = 0;
    bool wanted_keeps_camera = false;
    uint64_t requests = 0, loading_request = 0;
    bool started = false; // the first file has been shown (and --steps run)
    // The file shown.
    bool loaded = false;
    std::string reason; // why it was refused, as its loader said
    int warnings = 0;   // what the loader passed over, one per kind
    double load_ms = 0;
    MODEL_SUMMARY summary;
    // Switches.
    bool paused = false;
    float speed = 1;                // the players' rate: [ halves it, ] doubles it
    std::vector<IMPORT_CLIP> clips; // the file's animations; options.clip is the one played
    int clip_given = -1;            // --clip, kept once C first changes options.clip; -1 before
    bool seeking = false;           // a left drag that began on the time bar moves the time, not the camera
    bool skeleton_wanted = false;   // the K switch
    bool skeleton_shown = false;    // wanted, or nothing else to see
    bool grid_shown = true;
    bool headlight = true; // the E switch: the point light at the eye; off under an --environment
    int screenshots_saved = 0;
    TEXT_FONT *font = nullptr;
};

extern VIEWER viewer;

void build_view_scene(); // the scene for engine_start
// The --environment file uploaded as the light, the headlight then off; false (the reader said
// why) when the file is refused. Nothing without the option: the studio lights the model.
bool use_view_environment();
void set_headlight(bool on);
// Loads options.files[index] in place of what was shown and frames it; false when refused.
bool view_file(size_t index);
// The same on the worker thread: what is shown stays until the file is loaded.
void view_file_in_background(size_t index, bool keep_camera = false);
bool view_loading();      // a background load runs
void frame_model();       // F: the orbit around the model's box, the angles kept
void view_handle_input(); // once per main-loop iteration
void view_update_step();  // one fixed step: animation unless paused, camera
void view_render_frame(); // the frame: grid, world, skeleton, overlay, time bar, message
// The time bar along the bottom of the overlay, in 2D units: where it starts and ends, and its row.
constexpr float TIME_BAR_LEFT = 8, TIME_BAR_RIGHT = 1016, TIME_BAR_TOP = 724;
std::string next_screenshot_path(); // the first free capture_dir/view-NNNN.png
