// Schema conventions: a material's common-profile effect as the schema defines it. The shading
// technique (constant, lambert, phong or blinn) gives the colours, shininess and transparency;
// a colour may be given directly, through a parameter, or as a texture, whose image is found
// through sampler and surface parameters at profile or effect scope (or set by the material), or
// named directly.
#include <algorithm>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

ELEMENT element_with_id(COLLADA_IMPORT &in, const std::string &id, const char *name) {
    const auto found = in.ids.find(id);
    return found != in.ids.end() && dom_name(found->second) == name ? found->second : ELEMENT();
}

// Where a material's effect finds its parameters: the material's instance_effect, whose setparam
// elements give a parameter its value for this material (a surface the effect leaves init_as_null),
// then the common profile's newparams, then the effect's.
struct EFFECT_SCOPE {
    ELEMENT instance_effect;
    ELEMENT profile;
};

EFFECT_SCOPE effect_scope(COLLADA_IMPORT &in, ELEMENT material_element) {
    ELEMENT instance_effect = dom_child(material_element, "instance_effect");
    return {instance_effect, dom_child(dom_resolve(in, instance_effect, "url"), "profile_COMMON")};
}

// A parameter by sid: a setparam, which holds its value as a newparam does, else a newparam.
ELEMENT find_newparam(const EFFECT_SCOPE &scope, const std::string &sid) {
    for (ELEMENT parameter : dom_children_named(scope.instance_effect, "setparam"))
        if (dom_attribute(parameter, "ref") == sid) return parameter;
    for (ELEMENT holder : {scope.profile, scope.profile.parent()})
        for (ELEMENT parameter : dom_children_named(holder, "newparam"))
            if (dom_attribute(parameter, "sid") == sid) return parameter;
    return ELEMENT();
}

// An image's file reference: its init_from text (or the ref inside it).
std::string image_reference(ELEMENT image) {
    ELEMENT init_from = dom_child(image, "init_from");
    if (ELEMENT ref = dom_child(init_from, "ref")) init_from = ref;
    return std::string(dom_text(init_from));
}

// A surface parameter's image: init_from, or the one image of init_planar.
ELEMENT surface_image(COLLADA_IMPORT &in, ELEMENT surface) {
    if (ELEMENT init_from = dom_child(surface, "init_from"))
        return element_with_id(in, std::string(dom_text(init_from)), "image");
    return element_with_id(in, dom_attribute(dom_child(dom_child(surface, "init_planar"), "all"), "ref"), "image");
}

// The image a texture element's texture attribute names: a sampler parameter whose source is a
// surface parameter (or names an image itself), or an image id directly.
ELEMENT texture_image(COLLADA_IMPORT &in, const EFFECT_SCOPE &scope, const std::string &name) {
    ELEMENT parameter = find_newparam(scope, name);
    if (!parameter) return element_with_id(in, name, "image");
    if (ELEMENT surface = dom_child(parameter, "surface")) return surface_image(in, surface);
    ELEMENT sampler = dom_child(parameter, "sampler2D");
    if (ELEMENT instance = dom_child(sampler, "instance_image")) return dom_resolve(in, instance, "url");
    const std::string source(dom_text(dom_child(sampler, "source")));
    if (ELEMENT surface = dom_child(find_newparam(scope, source), "surface")) return surface_image(in, surface);
    return element_with_id(in, source, "image");
}

// A colour or float value of a technique's child: the value itself or the parameter it refers to.
ELEMENT value_element(const EFFECT_SCOPE &scope, ELEMENT holder, const char *kind) {
    if (ELEMENT value = dom_child(holder, kind)) return value;
    ELEMENT parameter = find_newparam(scope, dom_attribute(dom_child(holder, "param"), "ref"));
    for (const char *name : {"float4", "float3", "float"})
        if (ELEMENT value = dom_child(parameter, name)) return value;
    return ELEMENT();
}

// A colour's numbers into rgba; alpha 1 when only three are given. false when there is none.
bool read_colour(COLLADA_IMPORT &in, const EFFECT_SCOPE &scope, ELEMENT holder, float *rgba) {
    const std::vector<float> numbers = read_floats(in, dom_text(value_element(scope, holder, "color")));
    if (numbers.size() < 3) return false;
    for (size_t i = 0; i < 4; i++) rgba[i] = i < numbers.size() ? numbers[i] : 1.0f;
    return true;
}

bool read_number(COLLADA_IMPORT &in, const EFFECT_SCOPE &scope, ELEMENT holder, float &value) {
    const std::vector<float> numbers = read_floats(in, dom_text(value_element(scope, holder, "float")));
    if (numbers.empty()) return false;
    value = numbers[0];
    return true;
}

// The opacity the transparent colour and transparency give (1: opaque); never the diffuse colour's
// alpha, which exporters leave at 0 on opaque materials. Without a transparent element nothing
// scales: exporters write a transparency alone both ways round. A fully transparent material says
// so, naming material; one made so by transparency 0 beside a white A_ONE colour (3ds Max
// exporters that meant opaque) is drawn opaque.
float read_opacity(COLLADA_IMPORT &in, const EFFECT_SCOPE &scope, ELEMENT shading, const std::string &material) {
    ELEMENT transparent = dom_child(shading, "transparent");
    if (!transparent) return 1;
    float colour[4] = {0, 0, 0, 1};
    float transparency = 1;
    read_number(in, scope, dom_child(shading, "transparency"), transparency);
    if (!read_colour(in, scope, transparent, colour))
        colour[0] = colour[1] = colour[2] = 0; // a texture: its alpha is in it
    const std::string opaque = dom_attribute(transparent, "opaque");
    float opacity;
    if (opaque == "RGB_ZERO")
        opacity = 1 - transparency * (0.212671f * colour[0] + 0.715160f * colour[1] + 0.072169f * colour[2]);
    else
        opacity = colour[3] * transparency;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity > 0) return opacity;
    const bool white = colour[0] == 1 && colour[1] == 1 && colour[2] == 1 && colour[3] == 1;
    if (opaque != "RGB_ZERO" && white && transparency == 0) {
        warn(in,
             "material \"%s\" is fully transparent (transparency 0 with a white A_ONE transparent colour): drawn "
             "opaque, as its exporter meant",
             material.c_str());
        return 1;
    }
    warn(in, "material \"%s\" is fully transparent (transparent and transparency give opacity 0)", material.c_str());
    return 0;
}

// The profiles exporters keep their settings under, and those they write a bump map under.
const std::vector<std::string_view> SETTINGS_PROFILES = {"MAX3D", "GOOGLEEARTH", "MAYA", "FCOLLADA"};
const std::vector<std::string_view> BUMP_PROFILES = {"OpenCOLLADA3dsMax", "FCOLLADA", "MAX3D", "MAYA",
                                                     "OpenCOLLADAMaya"};

// The techniques of the extra elements of these elements whose profile is one of profiles.
std::vector<ELEMENT> extra_techniques(std::initializer_list<ELEMENT> holders,
                                      const std::vector<std::string_view> &profiles = SETTINGS_PROFILES) {
    std::vector<ELEMENT> techniques;
    for (ELEMENT holder : holders)
        for (ELEMENT extra : dom_children_named(holder, "extra"))
            for (ELEMENT technique : dom_children_named(extra, "technique")) {
                const std::string_view profile = dom_text_attribute(technique, "profile");
                if (std::find(profiles.begin(), profiles.end(), profile) != profiles.end())
                    techniques.push_back(technique);
            }
    return techniques;
}

// The common profile's shading technique: constant, lambert, phong or blinn (the last one given).
ELEMENT shading_technique(ELEMENT profile) {
    ELEMENT shading;
    for (ELEMENT child : dom_children(dom_child(profile, "technique")))
        if (dom_name(child) == "constant" || dom_name(child) == "lambert" || dom_name(child) == "phong" ||
            dom_name(child) == "blinn")
            shading = child;
    return shading;
}

// The texture element that gives the surface its look: the diffuse one (or, for a constant surface,
// the emission one); without, one an exporter put on another colour. None when no texture names an
// image with a file.
ELEMENT surface_texture(COLLADA_IMPORT &in, const EFFECT_SCOPE &scope, ELEMENT shading) {
    const auto names_file = [&](ELEMENT texture) {
        ELEMENT image = texture_image(in, scope, dom_attribute(texture, "texture"));
        return image && !image_reference(image).empty();
    };
    const bool constant = dom_name(shading) == "constant";
    for (const char *name : {"emission", "ambient", "diffuse", "specular"})
        if (ELEMENT texture = dom_child(dom_child(shading, name), "texture");
            names_file(texture) && (constant || std::string_view(name) == "diffuse"))
            return texture;
    for (const char *name : {"emission", "ambient", "transparent", "reflective", "specular"})
        if (ELEMENT texture = dom_child(dom_child(shading, name), "texture"); names_file(texture)) return texture;
    return ELEMENT();
}

// Exporters say a surface has two sides in an extra of the effect (3ds Max, FCollada), of its
// common profile or technique (Google Earth) or of the geometry (Maya).
bool double_sided(COLLADA_IMPORT &in, ELEMENT material_element, ELEMENT geometry) {
    ELEMENT effect = dom_resolve(in, dom_child(material_element, "instance_effect"), "url");
    ELEMENT profile = dom_child(effect, "profile_COMMON");
    for (ELEMENT technique : extra_techniques({effect, profile, dom_child(profile, "technique"), geometry})) {
        const std::string_view sided = dom_trimmed_text(dom_child(technique, "double_sided"));
        if (sided == "1" || sided == "true") return true;
    }
    return false;
}

} // namespace

std::string read_common_effect(COLLADA_IMPORT &in, ELEMENT material_element, ELEMENT geometry, MATERIAL *material) {
    const EFFECT_SCOPE scope = effect_scope(in, material_element);
    ELEMENT profile = scope.profile, effect = profile.parent();
    ELEMENT shading = shading_technique(profile);
    if (!shading) return "";

    const struct {
        const char *name;
        float *rgba;
        int present;
    } colours[] = {{"emission", material->emission, 4},
                   {"ambient", material->ambient, 1},
                   {"diffuse", material->diffuse, 0},
                   {"specular", material->specular, 2}};
    for (const auto &colour : colours)
        if (read_colour(in, scope, dom_child(shading, colour.name), colour.rgba))
            material->present[colour.present] = true;
    ELEMENT surface = surface_texture(in, scope, shading);
    const std::string texture =
        surface ? image_reference(texture_image(in, scope, dom_attribute(surface, "texture"))) : "";
    if (dom_name(surface.parent()) == "diffuse") std::fill(material->diffuse, material->diffuse + 4, 1.0f);
    // A constant surface is its emission alone; lambert has no highlight.
    if (dom_name(shading) == "constant") {
        std::fill(material->diffuse, material->diffuse + 3, texture.empty() ? 0.0f : 1.0f);
        std::fill(material->specular, material->specular + 3, 0.0f);
    } else if (dom_name(shading) == "lambert") {
        std::fill(material->specular, material->specular + 3, 0.0f);
    } else if (read_number(in, scope, dom_child(shading, "shininess"), material->shininess)) {
        material->present[3] = true;
        // Cinema4D and ColladaMax write a glossiness from 0 to 1 where the schema has an exponent.
        if (material->shininess <= 1) material->shininess *= 128;
    }
    // 3ds Max's specular level scales the specular colour.
    for (ELEMENT technique : extra_techniques({effect, profile, dom_child(profile, "technique"), shading})) {
        float level = 1;
        if (dom_attribute(technique, "profile") == "FCOLLADA" &&
            read_number(in, scope, dom_child(technique, "spec_level"), level))
            for (int i = 0; i < 3; i++) material->specular[i] *= level;
    }
    if (double_sided(in, material_element, geometry)) material->cull_mode = CULL_NONE;
    material->diffuse[3] = 1;
    material->transparency = read_opacity(in, scope, shading, dom_id(material_element));
    return texture;
}

std::string read_normal_map(COLLADA_IMPORT &in, ELEMENT material_element) {
    const EFFECT_SCOPE scope = effect_scope(in, material_element);
    ELEMENT profile = scope.profile;
    ELEMENT technique = dom_child(profile, "technique");
    for (ELEMENT extra :
         extra_techniques({profile.parent(), profile, technique, shading_technique(profile)}, BUMP_PROFILES))
        for (const char *name : {"bump", "bumpmap"}) {
            ELEMENT bump = dom_child(extra, name);
            ELEMENT texture = dom_child(bump, "texture");
            if (!texture) continue;
            // A height field (3ds Max's bumptype, Maya's bump_interp 0) perturbs by its slope, which
            // the normal-map path does not draw.
            const std::string type = dom_attribute(bump, "bumptype");
            const std::string_view interpretation = dom_trimmed_text(dom_descendant(bump, "bump_interp"));
            if ((!type.empty() && type != "NORMALMAP") || interpretation == "0") {
                warn(in, "material \"%s\": its bump map is a height field, not drawn",
                     dom_id(material_element).c_str());
                continue;
            }
            const std::string reference = image_reference(texture_image(in, scope, dom_attribute(texture, "texture")));
            if (!reference.empty()) return reference;
        }
    return "";
}

ELEMENT bound_material(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol) {
    ELEMENT technique = dom_child(dom_child(instance, "bind_material"), "technique_common");
    for (ELEMENT binding : dom_children_named(technique, "instance_material"))
        if (dom_attribute(binding, "symbol") == symbol) return dom_resolve(in, binding, "target");
    return element_with_id(in, symbol, "material");
}

int64_t bound_texcoord_set(COLLADA_IMPORT &in, ELEMENT instance, const std::string &symbol) {
    ELEMENT technique = dom_child(dom_child(instance, "bind_material"), "technique_common");
    for (ELEMENT binding : dom_children_named(technique, "instance_material")) {
        if (dom_attribute(binding, "symbol") != symbol) continue;
        const EFFECT_SCOPE scope = effect_scope(in, dom_resolve(in, binding, "target"));
        const std::string texcoord =
            dom_attribute(surface_texture(in, scope, shading_technique(scope.profile)), "texcoord");
        int64_t set = -1;
        for (ELEMENT input : dom_children_named(binding, "bind_vertex_input"))
            if (!texcoord.empty() && dom_attribute(input, "semantic") == texcoord &&
                dom_attribute(input, "input_semantic") == "TEXCOORD" &&
                read_integer(dom_text_attribute(input, "input_set"), set) && set >= 0)
                return set;
        return -1;
    }
    return -1;
}
