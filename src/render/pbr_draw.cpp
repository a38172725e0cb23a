#include "render/pbr_draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gpu/buffers.h"
#include "gpu/gl_extensions.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "render/draw_list.h"
#include "render/environment_upload.h"
#include "render/shader.h"
#include "render/view.h"
#include "scene/scene.h"

// The maps in pbr_fs.glsl's order, which is MATERIAL_PBR's.
enum {
    MAP_BASE_COLOR = 0,
    MAP_METALLIC_ROUGHNESS,
    MAP_NORMAL,
    MAP_OCCLUSION,
    MAP_EMISSIVE,
    MAP_SPECULAR,
    MAP_SPECULAR_COLOR,
    MAP_CLEARCOAT,
    MAP_CLEARCOAT_ROUGHNESS,
    MAP_CLEARCOAT_NORMAL,
    MAP_COUNT
};
static_assert(MAP_COUNT == PBR_MAPS, "one unit per map");
static_assert(PBR_UNIT_BRDF_TABLE < TEXTURE_UNITS, "the state cache knows every unit the programs sample");

// Where each uniform of a physically based program is, looked up once per GL program (a reload
// links a new one).
struct PBR_LOCATIONS {
    uint32_t program = 0;
    int32_t map_transforms[MAP_COUNT];
    int32_t map_sets[MAP_COUNT];
    int32_t map_decodes[MAP_COUNT];
    int32_t base_color, metallic, roughness, emissive, normal_scale, occlusion_strength, alpha_mode, alpha_cutoff,
        opacity, specular, specular_color, dielectric_f0, clearcoat, clearcoat_roughness, clearcoat_normal_scale, unlit,
        light_slots, occlusion_in_orm;
    int32_t tangent_attribute, colour_attribute;
};

// One per physically based program of the set.
static PBR_LOCATIONS program_locations[4];

static void look_up(PBR_LOCATIONS *l, const SHADER_PROGRAM *program) {
    const GLuint p = program->program;
    l->program = p;
    char name[40];
    for (int i = 0; i < MAP_COUNT; i++) {
        snprintf(name, sizeof name, "map_transforms[%d]", i);
        l->map_transforms[i] = glGetUniformLocation(p, name);
        snprintf(name, sizeof name, "map_sets[%d]", i);
        l->map_sets[i] = glGetUniformLocation(p, name);
        snprintf(name, sizeof name, "map_decodes[%d]", i);
        l->map_decodes[i] = glGetUniformLocation(p, name);
    }
    l->base_color = glGetUniformLocation(p, "base_color_factor");
    l->metallic = glGetUniformLocation(p, "metallic_factor");
    l->roughness = glGetUniformLocation(p, "roughness_factor");
    l->emissive = glGetUniformLocation(p, "emissive_factor");
    l->normal_scale = glGetUniformLocation(p, "normal_scale");
    l->occlusion_strength = glGetUniformLocation(p, "occlusion_strength");
    l->alpha_mode = glGetUniformLocation(p, "alpha_mode");
    l->alpha_cutoff = glGetUniformLocation(p, "alpha_cutoff");
    l->opacity = glGetUniformLocation(p, "opacity");
    l->specular = glGetUniformLocation(p, "specular_factor");
    l->specular_color = glGetUniformLocation(p, "specular_color_factor");
    l->dielectric_f0 = glGetUniformLocation(p, "dielectric_f0_factor");
    l->clearcoat = glGetUniformLocation(p, "clearcoat_factor");
    l->clearcoat_roughness = glGetUniformLocation(p, "clearcoat_roughness_factor");
    l->clearcoat_normal_scale = glGetUniformLocation(p, "clearcoat_normal_scale");
    l->unlit = glGetUniformLocation(p, "unlit");
    l->light_slots = glGetUniformLocation(p, "light_slots");
    l->occlusion_in_orm = glGetUniformLocation(p, "occlusion_in_orm");
    l->tangent_attribute = glGetAttribLocation(p, "vertex_tangent");
    l->colour_attribute = glGetAttribLocation(p, "vertex_colour");
}

static const PBR_LOCATIONS &locations_of(const SHADER_PROGRAM *program) {
    const SHADER_PROGRAM *programs[4] = {pbr_static_program, pbr_skinned_program, pbr_layered_static_program,
                                         pbr_layered_skinned_program};
    int which = 0;
    while (which < 3 && programs[which] != program) which++;
    PBR_LOCATIONS &l = program_locations[which];
    if (l.program != program->program) look_up(&l, program);
    return l;
}

// The texture a map samples where it can be read: one missing or never read would sample black.
static TEXTURE *map_texture(const MATERIAL &material, const MATERIAL_MAP &map) {
    TEXTURE *texture = map.present() && map.texture < material.texture_count && material.textures
                           ? material.textures[map.texture]
                           : nullptr;
    return texture_readable(texture) ? texture : nullptr;
}

// Occlusion packed with metallic and roughness in one image (as most files have it) is read
// with them, one texture fetch for both.
static bool occlusion_packed(const MATERIAL &material) {
    const MATERIAL_MAP &o = material.pbr->occlusion_map, &mr = material.pbr->metallic_roughness_map;
    const TEXTURE *texture = map_texture(material, o);
    return texture && texture == map_texture(material, mr) && o.texcoord == mr.texcoord &&
           o.offset[0] == mr.offset[0] && o.offset[1] == mr.offset[1] && o.rotation == mr.rotation &&
           o.scale[0] == mr.scale[0] && o.scale[1] == mr.scale[1];
}

// Where GL decodes sRGB, the base pair leaves colour maps as sampled: a map GL cannot decode
// needs the layered pair, which decodes per map.
static bool colour_map_undecoded(const MATERIAL &material, const MATERIAL_MAP &map) {
    const TEXTURE *texture = map_texture(material, map);
    return texture && gl_extensions().srgb_textures && !srgb_decodable(texture);
}

SHADER_PROGRAM *pbr_program_for(const MATERIAL *material, bool gpu_skinned) {
    if (!material || !material->pbr) return nullptr;
    const MATERIAL_PBR &pbr = *material->pbr;
    // The base pair has no clear coat, no specular maps, no occlusion image of its own and no
    // per-map decoding: llvmpipe would run them all for every fragment.
    const bool layered = pbr.clearcoat > 0 || pbr.specular_map.present() || pbr.specular_color_map.present() ||
                         (map_texture(*material, pbr.occlusion_map) && !occlusion_packed(*material)) ||
                         colour_map_undecoded(*material, pbr.base_color_map) ||
                         colour_map_undecoded(*material, pbr.emissive_map);
    SHADER_PROGRAM *program = layered ? (gpu_skinned ? pbr_layered_skinned_program : pbr_layered_static_program)
                                      : (gpu_skinned ? pbr_skinned_program : pbr_static_program);
    return program && program->linked ? program : nullptr;
}

void choose_mesh_program(DRAW_ENTRY *entry, SHADER_PROGRAM *fallback, bool gpu_skinned) {
    const MATERIAL *material = entry->part->material;
    // Lines and points have no surface to shade: they keep the mesh programs' flat colour.
    SHADER_PROGRAM *pbr =
        entry->part->kind == PRIMITIVE_KIND::TRIANGLES ? pbr_program_for(material, gpu_skinned) : nullptr;
    entry->program = pbr ? pbr : fallback;
    // Blended surfaces are drawn after the opaque ones, far to near: the alpha just below 1 puts
    // the entry in that list and changes no 8-bit value it is multiplied into.
    if (pbr && material->pbr->alpha_mode == ALPHA_MODE::BLEND && entry->alpha >= 1)
        entry->alpha = std::nextafter(1.0f, 0.0f);
}

// translation x rotation x scale of KHR_texture_transform, column-major.
static void map_transform(const MATERIAL_MAP &map, float m[9]) {
    const float c = std::cos(map.rotation), s = std::sin(map.rotation);
    m[0] = c * map.scale[0];
    m[1] = -s * map.scale[0];
    m[2] = 0;
    m[3] = s * map.scale[1];
    m[4] = c * map.scale[1];
    m[5] = 0;
    m[6] = map.offset[0];
    m[7] = map.offset[1];
    m[8] = 1;
}

static void send_maps(const MATERIAL &material, bool shown, const PBR_LOCATIONS &l) {
    const MATERIAL_PBR &pbr = *material.pbr;
    const MATERIAL_MAP *maps[MAP_COUNT] = {
        &pbr.base_color_map,      &pbr.metallic_roughness_map, &pbr.normal_map,
        &pbr.occlusion_map,       &pbr.emissive_map,           &pbr.specular_map,
        &pbr.specular_color_map,  &pbr.clearcoat_map,          &pbr.clearcoat_roughness_map,
        &pbr.clearcoat_normal_map};
    TEXTURE *sampled[MAP_COUNT] = {};
    for (int i = 0; i < MAP_COUNT; i++) {
        const MATERIAL_MAP &map = *maps[i];
        TEXTURE *texture = shown ? map_texture(material, map) : nullptr;
        const bool used = texture && texture->slot >= 0;
        glUniform1i(l.map_sets[i], used ? (map.texcoord == 1 ? 1 : 0) : -1);
        if (!used) continue;
        sampled[i] = texture;
        // Colour maps are sRGB-encoded: decoded by GL where it can, else by the shader.
        const bool colour = i == MAP_BASE_COLOR || i == MAP_EMISSIVE || i == MAP_SPECULAR_COLOR;
        bool decoded = false;
        if (colour)
            decoded = bind_texture_srgb(PBR_UNIT_MAPS + i, texture);
        else
            bind_texture(PBR_UNIT_MAPS + i, texture);
        glUniform1i(l.map_decodes[i], colour && !decoded ? 1 : 0);
        float m[9];
        map_transform(map, m);
        glUniformMatrix3fv(l.map_transforms[i], 1, GL_FALSE, m);
    }
    glUniform1i(l.occlusion_in_orm, sampled[MAP_OCCLUSION] && occlusion_packed(material) ? 1 : 0);
}

// The slots up to the last light the view uploads: the loop over the lights stops there. A view
// that is not lit leaves the programs the lights they hold, all of which may count.
static int light_slots(const VIEW &view) {
    if (!view.lit) return SHADER_LIGHTS;
    int slots = 0;
    for (const ACTOR *actor = view.lights; actor; actor = actor->next) {
        const LIGHT *light = static_cast<const LIGHT *>(actor);
        if (!light->hidden && light->id >= 0 && light->id < SHADER_LIGHTS && light->type != LIGHT_TYPE_NONE)
            slots = std::max(slots, light->id + 1);
    }
    return slots;
}

static void send_factors(const MATERIAL &material, float opacity, const PBR_LOCATIONS &l) {
    const MATERIAL_PBR &p = *material.pbr;
    glUniform4fv(l.base_color, 1, p.base_color);
    glUniform1f(l.metallic, p.metallic);
    glUniform1f(l.roughness, p.roughness);
    glUniform3f(l.emissive, p.emissive[0] * p.emissive_strength, p.emissive[1] * p.emissive_strength,
                p.emissive[2] * p.emissive_strength);
    glUniform1f(l.normal_scale, p.normal_scale);
    glUniform1f(l.occlusion_strength, p.occlusion_strength);
    glUniform1i(l.alpha_mode, static_cast<int>(p.alpha_mode));
    glUniform1f(l.alpha_cutoff, p.alpha_cutoff);
    glUniform1f(l.opacity, opacity);
    glUniform1f(l.specular, p.specular);
    glUniform3fv(l.specular_color, 1, p.specular_color);
    const float r = (p.ior - 1) / (p.ior + 1);
    glUniform1f(l.dielectric_f0, std::isfinite(r) ? r * r : 0.04f);
    glUniform1f(l.clearcoat, p.clearcoat);
    glUniform1f(l.clearcoat_roughness, p.clearcoat_roughness);
    glUniform1f(l.clearcoat_normal_scale, p.clearcoat_normal_scale);
    glUniform1i(l.unlit, p.unlit ? 1 : 0);
}

// The second stream's arrays, pointed into its own buffer after the layout pointed the
// interleaved vertex; a mesh without the stream (or without one of its halves) gives the
// program constants: no tangent (the shader then makes its frame itself) and white.
static void point_extras(const MESH *mesh, const PBR_LOCATIONS &l) {
    const VERTEX_EXTRAS *extras = mesh->extras.get();
    // A stream shorter than the vertices would have GL read past its buffer.
    const bool uploaded = extras && extras->gl_buffer >= 0 && extras->vertices.size() >= mesh->drawable_vertices.count;
    const struct {
        int32_t location;
        bool present;
        size_t offset;
        float constant[4];
    } arrays[2] = {
        {l.tangent_attribute, uploaded && extras->has_tangents, offsetof(VERTEX_EXTRA, tangent), {0, 0, 0, 0}},
        {l.colour_attribute, uploaded && extras->has_colors, offsetof(VERTEX_EXTRA, color), {1, 1, 1, 1}}};
    for (const auto &array : arrays) {
        if (array.location < 0 || array.location >= ATTRIBUTE_ARRAYS) continue;
        const uint32_t bit = 1u << array.location;
        if (!array.present) {
            if (render_state.attribute_arrays & bit) {
                glDisableVertexAttribArray(array.location);
                render_state.attribute_arrays &= ~bit;
            }
            glVertexAttrib4fv(array.location, array.constant);
            continue;
        }
        bind_vertex_buffer(slot_name(vertex_buffer_pool, extras->gl_buffer));
        if (array_moves(&render_state.attribute_pointers[array.location], sizeof(VERTEX_EXTRA), array.offset))
            glVertexAttribPointer(array.location, 4, GL_FLOAT, GL_FALSE, sizeof(VERTEX_EXTRA),
                                  reinterpret_cast<const GLvoid *>(array.offset));
        if (!(render_state.attribute_arrays & bit)) {
            glEnableVertexAttribArray(array.location);
            render_state.attribute_arrays |= bit;
        }
    }
}

void apply_pbr_material(const VIEW &view, const DRAW_ENTRY &entry) {
    const MATERIAL *material = entry.part->material;
    if (!material || !material->pbr || !entry.program) return;
    const PBR_LOCATIONS &l = locations_of(entry.program);
    MESH *mesh = entry.mesh;
    // CPU skinning rewrites the tangents with the vertices.
    if (mesh->skinned && entry.cpu_skinning && mesh->extras && mesh->extras->has_tangents) upload_vertex_extras(mesh);
    send_factors(*material, entry.alpha, l);
    send_maps(*material, view.textures_shown, l);
    glUniform1i(l.light_slots, light_slots(view));
    point_extras(mesh, l);
    send_environment(entry.program);
}

void upload_vertex_extras(MESH *mesh) {
    VERTEX_EXTRAS *extras = mesh->extras.get();
    if (!extras || extras->vertices.empty()) return;
    const uint64_t bytes = uint64_t(extras->vertices.size()) * sizeof(VERTEX_EXTRA);
    if (bytes > UINT32_MAX) return;
    vertex_stream_upload(&extras->gl_buffer, extras->vertices.data(), static_cast<uint32_t>(bytes));
}
