#include "viewer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "runtime/main_loop.h"
#include "import/model_loaders.h"
#include "model/model.h"
#include "platform/platform.h"
#include "render/environment_upload.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/stats.h"
#include "render/render_world.h"
#include "scene/environment.h"
#include "scene/scene.h"

VIEWER viewer;

constexpr float DEGREES = float(M_PI / 180);

// Copies the switches out of viewer.options, so the options have to be filled in before this runs.
void build_view_scene() {
    VIEWER &v = viewer;
    v.world = render_world_new();
    for (int i = 0; i < 3; i++) v.world->ambient[i] = VIEW_AMBIENT;
    v.stage = model_new(v.world);
    v.light = add_light(v.world);
    v.light->type = LIGHT_TYPE_POINT;
    for (int i = 0; i < 3; i++) v.light->color[i] = 1;
    v.camera = add_camera(v.world);
    v.grid_shown = v.options.grid;
    v.skeleton_wanted = v.options.skeleton;
    v.world->box_outlines = v.options.boxes;
    v.world->wireframe = v.options.wireframe;
    v.orbit.yaw = v.options.yaw * DEGREES;
    v.orbit.pitch = std::fmax(-MAX_PITCH, std::fmin(MAX_PITCH, v.options.pitch * DEGREES));
}

void set_headlight(bool on) {
    viewer.headlight = on;
    viewer.light->type = on ? LIGHT_TYPE_POINT : LIGHT_TYPE_NONE;
}

bool use_view_environment() {
    const std::string &path = viewer.options.environment;
    if (path.empty()) return true;
    ENVIRONMENT environment;
    if (!environment_load(path.c_str(), &environment)) return false;
    upload_environment(environment);
    set_headlight(false);
    return true;
}

// Puts a load's outcome on the stage in place of what was shown, and frames it. The load time
// runs from start to the end of the upload. The first file shown is posed after --steps steps.
static void show_result(LOAD_RESULT result, std::chrono::steady_clock::time_point start) {
    VIEWER &v = viewer;
    model_unload(v.world, v.content);
    v.loaded = result.tree != nullptr;
    MODEL3D *content = v.loaded ? world_add_model(v.world, std::move(result.tree), v.stage) : model_add_child(v.stage);
    v.content = content;
    if (display_info) {
        const std::string name = std::filesystem::path(v.options.files[v.file_index]).filename().string();
        window_set_title(display_info->window_index, name.c_str());
    }
    v.clips = std::move(result.report.clips);
    v.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    v.warnings = int(result.report.warnings.size());
    v.reason = std::move(result.report.refusal);
    v.summary = summarise_model(content);
    v.skeleton_shown = v.skeleton_wanted || (v.loaded && v.summary.joints > 0 && !model_has_primitives(content));
    restart_animation(content); // posed and skinned, so the frame fits what is drawn
    set_animation_rate(content, v.speed);
    frame_model();
    if (v.started) return;
    v.started = true;
    if (v.options.steps <= 0) return;
    for (int64_t i = 0; i < v.options.steps; i++) view_update_step();
    frame_model(); // the pose shown first is the one that has to fit
}

static LOAD_OPTIONS load_options() {
    LOAD_OPTIONS load;
    load.conventions = viewer.options.conventions;
    load.clip = viewer.options.clip;
    return load;
}

bool view_file(size_t index) {
    VIEWER &v = viewer;
    if (index >= v.options.files.size()) return false;
    v.loading.reset(); // a background load still running is waited for and dropped
    v.file_index = v.wanted_index = index;
    v.wanted_keeps_camera = false;
    const std::string &path = v.options.files[index];
    const auto start = std::chrono::steady_clock::now();
    show_result(model_loader_for(path.c_str())->load(path.c_str(), load_options()), start);
    return v.loaded;
}

static void start_loading() {
    VIEWER &v = viewer;
    v.loading = std::make_unique<BACKGROUND_LOAD>();
    // Remembers which request this load answers; take_finished_load compares it with the count at
    // that time.
    v.loading_request = v.requests;
    v.loading_frames = 0;
    background_load_start(*v.loading, v.options.files[v.wanted_index], load_options());
}

void view_file_in_background(size_t index, bool keep_camera) {
    VIEWER &v = viewer;
    if (index >= v.options.files.size()) return;
    // C chose a clip of the file shown; another file plays --clip, which it may offer where that one does not.
    if (!keep_camera && v.clip_given >= 0) v.options.clip = v.clip_given;
    v.wanted_index = index;
    v.wanted_keeps_camera = keep_camera;
    v.requests++;
    if (!v.loading) start_loading();
}

bool view_loading() { return viewer.loading != nullptr; }

// Once the worker is done: its file is shown, or, when another was asked for meanwhile, dropped
// for that one.
static void take_finished_load() {
    VIEWER &v = viewer;
    if (!v.loading || !background_load_done(*v.loading)) return;
    LOAD_RESULT result = background_load_take(*v.loading);
    // Copied out because the reset below destroys the load that holds it.
    const auto start = v.loading->start;
    v.loading.reset();
    if (v.loading_request != v.requests) {
        start_loading();
        return;
    }
    v.file_index = v.wanted_index;
    // show_result frames the new content and so overwrites the orbit; a clip change puts this copy
    // back.
    const ORBIT kept = v.orbit;
    show_result(std::move(result), start);
    if (!v.wanted_keeps_camera) return;
    v.orbit = kept;
    orbit_place(v.orbit, v.camera, v.light);
}

// C and Shift+C: the file again with its next or previous clip, the camera kept.
static void play_next_clip(int delta) {
    VIEWER &v = viewer;
    const int count = int(v.clips.size());
    if (count < 2) return;
    if (v.clip_given < 0) v.clip_given = v.options.clip;
    v.options.clip = ((v.options.clip + delta) % count + count) % count;
    view_file_in_background(v.file_index, true);
}

// A left press on the time bar's row (shown with the overlay) starts a seek that lasts while the
// button is held.
static void seek_with_mouse(const MOUSE_STATE &m) {
    VIEWER &v = viewer;
    const float x = m.x_norm * float(display_info->virtual_width), y = m.y_norm * float(display_info->virtual_height);
    // Decided only at the press, so a seek goes on when the pointer leaves the bar, and a camera
    // drag that crosses the bar does not become one.
    if (m.pressed[MOUSE_BUTTON_LEFT])
        v.seeking = frame_stats.overlay_visible && v.content && animation_time(v.content) >= 0 && y >= TIME_BAR_TOP &&
                    x >= TIME_BAR_LEFT - 8 && x <= TIME_BAR_RIGHT + 8;
    if (!m.held[MOUSE_BUTTON_LEFT]) v.seeking = false;
    // Halfway along, x = 512 gives 504 / 1008 = 0.5. Beyond the bar's ends the fraction falls
    // below 0 or rises above 1.
    if (v.seeking) seek_animation(v.content, (x - TIME_BAR_LEFT) / (TIME_BAR_RIGHT - TIME_BAR_LEFT));
}

void frame_model() {
    VIEWER &v = viewer;
    // A viewport without height counts as square, which avoids dividing by zero.
    const double aspect = v.camera->viewport[3] > 0 ? double(v.camera->viewport[2]) / v.camera->viewport[3] : 1.0;
    orbit_frame(&v.orbit, model_tree_bounds(v.stage), aspect);
    orbit_place(v.orbit, v.camera, v.light);
}

std::string next_screenshot_path() {
    std::string directory = viewer.capture_dir.empty() ? "." : viewer.capture_dir;
    if (directory.back() != '/') directory += '/';
    for (int n = viewer.screenshots_saved + 1;; n++) {
        char name[32];
        snprintf(name, sizeof name, "view-%04d.png", n);
        std::error_code error;
        if (!std::filesystem::exists(directory + name, error)) {
            // Holds the last number handed out, not a count: if 0001 to 0003 exist, the first call
            // stores 4 and the next search starts at 5.
            viewer.screenshots_saved = n;
            return directory + name;
        }
    }
}

static void open_next(int delta) {
    const size_t count = viewer.options.files.size();
    if (count == 0) return;
    // Steps from the file last asked for, not the one shown, so quick presses add up during a
    // load.
    view_file_in_background((viewer.wanted_index + count + size_t(delta)) % count); // delta is 1 or -1: wraps both ways
}

void view_handle_input() {
    VIEWER &v = viewer;
    take_finished_load();
    const std::string dropped = take_dropped_file();
    if (!dropped.empty()) {
        v.options.files.push_back(dropped);
        view_file_in_background(v.options.files.size() - 1);
    }
    if (key_tapped(key_letter('N'))) open_next(1);
    if (key_tapped(key_letter('P'))) open_next(-1);
    if (key_tapped(key_letter('F'))) frame_model();
    if (key_tapped(KEY_SPACE)) v.paused = !v.paused;
    if (key_tapped(KEY_HOME) && v.content) restart_animation(v.content);
    if (v.paused && v.content) {
        // Held arrows repeat: stepping through the keyframes one by one.
        if (keyboard_state.pressed[KEY_RIGHT]) step_keyframe(v.content, 1);
        if (keyboard_state.pressed[KEY_LEFT]) step_keyframe(v.content, -1);
    }
    if (key_tapped(key_letter('K'))) v.skeleton_shown = v.skeleton_wanted = !v.skeleton_shown;
    if (key_tapped(key_letter('B'))) v.world->box_outlines = !v.world->box_outlines;
    if (key_tapped(key_letter('L'))) v.world->wireframe = !v.world->wireframe;
    if (key_tapped(key_letter('T'))) v.world->textures_shown = !v.world->textures_shown;
    if (key_tapped(key_letter('G'))) v.grid_shown = !v.grid_shown;
    if (key_tapped(key_letter('E'))) set_headlight(!v.headlight);
    if (key_tapped(key_letter('O'))) v.world->node_lights_on = !v.world->node_lights_on;
    if (key_tapped(key_letter('C'))) play_next_clip(keyboard_state.held[KEY_SHIFT] ? -1 : 1);
    if (key_tapped(KEY_LEFT_BRACKET) || key_tapped(KEY_RIGHT_BRACKET)) {
        v.speed = std::fmin(16.0f, std::fmax(1.0f / 16, v.speed * (key_tapped(KEY_RIGHT_BRACKET) ? 2.0f : 0.5f)));
        if (v.content) set_animation_rate(v.content, v.speed);
    }
    if (key_tapped(key_function(5))) reload_programs();

    const MOUSE_STATE &m = mouse_state;
    seek_with_mouse(m);
    if (m.held[MOUSE_BUTTON_LEFT] && !v.seeking)
        orbit_turn(&v.orbit, m.dx, m.dy);
    else if (m.held[MOUSE_BUTTON_RIGHT] || m.held[MOUSE_BUTTON_MIDDLE])
        orbit_pan(&v.orbit, v.camera, m.dx, m.dy, v.camera->viewport[3]);
    if (m.wheel_up) orbit_zoom(&v.orbit, 1);
    if (m.wheel_down) orbit_zoom(&v.orbit, -1);
    orbit_place(v.orbit, v.camera, v.light);
}

void view_update_step() {
    VIEWER &v = viewer;
    if (!v.paused) {
        world_update(v.world);
        return;
    }
    // The world is not updated while paused, so the camera is updated here and made current by
    // hand; orbiting a still pose depends on it.
    camera_update(v.camera);
    engine.current_camera = v.camera;
}
