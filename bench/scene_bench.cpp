// How the engine's own cost per frame grows with the scene. Worlds of N static models (the demo's
// teapot and its two trees, as crossed quads showing the billboard images, scattered at a fixed
// density over an area that grows with N) and of M skinned figures (the demo's five figure files
// at their own animations, scattered the same way) are drawn headless into 64 x 64 pixels, so
// that the rasteriser does not dominate. The camera looks down at its neighbourhood of the field
// from above, as a game's camera would: what it sees stays about the same while the world grows.
//
// A frame is the demo's: one update step, then the layer pass, taken apart here so that each
// phase is timed on its own: update (world_update: animation, skinning), queueing (the drawing
// walk with view culling), sorting, and draw submission. Every GL call the engine makes inside
// those phases is timed as well and reported apart as driver time; the engine's time is the
// phase's time without it, and what timing each call costs is taken out of both (measured on
// empty spans before each round). glFinish (the rasteriser catching up) is timed apart too. On a
// machine shared with other work, the figures printed are medians: over the frames of a static
// world (a hundred at 1 000 models, where a frame's engine time is well below a millisecond), and
// over rounds of frames for skinned figures, which are skinned only on the steps where their
// keyframe changes.
//
// Run from the repository root (it reads data/). It ends with the plain lines
//   engine us per static model at 1000: T
//   engine us per static model at 100000: T
//   growth per static model 1000 to 100000: R
#include <GL/glew.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "gpu/pools.h"
#include "gpu/buffers.h"
#include "gpu/texture_cache.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "import/collada/collada.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/skeleton.h"
#include "model/skinning.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/draw_list.h"
#include "render/frame.h"
#include "render/light_upload.h"
#include "render/model_upload.h"
#include "render/primitives.h"
#include "render/render_world.h"
#include "render/renderer.h"
#include "render/screen_space.h"
#include "render/view.h"
#include "scene/scene.h"

// The monotonic clock: read without entering the kernel, so that timing every GL call costs
// little beside the call.
static double seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

// Time spent inside GL calls, summed while the frame runs, and how many calls were timed.
static double driver_seconds = 0;
static uint64_t driver_spans = 0;
static int driver_depth = 0;

struct DRIVER_SPAN {
    double start = 0;
    DRIVER_SPAN() {
        if (driver_depth++ == 0) start = seconds();
    }
    ~DRIVER_SPAN() {
        if (--driver_depth == 0) {
            driver_seconds += seconds() - start;
            driver_spans++;
        }
    }
};

// What timing a call costs beside the call, measured on spans around nothing: the part that lands
// inside the span (counted as driver time) and the part outside it (counted in the phase). Reading
// the clock costs about 0.1 us on a virtual machine, which against some twenty GL calls per draw
// is the size of the engine's own work; both parts are taken out of the figures.
struct SPAN_COST {
    double inside = 0, outside = 0; // seconds per span
};

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The median over short batches: a batch that the machine's other work interrupts does not
// count, and each span of a frame is taken out at what it costs when nothing interrupts it.
static SPAN_COST measure_span_cost() {
    constexpr int BATCHES = 25, SPANS = 8000;
    const double driver_before = driver_seconds;
    const uint64_t spans_before = driver_spans;
    std::vector<double> inside, outside;
    for (int batch = 0; batch < BATCHES; batch++) {
        const double inside_before = driver_seconds, start = seconds();
        for (int i = 0; i < SPANS; i++) DRIVER_SPAN span;
        const double total = seconds() - start, spent_inside = driver_seconds - inside_before;
        inside.push_back(spent_inside / SPANS);
        outside.push_back((total - spent_inside) / SPANS);
    }
    driver_seconds = driver_before;
    driver_spans = spans_before;
    return {median(inside), median(outside)};
}

static SPAN_COST span_cost;

// GL 1.1 entry points are linked directly: defined here, they take the engine's calls and pass
// them on to the library's own.
#define TIMED_GL(name, params, args)                                                                                   \
    extern "C" void name params {                                                                                      \
        static const auto real = reinterpret_cast<void(*) params>(dlsym(RTLD_NEXT, #name));                            \
        DRIVER_SPAN span;                                                                                              \
        real args;                                                                                                     \
    }
TIMED_GL(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices))
TIMED_GL(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
TIMED_GL(glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void *at), (size, type, stride, at))
TIMED_GL(glNormalPointer, (GLenum type, GLsizei stride, const void *at), (type, stride, at))
TIMED_GL(glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void *at), (size, type, stride, at))
TIMED_GL(glBindTexture, (GLenum target, GLuint texture), (target, texture))
TIMED_GL(glEnable, (GLenum cap), (cap))
TIMED_GL(glDisable, (GLenum cap), (cap))
TIMED_GL(glDepthMask, (GLboolean flag), (flag))
TIMED_GL(glBlendFunc, (GLenum source, GLenum target), (source, target))
TIMED_GL(glLineWidth, (GLfloat width), (width))
TIMED_GL(glFrontFace, (GLenum mode), (mode))
TIMED_GL(glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
TIMED_GL(glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
TIMED_GL(glPolygonMode, (GLenum face, GLenum mode), (face, mode))

// Later entry points come through GLEW's pointers: each is replaced by a timed call of the original.
template <int ID, typename R, typename... A> R (*glew_original)(A...) = nullptr;
template <int ID, typename R, typename... A> R glew_timed(A... args) {
    DRIVER_SPAN span;
    return glew_original<ID, R, A...>(args...);
}
template <int ID, typename R, typename... A> void time_glew(R (*&slot)(A...)) {
    glew_original<ID, R, A...> = slot;
    slot = &glew_timed<ID, R, A...>;
}
#define TIME_GLEW(name) time_glew<__LINE__>(name)

static void time_glew_calls() {
    TIME_GLEW(glBindBuffer);
    TIME_GLEW(glBufferData);
    TIME_GLEW(glBufferSubData);
    TIME_GLEW(glUseProgram);
    TIME_GLEW(glActiveTexture);
    TIME_GLEW(glClientActiveTexture);
    TIME_GLEW(glUniform1i);
    TIME_GLEW(glUniform1f);
    TIME_GLEW(glUniform2f);
    TIME_GLEW(glUniform3f);
    TIME_GLEW(glUniform3fv);
    TIME_GLEW(glUniform4fv);
    TIME_GLEW(glUniformMatrix4fv);
    TIME_GLEW(glVertexAttribPointer);
    TIME_GLEW(glEnableVertexAttribArray);
    TIME_GLEW(glDisableVertexAttribArray);
}

// A copy of a model tree that shares the original's meshes: many instances of one model cost
// their nodes only, as a game's instancing would. Instances are never destroyed.
static MODEL3D *instance_of(const MODEL3D *model, RENDER_WORLD *world) {
    MODEL3D *copy = new MODEL3D;
    model_init(copy, world);
    copy->local_matrix = model->local_matrix;
    copy->transparency = model->transparency;
    copy->mesh = model->mesh;
    for (const ACTOR *child = model->children; child; child = child->next) {
        MODEL3D *child_copy = instance_of(static_cast<const MODEL3D *>(child), world);
        actor_append(copy->children, child_copy);
        copy->child_count++;
    }
    return copy;
}

// Two quads crossing at right angles on the vertical axis, showing a billboard image: the demo's
// tree, seen from every side.
static MODEL3D *crossed_quads(const char *image, RENDER_WORLD *world) {
    MODEL3D *tree = new MODEL3D;
    model_init(tree, world);
    MESH *mesh = tree->mesh = new MESH;
    vertexbuffer_resize(&mesh->drawable_vertices, 8, BUFFER_USAGE_STATIC);
    for (int quad = 0; quad < 2; quad++) {
        const float corners[4][2] = {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
        for (int i = 0; i < 4; i++) {
            VERTEX v{};
            v.position[quad == 0 ? 0 : 2] = corners[i][0];
            v.position[1] = corners[i][1];
            v.position[3] = 1;
            v.normal[quad == 0 ? 2 : 0] = 1;
            v.uv0[0] = corners[i][0] + 0.5f;
            v.uv0[1] = 1 - corners[i][1];
            mesh->drawable_vertices.data[4 * quad + i] = v;
        }
    }
    SUBMESH *part = mesh_add_submesh(mesh);
    indexbuffer_resize(&part->indices, 12);
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    memcpy(part->indices.data, indices, sizeof indices);
    MATERIAL *material = new MATERIAL;
    material->cull_mode = CULL_NONE;
    material->blend_mode = BLEND_ALPHA;
    material->texture_count = 1;
    material->textures = (TEXTURE **)calloc(1, sizeof(TEXTURE *));
    material->textures[0] = texture_acquire(image, "data/");
    submesh_set_material(part, material);
    upload_model_buffers(tree);
    return tree;
}

// Positions at a fixed density: count models over a square of side spacing * sqrt(count).
static void scatter(const std::vector<MODEL3D *> &models, size_t count, float spacing, std::mt19937 &rng) {
    const float half = 0.5f * spacing * std::sqrt((float)count);
    std::uniform_real_distribution<float> across(-half, half), turn(0, 6.2831853f);
    for (size_t i = 0; i < count; i++) {
        models[i]->position = {across(rng), 0, across(rng)};
        models[i]->rotation = {0, turn(rng), 0};
    }
}

static void link_layer(RENDER_WORLD *world, const std::vector<MODEL3D *> &models, size_t count) {
    for (size_t i = 0; i < count; i++) models[i]->next = i + 1 < count ? models[i + 1] : nullptr;
    world->layers[0].models = count ? models[0] : nullptr;
    world->layers[0].model_count = (int32_t)count;
}

struct PHASES {
    double update = 0, queue = 0, sort = 0, submit = 0; // engine time, driver time taken out
    double driver = 0;                                  // GL calls inside those phases
    double finish = 0;                                  // glFinish
    size_t entries = 0;
    double engine() const { return update + queue + sort + submit; }
};

// One frame as the demo draws it (draw_world with one camera, no capture, layer 0 holding every
// model), phase by phase through the layer pass's own phases.
static PHASES frame(RENDER_WORLD *world) {
    PHASES phases;
    double driver_before = driver_seconds, start = seconds();
    uint64_t spans_before = driver_spans;
    auto lap = [&](double *phase) {
        const double now = seconds(), spans = (double)(driver_spans - spans_before);
        const double driver = driver_seconds - driver_before;
        *phase = now - start - driver - spans * span_cost.outside;
        phases.driver += driver - spans * span_cost.inside;
        driver_before = driver_seconds;
        spans_before = driver_spans;
        start = seconds();
    };
    world_update(world);
    lap(&phases.update);

    {
        DRIVER_SPAN span;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    engine.drawn_world = world;
    engine.current_camera = world->active_camera;
    const VIEW view = view_of(world->active_camera, world, world);
    upload_view_lights(view);
    set_viewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
    queue_layer(world, view, 0);
    lap(&phases.queue);

    sort_draw_lists(world, view);
    lap(&phases.sort);

    phases.entries = world->opaque_list.size() + world->transparent_list.size();
    draw_queued_lists(world, view);
    enter_2d_draw_state();
    leave_2d_draw_state();
    draw_lists_clear(world);
    lap(&phases.submit);

    const double before_finish = seconds();
    glFinish();
    phases.finish = seconds() - before_finish;
    return phases;
}

// A static world does the same work every frame, so each frame is a sample and each phase the
// median over them: a frame that the machine's other work interrupts (a time slice given to
// another process costs milliseconds) does not count. A skinned figure is skinned only on the
// steps where its keyframe changes, so there each phase is the mean over the frames of a round,
// and the median over the rounds. Each round measures the cost of timing a call again, and warms
// the caches with a frame or three first.
static PHASES measure(RENDER_WORLD *world, int frames, int rounds, bool frames_alike) {
    std::vector<double> update, queue, sort, submit, driver, finish;
    auto sample = [&](const PHASES &p, double frames) {
        update.push_back(p.update / frames), queue.push_back(p.queue / frames), sort.push_back(p.sort / frames);
        submit.push_back(p.submit / frames), driver.push_back(p.driver / frames), finish.push_back(p.finish / frames);
    };
    size_t entries = 0;
    for (int round = 0; round < rounds; round++) {
        span_cost = measure_span_cost();
        for (int i = 0; i < (round == 0 ? 3 : 1); i++) frame(world);
        PHASES sum;
        for (int i = 0; i < frames; i++) {
            const PHASES p = frame(world);
            if (frames_alike) sample(p, 1);
            sum.update += p.update, sum.queue += p.queue, sum.sort += p.sort, sum.submit += p.submit;
            sum.driver += p.driver, sum.finish += p.finish;
            entries = p.entries;
        }
        if (!frames_alike) sample(sum, frames);
    }
    PHASES medians;
    medians.update = median(update);
    medians.queue = median(queue);
    medians.sort = median(sort);
    medians.submit = median(submit);
    medians.driver = median(driver);
    medians.finish = median(finish);
    medians.entries = entries;
    return medians;
}

static void print_phases(const char *what, size_t count, const PHASES &p) {
    const double us = 1e6;
    printf("%-8s %7zu  update %8.0f  queue %8.0f  sort %7.0f  submit %7.0f  | engine %8.0f us/frame  %6.3f us each"
           "  | GL calls %7.0f  glFinish %7.0f  entries %zu\n",
           what, count, p.update * us, p.queue * us, p.sort * us, p.submit * us, p.engine() * us,
           p.engine() * us / (double)count, p.driver * us, p.finish * us, p.entries);
}

static const char *const FIGURE_FILES[] = {
    "data/PruebaAnimacion - AprietaBarriga.DAE.bin",
    "data/PruebaAnimacion - AumentaCabeza.DAE.bin",
    "data/PruebaAnimacion - SaludaYEstiraFalda.DAE.bin",
    "data/PruebaAnimacion - TuboCuadrado.DAE.bin",
    "data/PruebaAnimacion - MuchosJointsPeroSoloSeMueveEnX.DAE.bin",
};

static void skin_tree(MODEL3D *model) {
    if (model->mesh && model->mesh->skinned && model->skeleton) skin_on_cpu(model);
    for (ACTOR *child = model->children; child; child = child->next) skin_tree(static_cast<MODEL3D *>(child));
}

// Time of skinning every skinned node of a figure once, on the mean over the figures: what a
// figure's skinning costs for one new pose.
static double skinning_seconds(const std::vector<MODEL3D *> &figures, size_t count) {
    std::vector<double> rounds;
    for (int round = 0; round < 5; round++) {
        const double start = seconds();
        for (size_t i = 0; i < count; i++) skin_tree(figures[i]);
        rounds.push_back((seconds() - start) / (double)count);
    }
    return median(rounds);
}

int main() {
    log_set_hook([](const std::string &) {}); // the renderer's shader complaints do not matter here
    register_window_class(true);
    if (!create_display(64, 64)) {
        fprintf(stderr, "scene_bench: no OpenGL context\n");
        return 1;
    }
    renderer_init();
    log_set_hook(nullptr);
    time_glew_calls();
    line_primitive_create();
    RENDER_WORLD *world = render_world_new();
    LIGHT *light = add_light(world);
    light->position = {1, 1, 1};
    light->color[0] = light->color[1] = light->color[2] = 1;
    light->type = LIGHT_TYPE_POINT;
    CAMERA3D *camera = add_camera(world);
    camera->position = {0, -30, -40}; // stored negated: the eye stands 30 up, 40 back
    camera->target = {0, 0, 0};       // looking at the origin
    camera->look_at = true;
    set_perspective(camera, 60, 1, camera->near_plane, camera->far_plane);

    MODEL3D teapot;
    model_init(&teapot, world);
    if (!import_collada_scene(&teapot, "data/teapot.DAE")) {
        fprintf(stderr,
                "scene_bench: data/teapot.DAE did not load (run from the repository root after scripts/build)\n");
        return 1;
    }
    upload_model(&teapot);
    const MODEL3D *shapes[3] = {&teapot, crossed_quads("billboard.png", world), crossed_quads("billboard2.png", world)};
    const VEC3 shape_scale[3] = {{0.1f, 0.1f, 0.1f}, {17, 17, 17}, {12, 17, 12}};

    const size_t STATIC_COUNTS[3] = {1000, 10000, 100000};
    std::vector<MODEL3D *> statics;
    for (size_t i = 0; i < STATIC_COUNTS[2]; i++) {
        statics.push_back(instance_of(shapes[i % 3], world));
        statics.back()->scale = shape_scale[i % 3];
    }
    std::mt19937 rng(21);
    span_cost = measure_span_cost();
    printf("timing a GL call costs %.3f us beside the call, taken out of every figure\n",
           (span_cost.inside + span_cost.outside) * 1e6);
    printf("phases in us per frame (engine time, GL calls and their timing taken out); 64 x 64 pixels\n");
    double per_model[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        const size_t n = STATIC_COUNTS[k];
        scatter(statics, n, 10, rng);
        link_layer(world, statics, n);
        const PHASES p = measure(world, 10, n <= 1000 ? 10 : n <= 10000 ? 5 : 3, true);
        print_phases("static", n, p);
        per_model[k] = p.engine() * 1e6 / (double)n;
    }

    const size_t FIGURE_COUNTS[3] = {10, 100, 1000};
    std::vector<MODEL3D *> figures;
    for (size_t i = 0; i < FIGURE_COUNTS[2]; i++) {
        MODEL3D *figure = new MODEL3D;
        model_init(figure, world);
        if (!model_file_load(FIGURE_FILES[i % 5], figure)) {
            fprintf(stderr, "scene_bench: %s did not load\n", FIGURE_FILES[i % 5]);
            return 1;
        }
        upload_model(figure);
        figure->scale = {0.09f, 0.09f, 0.09f};
        figures.push_back(figure);
    }
    for (size_t m : FIGURE_COUNTS) {
        scatter(figures, m, 10, rng);
        link_layer(world, figures, m);
        const PHASES p = measure(world, 30, 3, false);
        print_phases("skinned", m, p);
        printf("engine us per figure at %zu: %.1f (one skin_on_cpu of a figure: %.1f us)\n", m,
               p.engine() * 1e6 / (double)m, skinning_seconds(figures, m) * 1e6);
    }

    printf("engine us per static model at 1000: %.3f\n", per_model[0]);
    printf("engine us per static model at 100000: %.3f\n", per_model[2]);
    printf("growth per static model 1000 to 100000: %.2f\n", per_model[2] / per_model[0]);
    return 0;
}
