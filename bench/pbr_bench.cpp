// What the physically based programs cost against the Blinn-Phong ones: the same scene (a 4 x 4
// field of the demo's teapot filling a 512 x 512 window, one point light) drawn headless in the same
// run, first with the teapot's own Blinn-Phong material, then with that material given a
// metallic-roughness record with the maps files commonly bring (base colour, occlusion packed
// with metallic and roughness, normal, emissive) and the studio environment. A frame is the layer pass and glFinish; the
// figures are medians over rounds of frames, the two programs' rounds interleaved so that the
// machine's other work weighs on both alike; llvmpipe rasterises on one thread.
//
// Run from the repository root (it reads data/). It ends with the plain lines
//   blinn-phong ms per frame: T
//   physically based ms per frame: T
//   physically based / blinn-phong: R
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gpu/texture.h"
#include "import/collada/collada.h"
#include "model/model.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/model_upload.h"
#include "render/render_world.h"
#include "render/renderer.h"
#include "scene/scene.h"

constexpr int SIZE = 512;

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

static void collect_materials(MODEL3D *model, std::vector<MATERIAL *> *out) {
    if (model->mesh)
        for (SUBMESH *part = model->mesh->submeshes; part; part = part->next)
            if (part->material && std::find(out->begin(), out->end(), part->material) == out->end())
                out->push_back(part->material);
    for (ACTOR *child = model->children; child; child = child->next)
        collect_materials(static_cast<MODEL3D *>(child), out);
}

// A 4 x 4 image of one colour, as a file's texture is made: decoded pixels kept with the record.
static TEXTURE *solid(uint8_t r, uint8_t g, uint8_t b) {
    TEXTURE *texture = new TEXTURE;
    IMAGE_DATA &image = texture->image;
    image.width = image.height = image.stored_width = image.stored_height = 4;
    image.row_pitch = 16;
    image.bits_per_pixel = 32;
    image.byte_size = 64;
    image.pixels = static_cast<uint8_t *>(malloc(64));
    for (int i = 0; i < 16; i++) {
        image.pixels[4 * i] = r;
        image.pixels[4 * i + 1] = g;
        image.pixels[4 * i + 2] = b;
        image.pixels[4 * i + 3] = 255;
    }
    texture_make_gl(texture);
    return texture;
}

static int add_texture(MATERIAL *material, TEXTURE *texture) {
    material->textures =
        static_cast<TEXTURE **>(realloc(material->textures, sizeof(TEXTURE *) * (material->texture_count + 1)));
    material->textures[material->texture_count] = texture;
    return material->texture_count++;
}

static void give_pbr(MATERIAL *material) {
    auto pbr = std::make_unique<MATERIAL_PBR>();
    for (int i = 0; i < 4; i++) pbr->base_color[i] = material->diffuse[i];
    pbr->metallic = 0.3f;
    pbr->roughness = 0.5f;
    pbr->emissive[0] = pbr->emissive[1] = pbr->emissive[2] = 0.05f;
    pbr->base_color_map.texture = material->texture_count > 0 ? 0 : add_texture(material, solid(200, 180, 160));
    pbr->metallic_roughness_map.texture = pbr->occlusion_map.texture = add_texture(material, solid(230, 200, 100));
    pbr->normal_map.texture = add_texture(material, solid(140, 128, 240));
    pbr->emissive_map.texture = add_texture(material, solid(255, 255, 255));
    material->pbr = std::move(pbr);
}

static double frame_seconds(RENDER_WORLD *world) {
    const auto start = std::chrono::steady_clock::now();
    clear_frame();
    draw_world(world);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main() {
    // One rasteriser thread: on a shared machine the figures then hold still, and the ratio is
    // the programs' cost per pixel.
    setenv("LP_NUM_THREADS", "1", 0);
    log_set_hook([](const std::string &) {});
    register_window_class(true);
    if (!create_display(SIZE, SIZE)) {
        fprintf(stderr, "pbr_bench: no OpenGL context\n");
        return 1;
    }
    renderer_init();
    log_set_hook(nullptr);
    RENDER_WORLD *world = render_world_new();
    LIGHT *light = add_light(world);
    light->position = {50, 80, 100};
    light->color[0] = light->color[1] = light->color[2] = 1;
    light->type = LIGHT_TYPE_POINT;
    CAMERA3D *camera = add_camera(world);
    camera->position = {0, -40, -60}; // stored negated
    camera->target = {0, 0, 0};
    camera->look_at = true;
    set_perspective(camera, 60, 1, 1, 1000);

    std::vector<MODEL3D *> teapots;
    for (int i = 0; i < 16; i++) {
        MODEL3D *teapot = model_new(world);
        if (!import_collada_scene(teapot, "data/teapot.DAE")) {
            fprintf(stderr,
                    "pbr_bench: data/teapot.DAE did not load (run from the repository root after scripts/build)\n");
            return 1;
        }
        upload_model(teapot);
        teapot->position = {float(i % 4 - 1.5f) * 16, 0, float(i / 4 - 1.5f) * 16};
        teapot->scale = {0.08f, 0.08f, 0.08f};
        teapots.push_back(teapot);
    }
    // Blinn-Phong materials, then the same with their records: both kept, swapped per round.
    std::vector<MATERIAL *> materials;
    for (MODEL3D *teapot : teapots) collect_materials(teapot, &materials);
    std::vector<std::unique_ptr<MATERIAL_PBR>> records;
    for (MATERIAL *material : materials) {
        give_pbr(material);
        records.push_back(std::move(material->pbr));
    }

    constexpr int ROUNDS = 15, FRAMES = 10;
    std::vector<double> plain, pbr;
    for (int round = 0; round < ROUNDS; round++) {
        for (int kind = 0; kind < 2; kind++) {
            for (size_t i = 0; i < materials.size(); i++)
                if (kind == 1) materials[i]->pbr = std::move(records[i]);
            for (int i = 0; i < 2; i++) frame_seconds(world); // the programs' state warm
            std::vector<double> frames;
            for (int i = 0; i < FRAMES; i++) frames.push_back(frame_seconds(world));
            (kind == 0 ? plain : pbr).push_back(median(frames));
            for (size_t i = 0; i < materials.size(); i++)
                if (kind == 1) records[i] = std::move(materials[i]->pbr);
        }
    }
    const double plain_ms = median(plain) * 1e3, pbr_ms = median(pbr) * 1e3;
    printf("blinn-phong ms per frame: %.2f\n", plain_ms);
    printf("physically based ms per frame: %.2f\n", pbr_ms);
    printf("physically based / blinn-phong: %.2f\n", pbr_ms / plain_ms);
    return 0;
}
