#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <utility>

#include "gpu/texture_record.h"
#include "import/collada/collada_local.h"
#include "model/model.h"
#include "platform/file.h"
#include "platform/image/image.h"

namespace {

// Symbol to material: the bound material's id, empty when the instance does not bind the symbol.
std::string bound_material_id(ELEMENT instance, const std::string &symbol) {
    ELEMENT technique = dom_child(dom_child(instance, "bind_material"), "technique_common");
    for (ELEMENT binding : dom_children(technique))
        if (dom_attribute(binding, "symbol") == symbol) return without_first(dom_attribute(binding, "target"));
    return "";
}

ELEMENT child_with_id(ELEMENT parent, const std::string &id) {
    for (ELEMENT child : dom_children(parent))
        if (dom_id(child) == id) return child;
    return ELEMENT();
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Image references are URIs: exporters write unsafe characters (spaces above all) %-escaped.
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

// An image's init_from as a file name.
std::string image_file_name(const std::string &reference) {
    std::string name = uri_decoded(reference);
    if (starts_with(name, "file://")) name.erase(0, 7);
    return name;
}

bool is_drive_path(const std::string &name) {
    return name.size() >= 2 && isalpha((unsigned char)name[0]) && name[1] == ':';
}

// A location as the file's own name within its directory, so that only the file's extension picks the
// image reader ("maps.v2/wood.png"). A name starting with "." keeps its form: the texture cache would
// take its first two characters for "./".
std::pair<std::string, std::string> split_file_name(const std::pair<std::string, std::string> &location) {
    const std::string path = location.second + location.first;
    const std::string directory = directory_of(path);
    const std::string name = path.substr(directory.size());
    if (directory.empty() || name.empty() || name[0] == '.') return location;
    return {name, directory};
}

// Where an image name is looked up, as the name and directory to acquire the texture with (the
// directory empty for none): as written, relative to the document's directory unless absolute
// (a leading "./" dropped; "../" joined to the directory as it stands); then, for names written
// on other machines (Windows paths, folders that are not there), the file name alone in the
// document's directory. When neither exists the first is kept, found is false, and a warning
// says so.
std::pair<std::string, std::string> image_location(COLLADA_IMPORT &in, const std::string &reference, bool &found) {
    found = true;
    std::string name = reference;
    if (name.size() >= 3 && name[0] == '/' && is_drive_path(name.substr(1))) name.erase(0, 1); // file:///C:/...
    for (char &c : name)
        if (c == '\\') c = '/';
    if (starts_with(name, "./")) name.erase(0, 2);
    const std::string &directory = in.model_directory;
    std::pair<std::string, std::string> written{name, directory};
    if (name.empty() || name[0] == '/' || is_drive_path(name))
        written = {name, ""};
    else if (name[0] == '.')
        written = {directory + name, ""};
    const std::pair<std::string, std::string> bare{std::string(file_name_of(name)), directory};
    for (const auto &candidate : {written, bare}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate.second + candidate.first, error))
            return split_file_name(candidate);
    }
    const std::string first = written.second + written.first, second = bare.second + bare.first;
    if (first == second)
        warn(in, "texture \"%s\" not found (looked for %s); drawn untextured", reference.c_str(), first.c_str());
    else
        warn(in, "texture \"%s\" not found (looked for %s and %s); drawn untextured", reference.c_str(), first.c_str(),
             second.c_str());
    found = false;
    return split_file_name(written);
}

// A record of the material's own holding only the file's name: for a file that is not there, which
// keeps its name for the model file and is drawn untextured.
TEXTURE *named_texture(const std::string &name, const std::string &directory) {
    TEXTURE *texture = new TEXTURE;
    texture->name = name;
    texture->directory = directory;
    texture->full_path = directory + name;
    texture->upload = TEXTURE_UPLOAD::NONE;
    return texture;
}

// A texture the import found: a record of the material's own, which the upload pass turns into the
// texture cache's. What uses a tree without GL (the model file, the printed tree) takes only its name
// and the material's has-alpha flag, so the image's header gives its size and the pixels are decoded
// only where the flag depends on them (the material's first texture, when the header allows alpha);
// the upload pass hands decoded pixels to the cache, or has the cache read the file.
TEXTURE *own_texture(const std::string &name, const std::string &directory, bool alpha_wanted) {
    TEXTURE *texture = named_texture(name, directory);
    IMAGE_FACTS facts;
    if (!probe_image_named(&facts, texture->full_path.c_str(), texture->name.c_str())) return texture;
    if (alpha_wanted && facts.alpha) {
        load_image_named(&texture->image, texture->full_path.c_str(), texture->name.c_str());
        if (texture->image.pixels) texture->upload = TEXTURE_UPLOAD::CACHE_IMAGE;
    } else {
        texture->image.width = facts.width;
        texture->image.height = facts.height;
        texture->upload = TEXTURE_UPLOAD::CACHE_FILE;
    }
    return texture;
}

} // namespace

// A primitive that names no material (hand-made and converted documents leave it out) gets the
// one material its instance binds, when it binds exactly one; else the default one like a symbol
// bound to nothing: without a material it would neither draw nor bake.
void bind_triangles_material(COLLADA_IMPORT &in, ELEMENT primitive, SUBMESH *submesh, ELEMENT instance) {
    std::string symbol = dom_attribute(primitive, "material");
    const std::vector<ELEMENT> bindings =
        dom_children_named(dom_child(dom_child(instance, "bind_material"), "technique_common"), "instance_material");
    if (symbol.empty() && bindings.size() == 1) symbol = dom_attribute(bindings[0], "symbol");
    MATERIAL *material = new MATERIAL;
    submesh_set_material(submesh, material);
    if (symbol.empty()) return;
    if (in.rules->common_profile_materials) {
        ELEMENT bound = bound_material(in, instance, symbol);
        const std::string reference = read_common_effect(in, bound, primitive.parent().parent(), material);
        const std::string normal_map = read_normal_map(in, bound);
        // The normal map goes after the unit the Blinn-Phong programs would multiply, as glTF's maps do.
        const int32_t normal_entry = 2;
        material->texture_count = !normal_map.empty() ? normal_entry + 1 : !reference.empty();
        if (!material->texture_count) return;
        material->textures = (TEXTURE **)calloc((size_t)material->texture_count, sizeof(TEXTURE *));
        if (!reference.empty())
            in.pending_textures.push_back(PENDING_TEXTURE{material, 0, false, image_file_name(reference)});
        if (normal_map.empty()) return;
        in.pending_textures.push_back(
            PENDING_TEXTURE{material, normal_entry, false, image_file_name(normal_map), true});
        make_physically_based(in, material);
        material->pbr->normal_map.texture = normal_entry;
        return;
    }
    const std::string names[2] = {find_texture_file(in, instance, symbol, 0),
                                  find_texture_file(in, instance, symbol, 1)};
    material->texture_count = !names[0].empty() + !names[1].empty();
    if (material->texture_count) material->textures = (TEXTURE **)calloc(material->texture_count, sizeof(TEXTURE *));
    int32_t entry = 0;
    for (int i = 0; i < 2; i++)
        if (!names[i].empty()) in.pending_textures.push_back(PENDING_TEXTURE{material, entry++, i == 1, names[i]});
    read_effect_parameters(in, instance, material, symbol);
}

// The first texture tells whether the material has alpha; a second one always counts as alpha.
void load_pending_textures(COLLADA_IMPORT &in) {
    for (const PENDING_TEXTURE &texture : in.pending_textures) {
        bool found = false;
        const auto [name, directory] = image_location(in, texture.name, found);
        TEXTURE *loaded =
            found ? own_texture(name, directory, !texture.second && !texture.map) : named_texture(name, directory);
        texture.material->textures[texture.entry] = loaded;
        if (texture.map) continue;
        if (!texture.second) texture_scan_alpha(loaded);
        texture.material->has_alpha = texture.second || loaded->has_alpha;
    }
    in.pending_textures.clear();
}

std::string find_texture_file(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol, size_t start) {
    const std::string material_id = bound_material_id(instance, symbol);
    if (material_id.empty()) return "";
    ELEMENT material = child_with_id(in.library_materials, material_id);
    ELEMENT effect = dom_resolve(in, dom_child(material, "instance_effect"), "url");
    ELEMENT profile = dom_child(effect, "profile_COMMON");
    ELEMENT technique = dom_child(profile, "technique");
    if (!profile || !technique) return "";

    std::string reference;
    const std::vector<ELEMENT> parameters = dom_children(profile);
    for (size_t i = start; i < parameters.size() && reference.empty(); i++) {
        ELEMENT surface = dom_child(parameters[i], "surface");
        ELEMENT init_from = dom_child(surface, "init_from");
        if (dom_attribute(surface, "type") == "2D" && init_from) reference = std::string(dom_text(init_from));
    }
    for (ELEMENT shading : dom_children(technique)) {
        if (!reference.empty()) break;
        if (ELEMENT texture = dom_child(dom_child(shading, "diffuse"), "texture"))
            reference = dom_attribute(texture, "texture");
    }
    if (reference.empty()) return "";

    for (ELEMENT image : dom_children(in.library_images)) {
        std::string id = dom_id(image);
        if (id != reference && starts_with(id, "Map_")) id.erase(0, 4);
        ELEMENT init_from = dom_child(image, "init_from");
        if (id != reference || !init_from) continue;
        return image_file_name(std::string(dom_text(init_from)));
    }
    return "";
}

void read_effect_parameters(COLLADA_IMPORT &in, ELEMENT instance, MATERIAL *material, const std::string &symbol) {
    const std::string material_id = bound_material_id(instance, symbol);
    if (material_id.empty()) return;
    ELEMENT source = child_with_id(in.library_materials, material_id);
    if (!source) return;
    const std::string effect_id = without_first(dom_attribute(dom_child(source, "instance_effect"), "url"));
    ELEMENT shading;
    for (ELEMENT effect : dom_children(in.library_effects)) {
        if (dom_id(effect) != effect_id) continue;
        ELEMENT technique = dom_child(dom_child(effect, "profile_COMMON"), "technique");
        shading = dom_child(technique, "blinn");
        if (!shading) shading = dom_child(technique, "phong");
        if (shading) break;
    }
    if (!shading) return; // lambert and constant effects carry nothing the engine uses

    if (ELEMENT color = dom_child(dom_child(shading, "emission"), "color")) {
        const std::vector<float> rgba = read_floats(in, dom_text(color));
        for (size_t i = 0; i < rgba.size() && i < 4; i++) material->emission[i] = rgba[i];
        material->present[4] = true;
    }
    if (ELEMENT value = dom_child(dom_child(shading, "transparency"), "float")) {
        const float t = (float)atof(std::string(dom_text(value)).c_str());
        material->transparency = t > 0.999f ? 0.999f : t;
        // Some exporters write 0 for opaque materials; the user should learn why nothing shows.
        if (t <= 0)
            warn(in, "material \"%s\" is fully transparent (transparency %g): it draws nothing", material_id.c_str(),
                 t);
        const float *e = material->emission;
        // Bright emissive, mostly transparent surfaces (glows, flames) are drawn additively.
        if (t < 0.8f && std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > 1.35f) {
            for (int i = 0; i < 3; i++) material->emission[i] *= 0.75f;
            material->blend_mode = BLEND_ADDITIVE;
        }
    }
}
