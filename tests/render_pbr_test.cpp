// The physically based programs on a real offscreen context: pixels of generated fixtures (a
// metallic x roughness grid of spheres, normal-mapped planes, occlusion, emission, vertex
// colours, texture transforms and coordinate sets, a clear coat, alpha modes) against values
// worked out here in double precision from glTF's BRDF, the PBR Neutral tone map and the sRGB
// curve, written out again rather than taken from the shaders.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_fixture.h"
#include "gltf_fixture.h"
#include "gltf_validator.h"
#include "gpu/buffers.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "import/collada/collada.h"
#include "import/gltf/gltf.h"
#include "model/model.h"
#include "render/draw_list.h"
#include "render/environment_upload.h"
#include "render/frame.h"
#include "render/light_upload.h"
#include "render/mesh_draw.h"
#include "render/model_upload.h"
#include "render/pbr_draw.h"
#include "render/render_world.h"
#include "render/shader.h"
#include "scene/environment.h"
#include "scene/scene.h"

namespace {

struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 unit(D3 a) { return a * (1 / std::sqrt(dot(a, a))); }

// Reference colour pipeline: PBR Neutral, then the sRGB curve, then 8 bits.
D3 neutral(D3 c) {
    const double start = 0.8 - 0.04, desaturation = 0.15;
    const double x = std::fmin(c.x, std::fmin(c.y, c.z));
    const double offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    c = c - D3{offset, offset, offset};
    const double peak = std::fmax(c.x, std::fmax(c.y, c.z));
    if (peak < start) return c;
    const double d = 1 - start, new_peak = 1 - d * d / (peak + d - start);
    c = c * (new_peak / peak);
    const double g = 1 - 1 / (desaturation * (peak - new_peak) + 1);
    return c * (1 - g) + D3{new_peak, new_peak, new_peak} * g;
}
int encode(double v) {
    v = std::fmin(std::fmax(v, 0.0), 1.0);
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(v * 255));
}
double decode(int byte) {
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
RGBA8 shown(D3 linear) {
    const D3 t = neutral(linear);
    RGBA8 p;
    p.r = uint8_t(encode(t.x));
    p.g = uint8_t(encode(t.y));
    p.b = uint8_t(encode(t.z));
    p.a = 255;
    return p;
}

// glTF's BRDF for one light of irradiance e (per channel) from l, seen from v, normal n.
struct REFERENCE_MATERIAL {
    D3 base{1, 1, 1};
    double metallic = 0, roughness = 1, specular = 1;
    D3 specular_colour{1, 1, 1};
    double ior = 1.5;
    double clearcoat = 0, clearcoat_roughness = 0;
};
double ggx(double n_dot_h, double a) {
    const double a2 = a * a, f = n_dot_h * n_dot_h * (a2 - 1) + 1;
    return a2 / (M_PI * f * f);
}
double visibility(double n_dot_l, double n_dot_v, double a) {
    const double a2 = a * a;
    return 0.5 / (n_dot_l * std::sqrt(n_dot_v * n_dot_v * (1 - a2) + a2) +
                  n_dot_v * std::sqrt(n_dot_l * n_dot_l * (1 - a2) + a2));
}
D3 reference_light(const REFERENCE_MATERIAL &m, D3 n, D3 v, D3 l, D3 e) {
    const D3 h = unit(l + v);
    const double n_dot_l = dot(n, l), n_dot_v = std::fmax(dot(n, v), 1e-4), v_dot_h = dot(v, h);
    const double schlick = std::pow(1 - v_dot_h, 5);
    D3 out;
    if (n_dot_l > 0) {
        const double a = std::fmax(m.roughness * m.roughness, 1e-3);
        const double lobe = ggx(dot(n, h), a) * visibility(n_dot_l, n_dot_v, a);
        // KHR_materials_ior and _specular: the dielectric's reflectance at normal incidence from
        // the index, tinted, capped at 1 and weighted; at grazing incidence the weight.
        const double r = (m.ior - 1) / (m.ior + 1);
        const double base[3] = {m.base.x, m.base.y, m.base.z};
        const double tint[3] = {m.specular_colour.x, m.specular_colour.y, m.specular_colour.z};
        double c[3];
        for (int i = 0; i < 3; i++) {
            const double f0_d = std::fmin(r * r * tint[i], 1.0) * m.specular, f90_d = m.specular;
            const double fd = f0_d + (f90_d - f0_d) * schlick;
            const double dielectric = (1 - fd) * base[i] / M_PI + fd * lobe;
            const double metal = (base[i] + (1 - base[i]) * schlick) * lobe;
            c[i] = (1 - m.metallic) * dielectric + m.metallic * metal;
        }
        out = D3{c[0] * e.x, c[1] * e.y, c[2] * e.z} * n_dot_l;
    }
    if (m.clearcoat > 0) {
        const double fc = (0.04 + 0.96 * schlick) * m.clearcoat;
        const double a = std::fmax(m.clearcoat_roughness * m.clearcoat_roughness, 1e-3);
        const double coat = n_dot_l > 0 ? ggx(dot(n, h), a) * visibility(n_dot_l, n_dot_v, a) * n_dot_l : 0;
        out = out * (1 - fc) + e * (fc * coat);
    }
    return out;
}

void expect_pixel(RGBA8 expected, RGBA8 actual, const std::string &what, int tolerance = 3) {
    EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
    EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
    EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

MESH *mesh_of(const std::vector<VERTEX> &vertices, const std::vector<uint16_t> &indices, MATERIAL *material) {
    MESH *mesh = new MESH;
    vertexbuffer_resize(&mesh->drawable_vertices, uint32_t(vertices.size()), BUFFER_USAGE_STATIC);
    memcpy(mesh->drawable_vertices.data, vertices.data(), vertices.size() * sizeof(VERTEX));
    vertexbuffer_upload(&mesh->drawable_vertices);
    SUBMESH *part = mesh_add_submesh(mesh);
    indexbuffer_resize(&part->indices, uint32_t(indices.size()));
    memcpy(part->indices.data, indices.data(), indices.size() * sizeof(uint16_t));
    indexbuffer_upload(&part->indices);
    submesh_set_material(part, material);
    return mesh;
}

VERTEX vertex(double x, double y, double z, D3 normal, double u, double v) {
    VERTEX out;
    memset(&out, 0, sizeof out);
    out.position[0] = float(x);
    out.position[1] = float(y);
    out.position[2] = float(z);
    out.position[3] = 1;
    out.normal[0] = float(normal.x);
    out.normal[1] = float(normal.y);
    out.normal[2] = float(normal.z);
    out.uv0[0] = float(u);
    out.uv0[1] = float(v);
    out.uv1[0] = float(1 - u); // the second set runs the other way
    out.uv1[1] = float(1 - v);
    return out;
}

// The 2 x 2 square in z = 0 facing +z; glTF's coordinates: v = 0 along its top edge.
MESH *quad(MATERIAL *material) {
    std::vector<VERTEX> v;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &c : corners) v.push_back(vertex(c[0], c[1], 0, {0, 0, 1}, (c[0] + 1) / 2, (1 - c[1]) / 2));
    return mesh_of(v, {0, 1, 2, 0, 2, 3}, material);
}

MESH *sphere(MATERIAL *material, double radius, D3 centre) {
    constexpr int RINGS = 48, SEGMENTS = 96;
    std::vector<VERTEX> v;
    for (int r = 0; r <= RINGS; r++) {
        const double theta = M_PI * r / RINGS;
        for (int s = 0; s <= SEGMENTS; s++) {
            const double phi = 2 * M_PI * s / SEGMENTS;
            const D3 n{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
            const D3 p = centre + n * radius;
            v.push_back(vertex(p.x, p.y, p.z, n, double(s) / SEGMENTS, double(r) / RINGS));
        }
    }
    std::vector<uint16_t> indices;
    for (int r = 0; r < RINGS; r++)
        for (int s = 0; s < SEGMENTS; s++) {
            const uint16_t a = uint16_t(r * (SEGMENTS + 1) + s), b = uint16_t(a + SEGMENTS + 1);
            for (uint16_t i : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)}) indices.push_back(i);
        }
    return mesh_of(v, indices, material);
}

TEXTURE *texture_of(int width, int height, const std::vector<uint8_t> &rgba, bool nearest = false) {
    TEXTURE *texture = new TEXTURE;
    TEXTURE_DESC desc;
    desc.width = width;
    desc.height = height;
    desc.pixels = rgba.data();
    if (nearest) desc.mag_filter = TEXTURE_FILTER_NEAREST; // magnified: each texel a block
    texture->slot = texture_create(desc);
    return texture;
}

TEXTURE *solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return texture_of(2, 2, {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a});
}

// The material's texture table.
int add_texture(MATERIAL *material, TEXTURE *texture) {
    material->textures =
        static_cast<TEXTURE **>(realloc(material->textures, sizeof(TEXTURE *) * (material->texture_count + 1)));
    material->textures[material->texture_count] = texture;
    return material->texture_count++;
}

MATERIAL *pbr_material() {
    MATERIAL *material = new MATERIAL;
    material->pbr = std::make_unique<MATERIAL_PBR>();
    return material;
}

// Constant radiance l in every direction, as SH and a prefiltered chain.
ENVIRONMENT uniform_environment(double l) {
    ENVIRONMENT e;
    for (int c = 0; c < 3; c++) e.sh[0][c] = float(l / 0.282095);
    for (int i = 0; i < 5; i++) {
        ENVIRONMENT_IMAGE level;
        level.width = 32 >> i;
        level.height = 16 >> i;
        level.rgb.assign(size_t(level.width) * level.height * 3, float(l));
        e.specular.push_back(std::move(level));
    }
    return e;
}

const VEC3 EYE = {0, 0, 3};
const double TAN_HALF_FOV = std::tan(M_PI / 6);

// The point where the ray through a pixel's centre meets a sphere, and its normal; false on a miss.
bool hit_sphere(int px, int py, D3 centre, double radius, D3 *point, D3 *normal) {
    const D3 eye{EYE.x, EYE.y, EYE.z};
    const D3 d = unit({((px + 0.5) / (GL_FIXTURE_SIZE / 2.0) - 1) * TAN_HALF_FOV,
                       ((py + 0.5) / (GL_FIXTURE_SIZE / 2.0) - 1) * TAN_HALF_FOV, -1});
    const D3 oc = eye - centre;
    const double b = dot(oc, d), c = dot(oc, oc) - radius * radius, disc = b * b - c;
    if (disc < 0) return false;
    *point = eye + d * (-b - std::sqrt(disc));
    *normal = unit(*point - centre);
    return true;
}

// What the unit sphere at the origin shows in the direction at: the pixel, the surface normal there
// and the direction to the eye; false when that point reaches no pixel of the sphere.
struct SPHERE_PIXEL {
    int x = 0, y = 0;
    D3 normal, to_eye;
};
bool unit_sphere_pixel(D3 at, SPHERE_PIXEL *out) {
    const D3 on = unit(at);
    const PINHOLE view = {EYE, {0, 0, 0}};
    D3 point;
    if (!project_to_pixel(view, float(on.x), float(on.y), float(on.z), &out->x, &out->y) ||
        !hit_sphere(out->x, out->y, {0, 0, 0}, 1, &point, &out->normal))
        return false;
    out->to_eye = unit(D3{EYE.x, EYE.y, EYE.z} - point);
    return true;
}

class PbrDrawing : public GL_TEST {
protected:
    RENDER_WORLD world;
    CAMERA3D *camera = nullptr;
    std::vector<MESH *> meshes;
    void SetUp() override {
        GL_TEST::SetUp();
        ASSERT_TRUE(pbr_static_program && pbr_static_program->linked) << pbr_static_program->link_log;
        engine.current_camera = camera = looking_camera(EYE, {0, 0, 0});
        engine.lit_world = &world;
        for (float &c : world.ambient) c = 0;
        upload_environment(uniform_environment(0));
        environment_light.intensity = 0;
    }
    void TearDown() override {
        for (MESH *mesh : meshes) delete mesh;
        while (LIGHT *light = world.lights) {
            world.lights = static_cast<LIGHT *>(light->next);
            delete light;
        }
        environment_light.intensity = 1;
        engine.current_camera = engine.default_camera;
        delete camera;
    }
    MESH *keep(MESH *mesh) {
        meshes.push_back(mesh);
        return mesh;
    }
    // A directional light of irradiance e arriving from direction l.
    void directional(D3 l, double e) {
        LIGHT *light = add_light(&world);
        light->type = LIGHT_TYPE_DIRECTIONAL;
        light->position = {float(l.x), float(l.y), float(l.z)};
        light->target = {0, 0, 0};
        for (int i = 0; i < 3; i++) light->color[i] = float(e);
    }
    void clear() {
        set_clear_color(0, 0, 0, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        upload_world_lights(&world);
    }
    void draw(MESH *mesh, const MATRIX &matrix = MATRIX{}) {
        for (SUBMESH *part = mesh->submeshes; part; part = part->next) {
            DRAW_ENTRY entry;
            entry.mesh = mesh;
            entry.part = part;
            entry.matrix = matrix;
            choose_mesh_program(&entry, static_mesh_program, false);
            stack_load(&engine.matrix_stack, matrix);
            draw_entry(entry);
        }
    }
};

TEST_F(PbrDrawing, AMaterialWithoutThePbrRecordKeepsTheBlinnPhongProgram) {
    MATERIAL *plain = new MATERIAL;
    MESH *mesh = keep(quad(plain));
    DRAW_ENTRY entry;
    entry.mesh = mesh;
    entry.part = mesh->submeshes;
    choose_mesh_program(&entry, static_mesh_program, false);
    EXPECT_EQ(static_mesh_program, entry.program);
    plain->pbr = std::make_unique<MATERIAL_PBR>();
    choose_mesh_program(&entry, skinned_mesh_program, true);
    EXPECT_EQ(pbr_skinned_program, entry.program);
    mesh->submeshes->kind = PRIMITIVE_KIND::LINES; // no surface: the flat colour of the mesh programs
    choose_mesh_program(&entry, static_mesh_program, false);
    EXPECT_EQ(static_mesh_program, entry.program);
    mesh->submeshes->kind = PRIMITIVE_KIND::TRIANGLES;
    plain->pbr->clearcoat = 0.5f; // a second lobe: the program built with it
    choose_mesh_program(&entry, static_mesh_program, false);
    EXPECT_EQ(pbr_layered_static_program, entry.program);
    plain->pbr->clearcoat = 0;
    plain->pbr->alpha_mode = ALPHA_MODE::BLEND;
    entry.alpha = 1;
    choose_mesh_program(&entry, static_mesh_program, false);
    EXPECT_EQ(pbr_static_program, entry.program);
    EXPECT_LT(entry.alpha, 1) << "a blended material is drawn with the transparent surfaces";
}

TEST_F(PbrDrawing, GridOfSpheresByMetallicAndRoughness) {
    const D3 light = unit({0.4, 0.6, 1});
    directional(light, 2.5);
    const double metallic[3] = {0, 0.5, 1}, roughness[3] = {0.25, 0.5, 1};
    const D3 base{0.9, 0.5, 0.2};
    struct CASE {
        D3 centre;
        REFERENCE_MATERIAL m;
    };
    std::vector<CASE> cases;
    clear();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            CASE c;
            c.centre = {(j - 1) * 0.7, (i - 1) * 0.7, 0};
            c.m.base = base;
            c.m.metallic = metallic[i];
            c.m.roughness = roughness[j];
            MATERIAL *material = pbr_material();
            for (int k = 0; k < 3; k++) material->pbr->base_color[k] = float((&base.x)[k]);
            material->pbr->metallic = float(c.m.metallic);
            material->pbr->roughness = float(c.m.roughness);
            draw(keep(sphere(material, 0.3, c.centre)));
            cases.push_back(c);
        }
    // The pixels a third of the radius off each centre towards the light, where the highlight is.
    for (const CASE &c : cases) {
        int px = 0, py = 0;
        PINHOLE view = {EYE, {0, 0, 0}};
        ASSERT_TRUE(project_to_pixel(view, float(c.centre.x + 0.1), float(c.centre.y + 0.1), 0.3f, &px, &py));
        D3 point, normal;
        ASSERT_TRUE(hit_sphere(px, py, c.centre, 0.3, &point, &normal));
        const D3 to_eye = unit(D3{EYE.x, EYE.y, EYE.z} - point);
        const RGBA8 expected = shown(reference_light(c.m, normal, to_eye, light, {2.5, 2.5, 2.5}));
        expect_pixel(expected, read_pixel(px, py),
                     "metallic " + std::to_string(c.m.metallic) + " roughness " + std::to_string(c.m.roughness), 4);
    }
    save_frame_png((std::string(BUILD_DIR) + "/pbr_spheres.png").c_str());
}

// A flat plane whose normal map tilts every normal towards +u; a light of irradiance pi from a
// known direction makes a white Lambert surface (no specular) show the cosine of the perturbed
// normal with the light. The perturbed normal follows the tangent the mesh brings or, without
// one, the frame made from the derivatives; mirrored by a negative scale, it mirrors too.
TEST_F(PbrDrawing, NormalMappedPlaneShowsTheCosineOfThePerturbedNormal) {
    const uint8_t texel[3] = {204, 170, 210};
    D3 mapped{texel[0] / 255.0 * 2 - 1, texel[1] / 255.0 * 2 - 1, texel[2] / 255.0 * 2 - 1};
    struct CASE {
        const char *what;
        bool tangents;
        double mirror; // x scale of the world matrix
        D3 light;
    } cases[] = {
        {"tangents from the mesh", true, 1, unit({1, 0.3, 1})},
        {"tangents from the derivatives", false, 1, unit({1, 0.3, 1})},
        {"mirrored, tangents from the mesh", true, -1, unit({1, 0.3, 1})},
        {"mirrored, tangents from the derivatives", false, -1, unit({-1, -0.3, 1})},
    };
    for (const CASE &c : cases) {
        MATERIAL *material = pbr_material();
        material->pbr->metallic = 0;
        material->pbr->specular = 0;
        material->pbr->base_color[0] = material->pbr->base_color[1] = material->pbr->base_color[2] = 0.6f;
        material->pbr->normal_map.texture = add_texture(material, solid(texel[0], texel[1], texel[2]));
        MESH *mesh = keep(quad(material));
        if (c.tangents) {
            mesh->extras = std::make_unique<VERTEX_EXTRAS>();
            mesh->extras->has_tangents = true;
            mesh->extras->vertices.assign(4, VERTEX_EXTRA{{1, 0, 0, 1}, {1, 1, 1, 1}});
            upload_vertex_extras(mesh);
        }
        directional(c.light, M_PI);
        MATRIX matrix;
        matrix[0] = float(c.mirror);
        if (c.mirror < 0) material->cull_mode = CULL_NONE;
        clear();
        draw(mesh, matrix);
        // Tangent along the world image of +u, bitangent up the image (+y), normal +z.
        const D3 n = unit({mapped.x * c.mirror, mapped.y, mapped.z});
        const double cosine = std::fmax(dot(n, c.light), 0.0);
        expect_pixel(shown(D3{0.6, 0.6, 0.6} * cosine), read_pixel(GL_FIXTURE_SIZE / 2 + 20, GL_FIXTURE_SIZE / 2 + 10),
                     c.what);
        while (LIGHT *light = world.lights) {
            world.lights = static_cast<LIGHT *>(light->next);
            delete light;
        }
    }
}

// The environment alone (constant radiance) on a diffuse quad: the occlusion map's red channel,
// weighted by its strength, darkens it; emission adds, decoded from sRGB and scaled by its
// strength; vertex colours multiply the base colour.
TEST_F(PbrDrawing, OcclusionEmissionAndVertexColours) {
    upload_environment(uniform_environment(0.5));
    environment_light.intensity = 1;
    struct CASE {
        const char *what;
        double occlusion_strength; // negative: no occlusion map
        double emissive_strength;  // 0: no emission
        bool colours;
        D3 expected;
    } cases[] = {
        {"plain", -1, 0, false, D3{0.5, 0.5, 0.5} * 0.8},
        {"occluded", 1, 0, false, D3{0.5, 0.5, 0.5} * (0.8 * (64 / 255.0))},
        {"half-strength occlusion", 0.5, 0, false, D3{0.5, 0.5, 0.5} * (0.8 * (1 + 0.5 * (64 / 255.0 - 1)))},
        {"emissive", -1, 3, false, D3{0.4, 0.4, 0.4} + D3{decode(200) * 0.25, decode(100) * 0.5, decode(50) * 1.0} * 3},
        {"vertex colours", -1, 0, true, D3{0.8 * 0.5, 0.8 * 0.25, 0.8 * 1.0} * 0.5},
    };
    for (const CASE &c : cases) {
        MATERIAL *material = pbr_material();
        material->pbr->metallic = 0;
        material->pbr->specular = 0;
        for (int i = 0; i < 3; i++) material->pbr->base_color[i] = 0.8f;
        if (c.occlusion_strength >= 0) {
            material->pbr->occlusion_map.texture = add_texture(material, solid(64, 255, 255));
            material->pbr->occlusion_strength = float(c.occlusion_strength);
        }
        if (c.emissive_strength > 0) {
            material->pbr->emissive_map.texture = add_texture(material, solid(200, 100, 50));
            material->pbr->emissive[0] = 0.25f;
            material->pbr->emissive[1] = 0.5f;
            material->pbr->emissive[2] = 1;
            material->pbr->emissive_strength = float(c.emissive_strength);
        }
        MESH *mesh = keep(quad(material));
        if (c.colours) {
            mesh->extras = std::make_unique<VERTEX_EXTRAS>();
            mesh->extras->has_colors = true;
            mesh->extras->vertices.assign(4, VERTEX_EXTRA{{0, 0, 0, 0}, {0.5f, 0.25f, 1, 1}});
            upload_vertex_extras(mesh);
        }
        clear();
        draw(mesh);
        expect_pixel(shown(c.expected), read_pixel(GL_FIXTURE_SIZE / 2, GL_FIXTURE_SIZE / 2), c.what);
    }
}

// An unlit quad showing a 2 x 2 texture of four colours sampled at nearest texels: each map's
// coordinate set and KHR_texture_transform decide which colour lands where.
TEST_F(PbrDrawing, TextureTransformsAndCoordinateSets) {
    // Rows from the top: red, green / blue, white.
    const std::vector<uint8_t> four = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const RGBA8 red = shown({1, 0, 0}), green = shown({0, 1, 0}), blue = shown({0, 0, 1}), white = shown({1, 1, 1});
    struct CASE {
        const char *what;
        int texcoord;
        float offset[2];
        float rotation;
        float scale[2];
        RGBA8 top_left, bottom_right; // of the quad, at a quarter of its size in from the corners
    } cases[] = {
        {"identity", 0, {0, 0}, 0, {1, 1}, red, white},
        {"second set, which runs the other way", 1, {0, 0}, 0, {1, 1}, white, red},
        {"offset half a texture in u", 0, {0.5f, 0}, 0, {1, 1}, green, blue},
        {"scaled by a half: one texel", 0, {0, 0}, 0, {0.5f, 0.5f}, red, red},
        // u' = cos r u + sin r v, v' = -sin r u + cos r v: a quarter turn sends (u, v) to (v, -u).
        {"rotated a quarter turn", 0, {0, 0}, float(M_PI / 2), {1, 1}, blue, green},
    };
    for (const CASE &c : cases) {
        MATERIAL *material = pbr_material();
        material->pbr->unlit = true;
        MATERIAL_MAP &map = material->pbr->base_color_map;
        map.texture = add_texture(material, texture_of(2, 2, four, true));
        map.texcoord = c.texcoord;
        map.offset[0] = c.offset[0];
        map.offset[1] = c.offset[1];
        map.rotation = c.rotation;
        map.scale[0] = c.scale[0];
        map.scale[1] = c.scale[1];
        clear();
        draw(keep(quad(material)));
        PINHOLE view = {EYE, {0, 0, 0}};
        int x0, y0, x1, y1;
        ASSERT_TRUE(project_to_pixel(view, -0.5f, 0.5f, 0, &x0, &y0));
        ASSERT_TRUE(project_to_pixel(view, 0.5f, -0.5f, 0, &x1, &y1));
        expect_pixel(c.top_left, read_pixel(x0, y0), std::string(c.what) + ", top left");
        expect_pixel(c.bottom_right, read_pixel(x1, y1), std::string(c.what) + ", bottom right");
    }
}

// A clear coat over a rough base: a second, sharp lobe on top, which takes its Fresnel share of
// the light from the base.
TEST_F(PbrDrawing, ClearCoatedSphere) {
    const D3 light = unit({0.3, 0.4, 1});
    directional(light, 2);
    REFERENCE_MATERIAL m;
    m.base = {0.2, 0.3, 0.8};
    m.roughness = 0.8;
    m.clearcoat = 1;
    m.clearcoat_roughness = 0.2;
    MATERIAL *material = pbr_material();
    for (int i = 0; i < 3; i++) material->pbr->base_color[i] = float((&m.base.x)[i]);
    material->pbr->metallic = 0;
    material->pbr->roughness = float(m.roughness);
    material->pbr->clearcoat = 1;
    material->pbr->clearcoat_roughness = float(m.clearcoat_roughness);
    clear();
    draw(keep(sphere(material, 1, {0, 0, 0})));
    save_frame_png((std::string(BUILD_DIR) + "/pbr_clearcoat.png").c_str());
    for (D3 at : {D3{0.15, 0.2, 1}, D3{-0.4, -0.3, 1}, D3{0.5, 0.1, 1}}) {
        SPHERE_PIXEL p;
        ASSERT_TRUE(unit_sphere_pixel(at, &p));
        expect_pixel(shown(reference_light(m, p.normal, p.to_eye, light, {2, 2, 2})), read_pixel(p.x, p.y),
                     "clear coat at " + std::to_string(at.x) + ", " + std::to_string(at.y), 4);
        m.clearcoat = 0; // the same without the coat differs: the coat is seen
        const RGBA8 uncoated = shown(reference_light(m, p.normal, p.to_eye, light, {2, 2, 2}));
        m.clearcoat = 1;
        const RGBA8 drawn = read_pixel(p.x, p.y);
        EXPECT_GT(std::abs(uncoated.r - drawn.r) + std::abs(uncoated.g - drawn.g) + std::abs(uncoated.b - drawn.b), 6);
    }
}

// MASK discards what falls below the cutoff and draws the rest opaque; BLEND keeps the alpha;
// OPAQUE ignores it.
TEST_F(PbrDrawing, AlphaModes) {
    struct CASE {
        ALPHA_MODE mode;
        float alpha;
        D3 expected; // over black, unlit white
    } cases[] = {
        {ALPHA_MODE::OPAQUE, 0.25f, {1, 1, 1}},
        {ALPHA_MODE::MASK, 0.25f, {0, 0, 0}},
        {ALPHA_MODE::MASK, 0.75f, {1, 1, 1}},
        {ALPHA_MODE::BLEND, 0.5f, {0, 0, 0}},
    };
    for (const CASE &c : cases) {
        MATERIAL *material = pbr_material();
        material->pbr->unlit = true;
        material->pbr->alpha_mode = c.mode;
        material->pbr->base_color[3] = c.alpha;
        clear();
        draw(keep(quad(material)));
        RGBA8 expected = shown(c.expected);
        if (c.mode == ALPHA_MODE::BLEND) {
            const int white = shown({1, 1, 1}).r;
            expected.r = expected.g = expected.b = uint8_t(std::lround(white * 0.5));
        }
        expect_pixel(expected, read_pixel(GL_FIXTURE_SIZE / 2, GL_FIXTURE_SIZE / 2),
                     "alpha mode " + std::to_string(int(c.mode)));
    }
}
// A texture as a file's is made: its decoded image kept with the record.
TEXTURE *image_texture(uint8_t r, uint8_t g, uint8_t b) {
    TEXTURE *texture = new TEXTURE;
    IMAGE_DATA &image = texture->image;
    image.width = image.height = image.stored_width = image.stored_height = 2;
    image.row_pitch = 8;
    image.bits_per_pixel = 32;
    image.byte_size = 16;
    image.pixels = static_cast<uint8_t *>(malloc(16));
    for (int i = 0; i < 4; i++) {
        image.pixels[4 * i] = r;
        image.pixels[4 * i + 1] = g;
        image.pixels[4 * i + 2] = b;
        image.pixels[4 * i + 3] = 255;
    }
    texture_make_gl(texture);
    return texture;
}

// Colour maps are sRGB: a texture with its image is decoded by GL (a twin texture in an sRGB
// format, where the driver has GL_EXT_texture_sRGB), one made from bare memory by the shader;
// both show the same colour.
TEST_F(PbrDrawing, ColourMapsAreDecodedFromSrgbEitherWay) {
    const uint8_t texel[3] = {200, 90, 30};
    const RGBA8 expected = shown({decode(texel[0]), decode(texel[1]), decode(texel[2])});
    for (bool with_image : {true, false}) {
        MATERIAL *material = pbr_material();
        material->pbr->unlit = true;
        TEXTURE *texture =
            with_image ? image_texture(texel[0], texel[1], texel[2]) : solid(texel[0], texel[1], texel[2]);
        material->pbr->base_color_map.texture = add_texture(material, texture);
        clear();
        draw(keep(quad(material)));
        expect_pixel(expected, read_pixel(GL_FIXTURE_SIZE / 2, GL_FIXTURE_SIZE / 2),
                     with_image ? "decoded by GL" : "decoded by the shader");
        if (with_image) {
            EXPECT_GE(texture->srgb_slot, 0) << "llvmpipe offers GL_EXT_texture_sRGB";
        }
    }
}

// A mirror sphere in an environment of four bands around the horizon (centred on -x, -z, +x,
// +z) under a yellow sky: each pixel shows the band its reflected direction points into, which
// pins the orientation (u = 0.5 + atan2(z, x) / 2 pi, v = 1 at the top row).
TEST_F(PbrDrawing, MirrorSphereReflectsTheEnvironmentWhereItsOrientationSays) {
    const D3 bands[4] = {{0.6, 0.1, 0.1}, {0.1, 0.6, 0.1}, {0.1, 0.1, 0.6}, {0.6, 0.6, 0.6}};
    const D3 sky{0.6, 0.6, 0.05};
    ENVIRONMENT environment;
    for (int i = 0; i < 5; i++) {
        ENVIRONMENT_IMAGE level;
        level.width = 64 >> i;
        level.height = 32 >> i;
        for (int y = 0; y < level.height; y++)
            for (int x = 0; x < level.width; x++) {
                const double u = (x + 0.5) / level.width, v = 1 - (y + 0.5) / level.height;
                const D3 c = v > 0.8 ? sky : bands[int(std::floor(u * 4 + 0.5)) % 4];
                for (double channel : {c.x, c.y, c.z}) level.rgb.push_back(float(channel));
            }
        environment.specular.push_back(std::move(level));
    }
    upload_environment(environment);
    environment_light.intensity = 1;
    MATERIAL *material = pbr_material();
    material->pbr->metallic = 1;
    material->pbr->roughness = 0;
    clear();
    draw(keep(sphere(material, 1, {0, 0, 0})));
    save_frame_png((std::string(BUILD_DIR) + "/pbr_mirror.png").c_str());
    const struct {
        const char *what;
        D3 normal; // reflects the eye's direction (+z) into
        D3 expected;
    } cases[] = {
        {"+z", {0, 0, 1}, bands[3]},
        {"+x", unit({1, 0, 1}), bands[2]},
        {"-x", unit({-1, 0, 1}), bands[0]},
        {"up", unit({0, 1, 1}), sky},
    };
    PINHOLE view = {EYE, {0, 0, 0}};
    for (const auto &c : cases) {
        int px, py;
        ASSERT_TRUE(project_to_pixel(view, float(c.normal.x), float(c.normal.y), float(c.normal.z), &px, &py));
        expect_pixel(shown(c.expected), read_pixel(px, py), c.what, 6);
    }
}
// KHR_materials_ior and KHR_materials_specular change a dielectric's highlight and, through its
// Fresnel share, its diffuse light: spheres lit from beside the eye, read where the highlight is.
TEST_F(PbrDrawing, IorAndSpecularSetTheDielectricReflectance) {
    const D3 light = unit({0.3, 0.3, 1});
    directional(light, 2.5);
    struct CASE {
        const char *what;
        double ior, specular;
        D3 colour;
    } cases[] = {
        {"the default index, 1.5", 1.5, 1, {1, 1, 1}},
        {"index 2.5", 2.5, 1, {1, 1, 1}},
        {"a tinted specular colour", 1.5, 1, {1, 0.3, 0.1}},
        {"specular weight a half, index 4", 4, 0.5, {1, 1, 1}},
    };
    for (const CASE &c : cases) {
        REFERENCE_MATERIAL m;
        m.base = {0.3, 0.5, 0.3};
        m.roughness = 0.3;
        m.ior = c.ior;
        m.specular = c.specular;
        m.specular_colour = c.colour;
        MATERIAL *material = pbr_material();
        for (int i = 0; i < 3; i++) material->pbr->base_color[i] = float((&m.base.x)[i]);
        material->pbr->metallic = 0;
        material->pbr->roughness = float(m.roughness);
        material->pbr->ior = float(c.ior);
        material->pbr->specular = float(c.specular);
        for (int i = 0; i < 3; i++) material->pbr->specular_color[i] = float((&c.colour.x)[i]);
        clear();
        draw(keep(sphere(material, 1, {0, 0, 0})));
        for (D3 at : {D3{0.15, 0.15, 1}, D3{-0.5, 0.2, 1}}) {
            SPHERE_PIXEL p;
            ASSERT_TRUE(unit_sphere_pixel(at, &p));
            expect_pixel(shown(reference_light(m, p.normal, p.to_eye, light, {2.5, 2.5, 2.5})), read_pixel(p.x, p.y),
                         std::string(c.what) + " at " + std::to_string(at.x), 4);
        }
    }
}
// Light reflected straight back (v = n) under a constant radiance of 1, from glTF's BRDF by
// quadrature, without the split sum: the specular lobe over the half vector's distribution
// (xi uniform in [0, 1) gives n.h = sqrt((1 - xi) / (1 + (a^2 - 1) xi)), and the integrand
// F D V (n.l) dw_l becomes F V (n.l) 4 there, since v.h = n.h), the diffuse one over the angle of
// l from n with Fresnel taken at v.h = cos(theta / 2).
D3 reflected_under_unit_radiance(D3 base, double metallic, double roughness) {
    constexpr int STEPS = 20000;
    const double a = std::fmax(roughness * roughness, 1e-3), a2 = a * a;
    const double b[3] = {base.x, base.y, base.z};
    double out[3] = {0, 0, 0};
    for (int k = 0; k < STEPS; k++) {
        const double theta = (k + 0.5) / STEPS * M_PI / 2, fd = std::pow(1 - std::cos(theta / 2), 5);
        const double lambert = 2 * std::cos(theta) * std::sin(theta) * (M_PI / 2) / STEPS; // cos / pi dw
        for (int i = 0; i < 3; i++) out[i] += (1 - metallic) * (1 - (0.04 + 0.96 * fd)) * b[i] * lambert;
        const double xi = (k + 0.5) / STEPS;
        const double c = std::sqrt((1 - xi) / (1 + (a2 - 1) * xi)), n_dot_l = 2 * c * c - 1;
        if (n_dot_l <= 0) continue;
        const double w = visibility(n_dot_l, 1, a) * n_dot_l * 4 / STEPS, schlick = std::pow(1 - c, 5);
        for (int i = 0; i < 3; i++)
            out[i] += ((1 - metallic) * (0.04 + 0.96 * schlick) + metallic * (b[i] + (1 - b[i]) * schlick)) * w;
    }
    return {out[0], out[1], out[2]};
}

// A sphere seen at its centre under a uniform environment made from a radiance image the way a
// file's is (resampled, halved, prefiltered): a dielectric shows about 0.96 of its base colour
// plus 0.04 and a metal its base colour at every low roughness, so a smooth surface that comes
// out paler than a rough one means the sharp levels or the lobe at grazing are wrong. (A sphere
// wound clockwise, inside out for glTF, shows that too: culled in front, it shows the inside of its
// far half, whose normals face away, so n.v is 0 and every smooth surface mirrors the sky.)
TEST_F(PbrDrawing, UniformEnvironmentByRoughness) {
    ENVIRONMENT_IMAGE radiance;
    radiance.width = 64;
    radiance.height = 32;
    radiance.rgb.assign(64 * 32 * 3, 1.0f);
    upload_environment(environment_from_image(radiance));
    environment_light.intensity = 1;
    const D3 base{0.9, 0.2, 0.1};
    for (double metallic : {0.0, 1.0})
        for (double roughness : {0.0, 0.1, 0.2, 0.3, 0.6, 0.9}) {
            MATERIAL *material = pbr_material();
            for (int i = 0; i < 3; i++) material->pbr->base_color[i] = float((&base.x)[i]);
            material->pbr->metallic = float(metallic);
            material->pbr->roughness = float(roughness);
            clear();
            draw(keep(sphere(material, 1, {0, 0, 0})));
            expect_pixel(shown(reflected_under_unit_radiance(base, metallic, roughness)),
                         read_pixel(GL_FIXTURE_SIZE / 2, GL_FIXTURE_SIZE / 2),
                         "metallic " + std::to_string(metallic) + " roughness " + std::to_string(roughness));
        }
}

// Where float textures are missing the levels go up as RGBM: what the shader decodes (rgb times
// alpha times the range) is the value within a step of the shared multiplier, values past the
// range are clamped to it, and black stays black.
// A glTF file's lights light a plane through the world's frame: read onto their node, made lights
// of the world, placed from the node and uploaded by draw_world. The directional one is turned by
// its node; the point one, moved by its node, falls off with the square of the distance, windowed
// by its range. Switched off, the plane is dark (the environment here gives nothing).
TEST_F(PbrDrawing, AFilesLightsLightAPlane) {
    GLTF_FIXTURE f;
    const std::vector<float> corners = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
    f.accessor(f.view(corners.data(), corners.size() * sizeof(float)), 5126, 4, "VEC3", false, 0,
               ", \"min\": [-2, -2, 0], \"max\": [2, 2, 0]");
    f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    f.indices({0, 1, 2, 0, 2, 3});
    const int px = GL_FIXTURE_SIZE / 2 + 20, py = GL_FIXTURE_SIZE / 2 - 30;
    const D3 eye{EYE.x, EYE.y, EYE.z};
    const D3 ray{((px + 0.5) / (GL_FIXTURE_SIZE / 2.0) - 1) * TAN_HALF_FOV,
                 ((py + 0.5) / (GL_FIXTURE_SIZE / 2.0) - 1) * TAN_HALF_FOV, -1};
    const D3 point = eye + ray * eye.z; // where the ray meets z = 0
    const D3 colour{1, 0.5, 0.25};

    // From l = (0, 0.6, 0.8): a turn about +x takes the node's -Z onto -l.
    const double half = -std::asin(0.6) / 2;
    const D3 lamp{0.5, 1, 2};
    const D3 offset = lamp - point;
    const double d = std::sqrt(dot(offset, offset)), window = 1 - std::pow(d / 6, 4);
    const struct {
        const char *what;
        std::string light, node;
        D3 l, e;
    } cases[] = {
        {"directional", "{\"type\": \"directional\", \"color\": [1, 0.5, 0.25], \"intensity\": 2}",
         "\"rotation\": [" + std::to_string(std::sin(half)) + ", 0, 0, " + std::to_string(std::cos(half)) + "]",
         unit({0, 0.6, 0.8}), colour * 2},
        {"point", "{\"type\": \"point\", \"color\": [1, 0.5, 0.25], \"intensity\": 8, \"range\": 6}",
         "\"translation\": [0.5, 1, 2]", unit(offset), colour * (8 * window / (d * d))},
    };
    ASSERT_GT(window, 0.5);
    REFERENCE_MATERIAL plane;
    plane.base = {0.6, 0.6, 0.6};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = f.gltf_data_uri(
            "\"extensionsUsed\": [\"KHR_lights_punctual\"], \"extensions\": {\"KHR_lights_punctual\": {\"lights\": [" +
            c.light +
            "]}}, \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0, \"NORMAL\": 1}, \"indices\": 2, "
            "\"material\": 0}]}], \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.6, 0.6, 0.6, "
            "1], \"metallicFactor\": 0, \"roughnessFactor\": 1}}], \"nodes\": [{\"mesh\": 0}, {" +
            c.node +
            ", \"extensions\": {\"KHR_lights_punctual\": {\"light\": 0}}}], \"scenes\": [{\"nodes\": [0, 1]}], "
            "\"scene\": 0");
        const std::string path = std::string(BUILD_DIR) + "/render_pbr_" + c.what + "_light.gltf";
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        EXPECT_EQ("", validator_errors({path}));

        auto tree = std::make_unique<MODEL3D>();
        model_init(tree.get(), nullptr);
        ASSERT_TRUE(import_gltf_memory(tree.get(), "light.gltf", (const uint8_t *)text.data(), text.size()));
        world.box_outlines = false;
        world.node_lights_on = true;
        MODEL3D *model = world_add_model(&world, std::move(tree));
        ASSERT_EQ(1, world.light_count);
        clear();
        draw_world(&world);
        const D3 lit = reference_light(plane, {0, 0, 1}, unit(eye - point), c.l, c.e);
        expect_pixel(shown(lit), read_pixel(px, py), "the file's light on");
        world.node_lights_on = false;
        clear();
        draw_world(&world);
        expect_pixel(shown({0, 0, 0}), read_pixel(px, py), "the file's light off");
        EXPECT_TRUE(model_unload(&world, model));
        EXPECT_EQ(0, world.light_count);
    }
}

TEST(EnvironmentEncoding, RgbmKeepsValuesWithinAStep) {
    const std::vector<float> rgb = {0, 0, 0, 0.01f, 0.5f, 0.02f, 1, 2, 3, 15.9f, 0.25f, 7, 40, 1, 0};
    const std::vector<uint8_t> encoded = rgbm_encode(rgb);
    ASSERT_EQ(rgb.size() / 3 * 4, encoded.size());
    for (size_t i = 0; i < rgb.size() / 3; i++) {
        const double m = encoded[4 * i + 3] / 255.0 * ENVIRONMENT_RGBM_RANGE;
        for (int c = 0; c < 3; c++) {
            const double wanted = std::fmin(rgb[3 * i + c], ENVIRONMENT_RGBM_RANGE);
            EXPECT_NEAR(wanted, encoded[4 * i + c] / 255.0 * m, m / 255 + 1e-6) << i << " " << c;
        }
    }
}

// A COLLADA plane (u along +x, v along +y) whose FCollada bump extra names a normal map of one
// texel (204, 128, 230): the import's tangents (+x, w = +1) take it to the world normal
// (0.6, 0.004, 0.804) made unit, so the grey 0.7 surface, its highlight taken away, shows 0.7
// times the cosine between that normal and the light.
TEST_F(PbrDrawing, ColladaBumpExtraDrawsAsANormalMap) {
    MODEL3D root;
    model_init(&root, nullptr);
    ASSERT_TRUE(
        import_collada_scene(&root, SOURCE_DIR "/tests/fixtures/collada-normal-maps.dae", COLLADA_CONVENTIONS::SCHEMA));
    MODEL3D *fcollada = static_cast<MODEL3D *>(root.children->next);
    ASSERT_TRUE(fcollada && fcollada->mesh && fcollada->mesh->submeshes);
    MATERIAL *material = fcollada->mesh->submeshes->material;
    ASSERT_TRUE(material->pbr && material->pbr->normal_map.present());
    material->pbr->specular = 0;
    upload_model(&root);
    const D3 mapped = unit({204 / 255.0 * 2 - 1, 128 / 255.0 * 2 - 1, 230 / 255.0 * 2 - 1});
    for (const D3 light : {unit({1, 0.3, 1}), unit({-1, 0.3, 1})}) {
        directional(light, M_PI);
        clear();
        // The unit square drawn as the 2 x 2 one about the origin.
        MATRIX matrix;
        matrix[0] = matrix[5] = 2;
        matrix[12] = matrix[13] = -1;
        draw(fcollada->mesh, matrix);
        const double cosine = std::fmax(dot(mapped, light), 0.0);
        expect_pixel(shown(D3{0.7, 0.7, 0.7} * cosine), read_pixel(GL_FIXTURE_SIZE / 2 + 20, GL_FIXTURE_SIZE / 2 + 10),
                     light.x > 0 ? "lit from +x" : "lit from -x");
        while (LIGHT *l = world.lights) {
            world.lights = static_cast<LIGHT *>(l->next);
            delete l;
        }
    }
}

} // namespace
