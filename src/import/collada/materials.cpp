#include <cmath>
#include <cstdlib>
#include <utility>

#include "gpu/pools.h"
#include "gpu/texture.h"
#include "import/collada/collada_local.h"
#include "model/model.h"
#include "platform/image/image.h"

namespace {

// Symbol to material: the bound material's id, empty when the instance does not bind the symbol.
std::string bound_material_id(daeElement *instance, const std::string &symbol) {
    daeElement *technique = dom_child(dom_child(instance, "bind_material"), "technique_common");
    for (daeElement *binding : dom_children(technique))
        if (dom_attribute(binding, "symbol") == symbol) return without_first(dom_attribute(binding, "target"));
    return "";
}

daeElement *child_with_id(daeElement *parent, const std::string &id) {
    for (daeElement *child : dom_children(parent))
        if (dom_id(child) == id) return child;
    return nullptr;
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Image references are URIs: the DOM hands them back with unsafe characters %-escaped.
std::string uri_decoded(const std::string &text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit((unsigned char)text[i + 1]) &&
            isxdigit((unsigned char)text[i + 2])) {
            decoded += (char)strtol(text.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

struct PENDING_TEXTURE {
    MATERIAL *material;
    int32_t entry;    // in the material's texture table
    bool second;      // found from the profile's second parameter on
    std::string name; // as the document gives it
};

std::vector<PENDING_TEXTURE> pending;

// Image names are relative to the document's directory, without a leading "./"; absolute names
// and names that climb out of it ("../") are looked up as they stand joined to the directory.
// Returns the name and directory to acquire the texture with (the directory empty for none).
std::pair<std::string, std::string> image_location(std::string name) {
    if (starts_with(name, "./")) name.erase(0, 2);
    if (name.empty() || name[0] == '/') return {name, ""};
    if (name[0] == '.') return {collada_import.model_directory + name, ""};
    return {name, collada_import.model_directory};
}

// Without GL a texture is a record of the material's own: the decoded image, no GL texture.
TEXTURE *own_texture(const std::string &name, const std::string &directory) {
    TEXTURE *texture = new TEXTURE;
    texture->name = name;
    texture->directory = directory;
    texture->full_path = directory + name;
    load_image(&texture->image, texture->full_path.c_str());
    return texture;
}

} // namespace

void bind_triangles_material(daeElement *primitive, SUBMESH *submesh, daeElement *instance) {
    const std::string symbol = dom_attribute(primitive, "material");
    if (symbol.empty()) return;
    MATERIAL *material = new MATERIAL;
    submesh_set_material(submesh, material);
    const std::string names[2] = {find_texture_file(instance, symbol, 0), find_texture_file(instance, symbol, 1)};
    material->texture_count = !names[0].empty() + !names[1].empty();
    if (material->texture_count) material->textures = (TEXTURE **)calloc(material->texture_count, sizeof(TEXTURE *));
    int32_t entry = 0;
    for (int i = 0; i < 2; i++)
        if (!names[i].empty()) pending.push_back(PENDING_TEXTURE{material, entry++, i == 1, names[i]});
    read_effect_parameters(instance, material, symbol);
}

// The first texture tells whether the material has alpha; a second one always counts as alpha.
void load_pending_textures(bool on_gl) {
    for (const PENDING_TEXTURE &texture : pending) {
        const auto [name, directory] = image_location(texture.name);
        TEXTURE *loaded = on_gl ? texture_acquire(name.c_str(), directory.empty() ? nullptr : directory.c_str())
                                : own_texture(name, directory);
        texture.material->textures[texture.entry] = loaded;
        if (!texture.second) texture_scan_alpha(loaded);
        texture.material->has_alpha = texture.second || loaded->has_alpha;
    }
    pending.clear();
}

void drop_pending_textures() { pending.clear(); }

std::string find_texture_file(daeElement *instance, const std::string &symbol, size_t start) {
    const std::string material_id = bound_material_id(instance, symbol);
    if (material_id.empty()) return "";
    daeElement *material = child_with_id(collada_import.library_materials, material_id);
    daeElement *effect = dom_resolve(dom_child(material, "instance_effect"), "url");
    daeElement *profile = dom_child(effect, "profile_COMMON");
    daeElement *technique = dom_child(profile, "technique");
    if (!profile || !technique) return "";

    std::string reference;
    const std::vector<daeElement *> parameters = dom_children(profile);
    for (size_t i = start; i < parameters.size() && reference.empty(); i++) {
        daeElement *surface = dom_child(parameters[i], "surface");
        daeElement *init_from = dom_child(surface, "init_from");
        if (dom_attribute(surface, "type") == "2D" && init_from) reference = dom_text(init_from);
    }
    for (daeElement *shading : dom_children(technique)) {
        if (!reference.empty()) break;
        if (daeElement *texture = dom_child(dom_child(shading, "diffuse"), "texture"))
            reference = dom_attribute(texture, "texture");
    }
    if (reference.empty()) return "";

    for (daeElement *image : dom_children(collada_import.library_images)) {
        std::string id = dom_id(image);
        if (id != reference && starts_with(id, "Map_")) id.erase(0, 4);
        daeElement *init_from = dom_child(image, "init_from");
        if (id != reference || !init_from) continue;
        std::string name = uri_decoded(dom_text(init_from));
        if (starts_with(name, "file://")) name.erase(0, 7);
        return name;
    }
    return "";
}

void read_effect_parameters(daeElement *instance, MATERIAL *material, const std::string &symbol) {
    const std::string material_id = bound_material_id(instance, symbol);
    if (material_id.empty()) return;
    daeElement *source = child_with_id(collada_import.library_materials, material_id);
    if (!source) return;
    const std::string effect_id = without_first(dom_attribute(dom_child(source, "instance_effect"), "url"));
    daeElement *shading = nullptr;
    for (daeElement *effect : dom_children(collada_import.library_effects)) {
        if (dom_id(effect) != effect_id) continue;
        daeElement *technique = dom_child(dom_child(effect, "profile_COMMON"), "technique");
        shading = dom_child(technique, "blinn");
        if (!shading) shading = dom_child(technique, "phong");
        if (shading) break;
    }
    if (!shading) return; // lambert and constant effects carry nothing the engine uses

    if (daeElement *color = dom_child(dom_child(shading, "emission"), "color")) {
        const std::vector<float> rgba = read_floats(dom_text(color));
        for (size_t i = 0; i < rgba.size() && i < 4; i++) material->emission[i] = rgba[i];
        material->present[4] = true;
    }
    if (daeElement *value = dom_child(dom_child(shading, "transparency"), "float")) {
        const float t = (float)atof(dom_text(value).c_str());
        material->transparency = t > 0.999f ? 0.999f : t;
        const float *e = material->emission;
        // Bright emissive, mostly transparent surfaces (glows, flames) are drawn additively.
        if (t < 0.8f && std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > 1.35f) {
            for (int i = 0; i < 3; i++) material->emission[i] *= 0.75f;
            material->blend_mode = BLEND_ADDITIVE;
        }
    }
}
